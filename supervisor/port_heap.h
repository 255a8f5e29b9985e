// The outer heap: memory for long-lived firmware data (caches, queues, the
// interpreter's heap areas) that outlives interpreter instances. The ports
// share one implementation (ports/common/supervisor/port_heap.cpp), a TLSF
// pool over the RAM after the static data, falling back to the C heap; each
// port's port_heap_init names its region.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Sets up the pool; until then (or when it cannot be set up) every block
// comes from the C heap. Needs nothing from the interpreter.
void port_heap_init();

// A block of at least `size` bytes (a minimal block for 0), or null when
// neither the pool nor the C heap has room. The board has no separate
// DMA-capable memory, so the flag changes nothing.
void *port_malloc(size_t size, bool dma_capable);

// Returns a block to the heap it came from; null is ignored.
void port_free(void *ptr);

// Resizes a block, keeping its contents up to the smaller size. A pool block
// that cannot grow in the pool moves to the C heap; a C-heap block is
// resized by the C heap. On failure returns null and the old block stays
// valid. A null ptr allocates; a size of 0 keeps a minimal block.
void *port_realloc(void *ptr, size_t size, bool dma_capable);

// The largest block port_malloc can take from the pool now (65,536 when
// there is no pool).
size_t port_heap_get_largest_free_size();

// Bytes of pool blocks currently handed out (statistics and tests).
size_t port_heap_get_tlsf_heap_used();

// Host test support, never called by the firmware: port_heap_init over a
// given region with a given C-heap address, and forgetting every pool (only
// sound when no pool block is still in use).
void port_heap_init_region(void *start, void *end, uintptr_t c_heap_block);
void port_heap_reset_for_tests();
// Host test support: cap the size of what the outer heap hands out (SIZE_MAX
// lifts the cap), to make heap growth fail on purpose; and the number of
// blocks handed out and not yet freed, from either heap.
void port_heap_set_test_limit(size_t largest);
size_t port_heap_get_blocks_out();
