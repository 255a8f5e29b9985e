// The console layer's interface as the run cycle uses it: the USB console
// channel's output (and the boot.py capture on the way), input, connection
// and the status line in the terminal title. The console layer implements
// it; supervisor/shared/serial_fallback.cpp stands in while it is missing.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "py/errtext.h"
#include "py/vstr.h"

void serial_early_init(void);
// Fetches the USB console channel; called right after the USB start.
void serial_init(void);
bool serial_connected(void);
uint32_t serial_bytes_available(void);
char serial_read(void);
void serial_write(const char *text);
uint32_t serial_write_substring(const char *text, uint32_t length);
// One stored message through the sys.stdout printer (line ends converted, captured).
void serial_write_compressed(tv_rom_error_text_t message);

// The raw output primitive: appends to boot_output when set, then writes.
size_t tv_hal_stdout_tx_strn(const char *str, size_t len);

// The capture buffer of boot.py's output, or null; owned by the run cycle.
extern vstr_t *boot_output;

void supervisor_status_bar_init(void);
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
void supervisor_status_bar_request_update(bool force_dirty);

// Points tv_sys_stdout_print and tv_plat_print at the console output, with
// LF converted to CR LF; the run cycle calls it for every instance.
void serial_printers_init(void);

// The REPLs of the console layer (shared/runtime/pyexec*), as the run cycle
// calls them, and the REPL mode that survives soft reboots.
int pyexec_friendly_repl(void);
int pyexec_raw_repl(void);
void readline_init0(void);
enum : uint8_t { PYEXEC_MODE_FRIENDLY_REPL = 0, PYEXEC_MODE_RAW_REPL = 1 };
extern uint8_t pyexec_mode_kind;
