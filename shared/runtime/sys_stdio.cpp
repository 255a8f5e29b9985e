// sys.stdin, sys.stdout and sys.stderr over the console, as text streams of
// the stream protocol (py/stream.h) whose methods are the shared ones. Reads
// take bytes one at a time from tv_hal_stdin_rx_chr (a CR arrives as LF);
// writes go to the console printers: sys.stdout through tv_sys_stdout_print,
// sys.stderr through tv_plat_print, which both convert LF to CR LF on the
// console (the host build's --run points them at its LF-only output).
#include "shared/runtime/sys_stdio.h"

#include "py/builtin_print.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/serial.h"

namespace {

constexpr int kEPERM = 1;
constexpr int kEINVAL = 22;

const sys_stdio_obj_t *stdio(tv_obj_t self) {
    return tv_obj_to_ptr<const sys_stdio_obj_t>(self);
}

// One console byte (a CR becomes LF), or -1 once the console's input has
// ended.
int read_byte_or_end() {
    int c = serial_rx_chr_or_end();
    return c == '\r' ? '\n' : c;
}

tv_obj_t stdio_close(tv_obj_t self) {
    int errcode;
    sys_stdio_ioctl(self, TV_STREAM_CLOSE, 0, &errcode);
    return self;
}
TV_DEFINE_CONST_FUN_OBJ_1(stdio_close_obj, stdio_close);

tv_obj_t stdio_enter(tv_obj_t self) {
    return self;
}
TV_DEFINE_CONST_FUN_OBJ_1(stdio_enter_obj, stdio_enter);

void stdio_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    TV_UNUSED(kind);
    tv_printf(print, "<io.%s %d>", qstr_str(TV_QSTR_TextIOWrapper), stdio(self)->fd);
}

constinit const tv_stream_p_t stdio_stream_p = {
    .read = sys_stdio_read,
    .write = sys_stdio_write,
    .ioctl = sys_stdio_ioctl,
    .is_text = 1,
};

constinit const tv_rom_map_elem_t stdio_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_read), TV_ROM_PTR(&tv_stream_read_obj)},
    {TV_ROM_QSTR(TV_QSTR_readinto), TV_ROM_PTR(&tv_stream_readinto_obj)},
    {TV_ROM_QSTR(TV_QSTR_readline), TV_ROM_PTR(&tv_stream_unbuffered_readline_obj)},
    {TV_ROM_QSTR(TV_QSTR_readlines), TV_ROM_PTR(&tv_stream_unbuffered_readlines_obj)},
    {TV_ROM_QSTR(TV_QSTR_write), TV_ROM_PTR(&tv_stream_write_obj)},
    {TV_ROM_QSTR(TV_QSTR_close), TV_ROM_PTR(&stdio_close_obj)},
    {TV_ROM_QSTR(TV_QSTR___enter__), TV_ROM_PTR(&stdio_enter_obj)},
    {TV_ROM_QSTR(TV_QSTR___exit__), TV_ROM_PTR(&tv_stream___exit___obj)},
};
TV_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_table);

} // namespace

TV_DEFINE_CONST_OBJ_TYPE(tv_type_textio_stdio, TV_QSTR_TextIOWrapper, TV_TYPE_FLAG_ITER_STREAM, print, stdio_print,
                         iternext, tv_stream_unbuffered_iter, protocol, &stdio_stream_p, locals_dict,
                         &stdio_locals_dict);

constinit const sys_stdio_obj_t tv_sys_stdin_obj = {{&tv_type_textio_stdio}, 0};
constinit const sys_stdio_obj_t tv_sys_stdout_obj = {{&tv_type_textio_stdio}, 1};
constinit const sys_stdio_obj_t tv_sys_stderr_obj = {{&tv_type_textio_stdio}, 2};

tv_uint_t sys_stdio_read(tv_obj_t self, void *buf, tv_uint_t size, int *errcode) {
    if (stdio(self)->fd != 0) {
        *errcode = kEPERM;
        return TV_STREAM_ERROR;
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

tv_uint_t sys_stdio_write(tv_obj_t self, const void *buf, tv_uint_t size, int *errcode) {
    int fd = stdio(self)->fd;
    if (fd != 1 && fd != 2) {
        *errcode = kEPERM;
        return TV_STREAM_ERROR;
    }
    const tv_print_t *print = fd == 1 ? &tv_sys_stdout_print : &tv_plat_print;
    print->print_strn(print->data, static_cast<const char *>(buf), size);
    return size;
}

tv_uint_t sys_stdio_ioctl(tv_obj_t self, tv_uint_t request, uintptr_t arg, int *errcode) {
    TV_UNUSED(self);
    if (request == TV_STREAM_POLL) {
        return tv_hal_stdio_poll(arg);
    }
    if (request == TV_STREAM_CLOSE) {
        return 0;
    }
    *errcode = kEINVAL;
    return TV_STREAM_ERROR;
}
