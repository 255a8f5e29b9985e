// Creating and tearing down one interpreter instance: the C-stack check, the
// Python stack and the first collected-heap area (both from the outer heap),
// the runtime state. The run cycle and the --run path bracket every program
// with interp_instance_start / interp_instance_stop.
#pragma once

#include <stddef.h>

#define INTERP_DEFAULT_HEAP_BYTES (8192)
#define INTERP_DEFAULT_PYSTACK_BYTES (2048)

// Starts an instance whose heap begins with heap_bytes and whose Python
// stack has pystack_bytes (0 means the default). When the outer heap cannot
// give a requested size it falls back to the default; returns false when
// even that fails (the run cycle then resets into safe mode).
bool interp_instance_start(size_t heap_bytes, size_t pystack_bytes);

// Ends the instance: runtime, collected heap (every area it took is given
// back) and Python stack. Nothing allocated on the heap survives it.
void interp_instance_stop();
