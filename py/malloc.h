// The allocator layer most of the core calls: the m_malloc family over the
// collected heap (py/gc.h), with options for raising MemoryError, tracing
// the contents and finalisers. Raw byte data is allocated untraced so that
// its bytes are never taken for pointers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"

#define M_ALLOC_RAISE (2)     // raise MemoryError instead of returning null
#define M_ALLOC_TRACED (4)    // the collector scans the contents for pointers
#define M_ALLOC_FINALISER (8) // the collector calls the object's finaliser

void *m_malloc_helper(size_t num_bytes, unsigned int flags);

// General objects and arrays of object words.
static inline void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_ALLOC_RAISE | M_ALLOC_TRACED);
}
// Optional memory: null on failure.
static inline void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_ALLOC_TRACED);
}
// Memory is always zeroed; the name says so at the call site.
static inline void *m_malloc0(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_ALLOC_RAISE | M_ALLOC_TRACED);
}
// Raw byte data that holds no pointers.
static inline void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_ALLOC_RAISE);
}
static inline void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}
static inline void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_ALLOC_RAISE | M_ALLOC_TRACED | M_ALLOC_FINALISER);
}

// Resizes, moving when needed; raises MemoryError on failure.
void *m_realloc(void *ptr, size_t new_num_bytes);
// Resizes (moving only when allow_move); null on failure, ptr then untouched.
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);

// Raises MemoryError for a failed allocation of num_bytes.
TV_NORETURN void m_malloc_fail(size_t num_bytes);
