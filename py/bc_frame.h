// Frames of running bytecode and the objects that own them: the bytecode
// function record, closures and their cells, and generator instances. The
// frame builder and argument binder live in py/bc_frame.cpp, the
// interpreter loop that runs a frame in py/vm.cpp, the call slots in
// py/objfun_bc.cpp and resumption in py/objgenerator.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/bc.h"
#include "py/emit.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/runtime.h"

struct tv_module_context_t;

// A bytecode function: the module it belongs to (globals and constant
// tables), the raw codes of what it defines, its code block, and then the
// default values: the positional defaults in order, then the keyword-only
// defaults dict when the code has keyword-only defaults.
struct tv_obj_fun_bc_t {
    tv_obj_base_t base;
    const tv_module_context_t *context;
    tv_raw_code_t *const *child_table;
    const uint8_t *bytecode;
    tv_obj_t extra_args[];
};
static_assert(sizeof(tv_obj_fun_bc_t) == 16);

// One handler entry of a frame's exception stack. Bit 1 of val_sp marks a
// finally (or with) handler. prev_exc is the exception this handler is
// handling once it has been entered because of one, else null; when bit 0
// of val_sp is set, the finally block was entered by a return or an
// unwinding jump and prev_exc holds the return value or the jump's target.
struct tv_exc_stack_t {
    const uint8_t *handler;
    uintptr_t val_sp;
    tv_obj_t prev_exc;
};
static_assert(sizeof(tv_exc_stack_t) == 12);
inline constexpr uintptr_t TV_EXC_SP_FINALLY = 2;
inline constexpr uintptr_t TV_EXC_SP_PARKED = 1;

// A frame in one block: the header, n_state words of value stack and
// locals (local n at state[n_state - 1 - n]), then the exception stack.
struct tv_code_state_t {
    tv_obj_fun_bc_t *fun_bc;
    const uint8_t *ip;   // start of the current instruction; null once a generator has finished
    tv_obj_t *sp;        // top of the value stack, &state[-1] when empty
    uint16_t n_state;
    uint16_t exc_sp_idx; // handler entries in use
    tv_obj_dict_t *old_globals;
    tv_obj_t state[];
};
static_assert(sizeof(tv_code_state_t) == 20);

TV_ALWAYS_INLINE tv_exc_stack_t *tv_code_state_exc_stack(tv_code_state_t *cs) {
    return (tv_exc_stack_t *)(cs->state + cs->n_state);
}

// Bytes of a frame with n_state words and n_exc_stack handler entries.
TV_ALWAYS_INLINE size_t tv_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(tv_code_state_t) + n_state * sizeof(tv_obj_t) + n_exc_stack * sizeof(tv_exc_stack_t);
}

// The signature and prelude-size decoders with the one-byte forms inline:
// most functions have fewer than 16 state words and no keyword-only
// parameters, flags or defaults, and fewer than 64 bytes of source info.
TV_ALWAYS_INLINE void tv_bc_frame_decode_signature(const uint8_t **ptr, tv_bc_signature_t *sig) {
    uint8_t z = **ptr;
    if (TV_LIKELY(!(z & 0x80))) {
        *ptr += 1;
        sig->n_state = ((z >> 3) & 0xf) + 1;
        sig->n_exc_stack = (z >> 2) & 1;
        sig->scope_flags = 0;
        sig->n_pos_args = z & 3;
        sig->n_kwonly_args = 0;
        sig->n_def_pos_args = 0;
    } else {
        tv_decode_signature(ptr, sig);
    }
}
TV_ALWAYS_INLINE void tv_bc_frame_decode_prelude_size(const uint8_t **ptr, size_t *n_info, size_t *n_cell) {
    uint8_t z = **ptr;
    if (TV_LIKELY(!(z & 0x80))) {
        *ptr += 1;
        *n_info = (z >> 1) & 0x3f;
        *n_cell = z & 1;
    } else {
        tv_decode_prelude_size(ptr, n_info, n_cell);
    }
}

