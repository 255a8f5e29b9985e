// The test binary's knobs on the port's outer heap, and a stand-in for the
// supervisor's safe-mode reset (which would reboot the board): a test that
// reaches it has hit a fatal path, so it is reported and the run stops.
#include <stdio.h>
#include <stdlib.h>

#include "py/fatal.h"
#include "supervisor/port_heap.h"
#include "tests/unit/outer_heap_knobs.h"

tv_test_outer_heap_limit_t tv_test_outer_heap_largest;
tv_test_outer_heap_blocks_t tv_test_outer_heap_blocks;
int tv_test_safe_mode_reason = 0;

void tv_core_enter_safe_mode(uint8_t reason) {
    tv_test_safe_mode_reason = reason;
    fprintf(stderr, "safe mode requested: reason %d\n", reason);
    abort();
}
