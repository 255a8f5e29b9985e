// The slice type: construction (1-3 arguments, no subclassing), printing as
// "slice(a, b, c)", the start/stop/step attributes and indices(length),
// and the resolution of a slice against a length that every sliceable
// sequence uses.
#include "py/objslice.h"

#include "py/objint.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

tv_obj_t tv_obj_new_slice(tv_obj_t start, tv_obj_t stop, tv_obj_t step) {
    tv_obj_slice_t *s = tv_obj_malloc(tv_obj_slice_t, &tv_type_slice);
    s->start = start;
    s->stop = stop;
    s->step = step;
    return tv_obj_from_ptr(s);
}

bool tv_obj_is_slice(tv_obj_t o) {
    return tv_obj_is_exact_type(o, &tv_type_slice);
}

// One bound: None gives the default; a negative value has length added;
// the result is clamped into lo..hi. The arithmetic is 64-bit so that a
// machine-word bound plus the length cannot overflow.
static tv_int_t slice_bound(tv_obj_t v, int64_t length, int64_t dflt, int64_t lo, int64_t hi) {
    if (v == tv_const_none) {
        return (tv_int_t)dflt;
    }
    int64_t i = tv_obj_get_int(v);
    if (i < 0) {
        i += length;
    }
    if (i < lo) {
        i = lo;
    } else if (i > hi) {
        i = hi;
    }
    return (tv_int_t)i;
}

void tv_obj_slice_indices(tv_obj_t self_in, size_t length, tv_bound_slice_t *bound) {
    const tv_obj_slice_t *self = tv_obj_to_ptr<const tv_obj_slice_t>(self_in);
    tv_int_t step = 1;
    if (self->step != tv_const_none) {
        step = tv_obj_get_int(self->step);
        if (step == 0) {
            tv_raise_ValueError_varg(TV_ERROR_TEXT("%q step cannot be zero"), (qstr)TV_QSTR_slice);
        }
    }
    int64_t len = (int64_t)length;
    if (step > 0) {
        bound->start = slice_bound(self->start, len, 0, 0, len);
        bound->stop = slice_bound(self->stop, len, len, 0, len);
    } else {
        bound->start = slice_bound(self->start, len, len - 1, -1, len - 1);
        bound->stop = slice_bound(self->stop, len, -1, -1, len - 1);
    }
    bound->step = step;
}

static tv_obj_t slice_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    if (type != &tv_type_slice) {
        tv_raise_NotImplementedError(TV_ERROR_TEXT("Cannot subclass slice"));
    }
    tv_arg_check_num(n_args, n_kw, 1, 3, false);
    if (n_args == 1) {
        return tv_obj_new_slice(tv_const_none, args[0], tv_const_none);
    }
    return tv_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : tv_const_none);
}

static void slice_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t) {
    const tv_obj_slice_t *self = tv_obj_to_ptr<const tv_obj_slice_t>(self_in);
    tv_print_str(print, "slice(");
    tv_obj_print_helper(print, self->start, PRINT_REPR);
    tv_print_str(print, ", ");
    tv_obj_print_helper(print, self->stop, PRINT_REPR);
    tv_print_str(print, ", ");
    tv_obj_print_helper(print, self->step, PRINT_REPR);
    tv_print_str(print, ")");
}

// No operator answers, HASH included: a slice is unhashable.
static tv_obj_t slice_unary_op(tv_unary_op_t, tv_obj_t) {
    return TV_OBJ_ABSENT;
}

static tv_obj_t slice_indices(tv_obj_t self_in, tv_obj_t length_in) {
    tv_int_t length = tv_obj_get_int(length_in);
    if (length < 0) {
        tv_raise_ValueError(TV_ERROR_TEXT("length should not be negative"));
    }
    tv_bound_slice_t b;
    tv_obj_slice_indices(self_in, (size_t)length, &b);
    tv_obj_t items[3] = {tv_obj_new_int(b.start), tv_obj_new_int(b.stop), tv_obj_new_int(b.step)};
    return tv_obj_new_tuple(3, items);
}
static TV_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

// Read-only attributes start, stop and step, and the indices method.
static void slice_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    if (dest[0] != TV_OBJ_ABSENT) {
        return; // no stores or deletes
    }
    const tv_obj_slice_t *self = tv_obj_to_ptr<const tv_obj_slice_t>(self_in);
    if (attr == TV_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == TV_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == TV_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == TV_QSTR_indices) {
        dest[0] = tv_obj_from_ptr(&slice_indices_obj);
        dest[1] = self_in;
    }
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_slice, TV_QSTR_slice, TV_TYPE_FLAG_NONE, make_new, slice_make_new, print,
                         slice_print, unary_op, slice_unary_op, attr, slice_attr);
