// str.format and its mini-language: replacement fields with automatic,
// numbered or named arguments, the !r and !s conversions, nested fields in
// format specifications, and the field format itself ([[fill]align][sign]
// [#][0][width][grouping][.precision][type]) applied to ints, floats and
// strings through the shared field printers.
#include <string.h>

#include "py/formatfloat.h"
#include "py/map.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/unicode.h"

namespace {

// Expands a format text into a growing buffer. tv_obj_str_format sets up the buffer and the
// argument counter and calls tv_obj_str_format_helper, which copies literal text and, for each
// field, finds the argument, applies the conversion, has parse_spec fill a format_spec_t and
// passes both to format_value. That picks the integer, float or text path by the value's type and
// the type code. A specification with fields of its own is first expanded by a recursive call
// sharing the same counter. Bad input raises an exception.
TV_NORETURN void raise_unmatched(char brace) {
    tv_raise_ValueError_varg(TV_ERROR_TEXT("unmatched '%c' in format"), brace);
}

TV_NORETURN void raise_unknown_code(char type, tv_obj_t value) {
    tv_raise_ValueError_varg(TV_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type,
                             (qstr)tv_obj_get_type(value)->name);
}

TV_NORETURN void raise_invalid_spec() {
    tv_raise_ValueError(TV_ERROR_TEXT("invalid format specifier"));
}

// Markers for "not given" are kept apart from real values because the defaults depend on the
// value's type, which is known only in format_value.
struct format_spec_t {
    char fill;     // 0 when not given
    char align;    // one of < > = ^, or 0
    char sign;     // + - blank, or 0
    bool alt;      // "#"
    bool zero;     // "0" before the width
    int width;     // -1 when not given
    char grouping; // "," "_" or 0
    int prec;      // -1 when not given
    char type;     // 0 when not given
};

bool is_align(char c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// Reads decimal digits into *out (which stays as it was without digits).
const char *parse_digits(const char *s, const char *e, int *out) {
    // Without digits the pointer comes back unmoved, which lets parse_spec detect a "." with no
    // precision after it.
    if (s < e && unichar_isdigit((byte)*s)) {
        int v = 0;
        while (s < e && unichar_isdigit((byte)*s)) {
            // Tested before the multiplication: v is at most 100000000 here, so the result is at
            // most 1000000009 and fits a 32-bit int.
            if (v > 100000000) {
                tv_raise_ValueError(TV_ERROR_TEXT("too many decimal digits in format string"));
            }
            v = v * 10 + (*s++ - '0');
        }
        *out = v;
    }
    return s;
}

void parse_spec(const char *s, const char *e, format_spec_t *spec) {
    *spec = {0, 0, 0, false, false, -1, 0, -1, 0};
    // The second character is looked at first, so that an alignment character can itself be the
    // fill: "<<5" means fill "<", align "<", width 5.
    if (e - s >= 2 && is_align(s[1])) {
        if ((byte)s[0] >= 0x80) {
            raise_invalid_spec(); // fill characters are single bytes here
        }
        spec->fill = s[0];
        spec->align = s[1];
        s += 2;
    } else if (s < e && is_align(*s)) {
        spec->align = *s++;
    }
    if (s < e && (*s == '+' || *s == '-' || *s == ' ')) {
        spec->sign = *s++;
    }
    if (s < e && *s == '#') {
        spec->alt = true;
        s++;
    }
    // Only one zero is taken as the flag. "05" gives zero fill and width 5, while "0" alone leaves
    // the width at -1.
    if (s < e && *s == '0') {
        spec->zero = true;
        s++;
    }
    s = parse_digits(s, e, &spec->width);
    if (s < e && (*s == ',' || *s == '_')) {
        spec->grouping = *s++;
    }
    if (s < e && *s == '.') {
        s++;
        const char *digits = s;
        s = parse_digits(s, e, &spec->prec);
        if (s == digits) {
            raise_invalid_spec();
        }
    }
    if (s < e && strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        spec->type = *s++;
    }
    // The parts are tried once each in a fixed order, so anything left is unknown or misplaced: in
    // "5+" the width is read and the "+" remains.
    if (s != e) {
        raise_invalid_spec();
    }
}

// Both ">" and no alignment give no flag, so the text path of format_value has to choose "<"
// itself when none was given.
unsigned align_flags(char align) {
    return align == '<' ? PRINT_FLAG_LEFT : align == '^' ? PRINT_FLAG_CENTER : align == '=' ? PRINT_FLAG_ZERO_AFTER_SIGN : 0;
}

unsigned sign_flags(char sign) {
    return sign == '+' ? PRINT_FLAG_SIGN : sign == ' ' ? PRINT_FLAG_SPACE : 0;
}

void format_float(const tv_print_t *print, tv_float_t f, const format_spec_t &spec, unsigned flags, char fill) {
    char type = spec.type;
    int prec = spec.prec;
    // Without a type code the value prints as 'g' with a forced point and, unless a precision was
    // given, repr precision. 'n' is plain 'g'. The inner test reads spec.type because type has
    // already been overwritten.
    if (type == 0 || type == 'n') {
        type = 'g';
        if (spec.type == 0) {
            flags |= PRINT_FLAG_FORCE_POINT;
            if (prec < 0) {
                prec = TV_FLOAT_PREC_REPR; // the shortest text that reads back
            }
        }
    } else if (type == '%') {
        type = 'f';
        f *= 100.0f;
        flags |= PRINT_FLAG_PERCENT;
    }
    if (spec.grouping == 0) {
        tv_print_float(print, f, type, flags, fill, spec.width, prec);
        return;
    }
    // Grouped: the bare text first, then separators every three digits of
    // its integer part (which the text always holds whole), then the field.
    tv_float_text_t text;
    tv_float_field_text(&text, f, type, flags, prec);
    char *raw = text.buf;
    size_t sign_len = text.len > 0 && (raw[0] == '-' || raw[0] == '+' || raw[0] == ' ') ? 1 : 0;
    size_t digits_end = sign_len;
    // Text with no leading digits, such as an infinity or a NaN, ends with ndigits 0 and gets no
    // separators.
    while (digits_end < text.zeros_at && unichar_isdigit((byte)raw[digits_end])) {
        digits_end++;
    }
    size_t ndigits = digits_end - sign_len;
    // Seven digits need (7 - 1) / 3 = 2 separators and three need none. The zero case is split off
    // because ndigits - 1 would wrap.
    size_t nsep = ndigits > 0 ? (ndigits - 1) / 3 : 0;
    // The comparison is strict because the terminating zero byte needs room too.
    TV_ASSERT(text.len + nsep < sizeof(text.buf));
    char digits[TV_FLOAT_TEXT_BYTES];
    // The digits are set aside because the grouped text is written over them. The tail moves
    // first, with its terminator, to open a gap of nsep bytes; the ranges may overlap, hence
    // memmove.
    memcpy(digits, raw + sign_len, ndigits);
    memmove(raw + digits_end + nsep, raw + digits_end, text.len - digits_end + 1);
    char *q = raw + sign_len;
    for (size_t i = 0; i < ndigits; i++) {
        // A separator goes before a digit when the number of digits left is a multiple of three:
        // for 1234567 that is at i = 1 (six left) and i = 4 (three left), giving 1,234,567.
        if (i > 0 && (ndigits - i) % 3 == 0) {
            *q++ = spec.grouping;
        }
        *q++ = digits[i];
    }
    text.len += nsep;
    // zeros_at is an offset into the text, so it must shift with the bytes that moved.
    text.zeros_at += nsep;
    unsigned field_flags = flags | PRINT_FLAG_SEP(spec.grouping) | PRINT_FLAG_DECIMAL_GROUPS;
    if (!(flags & PRINT_FLAG_ZERO_AFTER_SIGN)) {
        field_flags &= ~PRINT_FLAG_SEP_MASK; // grouped zeros only between sign and digits
    }
    tv_print_float_field(print, &text, field_flags, fill, spec.width);
}

// One value formatted by its specification.
void format_value(const tv_print_t *print, tv_obj_t value, const format_spec_t &spec) {
    // A bool takes the integer path, so with a specification such as "3" it is formatted as a
    // number, not by its name.
    bool is_int = tv_obj_is_small_int(value) || tv_obj_is_int_object(value) || tv_obj_is_bool(value);
    bool is_float = tv_obj_is_float(value);
    char fill = spec.fill;
    char align = spec.align;
    // "0" before the width: zero fill for every kind, "=" alignment for numbers.
    if (spec.zero) {
        // An explicit alignment wins over the zero flag: 42 under "<05" becomes 42000. Text keeps
        // its left alignment, so "ab" under "05" becomes ab000.
        if (align == 0 && (is_int || is_float)) {
            align = '=';
        }
        if (fill == 0) {
            fill = '0';
        }
    }
    if (fill == 0) {
        fill = ' ';
    }
    unsigned flags = sign_flags(spec.sign);
    if (is_int) {
        char type = spec.type;
        if (type == 'c' && spec.sign != 0) {
            tv_raise_ValueError(TV_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
        }
        // Float codes on an integer are handled before the precision check below, which would
        // otherwise reject ".2f".
        if (type == 'e' || type == 'E' || type == 'f' || type == 'F' || type == 'g' || type == 'G' || type == '%') {
            format_float(print, (tv_float_t)tv_obj_get_float(value), spec, flags | align_flags(align), fill);
            return;
        }
        if (type == 'c') {
            tv_int_t c = tv_obj_get_int(value);
            if (c < 0 || c > 0x10ffff) {
                tv_raise_msg_varg(&tv_type_OverflowError, TV_ERROR_TEXT("%%c arg not in range(0x110000)"));
            }
            // Four bytes hold the longest UTF-8 form of a code point, and the range check above
            // guarantees that c fits.
            char enc[4];
            vstr_t ch;
            vstr_init_fixed_buf(&ch, sizeof(enc), enc);
            vstr_add_char(&ch, (unichar)c);
            tv_str_print_field(print, (const byte *)enc, ch.len, true, align_flags(align), fill, spec.width, -1);
            return;
        }
        unsigned base;
        char base_char = 'a';
        switch (type) {
            case 0:
            case 'd':
            case 'n':
                base = 10;
                break;
            case 'x':
                base = 16;
                break;
            case 'X':
                base = 16;
                base_char = 'A';
                break;
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                break;
            // 's' ends up here for integers. The call does not return, so base is set whenever the
            // code below runs.
            default:
                raise_unknown_code(type, value);
        }
        if (spec.prec >= 0) {
            tv_raise_ValueError(TV_ERROR_TEXT("precision not allowed in integer format specifier"));
        }
        if (spec.alt) {
            flags |= PRINT_FLAG_PREFIX | PRINT_FLAG_OCTAL_LETTER;
        }
        if (spec.grouping != 0) {
            flags |= PRINT_FLAG_SEP(spec.grouping);
        }
        tv_print_mp_int(print, value, base, base_char, flags | align_flags(align), fill, spec.width, 0);
        return;
    }
    if (is_float) {
        if (spec.type != 0 && strchr("eEfFgGn%", spec.type) == nullptr) {
            raise_unknown_code(spec.type, value);
        }
        format_float(print, tv_obj_float_get(value), spec, flags | align_flags(align), fill);
        return;
    }
    // Everything else is formatted as its text.
    if (align == '=') {
        // Only an explicit "=" can reach this, since the zero flag supplies "=" to numbers alone.
        tv_raise_ValueError(TV_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (spec.sign != 0) {
        tv_raise_ValueError(TV_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    if (spec.type != 0 && spec.type != 's') {
        raise_unknown_code(spec.type, value);
    }
    // The text is built in a temporary buffer first, because padding and the precision limit need
    // it whole. Values of other types, such as None or a list, come this way too.
    vstr_t text;
    vstr_init(&text, 16);
    tv_print_t text_print = {&text, vstr_print_strn};
    tv_obj_print_helper(&text_print, value, PRINT_STR);
    tv_str_print_field(print, (const byte *)text.buf, text.len, true, align_flags(align == 0 ? '<' : align), fill,
                       spec.width, spec.prec);
    vstr_clear(&text);
}

} // namespace

// Walks the format text [str, top), copying text and formatting one field
// at a time. *arg_i is the next automatic argument, or -1 once a field was
// numbered by hand; nested fields in a specification share it, which is
// why the helper takes it by pointer.
void tv_obj_str_format_helper(const char *str, const char *top, int *arg_i, size_t n_args, const tv_obj_t *args,
                              tv_map_t *kwargs, vstr_t *out) {
    tv_print_t print = {out, vstr_print_strn};
    while (str < top) {
        const char *run = str;
        while (str < top && *str != '{' && *str != '}') {
            str++;
        }
        vstr_add_strn(out, run, (size_t)(str - run));
        if (str >= top) {
            break;
        }
        if (*str == '}') {
            if (str + 1 < top && str[1] == '}') {
                vstr_add_byte(out, '}');
                str += 2;
                continue;
            }
            raise_unmatched('}');
        }
        str++; // the '{'
        // A single "{" at the very end is not caught here; it goes on as a field with an empty
        // name and fails below as unmatched.
        if (str < top && *str == '{') {
            vstr_add_byte(out, '{');
            str++;
            continue;
        }

        // The field: name, conversion, specification.
        const char *name = str;
        while (str < top && *str != '}' && *str != '!' && *str != ':') {
            str++;
        }
        const char *name_end = str;
        if (str >= top) {
            raise_unmatched('{');
        }
        char conversion = 0;
        if (*str == '!') {
            str++;
            if (str >= top) {
                raise_unmatched('{');
            }
            conversion = *str++;
            if (conversion != 'r' && conversion != 's') {
                tv_raise_ValueError(TV_ERROR_TEXT("bad conversion specifier"));
            }
            if (str >= top) {
                raise_unmatched('{');
            }
            if (*str != ':' && *str != '}') {
                tv_raise_ValueError(TV_ERROR_TEXT("expected ':' after format specifier"));
            }
        }
        const char *spec = nullptr;
        const char *spec_end = nullptr;
        bool spec_nested = false;
        if (*str == ':') {
            spec = ++str;
            // Depth keeps an inner "}" from closing the outer field: in "{:>{w}}" the first "}"
            // brings depth back to 0 and the second ends the specification.
            int depth = 0;
            while (str < top) {
                if (*str == '{') {
                    depth++;
                    spec_nested = true;
                } else if (*str == '}') {
                    if (depth == 0) {
                        break;
                    }
                    depth--;
                }
                str++;
            }
            if (str >= top) {
                raise_unmatched('{');
            }
            spec_end = str;
        }
        str++; // the closing '}'

        // The argument.
        tv_obj_t value;
        size_t name_len = (size_t)(name_end - name);
        // Tested before the name is read as a number, so "0.x" raises this error rather than a
        // KeyError.
        if (memchr(name, '.', name_len) != nullptr || memchr(name, '[', name_len) != nullptr) {
            tv_raise_NotImplementedError(TV_ERROR_TEXT("attributes not supported"));
        }
        if (name_len == 0 || unichar_isdigit((byte)*name)) {
            size_t index;
            if (name_len == 0) {
                // The counter is 0 before any numbered or automatic field, positive after
                // automatic ones and -1 after a manual one. So "{0}{}" fails here, and "{}{0}"
                // fails in the branch below. Named fields leave it alone.
                if (*arg_i < 0) {
                    tv_raise_ValueError(
                        TV_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
                }
                index = (size_t)(*arg_i)++;
            } else {
                if (*arg_i > 0) {
                    tv_raise_ValueError(
                        TV_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
                }
                *arg_i = -1;
                index = 0;
                for (const char *d = name; d < name_end; d++) {
                    // A name that starts with a digit must be all digits, so "1a" is a KeyError.
                    // The limit is checked before multiplying, which keeps index from overflowing.
                    if (!unichar_isdigit((byte)*d) || index > 100000000) {
                        tv_raise_type_arg(&tv_type_KeyError, tv_obj_new_str(name, name_len));
                    }
                    index = index * 10 + (size_t)(*d - '0');
                }
            }
            if (index >= n_args) {
                tv_raise_IndexError_varg(TV_ERROR_TEXT("%q index out of range"), (qstr)TV_QSTR_tuple);
            }
            value = args[index];
        } else {
            tv_obj_t key = tv_obj_new_str(name, name_len);
            // A missing keyword map is treated like a missing key.
            tv_map_elem_t *elem = kwargs != nullptr ? tv_map_lookup(kwargs, key, TV_MAP_LOOKUP) : nullptr;
            if (elem == nullptr) {
                tv_raise_type_arg(&tv_type_KeyError, key);
            }
            value = elem->value;
        }

        // The converted text replaces the value, so a specification then follows the text rules:
        // "{!r:d}" fails even for an integer.
        if (conversion != 0) {
            vstr_t text;
            tv_print_t text_print;
            vstr_init_print(&text, 16, &text_print);
            tv_obj_print_helper(&text_print, value, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            value = tv_obj_new_str_from_utf8_vstr(&text);
        }
        // An empty specification, as in "{:}", acts like none: the value prints directly, without
        // the numeric defaults of format_value.
        if (spec == nullptr || spec == spec_end) {
            tv_obj_print_helper(&print, value, PRINT_STR);
            continue;
        }
        format_spec_t parsed;
        // The outer argument was fetched before this expansion, so automatic numbering runs outer
        // first: "{:>{}}" with "ab" and 5 takes "ab" for the field and 5 for the width, and parses
        // ">5". The buffer can be cleared straight after parsing because format_spec_t holds plain
        // values, not pointers into it.
        if (spec_nested) {
            vstr_t expanded;
            vstr_init(&expanded, 16);
            tv_obj_str_format_helper(spec, spec_end, arg_i, n_args, args, kwargs, &expanded);
            parse_spec(expanded.buf, expanded.buf + expanded.len, &parsed);
            vstr_clear(&expanded);
        } else {
            parse_spec(spec, spec_end, &parsed);
        }
        format_value(&print, value, parsed);
    }
}

tv_obj_t tv_obj_str_format(size_t n_args, const tv_obj_t *args, tv_map_t *kwargs) {
    size_t len;
    const byte *fmt = tv_obj_str_get_data(args[0], &len);
    vstr_t vstr;
    vstr_init(&vstr, len + 16);
    int arg_i = 0;
    // args[0] is the format text itself, so the helper gets the arguments from args + 1 and a
    // count one lower; "{0}" is then the first real argument.
    tv_obj_str_format_helper((const char *)fmt, (const char *)fmt + len, &arg_i, n_args - 1, args + 1, kwargs, &vstr);
    return tv_obj_new_str_from_utf8_vstr(&vstr);
}
