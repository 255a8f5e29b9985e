// The supervisor's time base (milliseconds from the port's raw ticks) and the
// periodic supervisor tick, which runs only while someone needs it.
#pragma once

#include <stdint.h>

uint32_t supervisor_ticks_ms32(void);
uint64_t supervisor_ticks_ms64(void);

// Counts the tick's users; the first enable starts the tick, the last disable stops it.
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);

// The tick itself (timer context): queues the background tick.
void supervisor_tick(void);
// The background tick (main thread): the periodic work of the port and services.
void supervisor_background_tick(void *unused);

// Raw tick at which the last background tick finished.
uint64_t supervisor_last_finished_tick(void);

// Sleeps for ms milliseconds while running background work; returns early
// when an exception is pending (Ctrl-C, a reload request), which the caller
// then raises.
void tv_hal_delay_ms(uint32_t ms);
