// Milliseconds from raw ticks, the reference-counted supervisor tick, the
// background tick it queues on the main thread, and the sleeping delay.
#include "supervisor/shared/tick.h"

#include "py/misc.h"
#include "py/state.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"

namespace {

uint8_t tick_enable_count;
background_callback_t tick_callback;
volatile uint64_t last_finished_tick;

} // namespace

uint64_t supervisor_ticks_ms64(void) { return port_get_raw_ticks(nullptr) * 1000u / 1024u; }

uint32_t supervisor_ticks_ms32(void) { return static_cast<uint32_t>(supervisor_ticks_ms64()); }

void supervisor_enable_tick(void) {
    common_hal_mcu_disable_interrupts();
    TV_ASSERT(tick_enable_count < UINT8_MAX);
    if (tick_enable_count++ == 0) {
        port_enable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0 && --tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_tick(void) {
    filesystem_tick();
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_background_tick(void *unused) {
    (void)unused;
    port_start_background_tick();
    filesystem_background();
    port_background_tick();
    last_finished_tick = port_get_raw_ticks(nullptr);
    port_finish_background_tick();
}

uint64_t supervisor_last_finished_tick(void) { return last_finished_tick; }

namespace {

// Time in 1/32768 s units: raw ticks (1/1024 s) and their 32 sub-ticks.
int64_t raw_subticks(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return (int64_t)(ticks * 32 + subticks);
}

bool exception_pending(void) {
    return __atomic_load_n(&TV_STATE_ROOT(tv_pending_exception), __ATOMIC_RELAXED) != 0;
}

} // namespace

// The main thread sleeps on the wake-up event between checks, with a
// requested wake-up at the end time, so a delay never busy-waits; any
// wake-up (a queued callback, Ctrl-C, a reload) ends the idle early and the
// loop looks again.
void tv_hal_delay_ms(uint32_t ms) {
    int64_t end = raw_subticks() + (int64_t)ms * 32768 / 1000;
    int64_t remaining = end - raw_subticks();
    while (remaining > 0 && !exception_pending()) {
        background_callback_run_all();
        if (exception_pending()) {
            break;
        }
        remaining = end - raw_subticks();
        if (remaining >= 32) {
            port_interrupt_after_ticks((uint32_t)(remaining / 32));
            port_idle_until_interrupt();
        }
        remaining = end - raw_subticks();
    }
}
