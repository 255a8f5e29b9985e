// The collected heap: a non-moving mark-and-sweep heap of 16-byte blocks in
// one or more areas, exact about where allocations start and conservative
// about what their words mean. The area and memory records live in
// py/state.h; py/malloc.h is the allocator layer most code calls instead.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/state.h"

#define GC_BLOCK_BYTES 16

// Options of gc_alloc.
#define GC_ALLOC_FLAG_HAS_FINALISER (1)
#define GC_ALLOC_FLAG_DO_NOT_COLLECT (2)

struct gc_info_t {
    size_t total;    // pool bytes of all areas
    size_t used;     // bytes in head and tail blocks
    size_t free;     // bytes in free blocks
    size_t max_free; // longest run of free blocks, in blocks
    size_t num_1block;
    size_t num_2block;
    size_t max_block;     // largest allocation, in blocks
    size_t max_new_split; // largest area the outer heap could still give, in bytes
};

// Set-up and tear-down (the run cycle).
void gc_init(void *start, void *end);
void gc_add(void *start, void *end);
void gc_deinit();
bool gc_alloc_possible();

// Locks make every allocation fail (null) and every free a no-op until the
// matching unlock; they nest.
void gc_lock();
void gc_unlock();
bool gc_is_locked();

bool gc_ptr_on_heap(const void *ptr);

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
// Bytes the allocation starting at ptr occupies (whole blocks), 0 if ptr is
// not the start of an allocation.
size_t gc_nbytes(const void *ptr);
bool gc_has_finaliser(const void *ptr);

// Collection. gc_collect is the full collection; the pieces exist for code
// that adds roots of its own between start and end.
void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end();
void gc_sweep_all();

void gc_info(gc_info_t *info);
size_t gc_get_max_new_split();

// The size of an outer-heap block that holds a new area of n_blocks blocks
// together with its record and tables.
size_t gc_compute_heap_size(size_t n_blocks);

// Called during the sweep for every unreachable allocation that has a
// finaliser and a non-zero first word (its type): calls the object's
// __del__, printing and then ignoring whatever it raises.
void gc_run_finaliser(void *obj);

