// The status line's state and writing: one record with the console and
// display switches, the suspension and dirty flags, and one background
// callback record for deferred updates. The text goes out through
// serial_write with the console or display side switched off for the
// update as the switches say, so it never reaches the output capture.
#include "supervisor/status_bar.h"

#include "supervisor/background_callback.h"
#include "supervisor/banner.h"
#include "supervisor/serial.h"

namespace {

struct status_bar_t {
    bool console;
    bool display;
    bool updated; // something was written since start-up
    bool suspended;
    bool forced_dirty;
};

status_bar_t bar = {true, true, false, false, false};
background_callback_t update_cb;
supervisor_execution_status_fun_t execution_status = nullptr;

void write_line() {
    bar.forced_dirty = false;
    bar.updated = true;
    bool console_before = serial_console_write_disable(!(bar.console && serial_connected()));
    bool display_before = serial_display_write_disable(!bar.display);
    serial_write("\x1b]0;");
    serial_write("\xf0\x9f\x90\x8d"); // the snake emoji
    if (execution_status != nullptr) {
        execution_status();
    } else {
        serial_write("Done");
    }
    serial_write(" | ");
    serial_write(supervisor_version());
    serial_write("\x1b\\");
    serial_console_write_disable(console_before);
    serial_display_write_disable(display_before);
}

void deferred_update(void *data) {
    (void)data;
    if (!bar.suspended && bar.forced_dirty) {
        write_line();
    }
}

// The empty title, on the console side only (the display terminal's status
// area is cleared by the terminal itself).
void clear_console_side() {
    bool display_before = serial_display_write_disable(true);
    serial_write("\x1b]0;\x1b\\");
    serial_display_write_disable(display_before);
}

} // namespace

void supervisor_status_bar_set_execution_status(supervisor_execution_status_fun_t fun) {
    execution_status = fun;
}

void supervisor_status_bar_init(void) {
    bar = {true, true, false, false, false};
    update_cb.fun = deferred_update;
    update_cb.data = nullptr;
}

void supervisor_status_bar_suspend(void) {
    bar.suspended = true;
}

void supervisor_status_bar_resume(void) {
    bar.suspended = false;
    supervisor_status_bar_request_update(false);
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        bar.forced_dirty = true;
    }
    background_callback_add(&update_cb, deferred_update, nullptr);
}

void supervisor_status_bar_update(void) {
    if (bar.suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    write_line();
}

void supervisor_status_bar_clear(void) {
    if (!bar.suspended) {
        bool display_before = serial_display_write_disable(!bar.display);
        bool console_before = serial_console_write_disable(!bar.console);
        serial_write("\x1b]0;\x1b\\");
        serial_console_write_disable(console_before);
        serial_display_write_disable(display_before);
    }
}

bool supervisor_status_bar_get_console(void) {
    return bar.console;
}

bool supervisor_status_bar_get_display(void) {
    return bar.display;
}

void supervisor_status_bar_set_console(bool enabled) {
    if (enabled == bar.console) {
        return;
    }
    if (bar.updated && bar.console) {
        clear_console_side();
    }
    bar.console = enabled;
    supervisor_status_bar_update();
}

void supervisor_status_bar_set_display(bool enabled) {
    if (enabled == bar.display) {
        return;
    }
    // The display terminal's status area would be cleared here.
    bar.display = enabled;
    supervisor_status_bar_update();
}
