// Integers beyond the small-integer range: int objects over the digit
// library of py/mpz.h. The constructors give a small integer whenever the
// value fits, so both forms of one value never coexist; the slot functions
// here serve the int type for every case the inline small-integer paths of
// the runtime leave to it (an int object on either side, shifts past the
// word, powers that overflow).
#include <math.h>

#include "py/malloc.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- Construction ----

static tv_obj_int_t *int_object_new() {
    tv_obj_int_t *o = tv_obj_malloc(tv_obj_int_t, &tv_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

tv_obj_t tv_obj_new_int_object_from_int(tv_int_t value) {
    tv_obj_int_t *o = int_object_new();
    mpz_set_from_int(&o->mpz, value);
    return tv_obj_from_ptr(o);
}

tv_obj_t tv_obj_new_int_from_uint(tv_uint_t value) {
    if (tv_small_int_fits_unsigned(value)) {
        return tv_obj_new_small_int((tv_int_t)value);
    }
    tv_obj_int_t *o = int_object_new();
    mpz_set_from_uint(&o->mpz, value);
    return tv_obj_from_ptr(o);
}

tv_obj_t tv_obj_new_int_object_from_ll(long long value) {
    tv_obj_int_t *o = int_object_new();
    mpz_set_from_ll(&o->mpz, value);
    return tv_obj_from_ptr(o);
}

tv_obj_t tv_obj_new_int_from_ull(unsigned long long value) {
    if (value <= (unsigned long long)TV_SMALL_INT_MAX) {
        return tv_obj_new_small_int((tv_int_t)value);
    }
    tv_obj_int_t *o = int_object_new();
    mpz_set_from_ull(&o->mpz, value);
    return tv_obj_from_ptr(o);
}

// Hands a computed value over as an int object whatever its size: unary
// results and the parts of divmod stay objects (they compare and hash like
// the equal small integers).
static tv_obj_t int_object_from_result(mpz_t *z) {
    tv_obj_int_t *o = tv_obj_malloc(tv_obj_int_t, &tv_type_int); // z's digits stay reachable from the stack
    o->mpz = *z;
    return tv_obj_from_ptr(o);
}

// Hands a computed value over: a small integer when it fits (the digits are
// freed), else a new int object that takes the digits.
static tv_obj_t int_from_result(mpz_t *z) {
    intptr_t v;
    if (mpz_as_int_checked(z, &v) && tv_small_int_fits(v)) {
        mpz_deinit(z);
        return tv_obj_new_small_int(v);
    }
    return int_object_from_result(z);
}

// Truncates toward zero. Magnitudes below 2^30 (seen from the exponent)
// convert directly; larger ones go through the digits.
tv_obj_t tv_obj_new_int_from_float(tv_float_t f) {
    if (isinf(f)) {
        tv_raise_OverflowError_varg(TV_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    if (isnan(f)) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    int exp;
    frexpf(f, &exp);
    if (exp <= 30) {
        return tv_obj_new_small_int((tv_int_t)f); // |f| < 2^30
    }
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_float(&z, f);
    return int_from_result(&z);
}

// ---- Reading operands ----

// A view of an integer operand as an mpz_t: an int object's own record, or
// a small integer or bool put into the caller's fixed two-digit temporary.
// Null when o is not an integer.
static const mpz_t *int_operand(tv_obj_t o, mpz_t *temp, mpz_dig_t *dig) {
    if (tv_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(temp, dig, MPZ_NUM_DIG_FOR_INT, tv_obj_small_int_value(o));
        return temp;
    }
    if (tv_obj_is_bool(o)) {
        mpz_init_fixed_from_int(temp, dig, MPZ_NUM_DIG_FOR_INT, o == tv_const_true);
        return temp;
    }
    if (tv_obj_is_int_object(o)) {
        return &tv_obj_to_ptr<tv_obj_int_t>(o)->mpz;
    }
    return nullptr;
}

tv_int_t tv_obj_int_get_checked(tv_obj_t o) {
    if (tv_obj_is_small_int(o)) {
        return tv_obj_small_int_value(o);
    }
    intptr_t v;
    if (!mpz_as_int_checked(&tv_obj_to_ptr<tv_obj_int_t>(o)->mpz, &v)) {
        tv_raise_OverflowError_varg(TV_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return v;
}

tv_int_t tv_obj_int_get_truncated(tv_obj_t o) {
    if (tv_obj_is_small_int(o)) {
        return tv_obj_small_int_value(o);
    }
    return mpz_as_int_truncated(&tv_obj_to_ptr<tv_obj_int_t>(o)->mpz);
}

int tv_obj_int_sign(tv_obj_t o) {
    if (tv_obj_is_small_int(o)) {
        tv_int_t v = tv_obj_small_int_value(o);
        return (v > 0) - (v < 0);
    }
    const mpz_t *z = &tv_obj_to_ptr<tv_obj_int_t>(o)->mpz;
    return mpz_is_zero(z) ? 0 : (mpz_is_neg(z) ? -1 : 1);
}

static tv_float_t int_as_float(tv_obj_t o) {
    if (tv_obj_is_small_int(o)) {
        return (tv_float_t)tv_obj_small_int_value(o);
    }
    return mpz_as_float(&tv_obj_to_ptr<tv_obj_int_t>(o)->mpz);
}

// ---- Slots ----

// The shift count of a big shift: a non-negative machine int.
static size_t shift_count(tv_obj_t rhs_in) {
    tv_int_t count = tv_obj_is_bool(rhs_in) ? rhs_in == tv_const_true : tv_obj_int_get_checked(rhs_in);
    if (count < 0) {
        tv_raise_ValueError(TV_ERROR_TEXT("negative shift count"));
    }
    return (size_t)count;
}

tv_obj_t tv_obj_int_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    mpz_t lhs_temp, rhs_temp;
    mpz_dig_t lhs_dig[MPZ_NUM_DIG_FOR_INT], rhs_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *lhs = int_operand(lhs_in, &lhs_temp, lhs_dig);
    if (lhs == nullptr) {
        return TV_OBJ_ABSENT;
    }
    if (tv_obj_is_float(rhs_in)) {
        return tv_obj_float_binary_op(op, int_as_float(lhs_in), rhs_in);
    }
    if (tv_obj_is_complex(rhs_in)) {
        return tv_obj_complex_binary_op(op, int_as_float(lhs_in), 0.0f, rhs_in);
    }
    const mpz_t *rhs = int_operand(rhs_in, &rhs_temp, rhs_dig);
    if (rhs == nullptr) {
        bool sequence = tv_obj_is_str_or_bytes(rhs_in) || tv_obj_is_exact_type(rhs_in, &tv_type_tuple) ||
                        tv_obj_is_exact_type(rhs_in, &tv_type_list);
        if (sequence && (op == TV_BINARY_OP_MULTIPLY || op == TV_BINARY_OP_INPLACE_MULTIPLY)) {
            return tv_binary_op(TV_BINARY_OP_MULTIPLY, rhs_in, lhs_in); // n * seq is seq * n
        }
        return TV_OBJ_ABSENT;
    }
    if (op >= TV_BINARY_OP_INPLACE_OR && op <= TV_BINARY_OP_INPLACE_POWER) {
        op = (tv_binary_op_t)(op + (TV_BINARY_OP_OR - TV_BINARY_OP_INPLACE_OR));
    }
    if (op <= TV_BINARY_OP_NOT_EQUAL) {
        return tv_obj_int_compare_answer(op, mpz_cmp(lhs, rhs));
    }

    mpz_t result;
    mpz_init_zero(&result);
    switch (op) {
        case TV_BINARY_OP_OR:
            mpz_or_inpl(&result, lhs, rhs);
            break;
        case TV_BINARY_OP_XOR:
            mpz_xor_inpl(&result, lhs, rhs);
            break;
        case TV_BINARY_OP_AND:
            mpz_and_inpl(&result, lhs, rhs);
            break;
        case TV_BINARY_OP_LSHIFT:
            mpz_shl_inpl(&result, lhs, shift_count(rhs_in));
            break;
        case TV_BINARY_OP_RSHIFT:
            mpz_shr_inpl(&result, lhs, shift_count(rhs_in));
            break;
        case TV_BINARY_OP_ADD:
            mpz_add_inpl(&result, lhs, rhs);
            break;
        case TV_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(&result, lhs, rhs);
            break;
        case TV_BINARY_OP_MULTIPLY:
            mpz_mul_inpl(&result, lhs, rhs);
            break;
        case TV_BINARY_OP_FLOOR_DIVIDE:
        case TV_BINARY_OP_MODULO:
        case TV_BINARY_OP_DIVMOD: {
            if (mpz_is_zero(rhs)) {
                tv_raise_ZeroDivisionError();
            }
            if (op == TV_BINARY_OP_DIVMOD) {
                mpz_t rem;
                mpz_init_zero(&rem);
                mpz_divmod_inpl(&result, &rem, lhs, rhs);
                tv_obj_t parts[2];
                parts[0] = int_object_from_result(&result);
                parts[1] = int_object_from_result(&rem);
                return tv_obj_new_tuple(2, parts);
            }
            if (op == TV_BINARY_OP_FLOOR_DIVIDE) {
                mpz_divmod_inpl(&result, nullptr, lhs, rhs);
            } else {
                mpz_divmod_inpl(nullptr, &result, lhs, rhs);
            }
            break;
        }
        case TV_BINARY_OP_TRUE_DIVIDE:
            if (mpz_is_zero(rhs)) {
                tv_raise_ZeroDivisionError();
            }
            return tv_obj_new_float(int_as_float(lhs_in) / int_as_float(rhs_in));
        case TV_BINARY_OP_POWER:
            if (mpz_is_neg(rhs)) {
                if (mpz_is_zero(lhs)) {
                    tv_raise_ZeroDivisionError();
                }
                return tv_obj_new_float(powf(int_as_float(lhs_in), int_as_float(rhs_in)));
            }
            mpz_pow_inpl(&result, lhs, rhs);
            break;
        default:
            return TV_OBJ_ABSENT;
    }
    return int_from_result(&result);
}

tv_obj_t tv_obj_int_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    mpz_t temp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *self = int_operand(self_in, &temp, dig);
    if (self == nullptr) {
        return TV_OBJ_ABSENT;
    }
    mpz_t result;
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(!mpz_is_zero(self));
        case TV_UNARY_OP_HASH:
            return tv_obj_new_small_int(mpz_hash(self));
        case TV_UNARY_OP_POSITIVE:
        case TV_UNARY_OP_INT_MAYBE:
            return self_in;
        case TV_UNARY_OP_FLOAT_MAYBE:
            return tv_obj_new_float(int_as_float(self_in));
        case TV_UNARY_OP_NEGATIVE:
            mpz_init_zero(&result);
            mpz_neg_inpl(&result, self);
            return int_object_from_result(&result);
        case TV_UNARY_OP_INVERT:
            mpz_init_zero(&result);
            mpz_not_inpl(&result, self);
            return int_object_from_result(&result);
        case TV_UNARY_OP_ABS:
            if (!mpz_is_neg(self)) {
                return self_in;
            }
            mpz_init_zero(&result);
            mpz_abs_inpl(&result, self);
            return int_object_from_result(&result);
        default:
            return TV_OBJ_ABSENT;
    }
}

// Decimal text; numbers too long for the stack buffer are written into a
// heap buffer that is freed afterwards.
void tv_obj_int_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    if (tv_obj_is_small_int(self_in)) {
        tv_printf(print, "%d", (int)tv_obj_small_int_value(self_in));
        return;
    }
    const mpz_t *z = &tv_obj_to_ptr<tv_obj_int_t>(self_in)->mpz;
    char stack_buf[48];
    size_t need = mpz_as_str_size(z, 10, "", 0);
    char *buf = need <= sizeof(stack_buf) ? stack_buf : (char *)m_malloc_without_collect(need);
    size_t len = mpz_as_str_inpl(z, 10, "", 'a', 0, buf);
    print->print_strn(print->data, buf, len);
    if (buf != stack_buf) {
        m_free(buf);
    }
}
