// The board's outer-heap region (the heap itself is ports/common/supervisor/
// port_heap.cpp): the RAM between the end of the static data and the end of
// RAM, with the RTOS's C heap as the fallback.
#include "supervisor/port_heap.h"

#include <stdlib.h>

#include "lib/tlsf/tlsf.h"

namespace {

constexpr size_t kRamAfterStatic = 717064;  // RAM left after the static data in this build

// On the board the region runs from the linker's end of static data to the
// end of RAM. The host build has no such gap in its address space, so a
// static region of the same size and alignment stands in for it.
alignas(TLSF_ALIGN) uint8_t ram_after_static[kRamAfterStatic];

} // namespace

extern const size_t port_heap_ram_size = 778240;  // the whole RAM: the pool's maximum size

// Learns where the C heap lives from a throw-away block, then sets the pool
// up over the RAM after the static data.
void port_heap_init() {
    void *probe = malloc(32);
    uintptr_t c_heap_block = reinterpret_cast<uintptr_t>(probe);
    free(probe);
    port_heap_init_region(ram_after_static, ram_after_static + kRamAfterStatic, c_heap_block);
}
