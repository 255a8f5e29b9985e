// Host-side control of the simulated UARTs: connecting the USB console to the
// launcher's link, and flushing what the firmware sent before a reset.
#pragma once

#include <zephyr/device.h>

namespace sim {

// Connects the UART to a stream socket: bytes read from it are the host's
// keystrokes, bytes written are the console output. The device becomes ready.
void uart_attach_link(const struct device *dev, int fd);

// Waits up to `timeout_ms` until everything the firmware sent has left for the link.
void uart_flush(const struct device *dev, int timeout_ms);

} // namespace sim
