// USB serial ports over the RTOS's interrupt-driven UART interface: the
// receive handler moves bytes into the port's queue (turning the interrupt
// character into a scheduled KeyboardInterrupt instead), reads wait on the
// queue with the port's timeout, writes use polled transmit. The console
// port's receive path belongs to the console layer, so its object reads and
// counts through that layer's channel.
#include "ports/zephyr-fl/common-hal/usb_cdc/Serial.h"

#include <zephyr/drivers/uart.h>
#include <zephyr/sys/errno.h>

#include <math.h>

#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"

namespace {

// Receive interrupt: every byte the device offers goes into the queue. The
// interrupt character empties the queue and schedules KeyboardInterrupt; a
// byte that finds the queue full is dropped and pauses reception until a
// read takes a byte.
void serial_irq(const struct device *dev, void *user_data) {
    usb_cdc_serial_obj_t *self = static_cast<usb_cdc_serial_obj_t *>(user_data);
    uart_irq_update(dev);
    bool got = false;
    uint8_t byte;
    while (uart_irq_rx_ready(dev) && uart_fifo_read(dev, &byte, 1) == 1) {
        got = true;
        if (byte == tv_hal_get_interrupt_char()) {
            k_msgq_purge(&self->msgq);
            tv_sched_keyboard_interrupt();
            continue;
        }
        if (self->rx_paused || k_msgq_put(&self->msgq, &byte, K_NO_WAIT) != 0) {
            self->rx_paused = true;
        }
    }
    if (got) {
        port_wake_main_task();
    }
}

// Seconds to kernel ticks of 32 µs, rounded up; negative means forever.
k_timeout_t timeout_from_seconds(tv_float_t seconds) {
    if (seconds < 0 || isnan(seconds)) {
        return K_FOREVER;
    }
    double ticks = ceil(static_cast<double>(seconds) * 1000000.0 / 32.0);
    if (ticks > 9.0e15) {
        return K_FOREVER;
    }
    return K_TICKS(static_cast<int64_t>(ticks));
}

tv_float_t timeout_to_seconds(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        return -1.0f;
    }
    return static_cast<tv_float_t>(static_cast<double>(timeout.ticks) * 32.0 / 1000000.0);
}

} // namespace

bool usb_cdc_serial_construct(usb_cdc_serial_obj_t *self, const struct device *dev, uint8_t *buffer, size_t len) {
    self->base.type = &usb_cdc_serial_type;
    self->uart_device = dev;
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    self->console = false;
    k_msgq_init(&self->msgq, reinterpret_cast<char *>(buffer), 1, static_cast<uint32_t>(len));
    if (!device_is_ready(dev) || uart_irq_callback_user_data_set(dev, serial_irq, self) != 0) {
        return false;
    }
    uart_irq_rx_enable(dev);
    return true;
}

void usb_cdc_serial_construct_console(usb_cdc_serial_obj_t *self, const struct device *dev) {
    self->base.type = &usb_cdc_serial_type;
    self->uart_device = dev;
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    self->console = true;
}

// One console byte within the timeout: the console layer's queue is polled
// every millisecond while the wait lasts.
static bool console_read_byte(usb_cdc_serial_obj_t *self, uint8_t *out) {
    k_timepoint_t end = sys_timepoint_calc(self->timeout);
    while (serial_bytes_available() == 0) {
        if (sys_timepoint_expired(end)) {
            return false;
        }
        k_sleep(K_MSEC(1));
    }
    *out = static_cast<uint8_t>(serial_read());
    return true;
}

size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    *errcode = 0;
    size_t count = 0;
    if (self->console) {
        while (count < len && console_read_byte(self, &data[count])) {
            count++;
        }
        return count;
    }
    while (count < len) {
        if (k_msgq_get(&self->msgq, &data[count], self->timeout) != 0) {
            break;
        }
        count++;
    }
    if (count > 0) {
        self->rx_paused = false;
    }
    return count;
}

size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len, int *errcode) {
    *errcode = 0;
    if (self->console) {
        serial_write_substring(reinterpret_cast<const char *>(data), len);
        return len;
    }
    for (size_t i = 0; i < len; i++) {
        uart_poll_out(self->uart_device, data[i]);
    }
    return len;
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    if (self->console) {
        return static_cast<uint32_t>(serial_bytes_available());
    }
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) {
    if (self->console) {
        while (serial_bytes_available() > 0) {
            serial_read();
        }
        return;
    }
    k_msgq_purge(&self->msgq);
    self->rx_paused = false;
}

bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) { return device_is_ready(self->uart_device); }

tv_float_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self) {
    return timeout_to_seconds(self->timeout);
}

void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, tv_float_t timeout) {
    self->timeout = timeout_from_seconds(timeout);
}

tv_float_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self) {
    return timeout_to_seconds(self->write_timeout);
}

void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, tv_float_t timeout) {
    self->write_timeout = timeout_from_seconds(timeout);
}
