// Float to text for every float conversion of the system. Digits are found by
// scaling with tv_decimal_exp, laid out, and read back with the decimal
// parser; the mantissa is nudged until the text reads back to the value as
// an object word holds it (its low 2 bits do not count). Single-precision
// arithmetic and a 32-bit mantissa only, as on the board's FPU.
#include "py/formatfloat.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "py/misc.h"
#include "py/obj.h"
#include "py/parsenum_float.h"

namespace {

enum class FloatMode : uint8_t { E, F, G };

// What one call asks for; fixed before the digit search starts.
struct FloatLayout {
    FloatMode mode;
    bool upper;
    int prec;      // E and F: fraction digits; G: significant digits
    int pos_limit; // G: positional notation while the exponent is below this
};

// Longest text of a magnitude the layout writes, plus its NUL: 40 integer
// digits of fixed point, or "0." and 55 fraction digits of a subnormal;
// zeros past the computed digits are never written (see lay_out).
constexpr size_t TEXT_MAX = 64;
static_assert(TV_FLOAT_TEXT_BYTES > TEXT_MAX + 1);

// A run of "0" characters left out of a text: where it goes, how long.
struct ZeroGap {
    size_t at;
    size_t count;
};

uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// Two floats that an object word cannot tell apart (it drops the two
// lowest mantissa bits).
bool same_in_word(float a, float b) {
    return tv_obj_new_float(a) == tv_obj_new_float(b);
}

char digit_at(const char *digits, int n, int i) {
    return (i >= 0 && i < n) ? digits[i] : '0';
}

size_t put_exponent(char *p, int e, bool upper) {
    char *start = p;
    *p++ = upper ? 'E' : 'e';
    *p++ = e < 0 ? '-' : '+';
    unsigned u = (unsigned)(e < 0 ? -e : e);
    if (u >= 100) {
        *p++ = (char)('0' + u / 100);
    }
    *p++ = (char)('0' + u / 10 % 10);
    *p++ = (char)('0' + u % 10);
    return (size_t)(p - start);
}

// Lays out the significant digits digits[0..n) whose first digit has the
// decimal exponent e. Digits past n are zeros. Writes the unsigned text and
// its NUL into out (at least TEXT_MAX bytes) and returns the length. Zeros
// of an E or F fraction past the last of the n digits are not written: gap
// says where they belong and how many there are, so that a precision of any
// size needs no more room than the digits do.
size_t lay_out(const FloatLayout &lay, const char *digits, int n, int e, char *out, ZeroGap *gap) {
    char *p = out;
    bool positional;
    int frac;
    switch (lay.mode) {
        case FloatMode::E:
            positional = false;
            frac = lay.prec;
            break;
        case FloatMode::F:
            positional = true;
            frac = lay.prec;
            break;
        default:
            positional = e >= -4 && e < lay.pos_limit;
            frac = positional ? (n - 1 - e > 0 ? n - 1 - e : 0) : n - 1;
            break;
    }
    // Fraction digits that may differ from "0"; G mode never asks for more.
    int frac_digits = positional ? n - 1 - e : n - 1;
    if (frac_digits < 0) {
        frac_digits = 0;
    }
    if (frac_digits > frac) {
        frac_digits = frac;
    }
    if (positional) {
        if (e >= 0) {
            for (int i = 0; i <= e; i++) {
                *p++ = digit_at(digits, n, i);
            }
        } else {
            *p++ = '0';
        }
        if (frac > 0) {
            *p++ = '.';
            for (int j = 0; j < frac_digits; j++) {
                *p++ = digit_at(digits, n, e + 1 + j);
            }
        }
    } else {
        *p++ = digits[0];
        if (frac > 0) {
            *p++ = '.';
            for (int j = 1; j <= frac_digits; j++) {
                *p++ = digit_at(digits, n, j);
            }
        }
    }
    gap->at = (size_t)(p - out);
    gap->count = (size_t)(frac - frac_digits);
    if (lay.mode == FloatMode::G && frac > 0) {
        while (p[-1] == '0') {
            p--;
        }
        if (p[-1] == '.') {
            p--;
        }
        gap->at = (size_t)(p - out);
    }
    if (!positional) {
        p += put_exponent(p, e, lay.upper);
    }
    *p = '\0';
    TV_ASSERT((size_t)(p - out) < TEXT_MAX);
    return (size_t)(p - out);
}

// The decimal exponent e of a positive finite value: 10^e <= v < 10^(e+1).
// Estimated from the binary exponent, then corrected against powers of ten
// computed the same way the digit search scales.
int decimal_exponent(float v) {
    int bexp = (int)((float_bits(v) >> 23) & 0xff);
    int e = (int)floorf((float)(bexp - 127) * 0.30103f);
    while (e > -46 && v < tv_decimal_exp(1.0f, e)) {
        e--;
    }
    while (e < 38 && v >= tv_decimal_exp(1.0f, e + 1)) {
        e++;
    }
    return e;
}

uint32_t nearest_uint(float x) {
    float r = nearbyintf(x);
    if (!(r > 0.0f)) {
        return 0;
    }
    if (r >= 4.0e9f) {
        return 4000000000u;
    }
    return (uint32_t)r;
}

// The text of mantissa m at scale k (value m × 10^-k) with n significant
// digits (all of m's digits in F mode, whose fraction length is fixed).
// Returns its length; the unsigned text is in out and its gap of zeros in
// gap (see lay_out).
size_t candidate_text(const FloatLayout &lay, uint32_t m, int k, int n, char *out, ZeroGap *gap) {
    char digits[12];
    int len = 0;
    if (m == 0) {
        digits[len++] = '0';
    } else {
        char rev[12];
        int r = 0;
        for (uint32_t t = m; t != 0; t /= 10) {
            rev[r++] = (char)('0' + t % 10);
        }
        while (r > 0) {
            digits[len++] = rev[--r];
        }
    }
    int e = len - 1 - k;
    if (m != 0 && lay.mode != FloatMode::F && len > n) {
        // Too many digits (the mantissa reached 10^n): round to n digits.
        uint32_t div = 1;
        for (int i = n; i < len; i++) {
            div *= 10;
        }
        return candidate_text(lay, (m + div / 2) / div, k - (len - n), n, out, gap);
    }
    return lay_out(lay, digits, m == 0 ? 1 : len, m == 0 ? 0 : e, out, gap);
}

// Initial mantissa estimate for n digits of v whose decimal exponent is e.
// For long mantissas the value is scaled one or two decades less and the
// low digits are left to the search, which corrects them by reading back.
uint32_t first_mantissa(float v, int n, int e) {
    int k = n - e - 1;
    if (n >= 7 && k >= 2) {
        if (n == 7 || k == 2) {
            return 10 * nearest_uint(tv_decimal_exp(v, k - 1));
        }
        return 100 * nearest_uint(tv_decimal_exp(v, k - 2));
    }
    return nearest_uint(tv_decimal_exp(v, k));
}

// The mantissa of n digits at scale k (value m × 10^-k) that rounds v to
// even when v lies exactly halfway between two such mantissas, else 0.
// Reading candidates back cannot settle such a tie (the two neighbours read
// back to floats that are themselves rounded), so it is decided exactly on
// v's binary form: v = a × 2^b with a odd, and v × 10^k is an integer plus
// one half exactly when a × 2^(b+k+1) × 5^k is an odd integer.
uint32_t exact_tie_mantissa(float v, int k) {
    int b;
    float frac = frexpf(v, &b); // v = frac × 2^b, 0.5 <= frac < 1
    uint32_t a = (uint32_t)scalbnf(frac, 24);
    b -= 24;
    while ((a & 1) == 0) {
        a >>= 1;
        b++;
    }
    if (b + k + 1 != 0) {
        return 0;
    }
    uint32_t twice; // 2 × v × 10^k, an odd integer
    if (k >= 0) {
        twice = a;
        for (int i = 0; i < k; i++) {
            if (twice > UINT32_MAX / 5) {
                return 0; // more digits than a mantissa holds
            }
            twice *= 5;
        }
    } else {
        twice = a;
        for (int i = 0; i < -k; i++) {
            if (twice % 5 != 0) {
                return 0;
            }
            twice /= 5;
        }
    }
    uint32_t low = twice / 2;
    return (low & 1) == 0 ? low : low + 1;
}

// Finds the text of positive finite non-zero v: for n = min(L, 6) .. L
// significant digits, starting from the scaled estimate, each try lays the
// mantissa out and reads it back; a text that reads back to v (as a word
// holds it) ends the search, otherwise the mantissa is nudged toward v by a
// step that halves after each try. The closest text seen is kept (on a tie
// the even mantissa) and used when no text reads back exactly; a value
// exactly halfway between two texts of L digits takes the even one, as
// IEEE 754 rounds. Writes the unsigned text into out and its gap of zeros
// into gap.
size_t search_digits(const FloatLayout &lay, float v, int e, int digits_wanted, char *out, ZeroGap *gap) {
    static constexpr uint32_t FIRST_STEP[10] = {1, 1, 1, 1, 1, 1, 1, 8, 64, 512};
    int last = digits_wanted > 9 ? 9 : digits_wanted;
    float best_diff = INFINITY;
    bool have_best = false;
    bool best_even = false;
    size_t best_len = 0;
    char text[TEXT_MAX];
    ZeroGap text_gap;
    for (int n = last < 6 ? last : 6; n <= last; n++) {
        int k = n - e - 1;
        uint32_t m = first_mantissa(v, n, e);
        uint32_t step = FIRST_STEP[n];
        for (int tries = 0; tries <= 12; tries++) {
            size_t len = candidate_text(lay, m, k, n, text, &text_gap);
            float back;
            size_t used = tv_parse_float_internal(text, len, &back);
            TV_ASSERT(used == len);
            TV_UNUSED(used);
            if (same_in_word(back, v)) {
                memcpy(out, text, len + 1);
                *gap = text_gap;
                return len;
            }
            float diff = fabsf(back - v);
            bool even = (m & 1) == 0;
            if (!have_best || diff < best_diff || (diff == best_diff && even && !best_even)) {
                have_best = true;
                best_diff = diff;
                best_even = even;
                best_len = len;
                memcpy(out, text, len + 1);
                *gap = text_gap;
            }
            if (back < v) {
                m += step;
            } else if (m > step) {
                m -= step;
            } else {
                break;
            }
            step = step > 1 ? step / 2 : 1;
        }
    }
    uint32_t tie = exact_tie_mantissa(v, last - e - 1);
    if (tie != 0) {
        return candidate_text(lay, tie, last - e - 1, last, out, gap);
    }
    return best_len;
}

// The text of f (sign included) into buf, at least TEXT_MAX + 1 bytes, with
// a gap of zeros left out (see lay_out; gap counts from buf). With room >= 0
// the whole text, zeros included, takes at most room characters after the
// sign: precisions are reduced to fit, and fixed point whose integer part
// does not fit is written in G style. With room < 0 nothing is reduced.
size_t format_parts(float f, char *buf, char fmt_char, int prec, char sign_char, int room, ZeroGap *gap) {
    char *p = buf;
    bool upper = fmt_char >= 'A' && fmt_char <= 'Z';
    if (signbit(f) && !isnan(f)) {
        *p++ = '-';
        f = -f;
    } else if (sign_char != 0) {
        *p++ = sign_char;
    }
    if (isinf(f) || isnan(f)) {
        memcpy(p, isinf(f) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan"), 4);
        gap->at = (size_t)(p - buf) + 3;
        gap->count = 0;
        return gap->at;
    }
    bool bounded = room >= 0;
    FloatLayout lay;
    lay.upper = upper;
    lay.pos_limit = 0;
    switch (fmt_char | 0x20) {
        case 'e':
            lay.mode = FloatMode::E;
            break;
        case 'f':
            lay.mode = FloatMode::F;
            break;
        default:
            lay.mode = FloatMode::G;
            break;
    }
    bool repr = lay.mode == FloatMode::G && prec == TV_FLOAT_PREC_REPR;
    if (prec < 0) {
        prec = 6;
    }
    int e = f == 0.0f ? 0 : decimal_exponent(f);

    if (lay.mode == FloatMode::F && bounded) {
        // The integer digits (one more for a carry), the point and the
        // fraction must fit; when even the integer part does not, the value
        // is written in G style instead.
        int int_len = (e > 0 ? e : 0) + 2;
        if (int_len + 1 > room) {
            lay.mode = FloatMode::G;
        } else if (prec > room - int_len - 1) {
            prec = room - int_len - 1;
        }
    }
    // Past 9 significant digits only zeros follow, so a precision larger than
    // this counts the same as this one when the digits are chosen.
    int digits_prec = prec > 100 ? 100 : prec;
    int digits_wanted;
    if (repr) {
        lay.prec = 9;
        lay.pos_limit = 16;
        digits_wanted = 9;
    } else if (lay.mode == FloatMode::G) {
        if (bounded && prec > room - 5) {
            prec = room - 5;
        }
        // A G text has at most 9 digits, trailing zeros removed, and is
        // positional only below the precision, so the limit costs nothing.
        if (prec > 100) {
            prec = 100;
        }
        lay.prec = prec == 0 ? 1 : prec;
        lay.pos_limit = lay.prec;
        digits_wanted = lay.prec;
    } else if (lay.mode == FloatMode::E) {
        if (bounded && prec > room - 6) {
            prec = room - 6;
            digits_prec = prec;
        }
        lay.prec = prec;
        digits_wanted = digits_prec + 1;
    } else {
        lay.prec = prec;
        digits_wanted = e + (bounded ? prec : digits_prec) + 1;
    }

    char text[TEXT_MAX];
    size_t len;
    ZeroGap text_gap;
    if (f == 0.0f) {
        len = lay_out(lay, "0", 1, 0, text, &text_gap);
    } else if (digits_wanted <= 0) {
        // Fixed point whose first digit lies past the precision: the text is
        // zero, or one unit in the last place when the value is closer to it.
        len = lay_out(lay, "0", 1, 0, text, &text_gap);
        if (digits_wanted == 0) {
            char one[TEXT_MAX];
            ZeroGap one_gap;
            size_t one_len = lay_out(lay, "1", 1, -prec, one, &one_gap);
            float back;
            tv_parse_float_internal(one, one_len, &back);
            if (fabsf(back - f) < f) {
                memcpy(text, one, one_len + 1);
                len = one_len;
                text_gap = one_gap;
            }
        }
    } else {
        len = search_digits(lay, f, e, digits_wanted, text, &text_gap);
    }
    memcpy(p, text, len + 1);
    gap->at = (size_t)(p - buf) + text_gap.at;
    gap->count = text_gap.count;
    return (size_t)(p - buf) + len;
}

} // namespace

size_t tv_format_float(float f, char *buf, size_t buf_size, char fmt_char, int prec, char sign_char) {
    TV_ASSERT(buf_size > 18);
    // Characters left for the magnitude: the buffer less the sign and NUL.
    int room = (int)buf_size - 2;
    if (room > (int)TEXT_MAX - 1) {
        room = (int)TEXT_MAX - 1;
    }
    char text[TEXT_MAX + 1];
    ZeroGap gap;
    size_t len = format_parts(f, text, fmt_char, prec, sign_char, room, &gap);
    TV_ASSERT(len + gap.count < buf_size);
    memcpy(buf, text, gap.at);
    memset(buf + gap.at, '0', gap.count);
    memcpy(buf + gap.at + gap.count, text + gap.at, len - gap.at + 1);
    return len + gap.count;
}

void tv_format_float_text(float f, tv_float_text_t *out, char fmt_char, int prec, char sign_char) {
    ZeroGap gap;
    out->len = format_parts(f, out->buf, fmt_char, prec, sign_char, -1, &gap);
    out->zeros_at = gap.at;
    out->zeros = gap.count;
}
