// The host build's run mode (build/ferrolite --run FILE.py): the port brings
// up what a single program needs (timers, the outer heap, the USB console,
// the drive mounted at "/" and writable by Python) and hands the program to
// run_once, with output written to the console as it is (plain LF line
// ends). No boot.py, USB or safe-mode window.
#include <zephyr/app_main.h>
#include <zephyr/device.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/run_once.h"
#include "supervisor/serial.h"
#include "ports/zephyr-fl/supervisor/serial_port.h"

namespace {

const struct device *const console = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_0));

void console_write(const char *str, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uart_poll_out(console, static_cast<unsigned char>(str[i]));
    }
}

} // namespace

extern "C" int fl_app_run(const fl_run_request *request) {
    port_init();
    port_heap_init();
    if (!device_is_ready(console)) {
        printk("run: console not ready\n");
        return 1;
    }
    port_serial_set_run_mode(true); // stdin's lines and its end
    serial_init();
    // A private flash starts blank and becomes a fresh drive; a --flash file
    // that holds data but no mountable volume is left alone, and the
    // program runs without a drive.
    if (!filesystem_init(true, false)) {
        printk("run: no drive\n");
    }
    int status = request->disassemble
                     ? run_once_disassemble(request->name, request->source, request->source_len,
                                            request->heap_bytes, request->pystack_bytes, console_write)
                     : run_once(request->name, request->source, request->source_len, request->heap_bytes,
                                request->pystack_bytes, console_write);
    filesystem_flush();
    printk("run: %s ended with status %d\n", request->name, status);
    return status;
}
