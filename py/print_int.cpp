// Integer fields: the digits of a small integer or an int object in base 2,
// 8, 10 or 16 with sign, prefix, digit groups, a minimum digit count and
// field filling. Small integers are formatted on the stack; only integers
// whose text outgrows the stack buffer take a heap block. Percent
// formatting and str.format place every integer through here.
#include <string.h>

#include "py/malloc.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/print.h"

namespace {

constexpr size_t STACK_TEXT = 64;

// The digits of v (most significant first) at the end of the text ending
// at `end`, with `sep` between groups of `group` digits; returns the first.
char *format_magnitude(char *end, uint32_t v, unsigned base, char base_char, char sep, unsigned group) {
    char *p = end;
    unsigned n = 0;
    do {
        if (sep != 0 && n > 0 && n % group == 0) {
            *--p = sep;
        }
        unsigned d = v % base;
        *--p = (char)(d < 10 ? '0' + d : base_char + (d - 10));
        v /= base;
        n++;
    } while (v != 0);
    return p;
}

} // namespace

// The text is laid out as [sign][prefix][precision zeros][digits] in one
// buffer. Zero fill (or the '=' alignment, PRINT_FLAG_ZERO_AFTER_SIGN)
// writes the sign and prefix first and fills between them and the digits;
// any other fill surrounds the whole text.
int tv_print_mp_int(const tv_print_t *print, tv_obj_t x, unsigned base, char base_char, unsigned flags,
                    char fill, int width, int prec) {
    TV_ASSERT(base == 2 || base == 8 || base == 10 || base == 16);
    if (!tv_obj_is_small_int(x) && !tv_obj_is_int_object(x)) {
        x = tv_obj_new_int(tv_obj_get_int(x));
    }
    char sep = (char)((flags & PRINT_FLAG_SEP_MASK) >> PRINT_FLAG_SEP_SHIFT);
    unsigned group = base == 10 ? 3 : 4;
    char upper = base_char == 'A';

    char head[4];
    size_t head_len = 0;
    bool negative = tv_obj_is_small_int(x) ? tv_obj_small_int_value(x) < 0 : tv_obj_int_sign(x) < 0;
    if (negative) {
        head[head_len++] = '-';
    } else if (flags & PRINT_FLAG_SIGN) {
        head[head_len++] = '+';
    } else if (flags & PRINT_FLAG_SPACE) {
        head[head_len++] = ' ';
    }
    if (flags & PRINT_FLAG_PREFIX) {
        if (base == 2) {
            head[head_len++] = '0';
            head[head_len++] = upper ? 'B' : 'b';
        } else if (base == 8) {
            head[head_len++] = '0';
            if (flags & PRINT_FLAG_OCTAL_LETTER) {
                head[head_len++] = upper ? 'O' : 'o';
            }
        } else if (base == 16) {
            head[head_len++] = '0';
            head[head_len++] = upper ? 'X' : 'x';
        }
    }

    // Digits: a small integer on the stack, an int object by the big-integer
    // formatter (which may need the heap for long texts).
    char stack_buf[STACK_TEXT];
    char *digits;
    size_t ndigits_text;
    char *heap_buf = nullptr;
    if (tv_obj_is_small_int(x)) {
        tv_int_t v = tv_obj_small_int_value(x);
        uint32_t mag = v < 0 ? (uint32_t)0 - (uint32_t)v : (uint32_t)v;
        char *end = stack_buf + sizeof(stack_buf);
        digits = format_magnitude(end, mag, base, base_char, sep, group);
        ndigits_text = (size_t)(end - digits);
    } else {
        const mpz_t *z = &tv_obj_to_ptr<tv_obj_int_t>(x)->mpz;
        size_t need = mpz_as_str_size(z, base, nullptr, sep);
        char *buf = stack_buf;
        if (need > sizeof(stack_buf)) {
            buf = heap_buf = (char *)m_malloc_without_collect(need);
        }
        ndigits_text = mpz_as_str_inpl(z, base, nullptr, base_char, sep, buf);
        digits = buf;
        if (*digits == '-') {
            digits++;
            ndigits_text--;
        }
    }
    size_t ndigits = ndigits_text;
    if (sep != 0) {
        for (size_t i = 0; i < ndigits_text; i++) {
            ndigits -= digits[i] == sep;
        }
    }
    size_t zeros = prec > 0 && (size_t)prec > ndigits ? (size_t)prec - ndigits : 0;

    // Assemble head, precision zeros and digits in one text.
    size_t total = head_len + zeros + ndigits_text;
    char text_stack[STACK_TEXT];
    char *text = total <= sizeof(text_stack) ? text_stack : (char *)m_malloc_without_collect(total);
    memcpy(text, head, head_len);
    memset(text + head_len, '0', zeros);
    memcpy(text + head_len + zeros, digits, ndigits_text);

    int written;
    bool head_first = (fill == '0' && !(flags & (PRINT_FLAG_LEFT | PRINT_FLAG_CENTER))) ||
                      (flags & PRINT_FLAG_ZERO_AFTER_SIGN);
    if (head_first) {
        if (head_len > 0) {
            print->print_strn(print->data, text, head_len);
        }
        unsigned body_flags = (flags & ~(PRINT_FLAG_LEFT | PRINT_FLAG_CENTER)) |
                              (base == 10 ? PRINT_FLAG_DECIMAL_GROUPS : 0);
        written = (int)head_len +
                  tv_print_strn(print, text + head_len, total - head_len, body_flags, fill, width - (int)head_len);
    } else {
        written = tv_print_strn(print, text, total, flags & ~PRINT_FLAG_SEP_MASK, fill, width);
    }
    if (text != text_stack) {
        m_free(text);
    }
    if (heap_buf != nullptr) {
        m_free(heap_buf);
    }
    return written;
}
