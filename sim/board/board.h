// The simulated board's start-up, as the launcher's firmware child runs it:
// connect the devices to what the launcher opened, then start the RTOS's main
// thread, which calls the firmware's entry point.
#pragma once

#include <cstdint>

namespace sim {

struct BootConfig {
    int console_fd = -1;     // stream socket to the launcher: the USB console's bytes
    int control_fd = -1;     // pipe to the launcher: reset requests
    int flash_fd = -1;       // the external NOR flash file
    uint64_t flash_size = 0;
    bool flash_strict = false;
    uint8_t uid[8] = {};
    bool has_uid = false;
    int log_fd = -1;         // the RTOS debug console
    int gpio_trace_fd = -1;  // pin changes, or -1
};

// Brings the board up and runs entry() on the main thread; returns its result.
int board_run(const BootConfig &config, int (*entry)(void));

// Messages on the control pipe.
constexpr char kControlReboot = 'R';

} // namespace sim
