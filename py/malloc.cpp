// The m_malloc family: translation of the allocator options into the
// collected heap's flags, and the MemoryError raised when an allocation
// that must succeed cannot.
#include "py/malloc.h"

#include "py/gc.h"
#include "py/nlr.h"

void *m_malloc_helper(size_t num_bytes, unsigned int flags) {
    unsigned int gc_flags = 0;
    if (!(flags & M_ALLOC_TRACED)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    if (flags & M_ALLOC_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && num_bytes != 0 && (flags & M_ALLOC_RAISE)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

void m_malloc_fail(size_t num_bytes) {
    TV_UNUSED(num_bytes);
    // Interim path until the exception types exist: unwind with no
    // exception object. Replaced by MemoryError with its message.
    nlr_jump(nullptr);
}
