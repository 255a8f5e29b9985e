// Reading a password from the console: characters are collected without
// echo until Enter. Backspace removes a whole UTF-8 character, never part
// of one, so the result stays valid text; it still goes through the
// validating str constructor, since the host may send any bytes.
#include "shared-module/getpass/__init__.h"

#include "py/builtin_print.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "supervisor/serial.h"

tv_obj_t shared_module_getpass_getpass(const char *prompt, size_t prompt_len, tv_obj_t stream) {
    if (stream != TV_OBJ_ABSENT) {
        tv_stream_write(stream, prompt, prompt_len, TV_STREAM_RW_WRITE);
    } else {
        tv_sys_stdout_print.print_strn(tv_sys_stdout_print.data, prompt, prompt_len);
    }
    // A host that edits lines itself (the host build's --run) ends them with LF.
    const serial_channel_t *channel = serial_get_channel();
    bool lf_ends_line = channel != nullptr && channel->host_edits_lines;
    vstr_t vstr;
    vstr_init(&vstr, 16);
    for (;;) {
        int c = tv_hal_stdin_rx_chr();
        if (c == 3) {
            tv_raise_msg(&tv_type_KeyboardInterrupt, nullptr);
        }
        if (c == 4) {
            if (vstr.len == 0) {
                tv_raise_msg(&tv_type_EOFError, nullptr);
            }
            continue;
        }
        if (c == '\r' || (c == '\n' && lf_ends_line)) {
            tv_hal_stdout_tx_str("\r\n");
            return tv_obj_new_str_from_vstr(&vstr);
        }
        if (c == 8 || c == 127) {
            // Drop continuation bytes, then the byte that leads them.
            while (vstr.len > 0 && utf8_is_continuation((byte)vstr.buf[vstr.len - 1])) {
                vstr.len--;
            }
            if (vstr.len > 0) {
                vstr.len--;
            }
            continue;
        }
        if (c < 32) {
            continue;
        }
        vstr_add_byte(&vstr, (uint8_t)c);
    }
}
