// The semihosting calls (see semihosting.h): each passes an operation number
// in r0 and a parameter block in r1 and traps with `bkpt 0xAB`; the host's
// answer comes back in r0. Standard output and error are the host files
// "/dev/stdout" and "/dev/stderr" rather than the console handle ":tt", so
// that bytes pass through unchanged and the two streams stay apart.
#include "ports/mps2-an505/semihosting.h"

#include <string.h>

namespace {

enum : uint32_t {
    kSysOpen = 0x01,
    kSysClose = 0x02,
    kSysWrite = 0x05,
    kSysRead = 0x06,
    kSysFlen = 0x0c,
    kSysGetCmdline = 0x15,
    kSysExitExtended = 0x20,
};

constexpr uint32_t kModeReadBinary = 1;
constexpr uint32_t kModeAppendBinary = 9; // "ab": never truncates a file both streams share
constexpr uint32_t kApplicationExit = 0x20026;

uint32_t call(uint32_t op, const void *param) {
    register uint32_t r0 asm("r0") = op;
    register const void *r1 asm("r1") = param;
    asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

int open_file(const char *path, uint32_t mode) {
    const uint32_t block[3] = {reinterpret_cast<uint32_t>(path), mode, static_cast<uint32_t>(strlen(path))};
    return static_cast<int>(call(kSysOpen, block));
}

bool write_all(int handle, const char *buf, size_t len) {
    if (handle < 0) {
        return false;
    }
    // SYS_WRITE answers with the number of bytes it did not write.
    const uint32_t block[3] = {static_cast<uint32_t>(handle), reinterpret_cast<uint32_t>(buf),
                               static_cast<uint32_t>(len)};
    return len == 0 || call(kSysWrite, block) == 0;
}

// Opened on first use: the start-up code needs no semihosting.
int stdin_handle = -2;
int stdout_handle = -2;
int stderr_handle = -2;

int standard_handle(int *handle, const char *path) {
    if (*handle == -2) {
        *handle = open_file(path, kModeAppendBinary);
    }
    return *handle;
}

} // namespace

bool semihosting_get_cmdline(char *buf, size_t size) {
    if (size == 0) {
        return false;
    }
    uint32_t block[2] = {reinterpret_cast<uint32_t>(buf), static_cast<uint32_t>(size)};
    if (call(kSysGetCmdline, block) != 0) {
        buf[0] = '\0';
        return false;
    }
    size_t len = block[1] < size ? block[1] : size - 1;
    buf[len] = '\0';
    return true;
}

int semihosting_open_read(const char *path) { return open_file(path, kModeReadBinary); }

long semihosting_file_length(int handle) {
    const uint32_t block[1] = {static_cast<uint32_t>(handle)};
    return static_cast<long>(static_cast<int32_t>(call(kSysFlen, block)));
}

long semihosting_read(int handle, void *buf, size_t len) {
    const uint32_t block[3] = {static_cast<uint32_t>(handle), reinterpret_cast<uint32_t>(buf),
                               static_cast<uint32_t>(len)};
    uint32_t not_read = call(kSysRead, block);
    if (not_read > len) {
        return -1;
    }
    return static_cast<long>(len - not_read);
}

void semihosting_close(int handle) {
    const uint32_t block[1] = {static_cast<uint32_t>(handle)};
    call(kSysClose, block);
}

long semihosting_read_stdin(void *buf, size_t len) {
    if (stdin_handle == -2) {
        stdin_handle = open_file("/dev/stdin", kModeReadBinary);
    }
    return stdin_handle >= 0 ? semihosting_read(stdin_handle, buf, len) : -1;
}

bool semihosting_write_stdout(const char *buf, size_t len) {
    return write_all(standard_handle(&stdout_handle, "/dev/stdout"), buf, len);
}

bool semihosting_write_stderr(const char *buf, size_t len) {
    return write_all(standard_handle(&stderr_handle, "/dev/stderr"), buf, len);
}

void semihosting_exit(int status) {
    const uint32_t block[2] = {kApplicationExit, static_cast<uint32_t>(status)};
    call(kSysExitExtended, block);
    for (;;) {
    }
}
