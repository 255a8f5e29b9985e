// The few system calls the C library needs on this board: its heap grows in
// the linker script's small C-heap region, and output or exit from the C
// library (which the firmware itself does not use) goes to semihosting.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "ports/mps2-an505/semihosting.h"

extern "C" {
extern char __c_heap_start[];
extern char __c_heap_end[];

void *_sbrk(ptrdiff_t increment);
int _write(int fd, const char *buf, int len);
int _read(int fd, char *buf, int len);
int _close(int fd);
int _lseek(int fd, int offset, int whence);
int _fstat(int fd, struct stat *st);
int _isatty(int fd);
int _getpid(void);
int _kill(int pid, int sig);
[[noreturn]] void _exit(int status);
}

namespace {
char *c_heap_top = __c_heap_start;
}

void *_sbrk(ptrdiff_t increment) {
    if (increment > __c_heap_end - c_heap_top || increment < __c_heap_start - c_heap_top) {
        errno = ENOMEM;
        return reinterpret_cast<void *>(-1);
    }
    char *old = c_heap_top;
    c_heap_top += increment;
    return old;
}

int _write(int fd, const char *buf, int len) {
    if (len < 0 || (fd != 1 && fd != 2)) {
        errno = EBADF;
        return -1;
    }
    bool ok = fd == 1 ? semihosting_write_stdout(buf, static_cast<size_t>(len))
                      : semihosting_write_stderr(buf, static_cast<size_t>(len));
    return ok ? len : -1;
}

int _read(int fd, char *buf, int len) {
    (void)fd;
    (void)buf;
    (void)len;
    return 0;
}

int _close(int fd) {
    (void)fd;
    errno = EBADF;
    return -1;
}

int _lseek(int fd, int offset, int whence) {
    (void)fd;
    (void)offset;
    (void)whence;
    errno = ESPIPE;
    return -1;
}

int _fstat(int fd, struct stat *st) {
    (void)fd;
    st->st_mode = S_IFCHR;
    return 0;
}

int _isatty(int fd) { return fd <= 2; }

int _getpid(void) { return 1; }

int _kill(int pid, int sig) {
    (void)pid;
    (void)sig;
    errno = EINVAL;
    return -1;
}

void _exit(int status) { semihosting_exit(status); }
