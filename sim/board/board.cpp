// Start-up of the simulated board inside the firmware child, and the warm
// reboot: the child tells the launcher on the control pipe and ends; the
// launcher starts a fresh child, so RAM is lost and the flash file kept.
#include "sim/board/board.h"

#include <zephyr/device.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sim/devices/flash_sim.h"
#include "sim/devices/gpio_sim.h"
#include "sim/devices/hwinfo_sim.h"
#include "sim/devices/uart_sim.h"
#include "sim/kernel/debug_log.h"
#include "sim/kernel/kernel_core.h"
#include "sim/kernel/thread_sim.h"

namespace sim {
namespace {

int control_fd = -1;

} // namespace

int board_run(const BootConfig &config, int (*entry)(void)) {
    reset_uptime();
    sim_debug_log_set_fd(config.log_fd);
    control_fd = config.control_fd;
    if (config.has_uid) {
        hwinfo_set_device_id(config.uid);
    }
    if (config.flash_fd >= 0) {
        flash_attach_file(&sim_device_mx25uw63, config.flash_fd, config.flash_size);
        flash_set_strict(&sim_device_mx25uw63, config.flash_strict);
    }
    gpio_trace_set_fd(config.gpio_trace_fd);
    if (config.console_fd >= 0) {
        uart_attach_link(&sim_device_cdc_acm_0, config.console_fd);
    }
    int result = run_main_thread(entry);
    uart_flush(&sim_device_cdc_acm_0, 1000);
    return result;
}

} // namespace sim

void sys_reboot(int type) {
    (void)type; // warm and cold are the same here: RAM is lost, the flash file kept
    if (sim::control_fd < 0) {
        std::fprintf(stderr, "sys_reboot outside a booted board\n");
        std::abort();
    }
    printk("sys_reboot: warm reboot\n");
    sim::uart_flush(&sim_device_cdc_acm_0, 1000);
    char message = sim::kControlReboot;
    ssize_t ignored = write(sim::control_fd, &message, 1);
    (void)ignored;
    _exit(0);
}
