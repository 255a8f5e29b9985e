// The runtime state and the start of a run, name lookup through the local,
// global, override and builtins namespaces, the pending-exception handover
// from other contexts and the C-stack check. Operators, attributes, calls
// and iteration are in the neighbouring py/runtime_*.cpp files.
#include "py/runtime.h"

#include "py/mpz.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "supervisor/background_callback.h"

void (*tv_interrupt_sem_give)(void) = nullptr;

static void dict_init_in_place(tv_obj_dict_t *dict, size_t n) {
    dict->base.type = &tv_type_dict;
    tv_map_init(&dict->map, n);
}

// Runs after every row of a long multiplication: queued background work
// (USB, display refresh) is not stalled by one huge product, and Ctrl-C or
// a reload request is raised from inside it. Every operand and product of
// such a multiplication is a fresh heap block, so unwinding out of it
// leaves only garbage for the collector.
static void mpz_row_run_pending() {
    if (background_callback_pending()) {
        background_callback_run_all();
    }
    tv_handle_pending(true);
}

void tv_init() {
    mpz_row_callback = mpz_row_run_pending;
    qstr_init();
    __atomic_store_n(&TV_STATE_ROOT(tv_pending_exception), TV_OBJ_ABSENT, __ATOMIC_SEQ_CST);
    TV_STATE_ROOT(stop_iteration_arg) = TV_OBJ_ABSENT;
    tv_obj_exception_initialize0(&TV_STATE_ROOT(tv_kbd_exception), &tv_type_KeyboardInterrupt);
    tv_obj_exception_initialize0(&TV_STATE_ROOT(tv_reload_exception), &tv_type_ReloadException);
    TV_STATE_VM(tv_optimise_value) = 0;
    dict_init_in_place(&TV_STATE_ROOT(tv_loaded_modules_dict), 3);
    dict_init_in_place(&TV_STATE_ROOT(dict_main), 1);
    tv_map_lookup(&TV_STATE_ROOT(dict_main).map, tv_obj_new_qstr(TV_QSTR___name__), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)
        ->value = tv_obj_new_qstr(TV_QSTR___main__);
    TV_STATE_ROOT(dict_locals) = &TV_STATE_ROOT(dict_main);
    TV_STATE_ROOT(dict_globals) = &TV_STATE_ROOT(dict_main);
    TV_STATE_ROOT(tv_module_builtins_override_dict) = nullptr;
    tv_obj_t empty = tv_obj_new_qstr(TV_QSTR_);
    TV_STATE_ROOT(sys_mutable)[TV_SYS_MUTABLE_PATH] = tv_obj_new_list(1, &empty);
    tv_obj_list_init(&TV_STATE_ROOT(tv_sys_argv_obj), 0);
}

void tv_deinit() {
}

// ---- Namespaces ----

tv_obj_dict_t *tv_locals_get() {
    return (tv_obj_dict_t *)TV_STATE_ROOT(dict_locals);
}
void tv_locals_set(tv_obj_dict_t *d) {
    TV_STATE_ROOT(dict_locals) = d;
}
tv_obj_dict_t *tv_globals_get() {
    return (tv_obj_dict_t *)TV_STATE_ROOT(dict_globals);
}
void tv_globals_set(tv_obj_dict_t *d) {
    TV_STATE_ROOT(dict_globals) = d;
}

static inline tv_map_elem_t *dict_lookup(const tv_obj_dict_t *d, qstr qst) {
    return tv_map_lookup(const_cast<tv_map_t *>(&d->map), tv_obj_new_qstr(qst), TV_MAP_LOOKUP);
}

