// Knobs on the port's outer heap for tests and benchmarks: assigning to
// tv_test_outer_heap_largest caps what it hands out, so that heap growth can
// be made to fail; tv_test_outer_heap_blocks reads the blocks it has handed
// out and not yet taken back. Defined in port_standin.cpp.
#pragma once

#include <stddef.h>

#include "supervisor/port_heap.h"

struct tv_test_outer_heap_limit_t {
    void operator=(size_t largest) { port_heap_set_test_limit(largest); }
};
struct tv_test_outer_heap_blocks_t {
    operator size_t() const { return port_heap_get_blocks_out(); }
};
extern tv_test_outer_heap_limit_t tv_test_outer_heap_largest;
extern tv_test_outer_heap_blocks_t tv_test_outer_heap_blocks;