// Reads n_state and n_exc_stack from the front of a code block.
TV_ALWAYS_INLINE void tv_bc_frame_size(const uint8_t *code, size_t *n_state, size_t *n_exc_stack) {
    tv_bc_signature_t sig;
    tv_bc_frame_decode_signature(&code, &sig);
    *n_state = sig.n_state;
    *n_exc_stack = sig.n_exc_stack;
}

// Lays out the frame for code_state->fun_bc (whose n_state field the caller
// has set), binds n_args positional values and n_kw (qstr, value) pairs
// from args to the parameters, turns captured locals into cells and leaves
// ip at the first instruction. Raises TypeError on a binding error.
void tv_setup_code_state(tv_code_state_t *code_state, size_t n_args, size_t n_kw, const tv_obj_t *args);

// Runs the frame until it returns, yields or raises. inject_exc, when not
// absent, is raised at the current instruction first (or handed to the
// delegate of a YIELD_FROM). NORMAL and YIELD leave the value at *sp;
// EXCEPTION leaves the exception in state[0].
tv_vm_return_kind_t tv_execute_bytecode(tv_code_state_t *code_state, tv_obj_t inject_exc);

// ---- Function objects ----

extern const tv_obj_type_t tv_type_fun_bc;
extern const tv_obj_type_t tv_type_gen_wrap;
extern const tv_obj_type_t tv_type_coro_wrap;

// A function for raw code rc of a module. def_args is a tuple of positional
// defaults or absent, def_kw_args a dict of keyword-only defaults or absent.
tv_obj_t tv_make_function_from_raw_code(const tv_raw_code_t *rc, const tv_module_context_t *context,
                                        tv_obj_t def_args, tv_obj_t def_kw_args);
// The name of a bytecode function's code.
qstr tv_obj_fun_bc_get_name(const tv_obj_fun_bc_t *fun);

// ---- Cells and closures ----

struct tv_obj_cell_t {
    tv_obj_base_t base;
    tv_obj_t obj; // absent while the variable is unassigned
};
extern const tv_obj_type_t tv_type_cell;
tv_obj_t tv_obj_new_cell(tv_obj_t obj);
TV_ALWAYS_INLINE tv_obj_t tv_obj_cell_get(tv_obj_t cell) {
    return tv_obj_to_ptr<tv_obj_cell_t>(cell)->obj;
}
TV_ALWAYS_INLINE void tv_obj_cell_set(tv_obj_t cell, tv_obj_t obj) {
    tv_obj_to_ptr<tv_obj_cell_t>(cell)->obj = obj;
}

struct tv_obj_closure_t {
    tv_obj_base_t base;
    tv_obj_t fun;
    size_t n_closed;
    tv_obj_t closed[];
};
extern const tv_obj_type_t tv_type_closure;
tv_obj_t tv_obj_new_closure(tv_obj_t fun, size_t n_closed, const tv_obj_t *closed);

// ---- Generators ----

// pend_exc is None while idle, absent while running, or the exception that
// pend_throw scheduled. The frame follows in the same block.
struct tv_obj_gen_instance_t {
    tv_obj_base_t base;
    tv_obj_t pend_exc;
    tv_code_state_t code_state;
};
extern const tv_obj_type_t tv_type_gen_instance;
extern const tv_obj_type_t tv_type_coro_instance;

// One resumption of a generator: see tv_resume for the arguments.
tv_vm_return_kind_t tv_obj_gen_resume(tv_obj_t self, tv_obj_t send_value, tv_obj_t throw_value, tv_obj_t *ret_val);
// True for generator and coroutine instances.
TV_ALWAYS_INLINE bool tv_obj_is_gen_instance(tv_obj_t o) {
    return tv_obj_is_exact_type(o, &tv_type_gen_instance) || tv_obj_is_exact_type(o, &tv_type_coro_instance);
}
