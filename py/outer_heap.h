// The three outer-heap functions the collected heap grows and shrinks with.
// The port's heap (supervisor/port_heap.h) defines them; they are declared
// here so that the core does not depend on the port's header.
#pragma once

#include <stddef.h>

void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
size_t port_heap_get_largest_free_size();
