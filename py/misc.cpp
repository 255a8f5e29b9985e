// Out-of-line support for py/misc.h: the failure path of TV_ASSERT.
#include "py/misc.h"

#include <stdio.h>
#include <stdlib.h>

#ifndef NDEBUG
void tv_assert_failed(const char *file, int line, const char *cond) {
    // Assertions guard the core's own invariants; a failure is a bug in the
    // firmware, so the only safe answer is to stop here, loudly.
    fprintf(stderr, "assertion failed: %s at %s:%d\n", cond, file, line);
    abort();
}
#endif
