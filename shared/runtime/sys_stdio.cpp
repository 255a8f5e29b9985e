// sys.stdin, sys.stdout and sys.stderr over the console. Reads take bytes
// one at a time from tv_hal_stdin_rx_chr (a CR arrives as LF); writes go to
// the console printers: sys.stdout through tv_sys_stdout_print, sys.stderr
// through tv_plat_print, which both convert LF to CR LF on the console (the
// host build's --run points them at its LF-only output instead).
#include "shared/runtime/sys_stdio.h"

#include "py/builtin_print.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/serial.h"

namespace {

constexpr int kEPERM = 1;
constexpr int kEINVAL = 22;

const sys_stdio_obj_t *stdio(tv_obj_t self) {
    return tv_obj_to_ptr<const sys_stdio_obj_t>(self);
}

void raise_errcode(int errcode) {
    tv_raise_OSError(errcode);
}

// One console byte (a CR becomes LF), or -1 once the console's input has
// ended. Only the EOFError of that end is caught here; KeyboardInterrupt
// and everything else pass through.
int read_byte_or_end() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int c = tv_hal_stdin_rx_chr();
        nlr_pop();
        return c == '\r' ? '\n' : c;
    }
    tv_obj_t exc = tv_obj_from_ptr(nlr.ret_val);
    if (tv_obj_exception_match(exc, &tv_type_EOFError)) {
        return -1;
    }
    nlr_jump(nlr.ret_val);
}

void check_readable(tv_obj_t self) {
    if (stdio(self)->fd != 0) {
        raise_errcode(kEPERM);
    }
}

// Reads up to size bytes (size < 0: until the input ends) into a str; with
// stop_at_newline the line's LF ends the read and is kept.
tv_obj_t read_text(tv_obj_t self, tv_int_t size, bool stop_at_newline) {
    check_readable(self);
    vstr_t vstr;
    vstr_init(&vstr, size > 0 && size < 64 ? (size_t)size : 16);
    while (size < 0 || (tv_int_t)vstr.len < size) {
        int c = read_byte_or_end();
        if (c < 0) {
            break;
        }
        vstr_add_byte(&vstr, (uint8_t)c);
        if (stop_at_newline && c == '\n') {
            break;
        }
    }
    return tv_obj_new_str_from_vstr(&vstr);
}

tv_int_t size_arg(size_t n_args, const tv_obj_t *args) {
    if (n_args < 2 || args[1] == tv_const_none) {
        return -1;
    }
    return tv_obj_get_int(args[1]);
}

tv_obj_t stdio_read(size_t n_args, const tv_obj_t *args) {
    return read_text(args[0], size_arg(n_args, args), false);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stdio_read_obj, 1, 2, stdio_read);

tv_obj_t stdio_readinto(tv_obj_t self, tv_obj_t buf_in) {
    tv_buffer_info_t bufinfo;
    tv_get_buffer_raise(buf_in, &bufinfo, TV_BUFFER_WRITE);
    int errcode;
    size_t n = sys_stdio_read(self, bufinfo.buf, bufinfo.len, &errcode);
    if (n == SYS_STDIO_ERROR) {
        raise_errcode(errcode);
    }
    return tv_obj_new_int((tv_int_t)n);
}
TV_DEFINE_CONST_FUN_OBJ_2(stdio_readinto_obj, stdio_readinto);

tv_obj_t stdio_readline(size_t n_args, const tv_obj_t *args) {
    return read_text(args[0], size_arg(n_args, args), true);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stdio_readline_obj, 1, 2, stdio_readline);

tv_obj_t stdio_readlines(tv_obj_t self) {
    tv_obj_t lines = tv_obj_new_list(0, nullptr);
    for (;;) {
        tv_obj_t line = read_text(self, -1, true);
        if (tv_obj_len(line) == tv_obj_new_int(0)) {
            return lines;
        }
        tv_obj_list_append(lines, line);
    }
}
TV_DEFINE_CONST_FUN_OBJ_1(stdio_readlines_obj, stdio_readlines);

tv_obj_t stdio_write(tv_obj_t self, tv_obj_t text) {
    size_t len;
    const char *data;
    if (tv_obj_is_str(text) || tv_obj_is_bytes(text)) {
        data = (const char *)tv_obj_str_get_data(text, &len);
    } else {
        tv_buffer_info_t bufinfo;
        tv_get_buffer_raise(text, &bufinfo, TV_BUFFER_READ);
        data = (const char *)bufinfo.buf;
        len = bufinfo.len;
    }
    int errcode;
    if (sys_stdio_write(self, data, len, &errcode) == SYS_STDIO_ERROR) {
        raise_errcode(errcode);
    }
    return tv_obj_is_str(text) ? tv_obj_len(text) : tv_obj_new_int((tv_int_t)len);
}
TV_DEFINE_CONST_FUN_OBJ_2(stdio_write_obj, stdio_write);

