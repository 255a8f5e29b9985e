// The input builtin: the prompt goes to sys.stdout, the line comes from the
// console's line editor; Ctrl-C raises KeyboardInterrupt and Ctrl-D on an
// empty line (or the end of the console's input) raises EOFError. A host that
// edits and echoes lines itself (the host build's --run) gets a plain read
// up to the line end instead of the editor.
#include "py/builtin_input.h"

#include "py/builtin_print.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "supervisor/serial.h"

// A line as the host sent it: bytes up to LF or CR, which is not kept. The
// end of input after some text ends the line; before any raises EOFError.
static void read_plain_line(vstr_t *line) {
    for (;;) {
        int c = serial_rx_chr_or_end();
        if (c < 0 && line->len == 0) {
            tv_raise_msg(&tv_type_EOFError, nullptr);
        }
        if (c < 0 || c == '\n' || c == '\r') {
            return;
        }
        vstr_add_byte(line, (uint8_t)c);
    }
}

static tv_obj_t builtin_input(size_t n_args, const tv_obj_t *args) {
    if (n_args == 1) {
        tv_obj_print_helper(&tv_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    const serial_channel_t *channel = serial_get_channel();
    if (channel != nullptr && channel->host_edits_lines) {
        read_plain_line(&line);
        return tv_obj_new_str_from_vstr(&line);
    }
    int ret = readline(&line, "");
    if (ret == CHAR_CTRL_C) {
        tv_raise_msg(&tv_type_KeyboardInterrupt, nullptr);
    }
    if (ret == CHAR_CTRL_D && line.len == 0) {
        tv_raise_msg(&tv_type_EOFError, nullptr);
    }
    return tv_obj_new_str_from_vstr(&line);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin_input_obj, 0, 1, builtin_input);
