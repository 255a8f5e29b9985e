// The Python stack: a bump allocator for the interpreter's call frames,
// freed in strict reverse order (or all at once when an exception unwinds
// past a handler, py/nlr.cpp). The collector scans its used part as a root.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/state.h"

void tv_pystack_init(void *start, void *end);
// The current pointer; advances it by n_bytes rounded up to 8. Raises
// RuntimeError("pystack exhausted") and changes nothing when it does not fit.
void *tv_pystack_alloc(size_t n_bytes);
// Sets the current pointer back to ptr, which must lie in the used part.
void tv_pystack_free(void *ptr);

static inline size_t tv_pystack_usage() {
    return (size_t)(TV_STATE_THREAD(pystack_cur) - TV_STATE_THREAD(pystack_start));
}
static inline size_t tv_pystack_limit() {
    return (size_t)(TV_STATE_THREAD(pystack_end) - TV_STATE_THREAD(pystack_start));
}
