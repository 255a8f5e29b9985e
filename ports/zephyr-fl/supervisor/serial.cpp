// The USB console channel on cdc_acm_0: a 256-byte receive queue filled by
// the UART receive interrupt, which also watches for the interrupt
// character, and output written byte by byte. The supervisor's channel
// layer (supervisor/serial.h) reaches it through port_serial_init, which
// gives no channel when the console port was disabled for this start.
#include <zephyr/device.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/irq.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

#include "ports/zephyr-fl/supervisor/serial_port.h"
#include "py/runtime.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"

namespace {

// Room for everything a raw-paste client may have in flight: a standard
// client counts the announced 128-byte window as credit and the first
// grant as another window.
constexpr uint32_t kRxQueueSize = 256;

const struct device *const console = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_0));
char rx_buffer[kRxQueueSize];
struct k_msgq rx_queue;
bool started = false;
bool end_on_hangup = false;

// Receive interrupt: every byte the device offers goes into the queue, except
// the interrupt character, which throws away what is still queued (the
// type-ahead the interrupted program never read) and schedules
// KeyboardInterrupt. The device offers bytes only while the queue has room,
// which is the USB flow control of a real host.
void console_irq(const struct device *dev, void *user_data) {
    (void)user_data;
    uart_irq_update(dev);
    uint8_t byte;
    while (uart_irq_rx_ready(dev) && uart_fifo_read(dev, &byte, 1) == 1) {
        if (static_cast<int>(byte) == tv_hal_get_interrupt_char()) {
            k_msgq_purge(&rx_queue);
            tv_sched_keyboard_interrupt();
            continue;
        }
        if (k_msgq_put(&rx_queue, &byte, K_NO_WAIT) != 0) {
            printk("serial: receive queue overflow\n");
        }
    }
    port_wake_main_task(); // bytes, or a change of the line state (the host stopped sending)
}

bool channel_connected(void) {
    return device_is_ready(console);
}

size_t channel_bytes_available(void) {
    return k_msgq_num_used_get(&rx_queue);
}

int channel_read(void) {
    uint8_t byte = 0xFF;
    k_msgq_get(&rx_queue, &byte, K_NO_WAIT);
    return byte;
}

void channel_write(const char *text, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uart_poll_out(console, static_cast<unsigned char>(text[i]));
    }
}

// Only the host build's --run treats a host that stopped sending as the end
// of input; on the board a closed terminal is one that may come back.
// The check runs with interrupts locked, so that a byte the receive
// interrupt is moving into the queue is either still in the device or
// already queued.
bool channel_input_ended(void) {
    if (!end_on_hangup) {
        return false;
    }
    unsigned key = irq_lock();
    uint32_t dtr = 1;
    bool ended = uart_line_ctrl_get(console, UART_LINE_CTRL_DTR, &dtr) == 0 && dtr == 0 &&
                 k_msgq_num_used_get(&rx_queue) == 0;
    irq_unlock(key);
    return ended;
}

constexpr serial_channel_t kChannel = {channel_connected, channel_bytes_available, channel_read, channel_write,
                                       channel_input_ended, false};
constexpr serial_channel_t kRunChannel = {channel_connected, channel_bytes_available, channel_read, channel_write,
                                          channel_input_ended, true};

} // namespace

void port_serial_set_run_mode(bool on) {
    end_on_hangup = on;
}

// No channel when boot.py disabled the console port (USB then has no
// console function, so nothing typed arrives and output goes nowhere). The
// host build's --run starts no USB and always has its console.
const serial_channel_t *port_serial_init(void) {
    if (!end_on_hangup && usb_cdc_serial_get_console() == nullptr) {
        return nullptr;
    }
    if (!started) {
        if (!device_is_ready(console)) {
            printk("serial: console not ready\n");
            return nullptr;
        }
        k_msgq_init(&rx_queue, rx_buffer, 1, kRxQueueSize);
        if (uart_irq_callback_user_data_set(console, console_irq, nullptr) != 0) {
            printk("serial: console has no interrupt\n");
            return nullptr;
        }
        uart_irq_rx_enable(console);
        started = true;
    }
    return end_on_hangup ? &kRunChannel : &kChannel;
}
