// Bytecode function objects, closures and cells: creating a function from a
// raw code with its defaults, and the call slot that builds a frame on the
// Python stack, runs it in the interpreter loop (py/vm.cpp) and hands back
// the result or raises what escaped. Frame building is py/bc_frame.cpp.
#include "py/bc_frame.h"
#include "py/compile.h"
#include "py/malloc.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"

// ---- Functions ----

qstr tv_obj_fun_bc_get_name(const tv_obj_fun_bc_t *fun) {
    const uint8_t *p = fun->bytecode;
    tv_bc_signature_t sig;
    tv_decode_signature(&p, &sig);
    size_t n_info, n_cell;
    tv_decode_prelude_size(&p, &n_info, &n_cell);
    return fun->context->constants.qstr_table[tv_decode_uint(&p)];
}

tv_obj_t tv_make_function_from_raw_code(const tv_raw_code_t *rc, const tv_module_context_t *context,
                                        tv_obj_t def_args, tv_obj_t def_kw_args) {
    size_t n_def = 0;
    tv_obj_t *def_items = nullptr;
    if (def_args != TV_OBJ_ABSENT) {
        tv_obj_tuple_get(def_args, &n_def, &def_items);
    }
    size_t n_extra = n_def + (def_kw_args != TV_OBJ_ABSENT ? 1 : 0);
    const tv_obj_type_t *type = &tv_type_fun_bc;
    if (rc->is_generator) {
        type = rc->is_async ? &tv_type_coro_wrap : &tv_type_gen_wrap;
    }
    tv_obj_fun_bc_t *fun = (tv_obj_fun_bc_t *)tv_obj_malloc_helper(sizeof(tv_obj_fun_bc_t) + n_extra * sizeof(tv_obj_t),
                                                                    type);
    fun->context = context;
    fun->child_table = rc->children;
    fun->bytecode = rc->fun_data;
    for (size_t i = 0; i < n_def; i++) {
        fun->extra_args[i] = def_items[i];
    }
    if (def_kw_args != TV_OBJ_ABSENT) {
        fun->extra_args[n_def] = def_kw_args;
    }
    return tv_obj_from_ptr(fun);
}

// The frame goes on the Python stack; an exception unwinding past this call
// resets that stack to where the catching handler found it, so only the
// normal and the caught paths free it here.
//
// The commonest call gets its frame built here: a one-byte signature (no
// defaults, keyword-only parameters, *args or **kwargs, under 16 state
// words, at most three parameters), no cells, exactly the positional
// arguments the function takes and no keywords. That frame is the one
// tv_setup_code_state would build: the parameters in their locals, every
// other word absent, ip at the first instruction.
static tv_obj_t fun_bc_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_cstack_check();
    tv_obj_fun_bc_t *self = tv_obj_to_ptr<tv_obj_fun_bc_t>(self_in);
    const uint8_t *code = self->bytecode;
    tv_code_state_t *cs;
    if (TV_LIKELY(!(code[0] & 0x80) && !(code[1] & 0x81) && n_kw == 0 && n_args == (size_t)(code[0] & 3))) {
        size_t n_state = ((code[0] >> 3) & 0xf) + 1;
        size_t n_exc_stack = (code[0] >> 2) & 1;
        cs = (tv_code_state_t *)tv_pystack_alloc(tv_code_state_size(n_state, n_exc_stack));
        cs->fun_bc = self;
        cs->n_state = (uint16_t)n_state;
        cs->exc_sp_idx = 0;
        cs->sp = &cs->state[0] - 1;
        cs->ip = code + 2 + ((code[1] >> 1) & 0x3f); // past the source info; no cells
        size_t n_free = n_state - n_args;
        for (size_t i = 0; i < n_free; i++) {
            cs->state[i] = TV_OBJ_ABSENT;
        }
        tv_obj_t *fastn = &cs->state[n_state - 1];
        for (size_t i = 0; i < n_args; i++) {
            fastn[-(tv_int_t)i] = args[i];
        }
    } else {
        size_t n_state, n_exc_stack;
        tv_bc_frame_size(code, &n_state, &n_exc_stack);
        cs = (tv_code_state_t *)tv_pystack_alloc(tv_code_state_size(n_state, n_exc_stack));
        cs->fun_bc = self;
        cs->n_state = (uint16_t)n_state;
        tv_setup_code_state(cs, n_args, n_kw, args);
    }
    cs->old_globals = tv_globals_get();
    tv_globals_set(self->context->module.globals);
    tv_vm_return_kind_t kind = tv_execute_bytecode(cs, TV_OBJ_ABSENT);
    tv_globals_set(cs->old_globals);
    tv_obj_t result = kind == TV_VM_RETURN_NORMAL ? *cs->sp : cs->state[0];
    tv_pystack_free(cs);
    if (kind != TV_VM_RETURN_NORMAL) {
        TV_ASSERT(kind == TV_VM_RETURN_EXCEPTION);
        tv_raise(result);
    }
    return result;
}

