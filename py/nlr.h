// Non-local return: the handler records through which an exception unwinds
// from wherever it is raised to the innermost protected region, and the
// jump callbacks that clean up on the way. The raise functions of
// py/objexcept.h end in nlr_jump; py/nlr.cpp holds the out-of-line parts.
#pragma once

#include <setjmp.h>

#include "py/misc.h"
#include "py/state.h"

// A handler record lives on the C stack of the function that protects a
// region. `regs` holds what the processor needs to resume in that function
// (the C library's jump buffer: return address, callee-saved registers and
// stack pointer), `pystack` the Python-stack pointer at registration.
struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val; // the exception delivered by a jump
    jmp_buf regs;
    uint8_t *pystack;
};

// A cleanup step run when an exception unwinds past the frame that
// registered it. Nodes live on the C stack inside larger context records.
typedef void (*nlr_jump_callback_fun_t)(void *ctx);
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Links `buf` as the innermost handler and records the Python-stack pointer;
// the caller's macro then saves the registers in its own frame.
static inline void nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = TV_STATE_ROOT(nlr_top);
    buf->ret_val = nullptr;
    buf->pystack = TV_STATE_THREAD(pystack_cur);
    TV_STATE_ROOT(nlr_top) = buf;
}

// Registers a handler: 0 now, and 1 a second time when an exception is thrown
// to it (the exception is then in buf->ret_val and the handler is unlinked).
// It must be a macro: setjmp has to run in the frame being protected, not in
// a helper that has returned by the time of the jump. Locals changed inside
// the protected region and read after a jump must be volatile.
#define nlr_push(buf) (nlr_push_tail(buf), setjmp((buf)->regs))

// Unlinks the innermost handler on the normal path out of a protected region.
static inline void nlr_pop() {
    TV_STATE_ROOT(nlr_top) = TV_STATE_ROOT(nlr_top)->prev;
}

// Throws `val` to the innermost handler. Never returns.
TV_NORETURN void nlr_jump(void *val);

// Called when there is no handler at all: enters safe mode.
TV_NORETURN void nlr_jump_fail(void *val);

// Runs and unlinks every jump callback registered inside handler `nlr`
// (those whose node lies below it on the C stack), innermost first.
void nlr_call_jump_callbacks(nlr_buf_t *nlr);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
