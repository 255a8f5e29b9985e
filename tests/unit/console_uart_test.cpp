// The simulated USB console: its interrupt handler runs in interrupt context,
// the device offers received bytes only while the handler's queue has room
// (so a fast sender loses nothing), and output, polled or interrupt-driven,
// reaches the link in order.
#include <gtest/gtest.h>

#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/devices/uart_sim.h"

namespace {

const struct device *const console = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_0));
// The queue's storage, at file scope because the interrupt handler uses it for as long as it is
// installed. 64 KiB passes through these 16 bytes, so the queue is filled and emptied thousands of
// times.
char rx_buffer[16];
struct k_msgq rx_queue;
// The handler records its findings here and the test checks them at the end, so no assertion runs
// in interrupt context. They are atomic because the two sides run concurrently.
std::atomic<bool> handler_outside_isr{false};
std::atomic<int> overflows{0};

// Takes bytes until the device offers no more. uart_irq_update comes first, as the driver
// interface asks before the other interrupt calls. The put cannot wait in an interrupt, so a full
// queue loses the byte already read; overflows counts such losses.
void handler(const struct device *dev, void *) {
    if (!k_is_in_isr()) {
        handler_outside_isr = true;
    }
    uart_irq_update(dev);
    uint8_t byte;
    while (uart_fifo_read(dev, &byte, 1) == 1) {
        if (k_msgq_put(&rx_queue, &byte, K_NO_WAIT) != 0) {
            overflows++;
        }
    }
}