static void fun_bc_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    (void)kind;
    const tv_obj_fun_bc_t *self = tv_obj_to_ptr<const tv_obj_fun_bc_t>(self_in);
    tv_printf(print, "<function %q at %p>", tv_obj_fun_bc_get_name(self), self);
}

static void fun_bc_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    if (dest[0] != TV_OBJ_ABSENT) {
        return; // stores and deletes are refused
    }
    const tv_obj_fun_bc_t *self = tv_obj_to_ptr<const tv_obj_fun_bc_t>(self_in);
    if (attr == TV_QSTR___name__) {
        dest[0] = tv_obj_new_qstr(tv_obj_fun_bc_get_name(self));
    } else if (attr == TV_QSTR___globals__) {
        dest[0] = tv_obj_from_ptr(self->context->module.globals);
    }
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_fun_bc, TV_QSTR_function, TV_TYPE_FLAG_METHOD_BINDING, print, fun_bc_print, call,
                         fun_bc_call, attr, fun_bc_attr);

// ---- Cells ----

tv_obj_t tv_obj_new_cell(tv_obj_t obj) {
    tv_obj_cell_t *cell = tv_obj_malloc(tv_obj_cell_t, &tv_type_cell);
    cell->obj = obj;
    return tv_obj_from_ptr(cell);
}

TV_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(tv_type_cell, TV_QSTR_cell, TV_TYPE_FLAG_NONE);

// ---- Closures ----

tv_obj_t tv_obj_new_closure(tv_obj_t fun, size_t n_closed, const tv_obj_t *closed) {
    tv_obj_closure_t *c =
        (tv_obj_closure_t *)tv_obj_malloc_helper(sizeof(tv_obj_closure_t) + n_closed * sizeof(tv_obj_t), &tv_type_closure);
    c->fun = fun;
    c->n_closed = n_closed;
    for (size_t i = 0; i < n_closed; i++) {
        c->closed[i] = closed[i];
    }
    return tv_obj_from_ptr(c);
}

// The cells go in front of the caller's arguments: up to five words are
// put together on the C stack, more in a heap array freed after the call.
static tv_obj_t closure_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_closure_t *self = tv_obj_to_ptr<const tv_obj_closure_t>(self_in);
    size_t n_closed = self->n_closed;
    size_t total = n_closed + n_args + 2 * n_kw;
    tv_obj_t local[5];
    tv_obj_t *all = total <= TV_ARRAY_SIZE(local) ? local : (tv_obj_t *)m_malloc(total * sizeof(tv_obj_t));
    for (size_t i = 0; i < n_closed; i++) {
        all[i] = self->closed[i];
    }
    for (size_t i = 0; i < n_args + 2 * n_kw; i++) {
        all[n_closed + i] = args[i];
    }
    tv_obj_t result = tv_call_function_n_kw(self->fun, n_closed + n_args, n_kw, all);
    if (all != local) {
        m_free(all);
    }
    return result;
}

static void closure_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    const tv_obj_closure_t *self = tv_obj_to_ptr<const tv_obj_closure_t>(self_in);
    tv_obj_print_helper(print, self->fun, kind);
}

static void closure_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    const tv_obj_closure_t *self = tv_obj_to_ptr<const tv_obj_closure_t>(self_in);
    if (dest[0] == TV_OBJ_ABSENT) {
        tv_load_method_maybe(self->fun, attr, dest);
        if (dest[1] == self->fun) {
            dest[1] = TV_OBJ_ABSENT;
        }
    }
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_closure, TV_QSTR_closure, TV_TYPE_FLAG_METHOD_BINDING, print, closure_print, call,
                         closure_call, attr, closure_attr);
