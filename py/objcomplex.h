// Complex numbers: a heap record of two full single-precision parts, built
// by complex(), by imaginary literals and by floats raised to fractional
// powers of negative bases. py/objcomplex.cpp holds the type and its
// arithmetic; floats and ints hand mixed operations over to it.
#pragma once

#include "py/obj.h"

struct tv_obj_complex_t {
    tv_obj_base_t base;
    tv_float_t real;
    tv_float_t imag;
};
static_assert(sizeof(tv_obj_complex_t) == 12);

extern const tv_obj_type_t tv_type_complex;

TV_ALWAYS_INLINE bool tv_obj_is_complex(tv_obj_t o) {
    return tv_obj_is_exact_type(o, &tv_type_complex);
}

tv_obj_t tv_obj_new_complex(tv_float_t real, tv_float_t imag);
void tv_obj_complex_get(tv_obj_t self, tv_float_t *real, tv_float_t *imag);

// lhs_real + lhs_imag j op rhs, where rhs is an int, bool, float or complex;
// TV_OBJ_ABSENT for any other operand or an operator complex lacks.
tv_obj_t tv_obj_complex_binary_op(tv_binary_op_t op, tv_float_t lhs_real, tv_float_t lhs_imag, tv_obj_t rhs_in);
