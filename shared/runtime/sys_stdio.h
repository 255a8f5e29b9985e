// The standard streams sys.stdin, sys.stdout and sys.stderr: three records
// of the type TextIOWrapper (a type pointer and a file number, 0, 1, 2)
// over the console (supervisor/serial.h). The sys module lists them.
#pragma once

#include <stddef.h>

#include "py/obj.h"
#include "py/stream.h"

struct sys_stdio_obj_t {
    tv_obj_base_t base;
    int fd;
};

extern const tv_obj_type_t tv_type_textio_stdio;
extern const sys_stdio_obj_t tv_sys_stdin_obj;
extern const sys_stdio_obj_t tv_sys_stdout_obj;
extern const sys_stdio_obj_t tv_sys_stderr_obj;

// The stream primitives (py/stream.h): reads take console bytes (a CR
// becomes LF) until the count or the end of the console's input; writes go
// to the console printers; the control answers poll and close. The wrong
// direction fails with EPERM, another request with EINVAL.
tv_uint_t sys_stdio_read(tv_obj_t self, void *buf, tv_uint_t size, int *errcode);
tv_uint_t sys_stdio_write(tv_obj_t self, const void *buf, tv_uint_t size, int *errcode);
tv_uint_t sys_stdio_ioctl(tv_obj_t self, tv_uint_t request, uintptr_t arg, int *errcode);
