// Decimal text to single-precision float: the mantissa reader behind float(),
// complex() and number literals, and the power-of-ten scaling that the float
// formatter (py/formatfloat.h) uses as well. Building float or complex objects,
// imaginary parts and raising errors belong to the number parser proper.
#pragma once

#include <stddef.h>

// x × 10^n in single precision. Results beyond the float range saturate to
// infinity or zero with the sign of x.
float tv_decimal_exp(float x, int n);

// Reads one unsigned decimal number (digits, an optional fraction, an optional
// exponent, "_" between digits) from the start of str. Returns the number of
// characters consumed and stores the value in *out, or returns 0 when no
// number starts there (no digits, or an exponent marker without digits).
size_t tv_parse_float_internal(const char *str, size_t len, float *out);

// Reads a whole text as a real float: surrounding white space, one optional
// sign, "inf", "infinity" or "nan" in any case, or a decimal number. Returns
// false when the text is anything else (the caller raises).
bool tv_parse_float_text_maybe(const char *str, size_t len, float *out);
