// The image's entry: reads the program named on the semihosting command line
// (qemu-system-arm ... -semihosting-config enable=on,arg=ferrolite-m33,arg=PATH)
// from the host and runs it as the host build's --run does, through
// run_once, with its output on the host's standard output, input() reading
// the host's standard input (supervisor/serial.cpp) and the RAM drive
// (fresh at every start) mounted at "/". The exit status
// is run_once's. The program's bytes stay out of the outer heap, as the host
// launcher's copy does, so that programs meet the same memory limits.
#include <string.h>

#include "ports/mps2-an505/board.h"
#include "ports/mps2-an505/semihosting.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/run_once.h"
#include "supervisor/serial.h"

namespace {

// As the host launcher's: no program, or one that cannot be read.
constexpr int kNoProgramStatus = 2;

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

constexpr size_t kMaxProgramBytes = 1u << 20;
char program[kMaxProgramBytes];
char cmdline[256];

// Reads the whole file into `program`; false after reporting why not.
bool read_program(const char *path, size_t *len) {
    int handle = semihosting_open_read(path);
    if (handle < 0) {
        report("ferrolite: cannot read ", path);
        return false;
    }
    long length = semihosting_file_length(handle);
    if (length > static_cast<long>(kMaxProgramBytes)) {
        semihosting_close(handle);
        report("ferrolite: program larger than 1 MiB: ", path);
        return false;
    }
    long got = length >= 0 ? semihosting_read(handle, program, static_cast<size_t>(length)) : -1;
    semihosting_close(handle);
    if (got != length) {
        report("ferrolite: cannot read ", path);
        return false;
    }
    *len = static_cast<size_t>(length);
    return true;
}

} // namespace

int board_main(void) {
    port_init();
    port_heap_init();
    const char *path = semihosting_get_cmdline(cmdline, sizeof(cmdline)) ? program_path(cmdline) : nullptr;
    if (path == nullptr) {
        report("usage: qemu-system-arm -M mps2-an505 -kernel ferrolite-m33.elf ",
               "-semihosting-config enable=on,target=native,arg=ferrolite-m33,arg=PROGRAM.py");
        return kNoProgramStatus;
    }
    size_t len = 0;
    if (!read_program(path, &len)) {
        return kNoProgramStatus;
    }
    serial_init(); // stdin is the host's, read through semihosting
    // The RAM drive starts blank and becomes a fresh drive.
    if (!filesystem_init(true, false)) {
        port_debug_printf("run: no drive\n");
    }
    int status = run_once(path, program, len, 0, 0, console_write);
    filesystem_flush();
    return status;
}
