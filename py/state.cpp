// The one instance of the interpreter's global state. It is zero-initialised
// static data (no start-up constructor); the run cycle and gc_init fill it.
#include "py/state.h"

constinit tv_state_ctx_t tv_state_ctx{};
