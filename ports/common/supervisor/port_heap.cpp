// The outer heap shared by the ports (supervisor/port_heap.h): a TLSF pool
// (lib/tlsf) over a region of RAM the port names in its port_heap_init, with
// the C library's heap as the fallback when there is no pool or no room in
// it. Diagnostics go to the port's debug console.
//
// No lock: interrupt handlers never allocate, so the interrupt lock is not
// needed, and every caller runs on the main thread. A caller on another
// thread would need a mutex around these functions.
#include "supervisor/port_heap.h"

#include <stdlib.h>
#include <string.h>

#include "lib/tlsf/tlsf.h"
#include "py/misc.h"
#include "supervisor/port.h"

// The board's whole RAM, the largest a pool can be; the port defines it
// beside its port_heap_init.
extern const size_t port_heap_ram_size;

namespace {

constexpr size_t kLargestWithoutPool = 65536;
constexpr size_t kMinRegion = 1024;
constexpr size_t kMaxPools = 4;

// The allocator and the address ranges of its pools. A block is a pool block
// exactly when it lies in one of these ranges; everything else came from the
// C heap. (Deciding by the pool's bounds rather than by the C heap's keeps a
// C-heap block from ever reaching the pool allocator, whatever the C heap's
// layout.)
struct Pool {
    uintptr_t begin;
    uintptr_t end;
};
tlsf_t *heap;
Pool pools[kMaxPools];
size_t pool_count;

size_t tlsf_heap_used;  // bytes of pool blocks handed out
size_t blocks_out;      // blocks of either heap handed out and not yet freed
size_t test_limit = SIZE_MAX;  // host tests: the largest block handed out

bool overlaps_pool(uintptr_t begin, uintptr_t end) {
    for (size_t i = 0; i < pool_count; i++) {
        if (begin < pools[i].end && pools[i].begin < end) {
            return true;
        }
    }
    return false;
}

bool in_pool(const void *ptr) {
    uintptr_t a = reinterpret_cast<uintptr_t>(ptr);
    for (size_t i = 0; i < pool_count; i++) {
        if (a >= pools[i].begin && a < pools[i].end) {
            return true;
        }
    }
    return false;
}

// The C heap may return null for a size of 0 (or free the block on realloc
// to 0); asking for one byte keeps "null means no room" true.
size_t at_least_one(size_t size) { return size ? size : 1; }

}  // namespace

// The first region becomes the pool (with the control record at its start);
// a later, different region is added as a further pool. A region that
// overlaps a pool already in use is ignored, so a repeated start-up call
// cannot hand the same memory out twice.
void port_heap_init_region(void *start, void *end, uintptr_t c_heap_block) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    uintptr_t stop = reinterpret_cast<uintptr_t>(end);
    size_t size = stop > begin ? stop - begin : 0;
    if (size < kMinRegion) {
        port_debug_printf("Skipping region because the linker filled it up.\n");
        return;
    }
    if (c_heap_block >= begin && c_heap_block < stop) {
        port_debug_printf("Skipping region because Zephyr malloc is within bounds\n");
        return;
    }
    if (overlaps_pool(begin, stop) || pool_count == kMaxPools) {
        return;
    }
    port_debug_printf("Init heap at %p - %p with size %d\n", start, end, int(size));
    if (!heap) {
        heap = tlsf_create(start, size, port_heap_ram_size);
        if (!heap) {
            return;
        }
    } else if (!tlsf_add_pool(heap, start, size)) {
        return;
    }
    pools[pool_count++] = Pool{begin, stop};
}

void port_heap_reset_for_tests() {
    heap = nullptr;
    pool_count = 0;
    tlsf_heap_used = 0;
    blocks_out = 0;
    test_limit = SIZE_MAX;
}

void port_heap_set_test_limit(size_t largest) { test_limit = largest; }

size_t port_heap_get_blocks_out() { return blocks_out; }

void *port_malloc(size_t size, bool dma_capable) {
    TV_UNUSED(dma_capable);
    if (size > test_limit) {
        return nullptr;
    }
    void *block = nullptr;
    if (heap) {
        block = tlsf_malloc(heap, size);
        if (block) {
            tlsf_heap_used += tlsf_block_size(block);
        }
    }
    if (!block) {
        block = malloc(at_least_one(size));
    }
    if (block) {
        blocks_out++;
    }
    return block;
}

void port_free(void *ptr) {
    if (!ptr) {
        return;
    }
    TV_ASSERT(blocks_out > 0);
    blocks_out--;
    if (in_pool(ptr)) {
        TV_ASSERT(tlsf_heap_used >= tlsf_block_size(ptr));
        tlsf_heap_used -= tlsf_block_size(ptr);
        tlsf_free(heap, ptr);
    } else {
        free(ptr);
    }
}

// A pool block is resized in the pool when it can be and otherwise moved to
// the C heap. A C-heap block stays there: the C heap does not say how many
// bytes a block holds, so only the C heap itself can move one safely.
void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (!ptr) {
        return port_malloc(size, dma_capable);
    }
    if (size > test_limit) {
        return nullptr;
    }
    if (!in_pool(ptr)) {
        return realloc(ptr, at_least_one(size));
    }
    size_t old_size = tlsf_block_size(ptr);
    void *resized = tlsf_realloc(heap, ptr, size);
    if (resized) {
        tlsf_heap_used = tlsf_heap_used - old_size + tlsf_block_size(resized);
        return resized;
    }
    void *moved = malloc(at_least_one(size));
    if (!moved) {
        return nullptr;  // the pool block is untouched
    }
    memcpy(moved, ptr, old_size < size ? old_size : size);
    tlsf_heap_used -= old_size;
    tlsf_free(heap, ptr);
    return moved;
}

size_t port_heap_get_largest_free_size() {
    size_t largest = heap ? tlsf_largest_free(heap) : kLargestWithoutPool;
    return largest < test_limit ? largest : test_limit;
}

size_t port_heap_get_tlsf_heap_used() { return tlsf_heap_used; }
