// The image's entry: reads the program named on the semihosting command line
// (qemu-system-arm ... -semihosting-config enable=on,arg=ferrolite-m33,arg=PATH)
// from the host into the outer heap and runs it as the host build's --run
// does, through run_once, with its output on the host's standard output. The
// exit status is run_once's.
#include <string.h>

#include "ports/mps2-an505/board.h"
#include "ports/mps2-an505/semihosting.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/run_once.h"

namespace {

constexpr int kUsageStatus = 2;

void console_write(const char *str, size_t len) { semihosting_write_stdout(str, len); }

void report(const char *a, const char *b) {
    semihosting_write_stderr(a, strlen(a));
    semihosting_write_stderr(b, strlen(b));
    semihosting_write_stderr("\n", 1);
}

// The path is the command line's second word (the first names the image).
const char *program_path(char *cmdline) {
    char *p = cmdline;
    while (*p == ' ') {
        p++;
    }
    while (*p != '\0' && *p != ' ') {
        p++;
    }
    while (*p == ' ') {
        p++;
    }
    char *end = p + strlen(p);
    while (end > p && (end[-1] == ' ' || end[-1] == '\n' || end[-1] == '\r')) {
        *--end = '\0';
    }
    return *p != '\0' ? p : nullptr;
}

// The whole file in a block from the outer heap (the caller frees it), or
// null after reporting why not.
char *read_program(const char *path, size_t *len) {
    int handle = semihosting_open_read(path);
    if (handle < 0) {
        report("ferrolite: cannot read ", path);
        return nullptr;
    }
    long length = semihosting_file_length(handle);
    char *source = length >= 0 ? static_cast<char *>(port_malloc(static_cast<size_t>(length) + 1, false)) : nullptr;
    long got = source != nullptr ? semihosting_read(handle, source, static_cast<size_t>(length)) : -1;
    semihosting_close(handle);
    if (got != length) {
        port_free(source);
        report("ferrolite: cannot read ", path);
        return nullptr;
    }
    *len = static_cast<size_t>(length);
    return source;
}

char cmdline[256];

} // namespace

int board_main(void) {
    port_init();
    port_heap_init();
    const char *path = semihosting_get_cmdline(cmdline, sizeof(cmdline)) ? program_path(cmdline) : nullptr;
    if (path == nullptr) {
        report("usage: qemu-system-arm -M mps2-an505 -kernel ferrolite-m33.elf ",
               "-semihosting-config enable=on,target=native,arg=ferrolite-m33,arg=PROGRAM.py");
        return kUsageStatus;
    }
    size_t len = 0;
    char *source = read_program(path, &len);
    if (source == nullptr) {
        return 1;
    }
    int status = run_once(path, source, len, 0, 0, console_write);
    port_free(source);
    return status;
}
