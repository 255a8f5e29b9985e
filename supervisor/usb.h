// The USB workflow's supervisor side: which serial ports the next USB start
// brings up, the one USB start per power-up (descriptors, the serial ports,
// the mass-storage disk over the FERROLITE drive), and the bus state.
#pragma once

#include <stdbool.h>

// Console port on, data port off; the run cycle calls it before boot.py.
void usb_set_defaults(void);
// Configures and enables the USB device; called once, after boot.py.
// Failures are reported on the debug console and leave USB unconfigured.
void usb_init(void);
bool usb_connected(void); // always false on this board
void usb_disconnect(void);

// Host tests only: forget the serial port objects and give the data port's
// queue back to the outer heap.
void usb_reset_for_tests(void);

// The wishes boot.py records for the next USB start (usb_cdc.enable/disable).
extern bool usb_cdc_console_is_enabled;
extern bool usb_cdc_data_is_enabled;
