// Auto-reload state and the reload request (supervisor/shared/reload.h).
// The USB thread triggers, suspends and resumes; the main thread polls and
// resets. Every shared word is atomic, and the quiet period is measured in
// 32-bit milliseconds with wrap-safe differences.
#include "supervisor/shared/reload.h"

#include <atomic>

#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

std::atomic<uint8_t> run_reason{RUN_REASON_STARTUP};
std::atomic<bool> autoreload_enabled{false};
std::atomic<uint32_t> autoreload_suspended{0};
std::atomic<uint32_t> last_autoreload_trigger{0}; // ms32 of the last trigger; 0: none pending

// Milliseconds since the trigger, as a signed difference: right across the
// wrap of the 32-bit counter (about every 49.7 days), and 0 (not almost
// 2^32) when the clock still reads 0 after a trigger at 0 was stored as 1.
uint32_t elapsed_since(uint32_t trigger) {
    int32_t diff = static_cast<int32_t>(supervisor_ticks_ms32() - trigger);
    return diff < 0 ? 0 : static_cast<uint32_t>(diff);
}

} // namespace

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return static_cast<supervisor_run_reason_t>(run_reason.load());
}

void supervisor_set_run_reason(supervisor_run_reason_t reason) { run_reason = reason; }

void reload_initiate(supervisor_run_reason_t reason) {
    supervisor_set_run_reason(reason);
    tv_sched_exception(tv_obj_from_ptr(&TV_STATE_ROOT(tv_reload_exception)));
    port_wake_main_task();
}

void autoreload_enable(void) {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable(void) { autoreload_enabled = false; }

bool autoreload_is_enabled(void) { return autoreload_enabled; }

void autoreload_suspend(uint32_t suspend_reason_mask) { autoreload_suspended.fetch_or(suspend_reason_mask); }

void autoreload_resume(uint32_t suspend_reason_mask) { autoreload_suspended.fetch_and(~suspend_reason_mask); }

void autoreload_trigger(void) {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint32_t now = supervisor_ticks_ms32();
    uint32_t before = last_autoreload_trigger.exchange(now == 0 ? 1 : now);
    if (before == 0) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    } else {
        port_wake_main_task(); // the waiting run cycle recomputes its deadline
    }
}

bool autoreload_pending(void) { return last_autoreload_trigger != 0; }

bool autoreload_ready(void) {
    uint32_t trigger = last_autoreload_trigger;
    if (trigger == 0 || autoreload_suspended != 0) {
        return false;
    }
    return elapsed_since(trigger) > AUTORELOAD_QUIET_MS;
}

uint32_t autoreload_ms_left(void) {
    uint32_t trigger = last_autoreload_trigger;
    if (trigger == 0) {
        return 0;
    }
    uint32_t elapsed = elapsed_since(trigger);
    return elapsed > AUTORELOAD_QUIET_MS ? 0 : AUTORELOAD_QUIET_MS + 1 - elapsed;
}

void autoreload_reset(void) { last_autoreload_trigger = 0; }
