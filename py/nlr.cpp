// The out-of-line half of non-local return: the jump itself, the failure
// path when nobody catches, and the jump-callback chain. Registration is the
// nlr_push macro in py/nlr.h.
#include "py/nlr.h"

#include "py/fatal.h"

void nlr_jump(void *val) {
    nlr_buf_t *top = TV_STATE_ROOT(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    TV_STATE_THREAD(pystack_cur) = top->pystack; // frees every frame pushed since
    TV_STATE_ROOT(nlr_top) = top->prev;
    longjmp(top->regs, 1);
}

void nlr_jump_fail(void *val) {
    TV_UNUSED(val);
    tv_core_enter_safe_mode(TV_SAFE_MODE_NLR_JUMP_FAIL);
}

void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    // The C stack grows downwards, so a node registered inside the protected
    // region lies below the handler record.
    nlr_jump_callback_node_t *node = TV_STATE_ROOT(nlr_jump_callback_top);
    while (node != nullptr && (uintptr_t)node < (uintptr_t)nlr) {
        TV_STATE_ROOT(nlr_jump_callback_top) = node->prev; // unlink first: fun may raise
        node->fun(node);
        node = TV_STATE_ROOT(nlr_jump_callback_top);
    }
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = TV_STATE_ROOT(nlr_jump_callback_top);
    node->fun = fun;
    TV_STATE_ROOT(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = TV_STATE_ROOT(nlr_jump_callback_top);
    TV_STATE_ROOT(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}
