// The type float: values live in the object word (py/obj.h has the
// encoding). This file holds the type record with printing, truth, hashing
// and the sign operators, the arithmetic with floats, ints and bools,
// floor division, and float(). Complex results go to py/objcomplex.cpp.
#include <math.h>

#include "py/argcheck.h"
#include "py/mpz.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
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

// Arithmetic on a float value and anything that converts to a float (float,
// int, bool): IEEE single-precision operations whose results are encoded in
// the word, with Python's floor division and remainder signs. A complex
// right operand hands the whole operation to the complex arithmetic.
tv_obj_t tv_obj_float_binary_op(tv_binary_op_t op, tv_float_t lhs, tv_obj_t rhs_in) {
    if (tv_obj_is_complex(rhs_in)) {
        return tv_obj_complex_binary_op(op, lhs, 0.0f, rhs_in);
    }
    tv_float_t rhs;
    bool numeric = tv_obj_is_float(rhs_in) || tv_obj_is_small_int(rhs_in) || tv_obj_is_bool(rhs_in) ||
                   tv_obj_is_int_object(rhs_in);
    if (!numeric || !tv_obj_get_float_maybe(rhs_in, &rhs)) {
        return TV_OBJ_ABSENT; // other objects are not asked to become floats here
    }
    if (op >= TV_BINARY_OP_INPLACE_OR && op <= TV_BINARY_OP_INPLACE_POWER) {
        op = (tv_binary_op_t)(op + (TV_BINARY_OP_OR - TV_BINARY_OP_INPLACE_OR));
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
        case TV_BINARY_OP_ADD:
            return tv_obj_new_float(lhs + rhs);
        case TV_BINARY_OP_SUBTRACT:
            return tv_obj_new_float(lhs - rhs);
        case TV_BINARY_OP_MULTIPLY:
            return tv_obj_new_float(lhs * rhs);
        case TV_BINARY_OP_TRUE_DIVIDE:
            if (rhs == 0.0f) {
                tv_raise_ZeroDivisionError();
            }
            return tv_obj_new_float(lhs / rhs);
        case TV_BINARY_OP_FLOOR_DIVIDE:
        case TV_BINARY_OP_DIVMOD: {
            if (rhs == 0.0f) {
                tv_raise_ZeroDivisionError();
            }
            tv_obj_float_divmod(&lhs, &rhs);
            if (op == TV_BINARY_OP_FLOOR_DIVIDE) {
                return tv_obj_new_float(lhs);
            }
            tv_obj_t parts[2] = {tv_obj_new_float(lhs), tv_obj_new_float(rhs)};
            return tv_obj_new_tuple(2, parts);
        }
        case TV_BINARY_OP_MODULO: {
            if (rhs == 0.0f) {
                tv_raise_ZeroDivisionError();
            }
            tv_float_t r = fmodf(lhs, rhs);
            if (r == 0.0f) {
                r = copysignf(0.0f, rhs);
            } else if (signbit(r) != signbit(rhs)) {
                r += rhs;
            }
            return tv_obj_new_float(r);
        }
        case TV_BINARY_OP_POWER:
            // A NaN exponent is not negative, so 0.0 ** nan is nan as in IEEE
            // pow; 0.0 ** -inf is inf.
            if (lhs == 0.0f && rhs < 0.0f && !isinf(rhs)) {
                tv_raise_ZeroDivisionError();
            }
            if (lhs < 0.0f && isfinite(rhs) && rhs != truncf(rhs)) {
                return tv_obj_complex_binary_op(op, lhs, 0.0f, rhs_in); // a fractional power of a negative
            }
            return tv_obj_new_float(powf(lhs, rhs));
        default:
            return TV_OBJ_ABSENT;
    }
}

// The remainder is computed first; the quotient from it is then exact up to
// the division's rounding, which the final rounding step removes.
void tv_obj_float_divmod(tv_float_t *x, tv_float_t *y) {
    tv_float_t a = *x;
    tv_float_t b = *y;
    tv_float_t mod = fmodf(a, b);
    tv_float_t div = (a - mod) / b;
    if (mod == 0.0f) {
        mod = copysignf(0.0f, b);
    } else if (signbit(mod) != signbit(b)) {
        mod += b;
        div -= 1.0f;
    }
    tv_float_t floordiv;
    if (div != 0.0f) {
        floordiv = floorf(div);
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f;
        }
    } else {
        floordiv = copysignf(0.0f, a / b);
    }
    *x = floordiv;
    *y = mod;
}

// float(): 0.0; float(x): text from anything with a readable buffer, a float
// as it is, anything else through the float conversion.
tv_obj_t tv_obj_float_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    TV_UNUSED(type);
    tv_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return tv_obj_new_float(0.0f);
    }
    tv_obj_t arg = args[0];
    if (tv_obj_is_float(arg)) {
        return arg;
    }
    tv_buffer_info_t bufinfo;
    if (tv_get_buffer(arg, &bufinfo, TV_BUFFER_READ)) {
        return tv_parse_num_decimal((const char *)bufinfo.buf, bufinfo.len, false, false, nullptr);
    }
    return tv_obj_new_float(tv_obj_get_float(arg));
}

static tv_obj_t float_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    return tv_obj_float_binary_op(op, tv_obj_float_get(lhs_in), rhs_in);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_float, TV_QSTR_float,
                         TV_TYPE_FLAG_EQ_NOT_IDENTITY | TV_TYPE_FLAG_EQ_ANY_OPERAND | TV_TYPE_FLAG_JSON, make_new,
                         tv_obj_float_make_new, print, float_print, unary_op, float_unary_op, binary_op, float_binary_op);
