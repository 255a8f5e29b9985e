// The firmware's entry point, called by the RTOS on its main thread (see
// <zephyr/app_main.h> for its name in the host build). Until the run cycle
// exists it brings the board up (port, outer heap, drive, USB, console) and
// loops over the REPL: a fresh interpreter instance per entry, the friendly
// or raw REPL as pyexec_mode_kind says, "soft reboot" after Ctrl-D.
#include <zephyr/app_main.h>
#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/sys/printk.h>

#include "ports/zephyr-fl/placeholder_usb.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "supervisor/interp_instance.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/serial.h"
#include "supervisor/shared/safe_mode.h"

namespace {

const struct device *const led_port = DEVICE_DT_GET(DT_NODELABEL(gpio9));
constexpr gpio_pin_t kLedPin = 0; // the status LED

// Brings the FERROLITE drive up and names the outcome in the debug log: a
// blank flash becomes a fresh drive, an existing drive is mounted
// unchanged, and without a drive the board would start in safe mode.
void bring_up_drive(void) {
    bool blank = supervisor_flash_init() && supervisor_flash_is_blank();
    uint8_t uid[8] = {};
    hwinfo_get_device_id(uid, sizeof(uid));
    const char *state = "missing";
    if (filesystem_init(true, false)) {
        state = blank ? "created" : "mounted";
    } else {
        printk("main: no drive; safe mode %d\n", static_cast<int>(SAFE_MODE_NO_FERROLITE));
    }
    printk("main: drive %s uid %02x%02x%02x%02x%02x%02x%02x%02x\n", state, uid[0], uid[1], uid[2], uid[3], uid[4],
           uid[5], uid[6], uid[7]);
}

} // namespace

extern "C" int fl_app_main(void) {
    port_init();
    port_heap_init();
    serial_early_init();
    gpio_pin_configure(led_port, kLedPin, GPIO_OUTPUT_ACTIVE);
    bring_up_drive();
    placeholder_usb_start();
    port_background_hook = placeholder_usb_poll; // the data port's echo
    serial_init();
    serial_install_printers();
    for (;;) {
        if (!interp_instance_start(0, 0)) {
            printk("main: no memory for an interpreter\n");
            reset_cpu();
        }
        readline_init0();
        int ret = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        interp_instance_stop();
        if (ret & (PYEXEC_RESULT_EXIT | PYEXEC_RESULT_RELOAD)) {
            serial_write("soft reboot\r\n");
        }
    }
}