tv_obj_t tv_load_name(qstr qst) {
    tv_obj_dict_t *locals = tv_locals_get();
    if (locals != tv_globals_get()) {
        tv_map_elem_t *elem = dict_lookup(locals, qst);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return tv_load_global(qst);
}

tv_obj_t tv_load_global(qstr qst) {
    tv_map_elem_t *elem = dict_lookup(tv_globals_get(), qst);
    if (elem == nullptr) {
        tv_obj_dict_t *override = TV_STATE_ROOT(tv_module_builtins_override_dict);
        if (override != nullptr) {
            elem = dict_lookup(override, qst);
        }
        if (elem == nullptr) {
            elem = dict_lookup(&tv_module_builtins_globals, qst);
        }
        if (elem == nullptr) {
            tv_raise_msg_varg(&tv_type_NameError, TV_ERROR_TEXT("name '%q' isn't defined"), qst);
        }
    }
    return elem->value;
}

tv_obj_t tv_load_build_class() {
    tv_obj_dict_t *override = TV_STATE_ROOT(tv_module_builtins_override_dict);
    if (override != nullptr) {
        tv_map_elem_t *elem = dict_lookup(override, TV_QSTR___build_class__);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return tv_load_global(TV_QSTR___build_class__);
}

static void dict_store(tv_obj_dict_t *d, qstr qst, tv_obj_t value) {
    tv_map_lookup(&d->map, tv_obj_new_qstr(qst), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
}

static void dict_delete(tv_obj_dict_t *d, qstr qst) {
    if (tv_map_lookup(&d->map, tv_obj_new_qstr(qst), TV_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        tv_raise_type_arg(&tv_type_KeyError, tv_obj_new_qstr(qst));
    }
}

void tv_store_name(qstr qst, tv_obj_t obj) {
    dict_store(tv_locals_get(), qst, obj);
}
void tv_store_global(qstr qst, tv_obj_t obj) {
    dict_store(tv_globals_get(), qst, obj);
}
void tv_delete_name(qstr qst) {
    dict_delete(tv_locals_get(), qst);
}
void tv_delete_global(qstr qst) {
    dict_delete(tv_globals_get(), qst);
}

// ---- Pending exception ----

void tv_sched_exception(tv_obj_t exc) {
    __atomic_store_n(&TV_STATE_ROOT(tv_pending_exception), exc, __ATOMIC_SEQ_CST);
}

// May run in another context than the interpreter's: it touches only the
// preallocated exception, the pending word and the semaphore.
void tv_sched_keyboard_interrupt() {
    tv_obj_exception_t *kbd = &TV_STATE_ROOT(tv_kbd_exception);
    kbd->traceback = const_cast<tv_obj_traceback_t *>(&tv_const_empty_traceback_obj);
    tv_sched_exception(tv_obj_from_ptr(kbd));
    if (tv_interrupt_sem_give != nullptr) {
        tv_interrupt_sem_give();
    }
}

// The pending word is taken and cleared in one atomic exchange, which is
// what disabling interrupts around the read and the clear achieves on the
// board.
void tv_handle_pending_internal(tv_handle_pending_behaviour_t behaviour) {
    if (behaviour == TV_HANDLE_PENDING_CALLBACKS_ONLY ||
        __atomic_load_n(&TV_STATE_ROOT(tv_pending_exception), __ATOMIC_RELAXED) == TV_OBJ_ABSENT) {
        return;
    }
    tv_obj_t exc = __atomic_exchange_n(&TV_STATE_ROOT(tv_pending_exception), TV_OBJ_ABSENT, __ATOMIC_SEQ_CST);
    if (exc != TV_OBJ_ABSENT && behaviour == TV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        tv_raise(exc);
    }
}

// ---- C stack ----

void tv_cstack_check() {
    tv_stack_check();
}

void tv_stack_ctrl_init() {
    TV_STATE_THREAD(stack_top) = (char *)__builtin_frame_address(0);
}

void tv_stack_set_top(void *top) {
    TV_STATE_THREAD(stack_top) = (char *)top;
}

void tv_stack_set_limit(size_t limit) {
    TV_STATE_THREAD(stack_limit) = limit;
}
