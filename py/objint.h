// Integers outside the small-integer range: the int object over an mpz_t,
// the constructors that give a small integer when the value fits and an int
// object otherwise, and the int type's slots, which serve small integers
// and int objects alike. py/objint_mpz.cpp holds the big-integer side.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

struct tv_obj_int_t {
    tv_obj_base_t base;
    mpz_t mpz;
};
static_assert(sizeof(tv_obj_int_t) == 16);

// Always an int object, even when the value would fit a small integer.
tv_obj_t tv_obj_new_int_object_from_int(tv_int_t value);
tv_obj_t tv_obj_new_int_object_from_ll(long long value);

// The constructors inline the small-integer case: the runtime's arithmetic
// ends in them on every operation.
TV_ALWAYS_INLINE tv_obj_t tv_obj_new_int(tv_int_t value) {
    if (TV_LIKELY(tv_small_int_fits(value))) {
        return tv_obj_new_small_int(value);
    }
    return tv_obj_new_int_object_from_int(value);
}
TV_ALWAYS_INLINE tv_obj_t tv_obj_new_int_from_ll(long long value) {
    if (TV_LIKELY(value >= TV_SMALL_INT_MIN && value <= TV_SMALL_INT_MAX)) {
        return tv_obj_new_small_int((tv_int_t)value);
    }
    return tv_obj_new_int_object_from_ll(value);
}
tv_obj_t tv_obj_new_int_from_uint(tv_uint_t value);
tv_obj_t tv_obj_new_int_from_ull(unsigned long long value);

// True for a pointer to an int object (not a small integer).
TV_ALWAYS_INLINE bool tv_obj_is_int_object(tv_obj_t o) {
    return tv_obj_is_exact_type(o, &tv_type_int);
}
// The value of a small integer or int object; OverflowError "overflow
// converting long int to machine word" when it does not fit.
tv_int_t tv_obj_int_get_checked(tv_obj_t o);
// The low 32 bits of the two's-complement value.
tv_int_t tv_obj_int_get_truncated(tv_obj_t o);
// -1, 0 or 1.
int tv_obj_int_sign(tv_obj_t o);
// The float truncated toward zero; OverflowError for an infinity, ValueError
// for NaN ("can't convert %s to int").
tv_obj_t tv_obj_new_int_from_float(tv_float_t f);

// The answer of comparison op (LESS ... NOT_EQUAL) given a three-way
// result cmp (< 0, 0, > 0); TV_OBJ_ABSENT for any other operator.
TV_ALWAYS_INLINE tv_obj_t tv_obj_int_compare_answer(tv_binary_op_t op, int cmp) {
    switch (op) {
        case TV_BINARY_OP_LESS:
            return tv_obj_new_bool(cmp < 0);
        case TV_BINARY_OP_MORE:
            return tv_obj_new_bool(cmp > 0);
        case TV_BINARY_OP_EQUAL:
            return tv_obj_new_bool(cmp == 0);
        case TV_BINARY_OP_LESS_EQUAL:
            return tv_obj_new_bool(cmp <= 0);
        case TV_BINARY_OP_MORE_EQUAL:
            return tv_obj_new_bool(cmp >= 0);
        case TV_BINARY_OP_NOT_EQUAL:
            return tv_obj_new_bool(cmp != 0);
        default:
            return TV_OBJ_ABSENT;
    }
}

// Slots of the int type for operands that are not both small integers.
tv_obj_t tv_obj_int_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs);
tv_obj_t tv_obj_int_unary_op(tv_unary_op_t op, tv_obj_t self);
void tv_obj_int_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind);
tv_obj_t tv_obj_int_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args);

// bit_length, to_bytes and from_bytes (py/objint_bytes.cpp).
extern const tv_obj_dict_t tv_obj_int_locals_dict;
