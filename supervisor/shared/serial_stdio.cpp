// The interpreter's console primitives over the channel layer (serial.cpp):
// raw output with the capture hook, output with LF -> CR LF conversion,
// blocking input that keeps background work running, and the interrupt
// character the port's receive interrupt compares every byte with.
#include <string.h>

#include "py/builtin_print.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"

int tv_interrupt_char = -1;

namespace {

vstr_t *capture = nullptr;

constexpr char kTruncated[] = "[truncated due to length]\n";

// Appends to the capture buffer. What would pass the limit less the room
// for the truncation line is cut, the line is added and the capture ends.
void capture_append(const char *str, size_t len) {
    size_t room = SERIAL_CAPTURE_LIMIT - (sizeof(kTruncated) - 1);
    if (capture->len + len > room) {
        if (capture->len < room) {
            vstr_add_strn(capture, str, room - capture->len);
        }
        vstr_add_strn(capture, kTruncated, sizeof(kTruncated) - 1);
        capture = nullptr;
        return;
    }
    vstr_add_strn(capture, str, len);
}

} // namespace

void tv_hal_set_interrupt_char(int c) {
    __atomic_store_n(&tv_interrupt_char, c, __ATOMIC_SEQ_CST);
}

int tv_hal_get_interrupt_char(void) {
    return __atomic_load_n(&tv_interrupt_char, __ATOMIC_RELAXED);
}

bool tv_hal_is_interrupted(void) {
    return __atomic_load_n(&TV_STATE_ROOT(tv_pending_exception), __ATOMIC_RELAXED) != TV_OBJ_ABSENT;
}

void serial_set_capture(vstr_t *buffer) {
    capture = buffer;
}

vstr_t *serial_get_capture(void) {
    return capture;
}

size_t tv_hal_stdout_tx_strn(const char *str, size_t len) {
    if (capture != nullptr) {
        capture_append(str, len);
    }
    return serial_write_substring(str, len);
}

void tv_hal_stdout_tx_str(const char *str) {
    tv_hal_stdout_tx_strn(str, strlen(str));
}

// Every LF that does not follow a CR within this call is preceded by a CR
// of its own; the text goes out in pieces that end before such an LF.
void tv_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    size_t start = 0;
    bool last_cr = false;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && !last_cr) {
            if (i > start) {
                tv_hal_stdout_tx_strn(str + start, i - start);
            }
            tv_hal_stdout_tx_strn("\r", 1);
            start = i;
        }
        last_cr = str[i] == '\r';
    }
    if (len > start) {
        tv_hal_stdout_tx_strn(str + start, len - start);
    }
}

// Waits for a console byte. Between checks it runs the background work and
// the pending exception (a Ctrl-C raises KeyboardInterrupt here), then idles
// until the next wake-up: every received byte, every queued callback and a
// change of the console's line state wake the main thread, so nothing waits
// for a poll interval.
int serial_rx_chr_or_end(void) {
    for (;;) {
        background_callback_run_all();
        tv_handle_pending(true);
        if (serial_bytes_available() > 0) {
            return serial_read();
        }
        if (serial_input_ended()) {
            return -1;
        }
        port_idle_until_interrupt();
    }
}

int tv_hal_stdin_rx_chr(void) {
    int c = serial_rx_chr_or_end();
    if (c < 0) {
        tv_raise_msg(&tv_type_EOFError, nullptr);
    }
    return c;
}

uintptr_t tv_hal_stdio_poll(uintptr_t flags) {
    uintptr_t ret = 0;
    if ((flags & SERIAL_POLL_READ) && serial_bytes_available() > 0) {
        ret |= SERIAL_POLL_READ;
    }
    return ret;
}

void serial_write_compressed(tv_rom_error_text_t message) {
    tv_printf(&tv_sys_stdout_print, "%S", message);
}

void serial_cooked_print_strn(void *data, const char *str, size_t len) {
    TV_UNUSED(data);
    tv_hal_stdout_tx_strn_cooked(str, len);
}

void serial_install_printers(void) {
    tv_plat_print = {nullptr, serial_cooked_print_strn};
    tv_sys_stdout_print = {nullptr, serial_cooked_print_strn};
}
