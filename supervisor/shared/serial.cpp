// The console's channel layer: output fanned out to the enabled channels
// (the port's console channel; the display terminal joins when the display
// stack exists), input from the first channel with a byte. The
// interpreter-facing primitives on top live in serial_stdio.cpp.
#include "supervisor/serial.h"

#include <string.h>

namespace {

bool console_write_disabled = false;
bool display_write_disabled = false;
bool early_inited = false;
const serial_channel_t *console = nullptr;

} // namespace

void serial_early_init(void) {
    if (early_inited) {
        return;
    }
    early_inited = true; // the board's and the port's early hooks are empty here
}

void serial_init(void) {
    console = port_serial_init();
}

void serial_set_channel(const serial_channel_t *channel) {
    console = channel;
}

const serial_channel_t *serial_get_channel(void) {
    return console;
}

bool serial_connected(void) {
    return console != nullptr && console->connected();
}

size_t serial_bytes_available(void) {
    return console != nullptr ? console->bytes_available() : 0;
}

int serial_read(void) {
    if (console != nullptr && console->bytes_available() > 0) {
        return console->read();
    }
    return 0xFF;
}

bool serial_input_ended(void) {
    return console != nullptr && console->input_ended != nullptr && console->bytes_available() == 0 &&
           console->input_ended();
}

void serial_write(const char *text) {
    serial_write_substring(text, strlen(text));
}

size_t serial_write_substring(const char *text, size_t length) {
    if (length == 0) {
        return 0;
    }
    // The display terminal's write would come first here and give the count.
    if (!console_write_disabled && console != nullptr) {
        console->write(text, length);
    }
    return length;
}

bool serial_console_write_disable(bool disabled) {
    bool previous = console_write_disabled;
    console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = display_write_disabled;
    display_write_disabled = disabled;
    return previous;
}
