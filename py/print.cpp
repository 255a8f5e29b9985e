// The printer's field filling and the C-level formatter tv_printf. Numbers
// are formatted into stack buffers and compressed texts are decompressed
// onto the stack, so formatting never allocates; everything written goes
// through the printer's print_strn.
#include "py/print.h"

#include <string.h>

#include "py/formatfloat.h"
#include "py/qstr.h"

namespace {

constexpr size_t FILL_CHUNK = 16;
const char pad_spaces[FILL_CHUNK + 1] = "                ";
const char pad_zeros[FILL_CHUNK + 1] = "0000000000000000";

// Writes n copies of `fill`, in chunks.
void print_fill(const tv_print_t *print, char fill, int n) {
    char local[FILL_CHUNK];
    const char *chunk;
    if (fill == ' ') {
        chunk = pad_spaces;
    } else if (fill == '0') {
        chunk = pad_zeros;
    } else {
        memset(local, fill, sizeof(local));
        chunk = local;
    }
    while (n > 0) {
        int k = n < (int)FILL_CHUNK ? n : (int)FILL_CHUNK;
        print->print_strn(print->data, chunk, (size_t)k);
        n -= k;
    }
}

// Zero fill that continues the digit groups of the number `str` on its
// left: the fill first completes the number's leading group, then adds
// separator and group after group. The group size is read from the number
// when it has a separator, else it is 3 for "," and for decimal numbers and
// 4 for "_". A separator
// never ends up first: one more zero goes before it instead. Returns the
// number of bytes written (n, or n + 1 in that case).
int print_grouped_zeros(const tv_print_t *print, const char *str, size_t len, char sep,
                        bool decimal, int n) {
    // The integer part ends at a separator, a point or an exponent ("e+"
    // or "e-"; a lone e is a hexadecimal digit).
    auto ends_digits = [&](size_t i) {
        return str[i] == sep || str[i] == '.' ||
               ((str[i] == 'e' || str[i] == 'E') && i + 1 < len && (str[i + 1] == '+' || str[i + 1] == '-'));
    };
    size_t lead = 0;
    while (lead < len && !ends_digits(lead)) {
        lead++;
    }
    int group = sep == ',' || decimal ? 3 : 4;
    if (lead < len && str[lead] == sep) {
        size_t next = lead + 1;
        while (next < len && !ends_digits(next)) {
            next++;
        }
        if (next - lead - 1 > 0) {
            group = (int)(next - lead - 1);
        }
    }
    int in_group = lead == 0 ? group : (int)((lead - 1) % (size_t)group) + 1;
    int zeros_first = group - in_group; // zeros that complete the leading group
    auto is_sep = [&](int d) { // d: distance from the fill's right end, from 1
        int k = d - zeros_first;
        return k > 0 && (k - 1) % (group + 1) == 0;
    };
    int written = 0;
    char chunk[FILL_CHUNK];
    size_t used = 0;
    if (n > 0 && is_sep(n)) {
        chunk[used++] = '0';
    }
    for (int d = n; d >= 1; d--) {
        chunk[used++] = is_sep(d) ? sep : '0';
        if (used == FILL_CHUNK) {
            print->print_strn(print->data, chunk, used);
            written += (int)used;
            used = 0;
        }
    }
    if (used > 0) {
        print->print_strn(print->data, chunk, used);
        written += (int)used;
    }
    return written;
}

// Digits of an unsigned value in base 8, 10 or 16 into the end of `buf`;
// returns the first digit. `letter` is 'a' or 'A' for the digits above 9.
char *format_unsigned(char *end, uint32_t v, unsigned base, char letter) {
    char *p = end;
    do {
        unsigned d = v % base;
        *--p = (char)(d < 10 ? '0' + d : letter + (d - 10));
        v /= base;
    } while (v != 0);
    return p;
}

// An integer field of the formatter. The sign, when there is one, goes
// before any zero fill; `prefix` ("0x" for pointers) likewise.
int print_int(const tv_print_t *print, uint32_t magnitude, bool negative, unsigned base,
              char letter, const char *prefix, unsigned flags, char fill, int width) {
    char buf[16];
    char *end = buf + sizeof(buf);
    char *p = format_unsigned(end, magnitude, base, letter);
    char sign = 0;
    if (negative) {
        sign = '-';
    } else if (flags & PRINT_FLAG_SIGN) {
        sign = '+';
    } else if (flags & PRINT_FLAG_SPACE) {
        sign = ' ';
    }
    size_t prefix_len = prefix ? strlen(prefix) : 0;
    if (fill == '0' && !(flags & (PRINT_FLAG_LEFT | PRINT_FLAG_CENTER))) {
        int n = 0;
        if (sign) {
            print->print_strn(print->data, &sign, 1);
            n++;
            width--;
        }
        if (prefix_len) {
            print->print_strn(print->data, prefix, prefix_len);
            n += (int)prefix_len;
            width -= (int)prefix_len;
        }
        return n + tv_print_strn(print, p, (size_t)(end - p), flags, fill, width);
    }
    // The prefix and sign are part of the field: put them before the digits.
    for (size_t i = prefix_len; i > 0; i--) {
        *--p = prefix[i - 1];
    }
    if (sign) {
        *--p = sign;
    }
    return tv_print_strn(print, p, (size_t)(end - p), flags, fill, width);
}

// A compressed text in a field. Out of line so that its buffer takes stack
// space only while a %S directive is printed.
TV_NOINLINE int print_compressed(const tv_print_t *print, tv_rom_error_text_t text, int prec,
                                 unsigned flags, char fill, int width) {
    char buf[256]; // a record's text is at most 255 bytes
    decompress(text, buf);
    size_t len = text->data;
    if (prec >= 0 && (size_t)prec < len) {
        len = (size_t)prec;
    }
    return tv_print_strn(print, buf, len, flags, fill, width);
}

} // namespace

