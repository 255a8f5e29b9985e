// The time module's clocks and sleep, over the supervisor's time base
// (supervisor/shared/tick.h). The binding layer is shared-bindings/time/.
#pragma once

#include <stdint.h>

uint64_t common_hal_time_monotonic_ms(void);
uint64_t common_hal_time_monotonic_ns(void);
// Sleeps, keeping background work running; raises a pending exception
// (KeyboardInterrupt on Ctrl-C) as soon as it arrives.
void common_hal_time_delay_ms(uint32_t ms);
