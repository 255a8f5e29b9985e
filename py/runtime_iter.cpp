// Iteration and unpacking: getting an iterator from any object (its own
// iteration slot, or indexing through __getitem__), taking the next item
// with the end reported as TV_OBJ_ABSENT, the built-in next, and unpacking
// a sequence into the interpreter's value stack.
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---- Index iteration through __getitem__ ----

// An iterator that calls a bound __getitem__ with 0, 1, 2 ... until it
// raises exactly StopIteration or IndexError. call[0..1] is the method and
// the object to bind, call[2] the next index.
struct getitem_iter_t {
    tv_obj_base_t base;
    tv_obj_t call[3];
};

static tv_obj_t getitem_iter_iternext(tv_obj_t self_in) {
    getitem_iter_t *self = tv_obj_to_ptr<getitem_iter_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_obj_t value = tv_call_method_n_kw(1, 0, self->call);
        self->call[2] = tv_obj_new_small_int(tv_obj_small_int_value(self->call[2]) + 1);
        nlr_pop();
        return value;
    }
    const tv_obj_type_t *raised = tv_obj_get_type(tv_obj_from_ptr(nlr.ret_val));
    if (raised == &tv_type_StopIteration || raised == &tv_type_IndexError) {
        return TV_OBJ_ABSENT;
    }
    nlr_jump(nlr.ret_val);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_getitem_iter, TV_QSTR_iterator, TV_TYPE_FLAG_ITER_NEXT, iternext,
                         getitem_iter_iternext);

// ---- Getting an iterator ----

tv_obj_t tv_getiter(tv_obj_t obj, tv_obj_iter_buf_t *iter_buf) {
    const tv_obj_type_t *type = tv_obj_get_type(obj);
    uint16_t iter_flags = type->flags & TV_TYPE_FLAG_ITER_MASK;
    if (iter_flags & TV_TYPE_FLAG_ITER_NEXT) {
        return obj; // its own iterator (ITER_NEXT and ITER_STREAM)
    }
    if (TV_OBJ_TYPE_HAS_SLOT(type, getiter)) {
        tv_getiter_fun_t getiter = iter_flags == TV_TYPE_FLAG_ITER_PAIR ? TV_OBJ_TYPE_GET_SLOT(type, iter_custom)->getiter
                                                                       : TV_OBJ_TYPE_GET_SLOT(type, getiter);
        if (iter_buf == nullptr) {
            iter_buf = (tv_obj_iter_buf_t *)m_malloc(sizeof(tv_obj_iter_buf_t));
        }
        tv_obj_t iter = getiter(obj, iter_buf);
        if (iter != TV_OBJ_ABSENT) {
            return iter;
        }
    }
    tv_obj_t dest[2];
    tv_load_method_maybe(obj, TV_QSTR___getitem__, dest);
    if (dest[0] != TV_OBJ_ABSENT) {
        getitem_iter_t *it = tv_obj_malloc(getitem_iter_t, &tv_type_getitem_iter);
        it->call[0] = dest[0];
        it->call[1] = dest[1];
        it->call[2] = tv_obj_new_small_int(0);
        return tv_obj_from_ptr(it);
    }
    tv_raise_TypeError_varg(TV_ERROR_TEXT("'%q' object isn't iterable"), (qstr)type->name);
}

// ---- Next item ----

// The next item from a type with iteration flags, or TV_OBJ_ABSENT when the
// type has none (the caller then looks for __next__).
static inline bool native_iternext(tv_obj_t it, const tv_obj_type_t *type, tv_obj_t *item) {
    uint16_t iter_flags = type->flags & TV_TYPE_FLAG_ITER_MASK;
    if (iter_flags == 0) {
        return false;
    }
    TV_STATE_ROOT(stop_iteration_arg) = TV_OBJ_ABSENT;
    if (iter_flags == TV_TYPE_FLAG_ITER_PAIR) {
        *item = TV_OBJ_TYPE_GET_SLOT(type, iter_custom)->iternext(it);
    } else {
        *item = TV_OBJ_TYPE_GET_SLOT(type, iternext)(it);
    }
    return true;
}

