// Milliseconds from raw ticks, the reference-counted supervisor tick, and the
// background tick it queues on the main thread.
#include "supervisor/shared/tick.h"

#include "py/misc.h"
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
