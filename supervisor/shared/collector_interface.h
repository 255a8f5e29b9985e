// The two questions the background queue asks the garbage collector: does a
// pointer lie in the interpreter heap, and mark these roots. The collector
// defines both. They are weak references so that a firmware linked without
// a collector still links; such a firmware has no interpreter heap, and the
// callers then treat no pointer as on it and have nothing to mark.
#pragma once

#include <stdbool.h>
#include <stddef.h>

bool gc_ptr_on_heap(const void *ptr) __attribute__((weak));
void gc_collect_root(void **ptrs, size_t len) __attribute__((weak));
