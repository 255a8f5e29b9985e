// PLACEHOLDER USB for the placeholder echo firmware, until the firmware's own
// USB start and mass-storage disk backend exist (it goes away with them): a
// RAM disk named FERROLITE served to the USB host, and an echo on the data port.
#pragma once

#include <stddef.h>

// Registers the RAM disk and brings up USB with both serial ports and msc_0.
void placeholder_usb_start(void);
// Echoes the bytes received on the data port; called from the main loop.
void placeholder_usb_poll(void);
// Turns the RAM disk's write protection on or off; returns the new state.
bool placeholder_usb_toggle_write_protect(void);
// "disk: sectors S syncs N wp W sector1 <first 16 bytes of sector 1 in hex>\r\n"
void placeholder_usb_report(char *text, size_t size);

constexpr unsigned kPlaceholderDiskSectors = 2048; // 1 MiB
