// The type float: values live in the object word (py/obj.h has the
// encoding). This file holds what the object layer relies on: printing,
// truth, hashing, sign operators and comparisons with floats, ints and
// bools. Arithmetic, float() and the math module build on it.
#include "py/obj.h"

#include "py/mpz.h"
#include "py/objint.h"
#include "py/print.h"

static void float_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    tv_print_float(print, tv_obj_float_get(self_in), 'g', PRINT_FLAG_FORCE_POINT, ' ', 0, 99);
}

static tv_obj_t float_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    tv_float_t f = tv_obj_float_get(self_in);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(f != 0.0f);
        case TV_UNARY_OP_HASH:
            return tv_obj_new_small_int(tv_float_hash(tv_obj_float_get(self_in))); // as the equal int
        case TV_UNARY_OP_POSITIVE:
        case TV_UNARY_OP_FLOAT_MAYBE:
            return self_in;
        case TV_UNARY_OP_NEGATIVE:
            return tv_obj_new_float(-f);
        case TV_UNARY_OP_ABS:
            return tv_obj_new_float(__builtin_fabsf(f));
        default:
            return TV_OBJ_ABSENT;
    }
}

// Comparisons of a float with anything that converts to a float (float,
// int, bool): IEEE single-precision comparisons, so NaN compares unequal to
// everything, itself included, and an int is compared as its nearest float.
tv_obj_t tv_obj_float_binary_op(tv_binary_op_t op, tv_float_t lhs, tv_obj_t rhs_in) {
    tv_float_t rhs;
    bool numeric = tv_obj_is_float(rhs_in) || tv_obj_is_small_int(rhs_in) || tv_obj_is_bool(rhs_in) ||
                   tv_obj_is_int_object(rhs_in);
    if (!numeric || !tv_obj_get_float_maybe(rhs_in, &rhs)) {
        return TV_OBJ_ABSENT; // other objects are not asked to become floats here
    }
    switch (op) {
        case TV_BINARY_OP_LESS:
            return tv_obj_new_bool(lhs < rhs);
        case TV_BINARY_OP_MORE:
            return tv_obj_new_bool(lhs > rhs);
        case TV_BINARY_OP_EQUAL:
            return tv_obj_new_bool(lhs == rhs);
        case TV_BINARY_OP_LESS_EQUAL:
            return tv_obj_new_bool(lhs <= rhs);
        case TV_BINARY_OP_MORE_EQUAL:
            return tv_obj_new_bool(lhs >= rhs);
        case TV_BINARY_OP_NOT_EQUAL:
            return tv_obj_new_bool(lhs != rhs);
        default:
            return TV_OBJ_ABSENT;
    }
}

static tv_obj_t float_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    return tv_obj_float_binary_op(op, tv_obj_float_get(lhs_in), rhs_in);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_float, TV_QSTR_float,
                         TV_TYPE_FLAG_EQ_NOT_IDENTITY | TV_TYPE_FLAG_EQ_ANY_OPERAND | TV_TYPE_FLAG_JSON, print,
                         float_print, unary_op, float_unary_op, binary_op, float_binary_op);
