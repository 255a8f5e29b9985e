// Host-side control of the simulated GPIO pins: drive a pin from outside (a
// button, another chip), and read the timestamped trace of every change of a
// pin's level, by which the status LED's blink codes are checked.
#pragma once

#include <cstdint>
#include <vector>

#include <zephyr/device.h>

namespace sim {

struct GpioChange {
    int64_t time_us; // uptime
    const struct device *port;
    uint8_t pin;
    uint8_t level; // physical level after the change
};

// Drives the line from outside with `level` (0 or 1), or releases it (-1).
// Edge interrupts that this causes run before the call returns, in interrupt
// context on the calling thread.
void gpio_drive(const struct device *port, uint8_t pin, int level);

std::vector<GpioChange> gpio_trace();
void gpio_trace_clear();
// Also writes each change as a line "<uptime µs> <controller>.<pin> <level>" to fd (-1: none).
void gpio_trace_set_fd(int fd);

// Every pin back to its power-on state (disconnected, not driven), and no callbacks.
void gpio_reset_all();

} // namespace sim