tv_obj_t stdio_close(tv_obj_t self) {
    int errcode;
    sys_stdio_ioctl(self, SYS_STDIO_CTRL_CLOSE, 0, &errcode);
    return self;
}
TV_DEFINE_CONST_FUN_OBJ_1(stdio_close_obj, stdio_close);

tv_obj_t stdio_enter(tv_obj_t self) {
    return self;
}
TV_DEFINE_CONST_FUN_OBJ_1(stdio_enter_obj, stdio_enter);

tv_obj_t stdio_exit(size_t n_args, const tv_obj_t *args) {
    TV_UNUSED(n_args);
    int errcode;
    sys_stdio_ioctl(args[0], SYS_STDIO_CTRL_CLOSE, 0, &errcode);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stdio_exit_obj, 1, 4, stdio_exit);

void stdio_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    TV_UNUSED(kind);
    tv_printf(print, "<io.%s %d>", qstr_str(TV_QSTR_TextIOWrapper), stdio(self)->fd);
}

// Iteration gives the lines until the input ends.
tv_obj_t stdio_iternext(tv_obj_t self) {
    tv_obj_t line = read_text(self, -1, true);
    return tv_obj_len(line) == tv_obj_new_int(0) ? TV_OBJ_ABSENT : line;
}

constinit const tv_rom_map_elem_t stdio_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_read), TV_ROM_PTR(&stdio_read_obj)},
    {TV_ROM_QSTR(TV_QSTR_readinto), TV_ROM_PTR(&stdio_readinto_obj)},
    {TV_ROM_QSTR(TV_QSTR_readline), TV_ROM_PTR(&stdio_readline_obj)},
    {TV_ROM_QSTR(TV_QSTR_readlines), TV_ROM_PTR(&stdio_readlines_obj)},
    {TV_ROM_QSTR(TV_QSTR_write), TV_ROM_PTR(&stdio_write_obj)},
    {TV_ROM_QSTR(TV_QSTR_close), TV_ROM_PTR(&stdio_close_obj)},
    {TV_ROM_QSTR(TV_QSTR___enter__), TV_ROM_PTR(&stdio_enter_obj)},
    {TV_ROM_QSTR(TV_QSTR___exit__), TV_ROM_PTR(&stdio_exit_obj)},
};
TV_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_table);

} // namespace

TV_DEFINE_CONST_OBJ_TYPE(tv_type_textio_stdio, TV_QSTR_TextIOWrapper, TV_TYPE_FLAG_ITER_NEXT, print, stdio_print,
                         iternext, stdio_iternext, locals_dict, &stdio_locals_dict);

constinit const sys_stdio_obj_t tv_sys_stdin_obj = {{&tv_type_textio_stdio}, 0};
constinit const sys_stdio_obj_t tv_sys_stdout_obj = {{&tv_type_textio_stdio}, 1};
constinit const sys_stdio_obj_t tv_sys_stderr_obj = {{&tv_type_textio_stdio}, 2};

size_t sys_stdio_read(tv_obj_t self, void *buf, size_t size, int *errcode) {
    if (stdio(self)->fd != 0) {
        *errcode = kEPERM;
        return SYS_STDIO_ERROR;
    }
    uint8_t *out = static_cast<uint8_t *>(buf);
    size_t n = 0;
    while (n < size) {
        int c = read_byte_or_end();
        if (c < 0) {
            break;
        }
        out[n++] = (uint8_t)c;
    }
    return n;
}

size_t sys_stdio_write(tv_obj_t self, const void *buf, size_t size, int *errcode) {
    int fd = stdio(self)->fd;
    if (fd != 1 && fd != 2) {
        *errcode = kEPERM;
        return SYS_STDIO_ERROR;
    }
    const tv_print_t *print = fd == 1 ? &tv_sys_stdout_print : &tv_plat_print;
    print->print_strn(print->data, static_cast<const char *>(buf), size);
    return size;
}

uintptr_t sys_stdio_ioctl(tv_obj_t self, uintptr_t request, uintptr_t arg, int *errcode) {
    TV_UNUSED(self);
    if (request == SYS_STDIO_CTRL_POLL) {
        return tv_hal_stdio_poll(arg);
    }
    if (request == SYS_STDIO_CTRL_CLOSE) {
        return 0;
    }
    *errcode = kEINVAL;
    return SYS_STDIO_ERROR;
}