TV_NOINLINE TV_NORETURN static void raise_not_iterator(const tv_obj_type_t *type) {
    tv_raise_TypeError_varg(TV_ERROR_TEXT("'%q' object isn't an iterator"), (qstr)type->name);
}

// Calls the __next__ method of an object without iteration flags.
static tv_obj_t call_next_method(tv_obj_t it, const tv_obj_type_t *type) {
    tv_obj_t dest[2];
    tv_load_method_maybe(it, TV_QSTR___next__, dest);
    if (dest[0] == TV_OBJ_ABSENT) {
        raise_not_iterator(type);
    }
    return tv_call_method_n_kw(0, 0, dest);
}

// Native iterators are stepped inline (the for-loop path); a Python
// __next__ runs under a handler that turns StopIteration into the end.
tv_obj_t tv_iternext(tv_obj_t it) {
    tv_stack_check();
    const tv_obj_type_t *type = tv_obj_get_type(it);
    tv_obj_t item;
    if (native_iternext(it, type, &item)) {
        return item;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        item = call_next_method(it, type);
        nlr_pop();
        return item;
    }
    tv_obj_t exc = tv_obj_from_ptr(nlr.ret_val);
    if (tv_obj_exception_match(exc, &tv_type_StopIteration)) {
        TV_STATE_ROOT(stop_iteration_arg) = tv_obj_exception_get_value(exc);
        return TV_OBJ_ABSENT;
    }
    nlr_jump(nlr.ret_val);
}

tv_obj_t tv_iternext_allow_raise(tv_obj_t it) {
    tv_stack_check();
    const tv_obj_type_t *type = tv_obj_get_type(it);
    tv_obj_t item;
    if (native_iternext(it, type, &item)) {
        return item;
    }
    return call_next_method(it, type);
}

// next(iterator): the end becomes StopIteration carrying the value of the
// StopIteration that ended it. There is no default form.
static tv_obj_t builtin_next(tv_obj_t it) {
    tv_obj_t item = tv_iternext_allow_raise(it);
    if (item == TV_OBJ_ABSENT) {
        tv_raise_StopIteration(TV_STATE_ROOT(stop_iteration_arg));
    }
    return item;
}
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_next_obj, builtin_next);

// ---- Unpacking ----

TV_NOINLINE TV_NORETURN static void raise_need_more(size_t have) {
    tv_raise_ValueError_varg(TV_ERROR_TEXT("need more than %d values to unpack"), (int)have);
}

TV_NOINLINE TV_NORETURN static void raise_too_many(size_t expected) {
    tv_raise_ValueError_varg(TV_ERROR_TEXT("too many values to unpack (expected %d)"), (int)expected);
}

// The item array of an exact tuple or list, read in place.
static bool tuple_or_list_items(tv_obj_t seq, size_t *len, tv_obj_t **seq_items) {
    if (tv_obj_is_exact_type(seq, &tv_type_tuple)) {
        tv_obj_tuple_get(seq, len, seq_items);
        return true;
    }
    if (tv_obj_is_exact_type(seq, &tv_type_list)) {
        tv_obj_list_get(seq, len, seq_items);
        return true;
    }
    return false;
}

// items[0] receives the last value and items[num - 1] the first, because
// items is the top of a downward-read value stack.
void tv_unpack_sequence(tv_obj_t seq, size_t num, tv_obj_t *items) {
    size_t len;
    tv_obj_t *seq_items;
    if (tuple_or_list_items(seq, &len, &seq_items)) {
        if (len < num) {
            raise_need_more(len);
        }
        if (len > num) {
            raise_too_many(num);
        }
        for (size_t i = 0; i < num; i++) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num; i++) {
        tv_obj_t item = tv_iternext(iter);
        if (item == TV_OBJ_ABSENT) {
            raise_need_more(i);
        }
        items[num - 1 - i] = item;
    }
    if (tv_iternext(iter) != TV_OBJ_ABSENT) {
        raise_too_many(num);
    }
}