int tv_print_str(const tv_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

int tv_print_strn(const tv_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width) {
    return tv_print_strn_zeros(print, str, len, len, 0, flags, fill, width);
}

int tv_print_strn_zeros(const tv_print_t *print, const char *str, size_t len, size_t zeros_at, size_t zeros,
                        unsigned flags, char fill, int width) {
    size_t whole = len + zeros;
    int pad = 0;
    if (width > 0 && whole < (size_t)width) {
        pad = width - (int)whole;
    }
    int left = 0, right = 0;
    if (flags & PRINT_FLAG_LEFT) {
        right = pad;
    } else if (flags & PRINT_FLAG_CENTER) {
        left = pad / 2;
        right = pad - left;
    } else {
        left = pad;
    }
    int total = 0;
    char sep = (char)((flags & PRINT_FLAG_SEP_MASK) >> PRINT_FLAG_SEP_SHIFT);
    if (left > 0) {
        if (fill == '0' && sep != 0 && !(flags & PRINT_FLAG_CENTER)) {
            bool decimal = (flags & PRINT_FLAG_DECIMAL_GROUPS) != 0;
            total += print_grouped_zeros(print, str, len, sep, decimal, left);
        } else {
            print_fill(print, fill, left);
            total += left;
        }
    }
    if (zeros_at > 0) {
        print->print_strn(print->data, str, zeros_at);
    }
    for (size_t z = zeros; z > 0;) {
        int chunk = z > 0x4000 ? 0x4000 : (int)z;
        print_fill(print, '0', chunk);
        z -= (size_t)chunk;
    }
    if (len > zeros_at) {
        print->print_strn(print->data, str + zeros_at, len - zeros_at);
    }
    total += (int)whole;
    if (right > 0) {
        print_fill(print, fill, right);
        total += right;
    }
    return total;
}

void tv_float_field_text(tv_float_text_t *text, float f, char fmt_char, unsigned flags, int prec) {
    char sign = 0;
    if (flags & PRINT_FLAG_SIGN) {
        sign = '+';
    } else if (flags & PRINT_FLAG_SPACE) {
        sign = ' ';
    }
    tv_format_float_text(f, text, fmt_char, prec, sign);
    char *buf = text->buf;
    size_t len = text->len;
    if (flags & PRINT_FLAG_FORCE_POINT) {
        // inf and nan are left alone: they hold an "n" (or "N").
        if (memchr(buf, '.', len) == nullptr && memchr(buf, 'e', len) == nullptr &&
            memchr(buf, 'E', len) == nullptr && memchr(buf, 'n', len) == nullptr &&
            memchr(buf, 'N', len) == nullptr) {
            buf[len++] = '.';
            buf[len++] = '0';
        }
    }
    if (flags & PRINT_FLAG_PERCENT) {
        buf[len++] = '%';
    }
    buf[len] = '\0';
    text->len = len;
}

int tv_print_float_field(const tv_print_t *print, const tv_float_text_t *text, unsigned flags, char fill,
                         int width) {
    const char *s = text->buf;
    size_t len = text->len;
    size_t zeros_at = text->zeros_at;
    int n = 0;
    if ((flags & PRINT_FLAG_ZERO_AFTER_SIGN) && len > 0 && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) {
        print->print_strn(print->data, s, 1);
        n = 1;
        s++;
        len--;
        zeros_at--;
        width--;
    }
    return n + tv_print_strn_zeros(print, s, len, zeros_at, text->zeros, flags, fill, width);
}

int tv_print_float(const tv_print_t *print, float f, char fmt_char, unsigned flags, char fill,
                   int width, int prec) {
    tv_float_text_t text;
    tv_float_field_text(&text, f, fmt_char, flags, prec);
    return tv_print_float_field(print, &text, flags, fill, width);
}

int tv_printf(const tv_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = tv_vprintf(print, fmt, ap);
    va_end(ap);
    return n;
}

// Walks the format, copying ordinary text in runs and formatting each
// directive into a field of its own.
int tv_vprintf(const tv_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *run = fmt;
        while (*fmt != '\0' && *fmt != '%') {
            fmt++;
        }
        if (fmt > run) {
            print->print_strn(print->data, run, (size_t)(fmt - run));
            chrs += (int)(fmt - run);
        }
        if (*fmt == '\0') {
            break;
        }
        const char *directive = fmt;
        fmt++; // the '%'

        unsigned flags = 0;
        char fill = ' ';
        for (;; fmt++) {
            if (*fmt == '-') {
                flags |= PRINT_FLAG_LEFT;
            } else if (*fmt == '+') {
                flags |= PRINT_FLAG_SIGN;
            } else if (*fmt == ' ') {
                flags |= PRINT_FLAG_SPACE;
            } else if (*fmt == '0') {
                flags |= PRINT_FLAG_ZERO_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        if (flags & PRINT_FLAG_LEFT) {
            fill = ' '; // a left-aligned field is never zero-filled on the right
        }
        int width = 0;
        if (*fmt == '*') {
            width = va_arg(args, int);
            fmt++;
            if (width < 0) {
                flags |= PRINT_FLAG_LEFT;
                fill = ' ';
                width = -width;
            }
        } else {
            while (*fmt >= '0' && *fmt <= '9') {
                width = width * 10 + (*fmt - '0');
                fmt++;
            }
        }
        int prec = -1;
        if (*fmt == '.') {
            fmt++;
            if (*fmt == '*') {
                prec = va_arg(args, int);
                fmt++;
            } else {
                prec = 0;
                while (*fmt >= '0' && *fmt <= '9') {
                    prec = prec * 10 + (*fmt - '0');
                    fmt++;
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }
        if (*fmt == 'l') {
            fmt++; // int and long are both one word here
        }

        char conv = *fmt;
        if (conv != '\0') {
            fmt++;
        }
        switch (conv) {
            case '%':
                chrs += tv_print_strn(print, "%", 1, flags, fill, width);
                break;
            case 'd': {
                int v = va_arg(args, int);
                uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
                chrs += print_int(print, mag, v < 0, 10, 'a', nullptr, flags, fill, width);
                break;
            }
            case 'u':
                chrs += print_int(print, va_arg(args, unsigned), false, 10, 'a', nullptr,
                                  flags & ~(PRINT_FLAG_SIGN | PRINT_FLAG_SPACE), fill, width);
                break;
            case 'x':
            case 'X':
                chrs += print_int(print, va_arg(args, unsigned), false, 16, conv == 'x' ? 'a' : 'A',
                                  nullptr, flags & ~(PRINT_FLAG_SIGN | PRINT_FLAG_SPACE), fill, width);
                break;
            case 'p':
            case 'P':
                chrs += print_int(print, (uint32_t)(uintptr_t)va_arg(args, void *), false, 16,
                                  conv == 'p' ? 'a' : 'A', "0x",
                                  flags & ~(PRINT_FLAG_SIGN | PRINT_FLAG_SPACE), fill, width);
                break;
            case 'c': {
                char c = (char)va_arg(args, int);
                chrs += tv_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                if (s == nullptr) {
                    s = "(null)";
                }
                size_t len = prec < 0 ? strlen(s) : tv_strnlen(s, (size_t)prec);
                chrs += tv_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'q': {
                size_t len;
                const char *s = (const char *)qstr_data(va_arg(args, qstr), &len);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += tv_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'S':
                chrs += print_compressed(print, va_arg(args, tv_rom_error_text_t), prec, flags, fill,
                                         width);
                break;
            case 'b':
                if (va_arg(args, int)) {
                    chrs += tv_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    chrs += tv_print_strn(print, "false", 5, flags, fill, width);
                }
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                chrs += tv_print_float(print, (float)va_arg(args, double), conv, flags, fill, width,
                                       prec);
                break;
            default:
                // An unknown conversion is a fault of the caller's format:
                // caught in debug builds, printed as it stands otherwise.
                TV_ASSERT(!"unknown conversion in a format");
                print->print_strn(print->data, directive, (size_t)(fmt - directive));
                chrs += (int)(fmt - directive);
                if (conv == '\0') {
                    return chrs;
                }
                break;
        }
    }
    return chrs;
}

int tv_cprintf(const tv_print_t *print, tv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = tv_vcprintf(print, fmt, ap);
    va_end(ap);
    return n;
}

int tv_vcprintf(const tv_print_t *print, tv_rom_error_text_t fmt, va_list args) {
    char buf[256]; // a record's text is at most 255 bytes
    decompress(fmt, buf);
    return tv_vprintf(print, buf, args);
}
