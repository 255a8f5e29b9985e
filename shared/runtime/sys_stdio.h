// The standard streams sys.stdin, sys.stdout and sys.stderr: three records
// of the type TextIOWrapper (a type pointer and a file number, 0, 1, 2)
// over the console (supervisor/serial.h). The sys module lists them.
#pragma once

#include <stddef.h>

#include "py/obj.h"

struct sys_stdio_obj_t {
    tv_obj_base_t base;
    int fd;
};

extern const tv_obj_type_t tv_type_textio_stdio;
extern const sys_stdio_obj_t tv_sys_stdin_obj;
extern const sys_stdio_obj_t tv_sys_stdout_obj;
extern const sys_stdio_obj_t tv_sys_stderr_obj;

// The stream primitives behind the methods, shaped as the stream
// protocol's: a count, or SYS_STDIO_ERROR with *errcode set (EPERM for the
// wrong direction, EINVAL for an unknown control request).
#define SYS_STDIO_ERROR ((size_t)-1)
#define SYS_STDIO_CTRL_POLL (3)
#define SYS_STDIO_CTRL_CLOSE (4)
size_t sys_stdio_read(tv_obj_t self, void *buf, size_t size, int *errcode);
size_t sys_stdio_write(tv_obj_t self, const void *buf, size_t size, int *errcode);
uintptr_t sys_stdio_ioctl(tv_obj_t self, uintptr_t request, uintptr_t arg, int *errcode);
