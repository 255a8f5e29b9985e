// Simulated UARTs with the interrupt-driven interface: the USB serial console
// (cdc_acm_0) and the USB data port (cdc_acm_1), each linked to the launcher,
// and the board UART (uart136, with nothing attached). A pump thread moves bytes between the link and the
// device's receive and transmit FIFOs; an interrupt thread calls the
// firmware's handler in interrupt context while data is ready or the
// transmitter has room and the matching interrupt is enabled.
//
// Receive flow control: like a USB host that is told to wait, the device
// never offers a byte the firmware cannot store. It learns which message
// queue its handler fills (the queue a k_msgq_put from inside the handler
// reaches) and offers received bytes only while that queue has room; the pump
// reads the link only while the receive FIFO has room. So a host that sends
// fast is slowed down, and no byte is lost.
#include <zephyr/drivers/uart.h>

#include <zephyr/kernel.h>
#include <zephyr/sys/errno_values.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "sim/devices/device_state.h"
#include "sim/devices/uart_sim.h"
#include "sim/kernel/kernel_core.h"

namespace sim {
namespace {

// A byte ring of fixed capacity.
class Ring {
public:
    explicit Ring(size_t capacity) : buf_(capacity) {}
    size_t count() const { return count_; }
    size_t room() const { return buf_.size() - count_; }
    size_t push(const uint8_t *data, size_t n) {
        n = std::min(n, room());
        for (size_t i = 0; i < n; i++) {
            buf_[(head_ + count_ + i) % buf_.size()] = data[i];
        }
        count_ += n;
        return n;
    }
    size_t peek(uint8_t *data, size_t n) const {
        n = std::min(n, count_);
        for (size_t i = 0; i < n; i++) {
            data[i] = buf_[(head_ + i) % buf_.size()];
        }
        return n;
    }
    void drop(size_t n) {
        n = std::min(n, count_);
        head_ = (head_ + n) % buf_.size();
        count_ -= n;
    }

private:
    std::vector<uint8_t> buf_;
    size_t head_ = 0;
    size_t count_ = 0;
};

constexpr size_t kRxFifoSize = 64;   // one USB full-speed packet
constexpr size_t kTxFifoSize = 4096;

} // namespace

// All fields are guarded by the kernel mutex.
struct UartDevice {
    const struct device *dev = nullptr;
    uart_irq_callback_user_data_t callback = nullptr;
    void *user_data = nullptr;
    bool rx_enabled = false;
    bool tx_enabled = false;
    Ring rx{kRxFifoSize};
    Ring tx{kTxFifoSize};
    k_msgq *sink = nullptr; // the queue the handler fills, once known
    uint64_t progress = 0;  // bytes moved or interrupts switched by the firmware
    bool isr_started = false;
    int link_fd = -1;
    bool link_open = false;
    bool rx_ended = false; // the link's sending side was shut: no more input
    bool line_event = false; // the line state changed: one interrupt tells the firmware
    int wake_fd = -1; // wakes the pump when the FIFOs change
};

namespace {

UartDevice console_impl, data_impl, board_uart_impl;
sim_device_state console_state{SimDeviceKind::uart, {false}, &console_impl};
sim_device_state data_state{SimDeviceKind::uart, {false}, &data_impl};
sim_device_state board_uart_state{SimDeviceKind::uart, {true}, &board_uart_impl};
const int uart_api_tag = 0;

UartDevice *uart(const struct device *dev) {
    return device_impl<UartDevice>(dev, SimDeviceKind::uart);
}

void wake_pump(UartDevice *u) {
    if (u->wake_fd >= 0) {
        uint64_t one = 1;
        ssize_t ignored = write(u->wake_fd, &one, sizeof(one));
        (void)ignored;
    }
}

bool rx_ready_locked(const UartDevice *u) {
    return u->rx.count() > 0 && (u->sink == nullptr || msgq_free_locked(u->sink) > 0);
}

bool tx_room_locked(const UartDevice *u) { return u->tx.room() > 0 || !u->link_open; }

bool pending_locked(const UartDevice *u) {
    return u->callback != nullptr && ((u->rx_enabled && (rx_ready_locked(u) || u->line_event)) ||
                                      (u->tx_enabled && tx_room_locked(u)));
}

void note_sink(k_msgq *q, void *arg) { static_cast<UartDevice *>(arg)->sink = q; }

void isr_body(UartDevice *u) {
    std::unique_lock<std::mutex> lock(kernel_mutex());
    for (;;) {
        kernel_wait(lock, -1, [&] { return pending_locked(u); });
        uint64_t before = u->progress;
        u->line_event = false; // this call reports it
        uart_irq_callback_user_data_t callback = u->callback;
        void *user_data = u->user_data;
        lock.unlock();
        {
            IsrScope isr;
            msgq_put_observer = note_sink;
            msgq_put_observer_arg = u;
            callback(u->dev, user_data);
            msgq_put_observer = nullptr;
            msgq_put_observer_arg = nullptr;
        }
        lock.lock();
        if (u->progress == before) {
            // The handler left the condition as it was: wait for any change in
            // the kernel (or a moment) instead of calling it again at once.
            uint64_t generation = kernel_generation();
            kernel_wait(lock, k_uptime_ticks() + 313, [&] { return kernel_generation() != generation; });
        }
    }
}

void pump_body(UartDevice *u) {
    uint8_t in[256];
    uint8_t out[1024];
    bool hangup = false;
    for (;;) {
        size_t room;
        size_t out_n;
        {
            std::lock_guard<std::mutex> lock(kernel_mutex());
            if (!u->link_open) {
                return;
            }
            room = std::min(u->rx.room(), sizeof(in));
            out_n = u->tx.peek(out, sizeof(out));
        }
        pollfd fds[2] = {{u->link_fd, 0, 0}, {u->wake_fd, POLLIN, 0}};
        bool rx_ended;
        {
            std::lock_guard<std::mutex> lock(kernel_mutex());
            rx_ended = u->rx_ended;
        }
        fds[0].events = static_cast<short>((room > 0 && !rx_ended ? POLLIN : 0) | (out_n > 0 ? POLLOUT : 0));
        bool watch_link = fds[0].events != 0 && !(hangup && room == 0 && out_n == 0);
        if (poll(watch_link ? fds : fds + 1, watch_link ? 2 : 1, -1) < 0) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t ignored;
            ssize_t r = read(u->wake_fd, &ignored, sizeof(ignored));
            (void)r;
        }
        if (!watch_link) {
            continue;
        }
        hangup = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
        bool closed = false;
        if ((fds[0].revents & POLLOUT) && out_n > 0) {
            ssize_t n = send(u->link_fd, out, out_n, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(kernel_mutex());
                u->tx.drop(static_cast<size_t>(n));
                kernel_notify();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                closed = true;
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && room > 0 && !rx_ended) {
            ssize_t n = recv(u->link_fd, in, room, MSG_DONTWAIT);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(kernel_mutex());
                u->rx.push(in, static_cast<size_t>(n));
                kernel_notify();
            } else if (n == 0) {
                // The launcher shut its sending side (the end of a --run's
                // stdin); output still flows until the link closes.
                std::lock_guard<std::mutex> lock(kernel_mutex());
                u->rx_ended = true;
                u->line_event = true;
                kernel_notify();
            } else if (errno != EAGAIN && errno != EINTR) {
                closed = true;
            }
        }
        if (closed) {
            std::lock_guard<std::mutex> lock(kernel_mutex());
            u->link_open = false; // the launcher is gone; output is discarded from now on
            kernel_notify();
            return;
        }
    }
}

void start_isr_locked(UartDevice *u) {
    if (!u->isr_started) {
        u->isr_started = true;
        std::thread(isr_body, u).detach();
    }
}

void set_enable(const struct device *dev, bool UartDevice::*flag, bool on) {
    UartDevice *u = uart(dev);
    if (u == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(kernel_mutex());
    u->*flag = on;
    u->progress++;
    kernel_notify();
}

} // namespace

void uart_attach_link(const struct device *dev, int fd) {
    UartDevice *u = static_cast<UartDevice *>(dev->state->impl);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> lock(kernel_mutex());
        u->dev = dev;
        u->link_fd = fd;
        u->link_open = true;
        u->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    dev->state->ready.store(true);
    std::thread(pump_body, u).detach();
}

void uart_flush(const struct device *dev, int timeout_ms) {
    UartDevice *u = static_cast<UartDevice *>(dev->state->impl);
    std::unique_lock<std::mutex> lock(kernel_mutex());
    int64_t deadline = k_uptime_ticks() + static_cast<int64_t>(timeout_ms) * 1000 / 32;
    kernel_wait(lock, deadline, [&] { return u->tx.count() == 0 || !u->link_open; });
}

} // namespace sim

