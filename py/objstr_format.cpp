// Percent formatting: `fmt % values` for a str or bytes format. The values
// are a tuple's items, a dict for directives that name a key, or one single
// value. Integers and floats are placed by the shared field printers; the
// result is built in one vstr and has the format's type.
#include <string.h>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype_user.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/unicode.h"

namespace {

// Reached from two points in tv_str_modulo_format: a '%' that is the last character of the format,
// as in "50%", and a directive that ends before its conversion letter, as in "%5".
TV_NORETURN void raise_incomplete_format() {
    tv_raise_ValueError(TV_ERROR_TEXT("incomplete format"));
}

// Raised by the next_arg lambda once the values are used up, as with "%d %d" % (1,).
TV_NORETURN void raise_more_arguments() {
    tv_raise_TypeError(TV_ERROR_TEXT("format string needs more arguments"));
}

// The text of x printed with `kind`, into `vstr`.
void print_to_vstr(vstr_t *vstr, tv_obj_t x, tv_print_kind_t kind) {
    tv_print_t print = {vstr, vstr_print_strn};
    tv_obj_print_helper(&print, x, kind);
}

// The byte length of the first n code points of a str text (the whole text
// when it is shorter).
size_t str_prefix_bytes(const byte *data, size_t len, size_t n) {
    const byte *p = data;
    const byte *end = data + len;
    // The count is tested before the position, so n == 0 returns 0 bytes. With "héllo" and n = 2
    // the walk passes 'h' (1 byte) and 'é' (2 bytes) and returns 3.
    while (n-- > 0 && p < end) {
        p = utf8_next_char(p, end);
    }
    return (size_t)(p - data);
}

// A float given to %d: truncated toward zero into an int.
tv_obj_t float_to_int(tv_obj_t f) {
    tv_float_t v = tv_obj_float_get(f);
    // NaN is the one value that differs from itself. NaN and the infinities have no integer value,
    // so they must be turned away before the cast and the mpz conversion below.
    if (v != v || v == __builtin_inff() || v == -__builtin_inff()) {
        tv_raise_msg(&tv_type_ValueError, TV_ERROR_TEXT("can't convert float to int"));
    }
    // Both bounds are 2 to the power 30 and excluded, so the cast below stays in range and simply
    // drops the fraction: -3.9 becomes -3. Larger magnitudes go on to a heap int.
    if (v > -1073741824.0f && v < 1073741824.0f) {
        return tv_obj_new_small_int((tv_int_t)v);
    }
    tv_obj_int_t *o = tv_obj_malloc(tv_obj_int_t, &tv_type_int);
    mpz_init_zero(&o->mpz);
    mpz_set_from_float(&o->mpz, v);
    return tv_obj_from_ptr(o);
}

// Decides which values %c takes as a number. Bools are listed on their own, so True counts as 1.
bool is_int_like(tv_obj_t x) {
    return tv_obj_is_small_int(x) || tv_obj_is_int_object(x) || tv_obj_is_bool(x);
}

} // namespace

// Widths count code points for str, so the byte padding of tv_print_strn
// is widened by the extra bytes of multi-byte characters.
void tv_str_print_field(const tv_print_t *print, const byte *data, size_t len, bool is_str, unsigned flags,
                        char fill, int width, int prec) {
    // A negative prec means no cut. The cut must come before the width is adjusted, because the
    // adjustment depends on the bytes that remain.
    if (prec >= 0) {
        len = is_str ? str_prefix_bytes(data, len, (size_t)prec) : (len < (size_t)prec ? len : (size_t)prec);
    }
    if (is_str && width > 0) {
        // "é" is 2 bytes but 1 character: a width of 5 becomes 6, and padding 2 bytes to 6 gives
        // the 4 blanks wanted. The width > 0 test keeps the -1 that stands for "no width" as it
        // is.
        width += (int)(len - utf8_charlen(data, len));
    }
    tv_print_strn(print, (const char *)data, len, flags, fill, width);
}

