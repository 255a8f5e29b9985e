// A Two-Level Segregated Fit allocator: constant-time allocate and free over
// one or more memory pools that the caller owns. The port heap
// (supervisor/port_heap.h) runs the board's outer heap on it; nothing here
// knows about the board, the RTOS or the interpreter.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every block handed out is aligned to this many bytes.
constexpr size_t TLSF_ALIGN = 8;

// Bytes of bookkeeping in front of every block (used or free).
constexpr size_t TLSF_BLOCK_OVERHEAD = sizeof(uintptr_t);

// Bytes of a pool that never become blocks, for a pool whose start is
// TLSF_ALIGN-aligned and whose size is a multiple of TLSF_ALIGN: the padding
// that aligns the first block's payload plus the end marker.
constexpr size_t TLSF_POOL_OVERHEAD = (TLSF_ALIGN - TLSF_BLOCK_OVERHEAD % TLSF_ALIGN) % TLSF_ALIGN +
                                      TLSF_BLOCK_OVERHEAD;

// The allocator's control record (free-list heads and bitmaps). It lives at
// the start of the memory given to tlsf_create.
struct tlsf_t;

// A pool, as returned by tlsf_create (through tlsf_first_pool) and
// tlsf_add_pool; used to walk and check it.
typedef void *tlsf_pool_t;

// Called by tlsf_walk_pool for every block in address order: the block's
// payload, its usable size and whether it is handed out.
typedef void (*tlsf_walker_t)(void *ptr, size_t size, bool used, void *user);

// Bytes the control record takes for a given maximum pool size.
size_t tlsf_control_size(size_t max_pool_size);

// Places the control record at the start of [mem, mem + bytes) and makes the
// rest the first pool. Pools (this one and later ones) may be at most
// max_pool_size bytes (at most a quarter of the address space); 0 means "as
// large as this region". Returns null when the region cannot hold the record
// and a minimal pool, or the maximum is too large.
tlsf_t *tlsf_create(void *mem, size_t bytes, size_t max_pool_size);

// The pool tlsf_create made from the rest of its region.
tlsf_pool_t tlsf_first_pool(tlsf_t *tlsf);

// Adds [mem, mem + bytes) as a further pool. Returns null (and changes
// nothing) when it is too small or larger than the maximum pool size.
tlsf_pool_t tlsf_add_pool(tlsf_t *tlsf, void *mem, size_t bytes);

// Allocation. tlsf_malloc(0) hands out a minimal block, so null always means
// "no room". tlsf_memalign accepts any power of two as the alignment.
void *tlsf_malloc(tlsf_t *tlsf, size_t size);
void *tlsf_memalign(tlsf_t *tlsf, size_t align, size_t size);

// Returns a block to its pool; null is ignored.
void tlsf_free(tlsf_t *tlsf, void *ptr);

// Resizes a block: in place when it shrinks or when the next block is free
// and large enough, else by allocating, copying and freeing. On failure
// returns null and leaves the old block untouched. A null ptr allocates; a
// size of 0 shrinks the block to the minimum (it is not freed).
void *tlsf_realloc(tlsf_t *tlsf, void *ptr, size_t size);

// Usable bytes of a handed-out block (at least what was asked for).
size_t tlsf_block_size(const void *ptr);

// The largest size that tlsf_malloc can satisfy now: tlsf_malloc of this
// size succeeds and of one byte more fails. 0 when no block is free (and
// then even tlsf_malloc(0) fails).
size_t tlsf_largest_free(const tlsf_t *tlsf);

// The largest request a free block of block_size usable bytes can serve.
// Less than block_size for large blocks, because an allocation only looks in
// size classes whose every block is big enough.
size_t tlsf_fit_size(const tlsf_t *tlsf, size_t block_size);

// Visits every block of a pool in address order.
void tlsf_walk_pool(tlsf_pool_t pool, tlsf_walker_t walker, void *user);

// Consistency checks, for tests and debugging: the free lists and bitmaps
// agree, every listed block is free and in its right class; along a pool the
// boundary tags agree and no two free blocks are neighbours. Both return the
// number of faults found (0 when sound).
int tlsf_check(const tlsf_t *tlsf);
int tlsf_check_pool(tlsf_pool_t pool);
