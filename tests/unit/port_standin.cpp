// Stand-ins for the port's outer heap and the supervisor's safe-mode reset,
// used by the unit tests until those branches are merged. The outer heap is
// the C heap, with a settable "largest free block" so that tests can make
// it refuse growth, and a count of the blocks it has handed out.
#include <stdio.h>
#include <stdlib.h>

#include "py/fatal.h"
#include "py/outer_heap.h"

size_t tv_test_outer_heap_largest = 64 * 1024;
size_t tv_test_outer_heap_blocks = 0;
int tv_test_safe_mode_reason = 0;

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    if (size > tv_test_outer_heap_largest) {
        return nullptr;
    }
    void *p = aligned_alloc(16, (size + 15) & ~(size_t)15);
    if (p != nullptr) {
        tv_test_outer_heap_blocks++;
    }
    return p;
}

void port_free(void *ptr) {
    if (ptr != nullptr) {
        tv_test_outer_heap_blocks--;
        free(ptr);
    }
}

size_t port_heap_get_largest_free_size() {
    return tv_test_outer_heap_largest;
}

void tv_core_enter_safe_mode(uint8_t reason) {
    tv_test_safe_mode_reason = reason;
    fprintf(stderr, "safe mode requested: reason %d\n", reason);
    abort();
}