TEST(ConsoleUart, AFastSenderLosesNoByteAndOutputKeepsItsOrder) {
    int link[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
    // A ready device here means that an earlier run in this process has attached the link, so the
    // check must come before the attach.
    if (device_is_ready(console)) {
        GTEST_SKIP() << "the console's link can be attached once per process (a repeated run)";
    }
    // The device gets one end of the socket pair; the test keeps link[0] and plays the host on it.
    sim::uart_attach_link(console, link[1]);
    ASSERT_TRUE(device_is_ready(console));
    k_msgq_init(&rx_queue, rx_buffer, 1, sizeof(rx_buffer)); // a small queue, read slowly
    // The queue and the callback are both set up before the receive interrupt is enabled, because
    // the handler may run right after that.
    ASSERT_EQ(uart_irq_callback_user_data_set(console, handler, nullptr), 0);
    uart_irq_rx_enable(console);

    constexpr size_t kSize = 64 * 1024;
    std::vector<uint8_t> sent(kSize);
    for (size_t i = 0; i < kSize; i++) {
        // i * 7 alone repeats every 256 bytes. The slowly growing i / 251 shifts the pattern, so a
        // lost or repeated block of 256 bytes is noticed too. At i = 251 the value is 222 instead
        // of 221.
        sent[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    // The host needs its own thread: once the socket is full its write blocks until the device
    // takes more, and that depends on the loop below emptying the queue.
    std::thread host([&] {
        size_t done = 0;
        while (done < kSize) {
            ssize_t n = write(link[0], sent.data() + done, kSize - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    });
    std::vector<uint8_t> received;
    received.reserve(kSize);
    while (received.size() < kSize) {
        uint8_t byte;
        // The time limit turns a lost byte into a failure that tells how far the transfer came,
        // instead of a hang.
        ASSERT_EQ(k_msgq_get(&rx_queue, &byte, K_SECONDS(20)), 0) << "after " << received.size() << " bytes";
        received.push_back(byte);
        if (received.size() % 4096 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a slow reader
        }
    }
    host.join();
    EXPECT_EQ(overflows.load(), 0);
    EXPECT_TRUE(received == sent);
    EXPECT_FALSE(handler_outside_isr.load());

    // Output: polled bytes arrive on the link in order.
    std::thread firmware([&] {
        // The bytes are sent from a second thread while this one reads the link, so a full link
        // cannot stall the test.
        for (size_t i = 0; i < kSize; i++) {
            uart_poll_out(console, sent[i]);
        }
    });
    // Reads what the firmware sent over the link until kSize bytes are there.
    auto read_link = [&](std::vector<uint8_t> &into) {
        while (into.size() < kSize) {
            pollfd p{link[0], POLLIN, 0};
            ASSERT_GT(poll(&p, 1, 20000), 0);
            uint8_t buf[4096];
            // The stream keeps no message borders, so one read may bring any part of the data; the
            // loop goes by the total alone.
            ssize_t n = read(link[0], buf, sizeof(buf));
            ASSERT_GT(n, 0);
            into.insert(into.end(), buf, buf + n);
        }
    };
    std::vector<uint8_t> out;
    read_link(out);
    firmware.join();
    EXPECT_TRUE(out == sent);

    // Interrupt-driven output: the handler fills the transmitter while it
    // has room and switches the transmit interrupt off when all is sent.
    static const std::vector<uint8_t> *to_send;
    // These are static because the handler below is passed as a plain function pointer, and a
    // lambda can become one only without captures.
    static std::atomic<size_t> filled;
    to_send = &sent;
    filled = 0;
    // The new handler reads no input, so the receive interrupt is switched off before it replaces
    // the old one.
    uart_irq_rx_disable(console);
    ASSERT_EQ(uart_irq_callback_user_data_set(console, [](const struct device *dev, void *) {
        uart_irq_update(dev);
        while (filled < to_send->size() && uart_irq_tx_ready(dev) > 0) {
            // The device may take fewer bytes than offered. filled moves on by what was taken, and
            // the next call continues from there; the transmit interrupt stays on until then.
            int n = uart_fifo_fill(dev, to_send->data() + filled, static_cast<int>(to_send->size() - filled));
            if (n <= 0) {
                break;
            }
            filled += static_cast<size_t>(n);
        }
        if (filled == to_send->size()) {
            uart_irq_tx_disable(dev);
        }
    }, nullptr), 0);
    // Enabling the interrupt is what starts the output; no first byte is sent by hand.
    uart_irq_tx_enable(console);
    out.clear();
    read_link(out);
    EXPECT_TRUE(out == sent);
    EXPECT_EQ(filled.load(), kSize);
}

} // namespace

namespace {

const struct device *const data_port = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_1));
char data_rx_buffer[16];
struct k_msgq data_rx_queue;
std::atomic<int> data_handler_calls{0};

void data_handler(const struct device *dev, void *) {
    data_handler_calls++;
    uart_irq_update(dev);
    uint8_t byte;
    while (uart_fifo_read(dev, &byte, 1) == 1) {
        k_msgq_put(&data_rx_queue, &byte, K_NO_WAIT);
    }
}

uint32_t dtr(const struct device *dev) {
    // Starts at a value that is neither 0 nor 1, so a call that reports success without writing
    // the state fails the comparisons.
    uint32_t val = 7;
    EXPECT_EQ(uart_line_ctrl_get(dev, UART_LINE_CTRL_DTR, &val), 0);
    return val;
}

TEST(ConsoleUart, AHostThatStopsSendingDropsDtrAfterItsLastByteAndOutputStillFlows) {
    int link[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, link), 0);
    if (device_is_ready(data_port)) {
        GTEST_SKIP() << "the port's link can be attached once per process (a repeated run)";
    }
    sim::uart_attach_link(data_port, link[1]);
    k_msgq_init(&data_rx_queue, data_rx_buffer, 1, sizeof(data_rx_buffer));
    ASSERT_EQ(uart_irq_callback_user_data_set(data_port, data_handler, nullptr), 0);
    uart_irq_rx_enable(data_port);
    EXPECT_EQ(dtr(data_port), 1u);

    // More bytes than the queue holds: DTR stays up while the device still
    // holds some (more are unread than the queue can take).
    std::string sent(40, 'q');
    ASSERT_EQ(write(link[0], sent.data(), sent.size()), (ssize_t)sent.size());
    // Closes only the sending direction. The host can still read, which the last part of the test
    // needs.
    ASSERT_EQ(shutdown(link[0], SHUT_WR), 0);
    std::string got;
    while (got.size() < sent.size()) {
        uint8_t byte;
        ASSERT_EQ(k_msgq_get(&data_rx_queue, &byte, K_SECONDS(20)), 0);
        got.push_back((char)byte);
        // After n bytes, 40 - n are unread. Up to n = 23 at least 17 remain, one more than the
        // queue holds, so the device must still have some. From n = 24 on all may be in the queue
        // and DTR may already be down, so it is not checked.
        if (sent.size() - got.size() > sizeof(data_rx_buffer)) {
            EXPECT_EQ(dtr(data_port), 1u) << "bytes are still waiting after " << got.size();
        }
    }
    EXPECT_EQ(got, sent);
    // The drop may come some time after the last byte, so the state is polled for up to 2000 times
    // 10 ms, about 20 seconds.
    for (int i = 0; i < 2000 && dtr(data_port) != 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dtr(data_port), 0u);
    EXPECT_GT(data_handler_calls.load(), 0);

    uart_poll_out(data_port, 'z');
    pollfd p{link[0], POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 20000), 0);
    char c = 0;
    EXPECT_EQ(read(link[0], &c, 1), 1);
    EXPECT_EQ(c, 'z');
    close(link[0]);
}

} // namespace
