// Generator functions and generator instances: calling a generator function
// binds the arguments into a frame kept inside a new instance; resuming
// runs that frame in the interpreter (py/vm.cpp) until its next yield. On
// top of resumption sit iteration, send, throw, close and pend_throw.
#include "py/bc_frame.h"
#include "py/compile.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---- Generator functions ----

// No code runs: the frame is laid out and bound, ready for the first resume.
static tv_obj_t gen_wrap_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_obj_fun_bc_t *fun = tv_obj_to_ptr<tv_obj_fun_bc_t>(self_in);
    size_t n_state, n_exc_stack;
    tv_bc_frame_size(fun->bytecode, &n_state, &n_exc_stack);
    const tv_obj_type_t *type = tv_obj_type_of_ptr(self_in) == &tv_type_coro_wrap ? &tv_type_coro_instance
                                                                                    : &tv_type_gen_instance;
    size_t bytes = sizeof(tv_obj_gen_instance_t) + n_state * sizeof(tv_obj_t) + n_exc_stack * sizeof(tv_exc_stack_t);
    tv_obj_gen_instance_t *gen = (tv_obj_gen_instance_t *)tv_obj_malloc_helper(bytes, type);
    gen->pend_exc = tv_const_none;
    gen->code_state.fun_bc = fun;
    gen->code_state.n_state = (uint16_t)n_state;
    gen->code_state.old_globals = nullptr;
    tv_setup_code_state(&gen->code_state, n_args, n_kw, args);
    return tv_obj_from_ptr(gen);
}

static void gen_wrap_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    (void)kind;
    const tv_obj_fun_bc_t *fun = tv_obj_to_ptr<const tv_obj_fun_bc_t>(self_in);
    tv_printf(print, "<function %q at %p>", tv_obj_fun_bc_get_name(fun), fun);
}

static void gen_wrap_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    if (dest[0] == TV_OBJ_ABSENT && attr == TV_QSTR___name__) {
        dest[0] = tv_obj_new_qstr(tv_obj_fun_bc_get_name(tv_obj_to_ptr<const tv_obj_fun_bc_t>(self_in)));
    }
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_gen_wrap, TV_QSTR_generator, TV_TYPE_FLAG_METHOD_BINDING, print, gen_wrap_print,
                         call, gen_wrap_call, attr, gen_wrap_attr);
TV_DEFINE_CONST_OBJ_TYPE(tv_type_coro_wrap, TV_QSTR_coroutine, TV_TYPE_FLAG_METHOD_BINDING, print, gen_wrap_print,
                         call, gen_wrap_call, attr, gen_wrap_attr);

// ---- Resumption ----

// One step of the generator. A finished generator (ip null) reports the
// end again; one already running refuses; a just-started one takes only
// None, checked before anything is stored into its frame.
tv_vm_return_kind_t tv_obj_gen_resume(tv_obj_t self_in, tv_obj_t send_value, tv_obj_t throw_value, tv_obj_t *ret_val) {
    tv_stack_check();
    tv_obj_gen_instance_t *self = tv_obj_to_ptr<tv_obj_gen_instance_t>(self_in);
    tv_code_state_t *cs = &self->code_state;
    if (cs->ip == nullptr) {
        *ret_val = tv_const_none;
        return TV_VM_RETURN_NORMAL;
    }
    if (self->pend_exc == TV_OBJ_ABSENT) {
        tv_raise_ValueError(TV_ERROR_TEXT("generator already executing"));
    }
    bool just_started = cs->sp == &cs->state[0] - 1;
    if (throw_value == TV_OBJ_ABSENT && send_value != TV_OBJ_ABSENT) {
        if (just_started) {
            if (send_value != tv_const_none) {
                tv_raise_TypeError(TV_ERROR_TEXT("can't send non-None value to a just-started generator"));
            }
        } else {
            *cs->sp = send_value; // the value of the yield expression
        }
    }
    tv_obj_t inject = self->pend_exc != tv_const_none ? self->pend_exc : throw_value;
    if (inject == tv_const_none) {
        inject = TV_OBJ_ABSENT;
    }
    if (just_started && inject != TV_OBJ_ABSENT) {
        // An exception thrown into a generator that never ran ends it
        // without running any of its code: throw raises it, close sees
        // its own GeneratorExit come back.
        cs->ip = nullptr;
        self->pend_exc = tv_const_none;
        inject = tv_make_raise_obj(inject);
        if (tv_obj_exception_match(inject, &tv_type_StopIteration)) {
            inject = tv_obj_new_exception_msg(&tv_type_RuntimeError, TV_ERROR_TEXT("generator raised StopIteration"));
        }
        *ret_val = inject;
        return TV_VM_RETURN_EXCEPTION;
    }
    self->pend_exc = TV_OBJ_ABSENT;
    cs->old_globals = tv_globals_get();
    tv_globals_set(cs->fun_bc->context->module.globals);
    // The loop catches everything the code raises: it returns EXCEPTION
    // rather than unwinding through here.
    tv_vm_return_kind_t kind = tv_execute_bytecode(cs, inject);
    tv_globals_set(cs->old_globals);
    self->pend_exc = tv_const_none;
    switch (kind) {
        case TV_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = tv_const_none;
            break;
        case TV_VM_RETURN_NORMAL:
            *ret_val = *cs->sp;
            cs->ip = nullptr;
            break;
        default: {
            cs->ip = nullptr;
            tv_obj_t exc = cs->state[0];
            if (tv_obj_exception_match(exc, &tv_type_StopIteration)) {
                exc = tv_obj_new_exception_msg(&tv_type_RuntimeError, TV_ERROR_TEXT("generator raised StopIteration"));
            }
            *ret_val = exc;
            break;
        }
    }
    return kind;
}