// The tuple whose items are the values: any object that iterates as a
// tuple does (a tuple, a named tuple), and so does a user subclass of tuple
// through its native part. TV_OBJ_ABSENT for anything else.
static tv_obj_t values_tuple(tv_obj_t rhs) {
    const tv_obj_type_t *type = tv_obj_get_type(rhs);
    // The slot is compared with the tuple iterator only when no iterator flag is set and the slot
    // is filled. Types with another iterator, lists among them, fail here and count as one single
    // value.
    if ((type->flags & TV_TYPE_FLAG_ITER_MASK) == 0 && TV_OBJ_TYPE_HAS_SLOT(type, getiter) &&
        TV_OBJ_TYPE_GET_SLOT(type, getiter) == tv_obj_tuple_getiter) {
        return rhs;
    }
    if (type->flags & TV_TYPE_FLAG_USER_CLASS) {
        return tv_obj_cast_to_native_base(rhs, &tv_type_tuple);
    }
    return TV_OBJ_ABSENT;
}

// A mapping for directives that name a key: a dict, an OrderedDict, or a
// user subclass of either, whose own __getitem__ then answers.
static bool is_mapping(tv_obj_t rhs) {
    if (tv_obj_is_dict_or_ordereddict(rhs)) {
        return true;
    }
    if (tv_obj_get_type(rhs)->flags & TV_TYPE_FLAG_USER_CLASS) {
        // Only the existence of a native dict part is tested. The caller keeps rhs itself for
        // lookups, not the native part.
        return tv_obj_cast_to_native_base(rhs, &tv_type_dict) != TV_OBJ_ABSENT ||
               tv_obj_cast_to_native_base(rhs, &tv_type_ordereddict) != TV_OBJ_ABSENT;
    }
    return false;
}

