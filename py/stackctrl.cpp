// The C-stack depth check (see py/stackctrl.h).
#include "py/stackctrl.h"

#include "py/objexcept.h"
#include "py/state.h"

size_t tv_stack_usage() {
    char *here = (char *)__builtin_frame_address(0);
    return (size_t)(TV_STATE_THREAD(stack_top) - here);
}

void tv_stack_check() {
    size_t limit = TV_STATE_THREAD(stack_limit);
    // A zero limit or null top disables the check; usage is top minus current frame address, since
    // the stack grows downwards.
    if (limit != 0 && TV_STATE_THREAD(stack_top) != nullptr && tv_stack_usage() >= limit) {
        tv_raise_recursion_depth();
    }
}
