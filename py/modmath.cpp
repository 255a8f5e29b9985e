// The math module: the C library's single-precision functions over floats
// converted from any number, with the domain errors Python raises for sqrt
// and log, integer results for ceil, floor and trunc, and the constants e
// and pi as encoded floats.
#include "py/modmath.h"

#include <math.h>

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"

// Numbers are converted to single-precision floats, passed to a C library routine, and the result
// is wrapped as a float, int, bool or two-item tuple. The macros generate the plain wrappers and
// the function object that goes with each; the functions written out by hand need a domain check,
// an optional argument, a second result or a scale factor. Only sqrt and log raise the error
// below, and they test the argument before computing. The constant table at the end makes these
// function objects reachable by name, so a new function needs both a definition and an entry
// there.
TV_NORETURN static void math_domain_error() {
    tv_raise_ValueError(TV_ERROR_TEXT("math domain error"));
}

// One-argument functions with no domain check: NaN results pass through.
#define MATH_FUN_1(py_name, c_name) \
    static tv_obj_t math_##py_name(tv_obj_t x) { \
        return tv_obj_new_float(c_name(tv_obj_get_float(x))); \
    } \
    TV_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name)

#define MATH_FUN_2(py_name, c_name) \
    static tv_obj_t math_##py_name(tv_obj_t x, tv_obj_t y) { \
        return tv_obj_new_float(c_name(tv_obj_get_float(x), tv_obj_get_float(y))); \
    } \
    TV_DEFINE_CONST_FUN_OBJ_2(math_##py_name##_obj, math_##py_name)

// Functions whose float result is returned as an int.
#define MATH_FUN_1_TO_INT(py_name, c_name) \
    static tv_obj_t math_##py_name(tv_obj_t x) { \
        return tv_obj_new_int_from_float(c_name(tv_obj_get_float(x))); \
    } \
    TV_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name)

