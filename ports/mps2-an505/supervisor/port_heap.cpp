// The board's outer-heap region (the heap itself is ports/common/supervisor/
// port_heap.cpp): a region of RAM after the C library's small heap, as large
// as the real board's (see mps2-an505.ld).
#include "supervisor/port_heap.h"

extern "C" {
extern uint8_t __pool_start[];
extern uint8_t __pool_end[];
extern uint8_t __c_heap_start[];
}

extern const size_t port_heap_ram_size = 778240;  // the real board's RAM, as in the RTOS port

void port_heap_init() {
    port_heap_init_region(__pool_start, __pool_end, reinterpret_cast<uintptr_t>(__c_heap_start));
}
