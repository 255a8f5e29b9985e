// The complex type: construction from numbers or text, printing, the real
// and imag attributes, and the arithmetic that floats and ints hand over to
// when a complex number takes part. Both parts keep all 32 bits; only the
// floats handed out through real and imag are encoded in the word.
#include "py/objcomplex.h"

#include <math.h>

#include "py/argcheck.h"
#include "py/formatfloat.h"
#include "py/malloc.h"
#include "py/mpz.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"

tv_obj_t tv_obj_new_complex(tv_float_t real, tv_float_t imag) {
    tv_obj_complex_t *o = tv_obj_malloc(tv_obj_complex_t, &tv_type_complex);
    o->real = real;
    o->imag = imag;
    return tv_obj_from_ptr(o);
}

void tv_obj_complex_get(tv_obj_t self_in, tv_float_t *real, tv_float_t *imag) {
    const tv_obj_complex_t *self = tv_obj_to_ptr<tv_obj_complex_t>(self_in);
    *real = self->real;
    *imag = self->imag;
}

// The parts of an arithmetic operand: a complex number, or an int, bool or
// float with imaginary part 0. False for anything else.
static bool complex_operand(tv_obj_t o, tv_float_t *real, tv_float_t *imag) {
    if (tv_obj_is_complex(o)) {
        tv_obj_complex_get(o, real, imag);
        return true;
    }
    if (tv_obj_is_float(o) || tv_obj_is_small_int(o) || tv_obj_is_bool(o) || tv_obj_is_int_object(o)) {
        *imag = 0.0f;
        return tv_obj_get_float_maybe(o, real);
    }
    return false;
}

// lhs ** rhs in polar form. A zero base allows only real exponents >= 0.
static tv_obj_t complex_power(tv_float_t a, tv_float_t b, tv_float_t c, tv_float_t d) {
    if (a == 0.0f && b == 0.0f) {
        if (d == 0.0f && c >= 0.0f) {
            return tv_obj_new_complex(c == 0.0f ? 1.0f : 0.0f, 0.0f);
        }
        tv_raise_msg(&tv_type_ZeroDivisionError, TV_ERROR_TEXT("0.0 to a complex power"));
    }
    tv_float_t l = logf(sqrtf(a * a + b * b));
    tv_float_t theta = atan2f(b, a);
    tv_float_t m = expf(c * l - d * theta);
    tv_float_t phi = d * l + c * theta;
    return tv_obj_new_complex(m * cosf(phi), m * sinf(phi));
}

tv_obj_t tv_obj_complex_binary_op(tv_binary_op_t op, tv_float_t a, tv_float_t b, tv_obj_t rhs_in) {
    tv_float_t c, d;
    if (!complex_operand(rhs_in, &c, &d)) {
        return TV_OBJ_ABSENT;
    }
    if (op >= TV_BINARY_OP_INPLACE_OR && op <= TV_BINARY_OP_INPLACE_POWER) {
        op = (tv_binary_op_t)(op + (TV_BINARY_OP_OR - TV_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case TV_BINARY_OP_EQUAL:
            return tv_obj_new_bool(a == c && b == d);
        case TV_BINARY_OP_NOT_EQUAL:
            return tv_obj_new_bool(!(a == c && b == d));
        case TV_BINARY_OP_ADD:
            return tv_obj_new_complex(a + c, b + d);
        case TV_BINARY_OP_SUBTRACT:
            return tv_obj_new_complex(a - c, b - d);
        case TV_BINARY_OP_MULTIPLY:
            return tv_obj_new_complex(a * c - b * d, b * c + a * d);
        case TV_BINARY_OP_FLOOR_DIVIDE:
            tv_raise_TypeError(TV_ERROR_TEXT("can't truncate-divide a complex number"));
        case TV_BINARY_OP_TRUE_DIVIDE: {
            if (c == 0.0f && d == 0.0f) {
                tv_raise_msg(&tv_type_ZeroDivisionError, TV_ERROR_TEXT("complex divide by zero"));
            }
            if (d == 0.0f) {
                return tv_obj_new_complex(a / c, b / c);
            }
            if (c == 0.0f) {
                return tv_obj_new_complex(b / d, -a / d);
            }
            tv_float_t den = c * c + d * d; // multiply by the conjugate over |rhs|^2
            return tv_obj_new_complex((a * c + b * d) / den, (b * c - a * d) / den);
        }
        case TV_BINARY_OP_POWER:
            return complex_power(a, b, c, d);
        default:
            return TV_OBJ_ABSENT; // no orderings, no modulo
    }
}

// Truncated parts, XORed, so that a complex number with imaginary part 0
// hashes like the equal float and int.
static tv_obj_t complex_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    tv_float_t real, imag;
    tv_obj_complex_get(self_in, &real, &imag);
    switch (op) {
        case TV_UNARY_OP_POSITIVE:
        case TV_UNARY_OP_COMPLEX_MAYBE:
            return self_in;
        case TV_UNARY_OP_NEGATIVE:
            return tv_obj_new_complex(-real, -imag);
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(real != 0.0f || imag != 0.0f);
        case TV_UNARY_OP_HASH:
            return tv_obj_new_small_int(tv_float_hash(real) ^ tv_float_hash(imag));
        case TV_UNARY_OP_ABS:
            return tv_obj_new_float(sqrtf(real * real + imag * imag));
        default:
            return TV_OBJ_ABSENT;
    }
}

static tv_obj_t complex_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    tv_float_t real, imag;
    tv_obj_complex_get(lhs_in, &real, &imag);
    return tv_obj_complex_binary_op(op, real, imag, rhs_in);
}

