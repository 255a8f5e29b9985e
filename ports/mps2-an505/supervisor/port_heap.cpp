// The board's outer-heap region (the heap itself is ports/common/supervisor/
// port_heap.cpp): the RAM between the C library's small heap and the main
// stack, as the linker script lays it out.
#include "supervisor/port_heap.h"

extern "C" {
extern uint8_t __pool_start[];
extern uint8_t __pool_end[];
extern uint8_t __c_heap_start[];
}

extern const size_t port_heap_ram_size = 4u << 20;  // the two 2 MiB RAMs

void port_heap_init() {
    port_heap_init_region(__pool_start, __pool_end, reinterpret_cast<uintptr_t>(__c_heap_start));
}
