// The type int, for the integers that fit in the object word. This file
// holds what the object layer relies on: printing, truth, hashing,
// conversion and comparison of small integers (with bools and floats on
// the right). Arithmetic and arbitrary-precision integers build on it.
#include "py/obj.h"

#include "py/objint.h"
#include "py/print.h"

static void int_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    tv_obj_int_print(print, self_in, kind); // int objects too
}

static tv_obj_t int_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    if (!tv_obj_is_small_int(self_in)) {
        return tv_obj_int_unary_op(op, self_in); // an int object
    }
    tv_int_t v = tv_obj_small_int_value(self_in);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(v != 0);
        case TV_UNARY_OP_HASH:
        case TV_UNARY_OP_POSITIVE:
        case TV_UNARY_OP_INT_MAYBE:
            return self_in;
        case TV_UNARY_OP_INVERT:
            return tv_obj_new_small_int(~v); // always fits
        case TV_UNARY_OP_FLOAT_MAYBE:
            return tv_obj_new_float((tv_float_t)v);
        default:
            return TV_OBJ_ABSENT;
    }
}

static tv_obj_t int_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    if (!tv_obj_is_small_int(lhs_in) || op > TV_BINARY_OP_NOT_EQUAL) {
        return tv_obj_int_binary_op(op, lhs_in, rhs_in); // arithmetic and int objects
    }
    tv_int_t lhs = tv_obj_small_int_value(lhs_in);
    if (tv_obj_is_float(rhs_in)) {
        return tv_obj_float_binary_op(op, (tv_float_t)lhs, rhs_in); // compared as floats
    }
    tv_int_t rhs;
    if (tv_obj_is_small_int(rhs_in)) {
        rhs = tv_obj_small_int_value(rhs_in);
    } else if (tv_obj_is_bool(rhs_in)) {
        rhs = rhs_in == tv_const_true;
    } else {
        return tv_obj_int_binary_op(op, lhs_in, rhs_in); // an int object on the right
    }
    return tv_obj_int_compare_answer(op, lhs < rhs ? -1 : (lhs > rhs ? 1 : 0));
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_int, TV_QSTR_int, TV_TYPE_FLAG_JSON, print, int_print, unary_op, int_unary_op,
                         binary_op, int_binary_op);
