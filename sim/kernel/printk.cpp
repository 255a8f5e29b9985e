// The simulated debug console. Diagnostics go to the file descriptor set by
// the launcher (its --log file); without one they are discarded, so they can
// never reach the Python console.
#include <zephyr/sys/printk.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>

#include "sim/kernel/debug_log.h"

namespace {
std::atomic<int> log_fd{-1};
}

void sim_debug_log_set_fd(int fd) { log_fd.store(fd); }

int sim_debug_log_fd() { return log_fd.load(); }

extern "C" void vprintk(const char *fmt, va_list ap) {
    int fd = log_fd.load();
    if (fd < 0) {
        return;
    }
    char buf[512];
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    if (n < 0) {
        return;
    }
    size_t len = static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1;
    // One write per message keeps lines from the firmware and the launcher whole.
    ssize_t ignored = write(fd, buf, len);
    (void)ignored;
}

extern "C" void printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}
