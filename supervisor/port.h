// The hooks every port provides to the supervisor: start-up, the time base
// and the tick timer, idling until a wake-up, the main stack's bounds, reset
// and the saved word, and the per-board background hooks. The outer heap's
// hooks are in supervisor/port_heap.h.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "supervisor/shared/safe_mode.h"

// Brings up what the port needs before anything else runs; the main thread's
// priority and the tick timer. Returns a safe-mode reason (none on this board).
safe_mode_t port_init(void);

// The raw tick count: 1024 per second, 64 bits. `subticks` (may be null)
// receives the 1/32768-second units within the tick (0-31).
uint64_t port_get_raw_ticks(uint8_t *subticks);

// Starts and stops the periodic supervisor tick (every 31 kernel ticks, 0.992 ms).
void port_enable_tick(void);
void port_disable_tick(void);

// Requests a wake-up `ticks` raw ticks from now; kept only if earlier than
// the one already requested.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until a wake-up is posted or the requested time comes, then forgets
// the request. A wake-up posted at any moment since the previous return ends
// the wait at once, so callers may check their conditions and then idle.
void port_idle_until_interrupt(void);
// Wakes the main thread; safe from any context.
void port_wake_main_task(void);

uint32_t *port_stack_get_top(void);
uint32_t *port_stack_get_limit(void);

TV_NORETURN void reset_cpu(void);
uint32_t port_get_saved_word(void);
void port_set_saved_word(uint32_t word);
bool port_boot_button_pressed(void);

void reset_port(void);
void port_boot_info(void);
void port_gc_collect(void);
void port_background_task(void);
// Extra work port_background_task runs on the main thread (null: none); the
// entry point installs the polling of services that have no callback yet.
extern void (*port_background_hook)(void);
void port_background_tick(void);
void port_start_background_tick(void);
void port_finish_background_tick(void);