// test may be a function-like macro from math.h: its bare name passes through as an argument and
// expands only where the parenthesis follows it in the body.
#define MATH_FUN_1_TO_BOOL(py_name, test) \
    static tv_obj_t math_##py_name(tv_obj_t x) { \
        return tv_obj_new_bool(test(tv_obj_get_float(x))); \
    } \
    TV_DEFINE_CONST_FUN_OBJ_1(math_##py_name##_obj, math_##py_name)

MATH_FUN_1(exp, expf);
MATH_FUN_1(cos, cosf);
MATH_FUN_1(sin, sinf);
MATH_FUN_1(tan, tanf);
// An argument outside -1 to 1 gives NaN here and in asin, not a ValueError.
MATH_FUN_1(acos, acosf);
MATH_FUN_1(asin, asinf);
MATH_FUN_1(atan, atanf);
MATH_FUN_1(fabs, fabsf);
// A negative base with a fractional exponent gives NaN.
MATH_FUN_2(pow, powf);
MATH_FUN_2(atan2, atan2f);
// The result keeps the sign of the first argument: fmod(-7, 3) is -1.0, where Python's -7 % 3 is
// 2.
MATH_FUN_2(fmod, fmodf);
MATH_FUN_2(copysign, copysignf);
// Rounding happens before the conversion to int: for -2.5, ceil gives -2, floor -3 and trunc -2.
MATH_FUN_1_TO_INT(ceil, ceilf);
MATH_FUN_1_TO_INT(floor, floorf);
MATH_FUN_1_TO_INT(trunc, truncf);
MATH_FUN_1_TO_BOOL(isfinite, isfinite);
MATH_FUN_1_TO_BOOL(isinf, isinf);
MATH_FUN_1_TO_BOOL(isnan, isnan);

static tv_obj_t math_sqrt(tv_obj_t x_in) {
    tv_float_t x = tv_obj_get_float(x_in);
    // NaN and -0.0 both fail this comparison, so they reach sqrtf, which returns them unchanged.
    if (x < 0.0f) {
        math_domain_error();
    }
    return tv_obj_new_float(sqrtf(x));
}
TV_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

// log(x) is the natural logarithm; log(x, base) is ln x / ln base.
static tv_obj_t math_log(size_t n_args, const tv_obj_t *args) {
    tv_float_t x = tv_obj_get_float(args[0]);
    // Zero is refused too, since its logarithm is minus infinity; NaN passes and comes back as
    // NaN.
    if (x <= 0.0f) {
        math_domain_error();
    }
    tv_float_t result = logf(x);
    if (n_args == 2) {
        tv_float_t base = tv_obj_get_float(args[1]);
        // Base 1 is excluded because its logarithm is 0 and would be the divisor below.
        if (base <= 0.0f || base == 1.0f) {
            math_domain_error();
        }
        // For log(8, 2) this is about 2.0794 / 0.6931, or 3; the rounding of both logarithms can
        // leave the last digit off.
        result /= logf(base);
    }
    return tv_obj_new_float(result);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

// x equals mantissa * 2**exponent with the mantissa's magnitude in [0.5, 1): 8.0 gives (0.5, 4),
// and zero gives (0.0, 0).
static tv_obj_t math_frexp(tv_obj_t x) {
    int exponent;
    tv_float_t mantissa = frexpf(tv_obj_get_float(x), &exponent);
    tv_obj_t parts[2] = {tv_obj_new_float(mantissa), tv_obj_new_small_int(exponent)};
    return tv_obj_new_tuple(2, parts);
}
TV_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// The exponent may be a float, truncated toward zero; beyond any useful
// range it saturates, which scalbnf turns into infinity or zero.
static tv_obj_t math_ldexp(tv_obj_t x, tv_obj_t n_in) {
    int n;
    if (tv_obj_is_float(n_in)) {
        tv_float_t f = truncf(tv_obj_float_get(n_in));
        // The cast is undefined for NaN or a value outside int, so NaN is tested first, as it
        // would fail both range comparisons. 2.9 becomes 2, and 1e9 becomes 100000.
        n = isnan(f) ? 0 : (f > 100000.0f ? 100000 : (f < -100000.0f ? -100000 : (int)f));
    } else {
        n = tv_obj_get_int(n_in);
    }
    return tv_obj_new_float(scalbnf(tv_obj_get_float(x), n));
}
TV_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// Both parts are floats with the sign of x, fraction first: -3.25 gives (-0.25, -3.0).
static tv_obj_t math_modf(tv_obj_t x) {
    tv_float_t integral;
    tv_float_t fraction = modff(tv_obj_get_float(x), &integral);
    tv_obj_t parts[2] = {tv_obj_new_float(fraction), tv_obj_new_float(integral)};
    return tv_obj_new_tuple(2, parts);
}
TV_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

static tv_obj_t math_radians(tv_obj_t x) {
    // The factor is pi / 180, so 180 gives about 3.14159.
    return tv_obj_new_float(tv_obj_get_float(x) * 0.017453292f);
}
TV_DEFINE_CONST_FUN_OBJ_1(math_radians_obj, math_radians);

static tv_obj_t math_degrees(tv_obj_t x) {
    return tv_obj_new_float(tv_obj_get_float(x) * 57.295776f);
}
TV_DEFINE_CONST_FUN_OBJ_1(math_degrees_obj, math_degrees);

// The table is constinit, so the float must be encoded into its object word at compile time.
#define MATH_ROM_FLOAT(f) (tv_rom_obj_t::from_word(tv_obj_new_float(f)))

static constinit const tv_rom_map_elem_t math_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_math)},
    {TV_ROM_QSTR(TV_QSTR_e), MATH_ROM_FLOAT(2.71828182845904523536f)},
    {TV_ROM_QSTR(TV_QSTR_pi), MATH_ROM_FLOAT(3.14159265358979323846f)},
    {TV_ROM_QSTR(TV_QSTR_sqrt), TV_ROM_PTR(&math_sqrt_obj)},
    {TV_ROM_QSTR(TV_QSTR_pow), TV_ROM_PTR(&math_pow_obj)},
    {TV_ROM_QSTR(TV_QSTR_exp), TV_ROM_PTR(&math_exp_obj)},
    {TV_ROM_QSTR(TV_QSTR_cos), TV_ROM_PTR(&math_cos_obj)},
    {TV_ROM_QSTR(TV_QSTR_sin), TV_ROM_PTR(&math_sin_obj)},
    {TV_ROM_QSTR(TV_QSTR_tan), TV_ROM_PTR(&math_tan_obj)},
    {TV_ROM_QSTR(TV_QSTR_acos), TV_ROM_PTR(&math_acos_obj)},
    {TV_ROM_QSTR(TV_QSTR_asin), TV_ROM_PTR(&math_asin_obj)},
    {TV_ROM_QSTR(TV_QSTR_atan), TV_ROM_PTR(&math_atan_obj)},
    {TV_ROM_QSTR(TV_QSTR_atan2), TV_ROM_PTR(&math_atan2_obj)},
    {TV_ROM_QSTR(TV_QSTR_ceil), TV_ROM_PTR(&math_ceil_obj)},
    {TV_ROM_QSTR(TV_QSTR_copysign), TV_ROM_PTR(&math_copysign_obj)},
    {TV_ROM_QSTR(TV_QSTR_fabs), TV_ROM_PTR(&math_fabs_obj)},
    {TV_ROM_QSTR(TV_QSTR_floor), TV_ROM_PTR(&math_floor_obj)},
    {TV_ROM_QSTR(TV_QSTR_fmod), TV_ROM_PTR(&math_fmod_obj)},
    {TV_ROM_QSTR(TV_QSTR_frexp), TV_ROM_PTR(&math_frexp_obj)},
    {TV_ROM_QSTR(TV_QSTR_ldexp), TV_ROM_PTR(&math_ldexp_obj)},
    {TV_ROM_QSTR(TV_QSTR_modf), TV_ROM_PTR(&math_modf_obj)},
    {TV_ROM_QSTR(TV_QSTR_isfinite), TV_ROM_PTR(&math_isfinite_obj)},
    {TV_ROM_QSTR(TV_QSTR_isinf), TV_ROM_PTR(&math_isinf_obj)},
    {TV_ROM_QSTR(TV_QSTR_isnan), TV_ROM_PTR(&math_isnan_obj)},
    {TV_ROM_QSTR(TV_QSTR_trunc), TV_ROM_PTR(&math_trunc_obj)},
    {TV_ROM_QSTR(TV_QSTR_radians), TV_ROM_PTR(&math_radians_obj)},
    {TV_ROM_QSTR(TV_QSTR_degrees), TV_ROM_PTR(&math_degrees_obj)},
    {TV_ROM_QSTR(TV_QSTR_log), TV_ROM_PTR(&math_log_obj)},
};
// Adding or removing an entry must change this count as well, or the build stops.
static_assert(TV_ARRAY_SIZE(math_module_globals_table) == 28);

TV_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);