// Walks the format once, copying literal runs and parsing each directive in a fixed order: key,
// flags, width, precision, conversion. The order also settles which value goes where: "%*.*f" %
// (8, 2, x) takes 8 as width, 2 as precision and then x.
tv_obj_t tv_str_modulo_format(tv_obj_t fmt_in, tv_obj_t rhs) {
    const tv_obj_type_t *type = tv_obj_get_type(fmt_in);
    bool is_str = type == &tv_type_str;
    size_t fmt_len;
    const byte *fmt = tv_obj_str_get_data_no_check(fmt_in, &fmt_len);
    const byte *top = fmt + fmt_len;

    size_t n_args = 1;
    // A value that is not a tuple is treated as an array of one item, the parameter itself. This
    // stays so for a mapping, so "%s" % d without a key prints the whole dict.
    const tv_obj_t *args = &rhs;
    tv_obj_t dict = TV_OBJ_ABSENT;
    tv_obj_t tuple = values_tuple(rhs);
    if (tuple != TV_OBJ_ABSENT) {
        tv_obj_t *items;
        tv_obj_tuple_get(tuple, &n_args, &items);
        args = items;
    } else if (is_mapping(rhs)) {
        dict = rhs;
    }
    size_t arg_i = 0;

    vstr_t vstr;
    tv_print_t print;
    // The print object writes into the same vstr, so literal text added directly and fields sent
    // through the printers land in one buffer in order.
    vstr_init_print(&vstr, fmt_len + 16, &print);

    for (const byte *p = fmt; p < top;) {
        const byte *run = p;
        while (p < top && *p != '%') {
            p++;
        }
        vstr_add_strn(&vstr, (const char *)run, (size_t)(p - run));
        if (p >= top) {
            break;
        }
        p++; // the '%'
        if (p >= top) {
            raise_incomplete_format();
        }
        // Only an immediate second '%' is a literal percent sign, and it uses no value. "%5%" does
        // not match here and ends in the default case of the switch.
        if (*p == '%') {
            vstr_add_byte(&vstr, '%');
            p++;
            continue;
        }

        tv_obj_t arg = TV_OBJ_ABSENT;
        if (*p == '(') {
            if (dict == TV_OBJ_ABSENT) {
                tv_raise_TypeError(TV_ERROR_TEXT("format needs a dict"));
            }
            const byte *key = ++p;
            int depth = 1; // keys may hold balanced parentheses
            // For "%(a(b))s" depth runs 1, 2, 1, 0 and the loop stops on the last ')', giving the
            // key "a(b)". Reaching the end of the format means the key was not closed.
            while (p < top) {
                if (*p == '(') {
                    depth++;
                } else if (*p == ')' && --depth == 0) {
                    break;
                }
                p++;
            }
            if (p >= top) {
                tv_raise_ValueError(TV_ERROR_TEXT("incomplete format key"));
            }
            // The key takes the type of the format, so a bytes format looks up bytes keys.
            tv_obj_t key_obj = tv_obj_new_str_of_type(type, key, (size_t)(p - key));
            p++;
            arg = tv_obj_subscr(dict, key_obj, TV_OBJ_MARKER); // KeyError when missing
        }

        unsigned flags = 0;
        char fill = ' ';
        bool alt = false;
        // Flags may come in any order and may repeat. A zero met here is a flag, not a width
        // digit: "%05d" sets the fill to '0' and leaves 5 for the width.
        for (; p < top; p++) {
            if (*p == '-') {
                flags |= PRINT_FLAG_LEFT;
            } else if (*p == '+') {
                flags |= PRINT_FLAG_SIGN;
            } else if (*p == ' ') {
                flags |= PRINT_FLAG_SPACE;
            } else if (*p == '#') {
                alt = true;
            } else if (*p == '0') {
                fill = '0';
            } else {
                break;
            }
        }
        if (flags & PRINT_FLAG_LEFT) {
            fill = ' '; // left alignment pads with blanks, as "-" overrides "0"
        }
        // Shared by '*' widths, '*' precisions and the values themselves, so they draw from one
        // running index.
        auto next_arg = [&]() -> tv_obj_t {
            if (arg_i >= n_args) {
                raise_more_arguments();
            }
            return args[arg_i++];
        };
        int width = -1;
        if (p < top && *p == '*') {
            width = (int)tv_obj_get_int(next_arg());
            // A negative '*' width means left alignment: "%*d" % (-5, 3) acts as "%-5d" % 3. The
            // zero fill is dropped again because the earlier reset has already run.
            if (width < 0) {
                flags |= PRINT_FLAG_LEFT;
                fill = ' ';
                width = -width;
            }
            p++;
        } else {
            for (; p < top && unichar_isdigit(*p); p++) {
                // The first digit replaces the -1 marker by 0 before adding, so "12" gives 1 and
                // then 12.
                width = (width < 0 ? 0 : width) * 10 + (*p - '0');
            }
        }
        int prec = -1;
        if (p < top && *p == '.') {
            p++;
            // A bare '.' means precision 0, unlike no '.' at all, which leaves -1: "%.s" prints
            // nothing of the text.
            prec = 0;
            if (p < top && *p == '*') {
                prec = (int)tv_obj_get_int(next_arg());
                if (prec < 0) {
                    prec = 0;
                }
                p++;
            } else {
                for (; p < top && unichar_isdigit(*p); p++) {
                    prec = prec * 10 + (*p - '0');
                }
            }
        }
        if (p >= top) {
            raise_incomplete_format();
        }
        // A directive with a key already has its value. Otherwise the value is taken only now,
        // after any '*' arguments.
        if (arg == TV_OBJ_ABSENT) {
            arg = next_arg();
        }
        byte conv = *p++;
        switch (conv) {
            case 'c': {
                char enc[4];
                size_t enc_len = 0;
                // The exclusive-or lets through only a str for a str format and only bytes for a
                // bytes format. A mismatch falls to the integer test and then to the TypeError.
                if (tv_obj_is_str_or_bytes(arg) && !(is_str ^ tv_obj_is_str(arg))) {
                    size_t len;
                    const byte *d = tv_obj_str_get_data_no_check(arg, &len);
                    size_t chars = is_str ? utf8_charlen(d, len) : len;
                    // Exactly one character is required, which is at most four UTF-8 bytes and so
                    // fits enc.
                    if (chars != 1) {
                        tv_raise_TypeError_varg(TV_ERROR_TEXT("%%c needs int or char"));
                    }
                    memcpy(enc, d, len);
                    enc_len = len;
                } else if (is_int_like(arg)) {
                    tv_int_t v = tv_obj_get_int(arg);
                    if (is_str) {
                        if (v < 0 || v > 0x10ffff) {
                            tv_raise_msg_varg(&tv_type_OverflowError, TV_ERROR_TEXT("%%c arg not in range(0x110000)"));
                        }
                        // The code point's UTF-8 encoding, never a lone byte.
                        vstr_t ch;
                        vstr_init_fixed_buf(&ch, sizeof(enc), enc);
                        vstr_add_char(&ch, (unichar)v);
                        enc_len = ch.len;
                    } else {
                        if (v < 0 || v > 255) {
                            tv_raise_msg_varg(&tv_type_OverflowError, TV_ERROR_TEXT("%%c arg not in range(256)"));
                        }
                        enc[0] = (char)v;
                        enc_len = 1;
                    }
                } else {
                    tv_raise_TypeError_varg(TV_ERROR_TEXT("%%c needs int or char"));
                }
                // A '0' flag and a precision have no effect on %c: the fill is a blank and the
                // precision is passed as absent.
                tv_str_print_field(&print, (const byte *)enc, enc_len, is_str, flags, ' ', width, -1);
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                // Floats are accepted by the decimal conversions only: "%d" % 3.7 prints 3, while
                // "%x" % 3.7 raises TypeError.
                if (tv_obj_is_float(arg)) {
                    if (conv != 'd' && conv != 'i' && conv != 'u') {
                        tv_raise_TypeError_varg(TV_ERROR_TEXT("%%%c format: an integer is required, not %s"), conv,
                                                tv_obj_get_type_str(arg));
                    }
                    arg = float_to_int(arg);
                }
                unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
                unsigned f = flags;
                // '#' asks for a base prefix on octal and hexadecimal output and is ignored for
                // decimal.
                if (alt && base != 10) {
                    f |= PRINT_FLAG_PREFIX | PRINT_FLAG_OCTAL_LETTER;
                }
                tv_print_mp_int(&print, arg, base, conv == 'X' ? 'A' : 'a', f, fill, width, prec);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                unsigned f = flags;
                // Zero filling has to go between sign and digits, so -1.5 under "%07.2f" becomes
                // -001.50 and not 00-1.50.
                if (fill == '0') {
                    f |= PRINT_FLAG_ZERO_AFTER_SIGN;
                }
                tv_print_float(&print, tv_obj_get_float(arg), (char)conv, f, fill, width, prec);
                break;
            }
            case 'r':
            case 's': {
                // Bytes under %s in a bytes format are copied raw: b"%s" % b"ab" gives b"ab".
                // Under %r they take the general path below and appear quoted.
                if (conv == 's' && !is_str && tv_obj_is_bytes(arg)) {
                    size_t len;
                    const byte *d = tv_obj_str_get_data_no_check(arg, &len);
                    tv_str_print_field(&print, d, len, false, flags, ' ', width, prec);
                    break;
                }
                // The value is printed into a buffer of its own first, since precision and width
                // apply to the finished text: "%.2s" % 12345 gives "12".
                vstr_t text;
                vstr_init(&text, 16);
                print_to_vstr(&text, arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
                tv_str_print_field(&print, (const byte *)text.buf, text.len, is_str, flags, ' ', width, prec);
                vstr_clear(&text);
                break;
            }
            default: {
                // The character as a code point of the format's text.
                unichar c = is_str ? utf8_get_char(p - 1) : conv;
                if (c >= 0x80) {
                    // Spelt out in UTF-8, so that the message stays valid text.
                    char enc[5] = {};
                    vstr_t ch;
                    // The buffer is limited to four of the five zeroed bytes, so a zero remains at
                    // the end and enc can be printed with %s.
                    vstr_init_fixed_buf(&ch, sizeof(enc) - 1, enc);
                    if (is_str) {
                        vstr_add_char(&ch, c);
                    } else {
                        enc[0] = '?';
                    }
                    tv_raise_ValueError_varg(TV_ERROR_TEXT("unsupported format character '%s' (0x%x) at index %d"),
                                             enc, (unsigned)c, (int)(p - 1 - fmt));
                }
                tv_raise_ValueError_varg(TV_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"),
                                         (int)c, (unsigned)c, (int)(p - 1 - fmt));
            }
        }
    }
    // "%d" % (1, 2) fails here, and so does "abc" % 5. A mapping is exempt, because its entries
    // need not all be used: "abc" % {} is "abc".
    if (arg_i < n_args && dict == TV_OBJ_ABSENT) {
        tv_raise_TypeError(TV_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return tv_obj_new_str_type_from_vstr(type, &vstr);
}
