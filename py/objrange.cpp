// The range type: construction from machine integers, a length and
// indexing computed in 64 bits so that bounds near the word limits cannot
// overflow, slicing into a new range, printing, the start/stop/step
// attributes and an iterator in the caller's buffer.
#include <stdint.h>

#include "py/objrange.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

struct tv_obj_range_t {
    tv_obj_base_t base;
    tv_int_t start;
    tv_int_t stop;
    tv_int_t step;
};

struct tv_obj_range_it_t {
    tv_obj_base_t base;
    tv_int_t cur;
    tv_int_t stop;
    tv_int_t step;
};
static_assert(sizeof(tv_obj_range_it_t) <= sizeof(tv_obj_iter_buf_t));

extern const tv_obj_type_t tv_type_range_it;

// Ends the walk instead of wrapping when cur + step leaves the word.
static tv_obj_t range_it_iternext(tv_obj_t self_in) {
    tv_obj_range_it_t *it = tv_obj_to_ptr<tv_obj_range_it_t>(self_in);
    if (it->step > 0 ? it->cur < it->stop : it->cur > it->stop) {
        tv_int_t v = it->cur;
        if (__builtin_add_overflow(it->cur, it->step, &it->cur)) {
            it->cur = it->stop;
        }
        return tv_obj_new_int(v);
    }
    return TV_OBJ_ABSENT;
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_range_it, TV_QSTR_iterator, TV_TYPE_FLAG_ITER_NEXT, iternext, range_it_iternext);

// d = stop - start + step -/+ 1, truncated toward zero by step; never
// negative. All in 64 bits.
static int64_t range_len(const tv_obj_range_t *r) {
    int64_t d = (int64_t)r->stop - r->start + r->step + (r->step > 0 ? -1 : 1);
    int64_t len = d / r->step;
    return len < 0 ? 0 : len;
}

static tv_obj_t range_make_new(const tv_obj_type_t *, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 1, 3, false);
    tv_obj_range_t *r = tv_obj_malloc(tv_obj_range_t, &tv_type_range);
    r->start = 0;
    r->step = 1;
    if (n_args == 1) {
        r->stop = tv_obj_get_int(args[0]);
    } else {
        r->start = tv_obj_get_int(args[0]);
        r->stop = tv_obj_get_int(args[1]);
        if (n_args == 3) {
            r->step = tv_obj_get_int(args[2]);
            if (r->step == 0) {
                tv_raise_ValueError_varg(TV_ERROR_TEXT("%q step cannot be zero"), (qstr)TV_QSTR_range);
            }
        }
    }
    return tv_obj_from_ptr(r);
}

static void range_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t) {
    const tv_obj_range_t *r = tv_obj_to_ptr<const tv_obj_range_t>(self_in);
    tv_printf(print, "range(%d, %d", (int)r->start, (int)r->stop);
    if (r->step == 1) {
        tv_print_str(print, ")");
    } else {
        tv_printf(print, ", %d)", (int)r->step);
    }
}

static tv_obj_t range_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    int64_t len = range_len(tv_obj_to_ptr<const tv_obj_range_t>(self_in));
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(len > 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_int_from_ll(len);
        default:
            return TV_OBJ_ABSENT; // unhashable
    }
}

// A value of the form start + k * step, saturated to the word: only a
// slice's stop can lie outside, and saturating it keeps every item.
static tv_int_t range_point(const tv_obj_range_t *r, int64_t k) {
    int64_t v = (int64_t)r->start + k * (int64_t)r->step;
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        return INT32_MIN;
    }
    return (tv_int_t)v;
}

static tv_obj_t range_subscr(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    if (value != TV_OBJ_MARKER) {
        return TV_OBJ_ABSENT;
    }
    const tv_obj_range_t *self = tv_obj_to_ptr<const tv_obj_range_t>(self_in);
    int64_t len = range_len(self);
    if (tv_obj_is_slice(index)) {
        tv_bound_slice_t b;
        tv_obj_slice_indices(index, (size_t)len, &b);
        tv_obj_range_t *r = tv_obj_malloc(tv_obj_range_t, &tv_type_range);
        r->start = range_point(self, b.start);
        r->stop = range_point(self, b.stop);
        int64_t step = (int64_t)self->step * b.step;
        r->step = step > INT32_MAX ? INT32_MAX : step < INT32_MIN ? INT32_MIN + 1 : (tv_int_t)step;
        return tv_obj_from_ptr(r);
    }
    // Normalised in 64 bits: the length of a range may exceed a machine int.
    int64_t i = tv_obj_get_int(index);
    if (i < 0) {
        i += len;
    }
    if (i < 0 || i >= len) {
        tv_raise_IndexError_varg(TV_ERROR_TEXT("%q out of range"), (qstr)TV_QSTR_index);
    }
    return tv_obj_new_int(range_point(self, i));
}

static tv_obj_t range_getiter(tv_obj_t self_in, tv_obj_iter_buf_t *iter_buf) {
    const tv_obj_range_t *self = tv_obj_to_ptr<const tv_obj_range_t>(self_in);
    tv_obj_range_it_t *it = (tv_obj_range_it_t *)iter_buf;
    it->base.type = &tv_type_range_it;
    it->cur = self->start;
    it->stop = self->stop;
    it->step = self->step;
    return tv_obj_from_ptr(it);
}

static void range_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    if (dest[0] != TV_OBJ_ABSENT) {
        return;
    }
    const tv_obj_range_t *self = tv_obj_to_ptr<const tv_obj_range_t>(self_in);
    if (attr == TV_QSTR_start) {
        dest[0] = tv_obj_new_int(self->start);
    } else if (attr == TV_QSTR_stop) {
        dest[0] = tv_obj_new_int(self->stop);
    } else if (attr == TV_QSTR_step) {
        dest[0] = tv_obj_new_int(self->step);
    }
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_range, TV_QSTR_range, TV_TYPE_FLAG_NONE, make_new, range_make_new, print,
                         range_print, unary_op, range_unary_op, attr, range_attr, subscr, range_subscr, getiter,
                         range_getiter);
