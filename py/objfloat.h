// The float type's arithmetic as other types reach it: floor division with
// its remainder (shared by //, % and divmod of floats), and float() itself.
// The word encoding lives in py/obj.h; the type record in py/objfloat.cpp;
// complex numbers, which floats hand over to, in py/objcomplex.h.
#pragma once

#include "py/obj.h"

// Floor division of *x by *y (y non-zero): *x becomes the floor quotient and
// *y the remainder, which carries the sign of the divisor.
void tv_obj_float_divmod(tv_float_t *x, tv_float_t *y);

tv_obj_t tv_obj_float_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args);