// A purely imaginary number (real part zero of either sign) prints as its
// imaginary part with "j"; otherwise both parts go in parentheses, the
// imaginary one with its sign. Neither part gets ".0".
static void complex_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    TV_UNUSED(kind);
    tv_float_t real, imag;
    tv_obj_complex_get(self_in, &real, &imag);
    if (real == 0.0f) {
        tv_print_float(print, imag, 'g', 0, ' ', 0, TV_FLOAT_PREC_REPR);
        tv_print_str(print, "j");
        return;
    }
    tv_print_str(print, "(");
    tv_print_float(print, real, 'g', 0, ' ', 0, TV_FLOAT_PREC_REPR);
    tv_print_float(print, imag, 'g', PRINT_FLAG_SIGN, ' ', 0, TV_FLOAT_PREC_REPR);
    tv_print_str(print, "j)");
}

static void complex_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    if (dest[0] != TV_OBJ_ABSENT) {
        return; // the parts are read-only
    }
    tv_float_t real, imag;
    tv_obj_complex_get(self_in, &real, &imag);
    if (attr == TV_QSTR_real) {
        dest[0] = tv_obj_new_float(real);
    } else if (attr == TV_QSTR_imag) {
        dest[0] = tv_obj_new_float(imag);
    }
}

// The parts of a constructor argument: a complex number's own, or those of
// the complex conversion (TypeError for what does not convert).
static void constructor_parts(tv_obj_t o, tv_float_t *real, tv_float_t *imag) {
    if (tv_obj_is_complex(o)) {
        tv_obj_complex_get(o, real, imag);
    } else {
        tv_obj_get_complex(o, real, imag);
    }
}

// complex(), complex(text), complex(z), complex(x), complex(a, b) =
// (a.real - b.imag) + (a.imag + b.real)j.
static tv_obj_t complex_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    TV_UNUSED(type);
    tv_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return tv_obj_new_complex(0.0f, 0.0f);
    }
    if (n_args == 1) {
        if (tv_obj_is_str(args[0])) {
            size_t len;
            const byte *text = tv_obj_str_get_data_no_check(args[0], &len);
            return tv_parse_num_decimal((const char *)text, len, true, true, nullptr);
        }
        if (tv_obj_is_complex(args[0])) {
            return args[0];
        }
    }
    tv_float_t a_real, a_imag, b_real = 0.0f, b_imag = 0.0f;
    constructor_parts(args[0], &a_real, &a_imag);
    if (n_args == 2) {
        constructor_parts(args[1], &b_real, &b_imag);
    }
    return tv_obj_new_complex(a_real - b_imag, a_imag + b_real);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_complex, TV_QSTR_complex, TV_TYPE_FLAG_EQ_NOT_IDENTITY | TV_TYPE_FLAG_EQ_ANY_OPERAND,
                         make_new, complex_make_new, print, complex_print, unary_op, complex_unary_op, binary_op,
                         complex_binary_op, attr, complex_attr);
