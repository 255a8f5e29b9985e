// The runtime: the operations the interpreter loop and native code perform
// on objects. Name lookup, operators with their small-integer fast paths and
// fallbacks, attributes with method binding, calls of any callable, iteration
// and unpacking, the pending-exception check and the C-stack check. The
// function objects these build on are in py/objfun.h, argument checking in
// py/argcheck.h; the code is split by concept over py/runtime*.cpp.
#pragma once

#include "py/argcheck.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/objfun.h"

// ---- Start of a run ----

// Resets the runtime part of the global state for a new run (after the heap
// and the Python stack exist): interned strings, pending exception, the
// preallocated exceptions, sys.modules, the __main__ namespace.
void tv_init();
void tv_deinit();

// Index of sys.path among the replaceable sys attributes of the state.
inline constexpr size_t TV_SYS_MUTABLE_PATH = 0;

// ---- Names ----

tv_obj_dict_t *tv_locals_get();
void tv_locals_set(tv_obj_dict_t *d);
tv_obj_dict_t *tv_globals_get();
void tv_globals_set(tv_obj_dict_t *d);

tv_obj_t tv_load_name(qstr qst);
tv_obj_t tv_load_global(qstr qst);
tv_obj_t tv_load_build_class();
void tv_store_name(qstr qst, tv_obj_t obj);
void tv_store_global(qstr qst, tv_obj_t obj);
void tv_delete_name(qstr qst);
void tv_delete_global(qstr qst);

// The builtins namespace searched after the globals and the override dict.
extern const tv_obj_dict_t tv_module_builtins_globals;

// ---- Operators ----

// INT_MAYBE, FLOAT_MAYBE and COMPLEX_MAYBE may answer TV_OBJ_ABSENT; every
// other operator answers or raises.
tv_obj_t tv_unary_op(tv_unary_op_t op, tv_obj_t arg);
// Never absent: answers or raises.
tv_obj_t tv_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs);

// Native functions behind __contains__ and a dict's item methods.
extern const tv_obj_fun_builtin_fixed_t tv_op_contains_obj;
extern const tv_obj_fun_builtin_fixed_t tv_op_getitem_obj;
extern const tv_obj_fun_builtin_fixed_t tv_op_setitem_obj;
extern const tv_obj_fun_builtin_fixed_t tv_op_delitem_obj;

// ---- Attributes ----

// dest[0] = the member or absent, dest[1] = the object to bind or absent.
void tv_load_method_maybe(tv_obj_t obj, qstr attr, tv_obj_t *dest);
void tv_load_method(tv_obj_t obj, qstr attr, tv_obj_t *dest);
// As tv_load_method_maybe, but an AttributeError (when catch_all, any
// exception except KeyboardInterrupt, SystemExit and the reload request)
// during the lookup leaves dest absent instead of propagating.
void tv_load_method_protected(tv_obj_t obj, qstr attr, tv_obj_t *dest, bool catch_all);
tv_obj_t tv_load_attr(tv_obj_t obj, qstr attr);
// value TV_OBJ_ABSENT deletes.
void tv_store_attr(tv_obj_t obj, qstr attr, tv_obj_t value);
// The binding rules for a member found in a type's locals dictionary.
void tv_convert_member_lookup(tv_obj_t self, const tv_obj_type_t *type, tv_obj_t member, tv_obj_t *dest);

// ---- Calls ----

tv_obj_t tv_call_function_0(tv_obj_t fun);
tv_obj_t tv_call_function_1(tv_obj_t fun, tv_obj_t arg);
tv_obj_t tv_call_function_2(tv_obj_t fun, tv_obj_t arg1, tv_obj_t arg2);
tv_obj_t tv_call_function_n_kw(tv_obj_t fun, size_t n_args, size_t n_kw, const tv_obj_t *args);
// args[0] is the function, args[1] the object to bind or absent, then the
// arguments in the standard layout.
tv_obj_t tv_call_method_n_kw(size_t n_args, size_t n_kw, const tv_obj_t *args);
// Calls with * and ** expansion: args holds the function, self when
// have_self, n_args positional words, n_kw (key, value) pairs (key absent:
// a ** mapping) and one small integer whose bit i marks positional word i as
// a * argument. n_args is bits 0-7 of n_args_n_kw, n_kw bits 8-15.
tv_obj_t tv_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const tv_obj_t *args);
tv_obj_t tv_call_method_self_n_kw(tv_obj_t meth, tv_obj_t self, size_t n_args, size_t n_kw, const tv_obj_t *args);
// Calls fun(arg); an exception that escapes is printed with its traceback
// on the platform console and the caller carries on.
void tv_call_function_1_protected(tv_obj_t fun, tv_obj_t arg);
// The platform console that protected calls report to; the port points it
// at its debug console (the default discards).
extern tv_print_t tv_plat_print;

// ---- Iteration and unpacking ----

tv_obj_t tv_getiter(tv_obj_t obj, tv_obj_iter_buf_t *iter_buf);
// The next item, or TV_OBJ_ABSENT at the end.
tv_obj_t tv_iternext(tv_obj_t it);
// The same, but a StopIteration raised by a Python __next__ propagates.
tv_obj_t tv_iternext_allow_raise(tv_obj_t it);
// Fill items (the top of the value stack) in reverse order.
void tv_unpack_sequence(tv_obj_t seq, size_t num, tv_obj_t *items);
// Starred unpacking: num_in is num_left | num_right << 8, the values before
// and after the star. items[0 .. num_right - 1] get the trailing values
// (last first), items[num_right] a new list of the middle ones, and the
// following slots the leading values (last first).
void tv_unpack_ex(tv_obj_t seq, size_t num_in, tv_obj_t *items);

// How one step of a resumed generator or delegation ended.
enum tv_vm_return_kind_t {
    TV_VM_RETURN_NORMAL = 0,
    TV_VM_RETURN_YIELD = 1,
    TV_VM_RETURN_EXCEPTION = 2,
};
// One step of `yield from` delegation to obj: exactly one of send_value and
// throw_value is given (the other TV_OBJ_ABSENT). *ret_val receives the
// yielded value, the final value, or the exception to raise.
tv_vm_return_kind_t tv_resume(tv_obj_t obj, tv_obj_t send_value, tv_obj_t throw_value, tv_obj_t *ret_val);

// The built-in next(iterator[, default]).
extern const tv_obj_fun_builtin_fixed_t tv_builtin_next_obj;

// ---- Pending work and limits ----

enum tv_handle_pending_behaviour_t {
    TV_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    TV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    TV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};

// From the console's interrupt detection, possibly in another context.
void tv_sched_keyboard_interrupt();
// Asks the interpreter to raise exc at its next check (the reload request
// posts its preallocated exception this way).
void tv_sched_exception(tv_obj_t exc);
void tv_handle_pending_internal(tv_handle_pending_behaviour_t behaviour);
static inline void tv_handle_pending(bool raise_exc) {
    tv_handle_pending_internal(raise_exc ? TV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS
                                         : TV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
}

// The interrupt semaphore released by tv_sched_keyboard_interrupt. The port
// points this at a function that gives its semaphore; null gives nothing.
extern void (*tv_interrupt_sem_give)(void);

// Raises RuntimeError "maximum recursion depth exceeded" when the C stack
// used reaches the limit.
void tv_cstack_check();
// Takes the current position as the top of the C stack.
void tv_stack_ctrl_init();
void tv_stack_set_top(void *top);
void tv_stack_set_limit(size_t limit);