const struct device sim_device_cdc_acm_0 = {"cdc_acm_0", &sim::uart_api_tag, &sim::console_state};
const struct device sim_device_cdc_acm_1 = {"cdc_acm_1", &sim::uart_api_tag, &sim::data_state};
const struct device sim_device_uart136 = {"uart136", &sim::uart_api_tag, &sim::board_uart_state};

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    sim::UartDevice *u = sim::uart(dev);
    if (u == nullptr) {
        return -RTOS_ENOSYS;
    }
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    u->dev = dev;
    u->callback = cb;
    u->user_data = user_data;
    u->sink = nullptr; // a new handler may fill another queue
    sim::start_isr_locked(u);
    sim::kernel_notify();
    return 0;
}

void uart_irq_rx_enable(const struct device *dev) { sim::set_enable(dev, &sim::UartDevice::rx_enabled, true); }

void uart_irq_rx_disable(const struct device *dev) { sim::set_enable(dev, &sim::UartDevice::rx_enabled, false); }

void uart_irq_tx_enable(const struct device *dev) { sim::set_enable(dev, &sim::UartDevice::tx_enabled, true); }

void uart_irq_tx_disable(const struct device *dev) { sim::set_enable(dev, &sim::UartDevice::tx_enabled, false); }

int uart_irq_update(const struct device *dev) { return 1; }

