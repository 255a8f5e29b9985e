// The USB serial ports' operations (type usb_cdc.Serial), implemented by the
// port over its CDC-ACM devices: a receive queue filled by the device's
// interrupt handler, polled transmit, read timeouts in kernel ticks. The
// console layer reads and writes the console port through these.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

struct usb_cdc_serial_obj_t;

// The console and data port objects, or null when that port is disabled (or
// had no memory for its queue) or before USB started.
usb_cdc_serial_obj_t *usb_cdc_serial_get_console(void);
usb_cdc_serial_obj_t *usb_cdc_serial_get_data(void);

// Takes up to len bytes, waiting up to the timeout for each; the count taken.
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len, int *errcode);
// Sends every byte in order; returns len.
size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len, int *errcode);
uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self);
bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self);
// Timeouts in seconds; a negative value means "wait without limit" (None).
tv_float_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, tv_float_t timeout);
tv_float_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, tv_float_t timeout);

extern const tv_obj_type_t usb_cdc_serial_type;
extern const tv_obj_dict_t usb_cdc_module_globals;

// Sets usb_cdc.console and usb_cdc.data (null: None); the USB start calls it.
void usb_cdc_set_module_ports(usb_cdc_serial_obj_t *console, usb_cdc_serial_obj_t *data);
