// Auto-reload and the reload request: a file change from the USB host
// interrupts the running program at once and restarts it after a quiet
// period of 750 ms with no further change; suspend reasons hold it off. The
// run reason records why the current run started.
#pragma once

#include <stdbool.h>
#include <stdint.h>

typedef enum : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
} supervisor_run_reason_t;

enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

constexpr uint32_t AUTORELOAD_QUIET_MS = 750;

supervisor_run_reason_t supervisor_get_run_reason(void);
void supervisor_set_run_reason(supervisor_run_reason_t reason);

// Sets the run reason, posts the interpreter's preallocated reload
// exception as the pending exception and wakes the main thread. Safe from
// other threads.
void reload_initiate(supervisor_run_reason_t run_reason);

void autoreload_enable(void);  // enabled, no trigger pending
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t suspend_reason_mask);
void autoreload_resume(uint32_t suspend_reason_mask);
// A file changed: restarts the quiet period and, for the first trigger,
// interrupts the running program. Ignored while disabled or suspended.
void autoreload_trigger(void);
bool autoreload_pending(void);
// True once a pending trigger is older than the quiet period (and nothing suspends it).
bool autoreload_ready(void);
// Milliseconds left of the quiet period of a pending trigger (0 when ready or none).
uint32_t autoreload_ms_left(void);
void autoreload_reset(void);