// Resumes and turns the outcome into a value or an exception: the end of
// the generator raises StopIteration with its return value, or, for
// iteration (for_iter), answers absent and leaves the value in the state.
static tv_obj_t gen_resume_and_raise(tv_obj_t self, tv_obj_t send_value, tv_obj_t throw_value, bool for_iter) {
    tv_obj_t ret;
    switch (tv_obj_gen_resume(self, send_value, throw_value, &ret)) {
        case TV_VM_RETURN_YIELD:
            return ret;
        case TV_VM_RETURN_NORMAL:
            if (for_iter) {
                TV_STATE_ROOT(stop_iteration_arg) = ret == tv_const_none ? TV_OBJ_ABSENT : ret;
                return TV_OBJ_ABSENT;
            }
            if (ret == tv_const_none) {
                tv_raise(tv_obj_new_exception(&tv_type_StopIteration));
            }
            tv_raise_StopIteration(ret);
        default:
            tv_raise(ret);
    }
}

static tv_obj_t gen_instance_iternext(tv_obj_t self) {
    return gen_resume_and_raise(self, tv_const_none, TV_OBJ_ABSENT, true);
}

static tv_obj_t gen_instance_send(tv_obj_t self, tv_obj_t value) {
    return gen_resume_and_raise(self, value, TV_OBJ_ABSENT, false);
}
static TV_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

// throw(exc) or throw(type, value[, traceback]): the value is used unless
// it is None.
static tv_obj_t gen_instance_throw(size_t n_args, const tv_obj_t *args) {
    tv_obj_t exc = args[1];
    if (n_args > 2 && args[2] != tv_const_none) {
        exc = args[2];
    }
    return gen_resume_and_raise(args[0], TV_OBJ_ABSENT, tv_make_raise_obj(exc), false);
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

static tv_obj_t gen_instance_close(tv_obj_t self) {
    tv_obj_t ret;
    tv_obj_t exit = tv_obj_new_exception(&tv_type_GeneratorExit);
    switch (tv_obj_gen_resume(self, TV_OBJ_ABSENT, exit, &ret)) {
        case TV_VM_RETURN_YIELD:
            tv_raise_RuntimeError(TV_ERROR_TEXT("generator ignored GeneratorExit"));
        case TV_VM_RETURN_EXCEPTION:
            if (!tv_obj_exception_match(ret, &tv_type_GeneratorExit)) {
                tv_raise(ret);
            }
            return tv_const_none;
        default:
            return tv_const_none;
    }
}
static TV_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

static tv_obj_t gen_instance_pend_throw(tv_obj_t self_in, tv_obj_t exc) {
    tv_obj_gen_instance_t *self = tv_obj_to_ptr<tv_obj_gen_instance_t>(self_in);
    if (self->pend_exc == TV_OBJ_ABSENT) {
        tv_raise_ValueError(TV_ERROR_TEXT("generator already executing"));
    }
    tv_obj_t prev = self->pend_exc;
    self->pend_exc = exc;
    return prev;
}
static TV_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static tv_obj_t coro_instance_await(tv_obj_t self) {
    return self;
}
static TV_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

static void gen_instance_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    (void)kind;
    const tv_obj_gen_instance_t *self = tv_obj_to_ptr<const tv_obj_gen_instance_t>(self_in);
    const char *fmt = tv_obj_type_of_ptr(self_in) == &tv_type_coro_instance ? "<coroutine object '%q' at %p>"
                                                                             : "<generator object '%q' at %p>";
    tv_printf(print, fmt, tv_obj_fun_bc_get_name(self->code_state.fun_bc), self);
}

static constinit const tv_rom_map_elem_t gen_instance_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_close), TV_ROM_PTR(&gen_instance_close_obj)},
    {TV_ROM_QSTR(TV_QSTR_send), TV_ROM_PTR(&gen_instance_send_obj)},
    {TV_ROM_QSTR(TV_QSTR_throw), TV_ROM_PTR(&gen_instance_throw_obj)},
    {TV_ROM_QSTR(TV_QSTR_pend_throw), TV_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static TV_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_table);

static constinit const tv_rom_map_elem_t coro_instance_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_close), TV_ROM_PTR(&gen_instance_close_obj)},
    {TV_ROM_QSTR(TV_QSTR_send), TV_ROM_PTR(&gen_instance_send_obj)},
    {TV_ROM_QSTR(TV_QSTR_throw), TV_ROM_PTR(&gen_instance_throw_obj)},
    {TV_ROM_QSTR(TV_QSTR_pend_throw), TV_ROM_PTR(&gen_instance_pend_throw_obj)},
    {TV_ROM_QSTR(TV_QSTR___await__), TV_ROM_PTR(&coro_instance_await_obj)},
};
static TV_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_table);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_gen_instance, TV_QSTR_generator, TV_TYPE_FLAG_ITER_NEXT, print, gen_instance_print,
                         iternext, gen_instance_iternext, locals_dict, &gen_instance_locals_dict);
TV_DEFINE_CONST_OBJ_TYPE(tv_type_coro_instance, TV_QSTR_coroutine, TV_TYPE_FLAG_ITER_NEXT, print, gen_instance_print,
                         iternext, gen_instance_iternext, locals_dict, &coro_instance_locals_dict);
