// The C-stack depth check: deep recursion through printing, equality or
// calls raises RuntimeError before the C stack runs out. The run cycle sets
// the top of the stack and the usable size in the thread state.
#pragma once

#include "py/misc.h"

// Raises RuntimeError "maximum recursion depth exceeded" when more than the
// usable C stack is in use; does nothing while no limit is set.
void tv_stack_check();
// Bytes of C stack in use below the recorded top.
size_t tv_stack_usage();
