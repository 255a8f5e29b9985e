// The port's record of a USB serial port (usb_cdc.Serial): the CDC-ACM
// device, the queue its receive interrupt fills, the timeouts in kernel
// ticks, and the flag that says reception is paused because the queue was full.
#pragma once

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"
#include "shared-bindings/usb_cdc/Serial.h"

struct usb_cdc_serial_obj_t {
    tv_obj_base_t base;
    const struct device *uart_device;
    struct k_msgq msgq;
    k_timeout_t timeout;
    k_timeout_t write_timeout;
    volatile bool rx_paused;
    bool console; // the console port: its bytes go through the console layer's channel
};

// Sets up the port on `dev` with a receive queue over `buffer` (len bytes)
// and enables its receive interrupt; false when the device is not ready.
bool usb_cdc_serial_construct(usb_cdc_serial_obj_t *self, const struct device *dev, uint8_t *buffer, size_t len);
// Sets up the console port, whose receive path the console layer owns
// (supervisor/serial.h): reads, writes and the waiting count go through it.
void usb_cdc_serial_construct_console(usb_cdc_serial_obj_t *self, const struct device *dev);
