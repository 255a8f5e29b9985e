// The RTOS debug console: diagnostics of the firmware, never mixed into the
// Python console. The simulated board writes it to the launcher's --log file.
#pragma once

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, va_list ap);

#ifdef __cplusplus
}
#endif