int uart_irq_rx_ready(const struct device *dev) {
    sim::UartDevice *u = sim::uart(dev);
    if (u == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return sim::rx_ready_locked(u) ? 1 : 0;
}

int uart_irq_tx_ready(const struct device *dev) {
    sim::UartDevice *u = sim::uart(dev);
    if (u == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return u->link_open ? static_cast<int>(u->tx.room()) : static_cast<int>(sim::kTxFifoSize);
}

int uart_irq_is_pending(const struct device *dev) {
    sim::UartDevice *u = sim::uart(dev);
    if (u == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return sim::pending_locked(u) ? 1 : 0;
}

int uart_fifo_read(const struct device *dev, uint8_t *rx_data, int size) {
    sim::UartDevice *u = sim::uart(dev);
    if (u == nullptr || size <= 0) {
        return 0;
    }
    size_t n;
    bool was_full;
    {
        std::lock_guard<std::mutex> lock(sim::kernel_mutex());
        n = std::min(static_cast<size_t>(size), u->rx.count());
        if (u->sink != nullptr) {
            n = std::min<size_t>(n, sim::msgq_free_locked(u->sink));
        }
        was_full = u->rx.room() == 0;
        u->rx.peek(rx_data, n);
        u->rx.drop(n);
        if (n > 0) {
            u->progress++;
        }
    }
    if (n > 0 && was_full) {
        sim::wake_pump(u); // the pump stopped reading the link while the FIFO was full
    }
    return static_cast<int>(n);
}

int uart_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size) {
    sim::UartDevice *u = sim::uart(dev);
    if (u == nullptr || size <= 0) {
        return 0;
    }
    size_t n;
    bool was_empty;
    {
        std::lock_guard<std::mutex> lock(sim::kernel_mutex());
        was_empty = u->tx.count() == 0;
        n = u->link_open ? u->tx.push(tx_data, static_cast<size_t>(size)) : static_cast<size_t>(size);
        if (n > 0) {
            u->progress++;
        }
    }
    if (was_empty) {
        sim::wake_pump(u); // the pump only watches the link for room while it has bytes to send
    }
    return static_cast<int>(n);
}

void uart_poll_out(const struct device *dev, unsigned char out_char) {
    sim::UartDevice *u = sim::uart(dev);
    if (u == nullptr) {
        return;
    }
    bool was_empty;
    {
        std::unique_lock<std::mutex> lock(sim::kernel_mutex());
        sim::kernel_wait(lock, -1, [&] { return sim::tx_room_locked(u); });
        was_empty = u->tx.count() == 0;
        if (u->link_open) {
            u->tx.push(&out_char, 1);
        }
    }
    if (was_empty) {
        sim::wake_pump(u);
    }
}

int uart_poll_in(const struct device *dev, unsigned char *p_char) {
    sim::UartDevice *u = sim::uart(dev);
    if (u == nullptr) {
        return -1;
    }
    size_t n;
    bool was_full;
    {
        std::lock_guard<std::mutex> lock(sim::kernel_mutex());
        was_full = u->rx.room() == 0;
        n = u->rx.peek(p_char, 1);
        u->rx.drop(n);
    }
    if (n == 0) {
        return -1;
    }
    if (was_full) {
        sim::wake_pump(u);
    }
    return 0;
}

int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val) {
    sim::UartDevice *u = sim::uart(dev);
    if (u == nullptr || ctrl != UART_LINE_CTRL_DTR) {
        return -RTOS_ENOSYS;
    }
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    // The host has finished only once every byte it sent was taken.
    *val = (u->link_open && !(u->rx_ended && u->rx.count() == 0)) ? 1 : 0;
    return 0;
}
