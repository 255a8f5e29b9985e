// Weak stand-ins for the console layer (supervisor/serial.h) so the run
// cycle works before that layer is linked: output to the USB console port
// with LF made CR LF and the boot.py capture, byte input, and a plain
// line-at-a-time friendly REPL without editing. Every definition here is
// weak; the console layer's own definitions replace them.
#include <string.h>

#include "py/builtin_print.h"
#include "py/errtext.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"

#define FL_WEAK __attribute__((weak))

namespace {

constexpr size_t kBootOutputLimit = 512;
constexpr char kTruncated[] = "[truncated due to length]\n";
usb_cdc_serial_obj_t *console_port = nullptr;

// sys.stdout's printer: LF becomes CR LF, everything goes through the raw primitive.
void console_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            tv_hal_stdout_tx_strn(str + start, i - start);
            tv_hal_stdout_tx_strn("\r\n", 2);
            start = i + 1;
        }
    }
    tv_hal_stdout_tx_strn(str + start, len - start);
}

} // namespace

FL_WEAK uint8_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

FL_WEAK void serial_early_init(void) {}

FL_WEAK void serial_init(void) { console_port = usb_cdc_serial_get_console(); }

FL_WEAK bool serial_connected(void) {
    return console_port != nullptr && common_hal_usb_cdc_serial_get_connected(console_port);
}

FL_WEAK uint32_t serial_bytes_available(void) {
    return console_port != nullptr ? common_hal_usb_cdc_serial_get_in_waiting(console_port) : 0;
}

FL_WEAK char serial_read(void) {
    uint8_t c = 0xFF;
    int err = 0;
    if (console_port != nullptr) {
        common_hal_usb_cdc_serial_read(console_port, &c, 1, &err);
    }
    return static_cast<char>(c);
}

FL_WEAK uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length != 0 && console_port != nullptr) {
        int err = 0;
        common_hal_usb_cdc_serial_write(console_port, reinterpret_cast<const uint8_t *>(text), length, &err);
    }
    return length;
}

FL_WEAK void serial_write(const char *text) { serial_write_substring(text, static_cast<uint32_t>(strlen(text))); }

FL_WEAK void serial_write_compressed(tv_rom_error_text_t message) { tv_cprintf(&tv_sys_stdout_print, message); }

// Appends to the boot.py capture first: past 512 - 26 bytes the part that
// fits is kept, the truncation note closes the text and capture stops.
FL_WEAK size_t tv_hal_stdout_tx_strn(const char *str, size_t len) {
    if (boot_output != nullptr) {
        size_t limit = kBootOutputLimit - (sizeof(kTruncated) - 1);
        if (boot_output->len + len > limit) {
            vstr_add_strn(boot_output, str, limit - boot_output->len);
            vstr_add_strn(boot_output, kTruncated, sizeof(kTruncated) - 1);
            boot_output = nullptr;
        } else {
            vstr_add_strn(boot_output, str, len);
        }
    }
    return serial_write_substring(str, static_cast<uint32_t>(len));
}

FL_WEAK void serial_printers_init(void) {
    tv_sys_stdout_print = {nullptr, console_print_strn};
    tv_plat_print = {nullptr, console_print_strn};
}

FL_WEAK void supervisor_status_bar_init(void) {}
FL_WEAK void supervisor_status_bar_suspend(void) {}
FL_WEAK void supervisor_status_bar_resume(void) {}
FL_WEAK void supervisor_status_bar_request_update(bool force_dirty) { (void)force_dirty; }

FL_WEAK void readline_init0(void) {}

// One byte of console input, running background work while none is there.
static int fallback_getchar(void) {
    while (serial_bytes_available() == 0) {
        background_callback_run_all();
        port_interrupt_after_ticks(10);
        port_idle_until_interrupt();
    }
    return static_cast<uint8_t>(serial_read());
}

// A friendly REPL without line editing: echoes a line, runs it as a single
// statement; Ctrl-D on an empty line leaves with PYEXEC_RESULT_EXIT, Ctrl-C
// drops the line.
FL_WEAK int pyexec_friendly_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
        vstr_reset(&line);
        serial_write(">>> ");
        for (;;) {
            int c = fallback_getchar();
            if (c == 4 && line.len == 0) {
                serial_write("\r\n");
                vstr_clear(&line);
                return PYEXEC_RESULT_EXIT;
            }
            if (c == 3) {
                vstr_reset(&line);
                serial_write("\r\nKeyboardInterrupt\r\n>>> ");
                continue;
            }
            if (c == '\r' || c == '\n') {
                serial_write("\r\n");
                break;
            }
            if ((c == 8 || c == 127) && line.len > 0) {
                vstr_cut_tail_bytes(&line, 1);
                serial_write("\b \b");
                continue;
            }
            if (c >= 32 && c < 127) {
                char ch = static_cast<char>(c);
                vstr_add_byte(&line, static_cast<uint8_t>(c));
                serial_write_substring(&ch, 1);
            }
        }
        if (line.len == 0) {
            continue;
        }
        int ret = parse_compile_execute(&line, TV_PARSE_SINGLE_INPUT, EXEC_OPT_FROM_VSTR,
                                        nullptr);
        if (ret & (PYEXEC_RESULT_EXIT | PYEXEC_RESULT_RELOAD)) {
            vstr_clear(&line);
            return ret;
        }
    }
}

FL_WEAK int pyexec_raw_repl(void) { return pyexec_friendly_repl(); }

// supervisor.status_bar until the console layer's status line is linked:
// the two switches, stored only.
namespace {
bool status_bar_console = true;
bool status_bar_display = true;

void status_bar_attr(tv_obj_t self, qstr attr, tv_obj_t *dest) {
    (void)self;
    bool *flag = attr == TV_QSTR_console ? &status_bar_console : attr == TV_QSTR_display ? &status_bar_display : nullptr;
    if (flag == nullptr) {
        return;
    }
    if (dest[0] == TV_OBJ_ABSENT) {
        dest[0] = tv_obj_new_bool(*flag);
    } else if (dest[1] != TV_OBJ_ABSENT) {
        *flag = tv_obj_is_true(dest[1]);
        dest[0] = TV_OBJ_ABSENT;
    }
}
} // namespace

TV_DEFINE_CONST_OBJ_TYPE(fallback_status_bar_type, TV_QSTR_Status_Bar, TV_TYPE_FLAG_NONE, attr, status_bar_attr);
extern const tv_obj_base_t supervisor_status_bar_obj;
FL_WEAK extern constinit const tv_obj_base_t supervisor_status_bar_obj = {&fallback_status_bar_type};
