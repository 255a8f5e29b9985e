// Clocks and sleeping for the time module: milliseconds from the supervisor's
// tick count, nanoseconds from the raw 1/1024 s ticks and their 1/32768 s
// sub-ticks, and the sleeping delay that ends at once on Ctrl-C.
#include "shared-module/time/__init__.h"

#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

uint64_t common_hal_time_monotonic_ms(void) {
    return supervisor_ticks_ms64();
}

uint64_t common_hal_time_monotonic_ns(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    // 1/1024 s = 976562.5 ns; 1/32768 s is about 30518 ns
    return ticks * 976562u + ticks / 2 + (uint64_t)subticks * 30518u;
}

void common_hal_time_delay_ms(uint32_t ms) {
    tv_hal_delay_ms(ms);
    tv_handle_pending(true);
}