void tv_unpack_ex(tv_obj_t seq, size_t num_in, tv_obj_t *items) {
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    size_t len;
    tv_obj_t *seq_items;
    if (tuple_or_list_items(seq, &len, &seq_items)) {
        if (len < num_left + num_right) {
            raise_need_more(len);
        }
        for (size_t i = 0; i < num_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        for (size_t i = 0; i < num_left; i++) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        // Last, because it allocates; seq stays alive through the caller.
        items[num_right] = tv_obj_new_list(len - num_left - num_right, seq_items + num_left);
        return;
    }
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num_left; i++) {
        tv_obj_t item = tv_iternext(iter);
        if (item == TV_OBJ_ABSENT) {
            raise_need_more(i);
        }
        items[num_right + num_left - i] = item;
    }
    tv_obj_t rest = tv_obj_new_list(0, nullptr);
    items[num_right] = rest; // on the value stack, so it survives collections
    for (tv_obj_t item; (item = tv_iternext(iter)) != TV_OBJ_ABSENT;) {
        tv_obj_list_append(rest, item);
    }
    tv_obj_list_t *list = tv_obj_to_ptr<tv_obj_list_t>(rest);
    if (list->len < num_right) {
        raise_need_more(num_left + list->len);
    }
    for (size_t i = 0; i < num_right; i++) {
        items[i] = list->items[list->len - 1 - i];
        list->items[list->len - 1 - i] = TV_OBJ_ABSENT;
    }
    list->len -= num_right;
}

// ---- Delegation ----

// One step of `yield from` for an object that is not a generator: native
// iterators are stepped directly, anything else through its __next__, send,
// close and throw methods. A thrown exception the object cannot take is
// handed back to be raised; a thrown StopIteration becomes a RuntimeError.
// Exceptions raised by the methods called propagate unchanged.
tv_vm_return_kind_t tv_resume(tv_obj_t obj, tv_obj_t send_value, tv_obj_t throw_value, tv_obj_t *ret_val) {
    TV_ASSERT((send_value == TV_OBJ_ABSENT) != (throw_value == TV_OBJ_ABSENT));
    const tv_obj_type_t *type = tv_obj_get_type(obj);
    tv_obj_t dest[3];
    if (send_value == tv_const_none) {
        tv_obj_t item;
        if (native_iternext(obj, type, &item)) {
            if (item != TV_OBJ_ABSENT) {
                *ret_val = item;
                return TV_VM_RETURN_YIELD;
            }
            tv_obj_t arg = TV_STATE_ROOT(stop_iteration_arg);
            *ret_val = arg == TV_OBJ_ABSENT ? tv_const_none : arg;
            return TV_VM_RETURN_NORMAL;
        }
        tv_load_method_maybe(obj, TV_QSTR___next__, dest);
        if (dest[0] != TV_OBJ_ABSENT) {
            *ret_val = tv_call_method_n_kw(0, 0, dest);
            return TV_VM_RETURN_YIELD;
        }
    }
    if (send_value != TV_OBJ_ABSENT) {
        tv_load_method(obj, TV_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = tv_call_method_n_kw(1, 0, dest);
        return TV_VM_RETURN_YIELD;
    }
    if (tv_obj_exception_match(throw_value, &tv_type_GeneratorExit)) {
        tv_load_method_maybe(obj, TV_QSTR_close, dest);
        if (dest[0] != TV_OBJ_ABSENT) {
            *ret_val = tv_call_method_n_kw(0, 0, dest);
            return TV_VM_RETURN_NORMAL;
        }
    } else {
        tv_load_method_maybe(obj, TV_QSTR_throw, dest);
        if (dest[0] != TV_OBJ_ABSENT) {
            dest[2] = throw_value;
            *ret_val = tv_call_method_n_kw(1, 0, dest);
            return TV_VM_RETURN_YIELD;
        }
    }
    if (tv_obj_exception_match(throw_value, &tv_type_StopIteration)) {
        *ret_val = tv_obj_new_exception_msg(&tv_type_RuntimeError, TV_ERROR_TEXT("generator raised StopIteration"));
    } else {
        *ret_val = tv_make_raise_obj(throw_value);
    }
    return TV_VM_RETURN_EXCEPTION;
}
