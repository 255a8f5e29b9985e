// The integer parser and the decimal parser that builds float and complex
// objects (see py/parsenum.h). Both raise ValueError for bad text; with a
// lexer (number literals in source) the error becomes a SyntaxError located
// at the lexer's current token.
#include "py/parsenum.h"

#include "py/mpz.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/parsenum_float.h"

// Raises exc, first turned into a SyntaxError located at the lexer's current
// token when the text came from source.
TV_NORETURN static void raise_number_error(tv_obj_t exc, tv_lexer_t *lex) {
    if (lex != nullptr) {
        tv_obj_exception_t *e = tv_obj_to_ptr<tv_obj_exception_t>(exc);
        e->base.type = &tv_type_SyntaxError;
        tv_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, TV_QSTRnull);
    }
    tv_raise(exc);
}

static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The value of a digit character in bases up to 36, or 36 for anything else.
static unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return (unsigned)(c - '0');
    }
    c = (char)(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return (unsigned)(c - 'a') + 10;
    }
    return 36;
}

tv_obj_t tv_parse_num_integer(const char *str, size_t len, int base, tv_lexer_t *lex) {
    const char *top = str + len;
    if (base != 0 && (base < 2 || base > 36)) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("%q must be %d-%d"), (qstr)TV_QSTR_base, 2, 36);
    }
    while (str < top && is_space(*str)) {
        str++;
    }
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        str++;
    }
    // The prefix: a zero and a letter. Base 1 stands for "a leading zero
    // without prefix in base 0": only zeros are then valid digits.
    if (str + 1 < top && str[0] == '0') {
        char p = (char)(str[1] | 0x20);
        if ((base == 0 || base == 16) && p == 'x') {
            base = 16;
            str += 2;
        } else if ((base == 0 || base == 8) && p == 'o') {
            base = 8;
            str += 2;
        } else if ((base == 0 || base == 2) && p == 'b') {
            base = 2;
            str += 2;
        } else if (base == 0) {
            base = 1;
        }
    }
    if (base == 0) {
        base = 10;
    }
    unsigned digit_base = base == 1 ? 1 : (unsigned)base;
    const char *digits = str;
    tv_int_t value = 0;
    bool any_digit = false;
    tv_obj_t result = TV_OBJ_ABSENT;
    for (; str < top; str++) {
        if (*str == '_') {
            continue;
        }
        unsigned d = digit_value(*str);
        if (d >= digit_base) {
            break;
        }
        any_digit = true;
        int64_t next = (int64_t)value * (int64_t)digit_base + (int64_t)d;
        if (next > TV_SMALL_INT_MAX + (neg ? 1 : 0)) {
            // Too big for a small integer: the big-integer parser reads
            // all the digits again.
            tv_obj_t big = tv_obj_new_int_object_from_int(0);
            tv_obj_int_t *o = tv_obj_to_ptr<tv_obj_int_t>(big);
            str = digits + mpz_set_from_str(&o->mpz, digits, (size_t)(top - digits), neg, digit_base);
            result = big;
            break;
        }
        value = (tv_int_t)next;
    }
    while (str < top && is_space(*str)) {
        str++;
    }
    if (!any_digit || str != top) {
        tv_obj_t exc = tv_obj_new_exception_msg_varg(
            &tv_type_ValueError, TV_ERROR_TEXT("invalid syntax for integer with base %d"), base == 1 ? 0 : base);
        raise_number_error(exc, lex);
    }
    if (result == TV_OBJ_ABSENT) {
        result = tv_obj_new_small_int(neg ? -value : value);
    }
    return result;
}

// Compares the next three characters with a lower-case word, in any case.
static bool starts_with_word(const char *s, const char *top, const char *word, size_t n) {
    if ((size_t)(top - s) < n) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        if ((char)(s[i] | 0x20) != word[i]) {
            return false;
        }
    }
    return true;
}

// Reads one signed real or imaginary number at *pos: "inf", "infinity" and
// "nan" in any case, or a decimal number; with allow_imag a following "j"
// makes it imaginary, and a bare "j" is 1j. The sign flips the sign bit, so
// "-0" and "-nan" keep it. Returns false when no number starts there.
static bool parse_signed_part(const char **pos, const char *top, bool allow_imag, float *value, bool *imag) {
    const char *str = *pos;
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        str++;
    }
    bool ok = true;
    if (starts_with_word(str, top, "inf", 3)) {
        *value = __builtin_inff();
        str += 3;
        if (starts_with_word(str, top, "inity", 5)) {
            str += 5;
        }
    } else if (starts_with_word(str, top, "nan", 3)) {
        *value = __builtin_nanf("");
        str += 3;
    } else {
        size_t n = tv_parse_float_internal(str, (size_t)(top - str), value);
        ok = n != 0;
        str += n;
        if (!ok && allow_imag && str < top && (*str | 0x20) == 'j') {
            *value = 1.0f; // a bare j
            ok = true;
        }
    }
    *imag = false;
    if (ok && allow_imag && str < top && (*str | 0x20) == 'j') {
        *imag = true;
        str++;
    }
    if (neg) {
        *value = -*value;
    }
    *pos = str;
    return ok;
}

// A real number, an imaginary one, or (with force_complex) a real part
// followed directly by a signed imaginary part such as "1+2j"; white space
// is allowed around the whole text only.
tv_obj_t tv_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              tv_lexer_t *lex) {
    const char *top = str + len;
    while (str < top && is_space(*str)) {
        str++;
    }
    float real = 0.0f;
    bool have_real = false;
    for (;;) {
        float value;
        bool imag;
        if (!parse_signed_part(&str, top, allow_imag, &value, &imag)) {
            break;
        }
        const char *end = str;
        while (end < top && is_space(*end)) {
            end++;
        }
        if (imag && end == top) {
            return tv_obj_new_complex(real, value);
        }
        if (imag || have_real) {
            break; // text after an imaginary part, or a second real part
        }
        if (end == top) {
            return force_complex ? tv_obj_new_complex(value, 0.0f) : tv_obj_new_float(value);
        }
        if (!force_complex || (*str != '+' && *str != '-')) {
            break;
        }
        real = value; // an imaginary part must follow
        have_real = true;
    }
    tv_obj_t exc = tv_obj_new_exception_msg(&tv_type_ValueError, TV_ERROR_TEXT("invalid syntax for number"));
    raise_number_error(exc, lex);
}
