// Decimal text to single-precision float. Everything here works with a 32-bit
// integer mantissa and single-precision operations only, so that it behaves
// the same on the board's single-precision FPU as on the host.
#include "py/parsenum_float.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

// The mantissa takes another digit only while it is at most this value, so
// that mantissa * 10 + 9 still fits 32 bits.
static constexpr uint32_t MANTISSA_LIMIT = 429496727u;
// The exponent takes another digit only while it is at most this value;
// larger exponents saturate anyway.
static constexpr int32_t EXPONENT_LIMIT = 107374180;
// Bound for the combined decimal exponent handed to tv_decimal_exp: far past
// any value a float can hold, far from int overflow.
static constexpr int64_t SCALE_LIMIT = 1 << 20;
// Integers up to this value are exact in a float.
static constexpr uint32_t FLOAT_EXACT_MAX = 1u << 24;

// Powers of five as (hi + lo) × 2^exp2 with 1 <= hi < 2, so that hi + lo
// carries about 48 bits, for scaling by 10^n beyond the exactly
// representable 5^10. The table is worked out by the compiler in extended
// precision; the firmware itself only ever handles the float halves.
namespace {

struct Pow5 {
    float hi;
    float lo;
    int exp2;
};

constexpr int POW5_MAX = 64; // beyond it tv_decimal_exp scales in steps

struct Pow5Table {
    Pow5 pos[POW5_MAX + 1];
    Pow5 neg[POW5_MAX + 1];
};

consteval Pow5 normalised(long double v) {
    int e = 0;
    while (v >= 2.0L) {
        v /= 2.0L;
        e++;
    }
    while (v < 1.0L) {
        v *= 2.0L;
        e--;
    }
    float hi = (float)v;
    return Pow5{hi, (float)(v - (long double)hi), e};
}

consteval Pow5Table make_pow5_table() {
    Pow5Table t{};
    long double p = 1.0L;
    for (int n = 0; n <= POW5_MAX; n++) {
        t.pos[n] = normalised(p);
        t.neg[n] = normalised(1.0L / p);
        p *= 5.0L;
    }
    return t;
}

constexpr Pow5Table POW5 = make_pow5_table();

// (xh + xl) × 10^n, rounded once nearly always. Both parts of x are exact
// (xl may be 0, xh is not). The work is done on x brought to [1, 2) and the
// normalised power of five, so no partial result leaves the normal range;
// xh × hi is split into its rounded value and exact error with fmaf, and
// the small terms are added to the error. One scalbnf then places a normal
// result (saturating when out of range); a subnormal one is rounded at its
// own last place from the unrounded parts, so it is not rounded twice.
float scale_pair(float xh, float xl, int n) {
    const Pow5 &f = n >= 0 ? POW5.pos[n] : POW5.neg[-n];
    int ex = ilogbf(xh);
    xh = scalbnf(xh, -ex);
    xl = scalbnf(xl, -ex);
    float p = xh * f.hi;
    float tail = fmaf(xh, f.hi, -p) + (xh * f.lo + xl * f.hi);
    float sum = p + tail;
    int scale = n + f.exp2 + ex;
    if (sum == 0.0f || ilogbf(sum) + scale >= -126) {
        return scalbnf(sum, scale);
    }
    // Subnormal: the result is N × 2^-149 with N the integer nearest to
    // (p + tail) × 2^(scale + 149), ties to even.
    bool neg = signbit(p);
    float units = scalbnf(fabsf(p), scale + 149);
    float rest = scalbnf(neg ? -tail : tail, scale + 149);
    float whole = floorf(units);
    // units - whole is exact and in [0, 1); rest is far below one unit, so
    // the nearest integer is whole or whole + 1.
    float frac = (units - whole) + rest;
    if (frac > 0.5f || (frac == 0.5f && fmodf(whole, 2.0f) != 0.0f)) {
        whole += 1.0f;
    }
    float r = scalbnf(whole, -149);
    return neg ? -r : r;
}

// x × 10^n for an exact float x.
float decimal_exp_exact(float x, float xl, int n) {
    if (n == 0) {
        return x + xl;
    }
    if (n < 0 && n >= -10 && xl == 0.0f) {
        // 5^-n is exact here: one correctly rounded division.
        return scalbnf(x, n) / powf(5.0f, (float)-n);
    }
    // Past the table the scaling goes in steps of 10^±POW5_MAX. Once a step
    // reaches infinity or zero the final result would too, so that ends it.
    while (n > POW5_MAX || n < -POW5_MAX) {
        int step = n > 0 ? POW5_MAX : -POW5_MAX;
        x = scale_pair(x, xl, step);
        xl = 0.0f;
        n -= step;
        if (isinf(x) || x == 0.0f) {
            return x;
        }
    }
    return scale_pair(x, xl, n);
}

} // namespace

float tv_decimal_exp(float x, int n) {
    // x × 10^n = (x × 2^n) × 5^n. scalbnf forms x × 2^n exactly, saturating
    // to infinity or (signed) zero when it leaves the float range, so huge or
    // tiny exponents never wrap around into the wrong exponent field.
    if (n == 0 || x == 0.0f || isinf(x) || isnan(x)) {
        return x;
    }
    return decimal_exp_exact(x, 0.0f, n);
}

// The mantissa reader's result: a 32-bit mantissa is split into a top part
// of 24 bits and the rest, both exact floats, so it is rounded only once.
static float mantissa_times_pow10(uint32_t mant, int n) {
    if (mant == 0) {
        return 0.0f;
    }
    uint32_t top = mant;
    int shift = 0;
    while (top >= FLOAT_EXACT_MAX) {
        top >>= 1;
        shift++;
    }
    uint32_t high = top << shift;
    return decimal_exp_exact((float)high, (float)(mant - high), n);
}

static bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

static bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// An underscore is skipped only when it stands between two digits.
static bool is_separator(const char *str, size_t i, size_t len) {
    return str[i] == '_' && i > 0 && is_digit(str[i - 1]) && i + 1 < len && is_digit(str[i + 1]);
}

size_t tv_parse_float_internal(const char *str, size_t len, float *out) {
    // Digits go into a 32-bit mantissa; `scale` is the power of ten it must
    // be multiplied by. Zeros are held back (int_zeros before the point,
    // frac_zeros after it) and multiplied in only when a later non-zero digit
    // arrives, so trailing zeros never push significant digits out. Once the
    // mantissa is full, further integer digits only raise the scale and
    // further fraction digits are dropped.
    uint32_t mant = 0;
    int64_t scale = 0;
    int64_t int_zeros = 0;
    int64_t frac_zeros = 0;
    bool full = false;
    bool in_frac = false;
    bool any_digit = false;
    size_t i = 0;

    for (; i < len; i++) {
        char c = str[i];
        if (is_digit(c)) {
            any_digit = true;
            if (c == '0') {
                if (in_frac) {
                    frac_zeros++;
                } else {
                    int_zeros++;
                }
                continue;
            }
            // A non-zero digit: first the held-back zeros, then the digit.
            for (; int_zeros > 0; int_zeros--) {
                if (!full && mant <= MANTISSA_LIMIT) {
                    mant *= 10;
                } else {
                    full = true;
                    scale += int_zeros; // the rest only shift the value
                    int_zeros = 0;
                    break;
                }
            }
            for (; frac_zeros > 0; frac_zeros--) {
                if (!full && mant <= MANTISSA_LIMIT) {
                    mant *= 10;
                    scale--;
                } else {
                    full = true; // fraction zeros past the mantissa vanish
                    frac_zeros = 0;
                    break;
                }
            }
            if (!full && mant <= MANTISSA_LIMIT) {
                mant = mant * 10 + (uint32_t)(c - '0');
                if (in_frac) {
                    scale--;
                }
            } else {
                full = true;
                if (!in_frac) {
                    scale++;
                }
            }
        } else if (c == '.' && !in_frac) {
            in_frac = true;
        } else if (is_separator(str, i, len)) {
            continue;
        } else {
            break;
        }
    }
    if (!any_digit) {
        return 0;
    }
    scale += int_zeros; // integer zeros never followed by another digit

    if (i < len && (str[i] == 'e' || str[i] == 'E')) {
        size_t j = i + 1;
        bool exp_neg = false;
        if (j < len && (str[j] == '+' || str[j] == '-')) {
            exp_neg = str[j] == '-';
            j++;
        }
        if (j >= len || !is_digit(str[j])) {
            return 0; // an exponent marker needs digits
        }
        int32_t exp = 0;
        for (; j < len; j++) {
            if (is_digit(str[j])) {
                if (exp <= EXPONENT_LIMIT) {
                    exp = exp * 10 + (str[j] - '0');
                }
            } else if (!is_separator(str, j, len)) {
                break;
            }
        }
        scale += exp_neg ? -(int64_t)exp : (int64_t)exp;
        i = j;
    }

    if (scale > SCALE_LIMIT) {
        scale = SCALE_LIMIT;
    } else if (scale < -SCALE_LIMIT) {
        scale = -SCALE_LIMIT;
    }
    // Powers of ten that fit a float's 24-bit significand beside the mantissa
    // are multiplied in exactly, so that short texts such as "1e15" or
    // "8177e11" are rounded once instead of through an inexact power of five.
    while (scale > 0 && mant <= (FLOAT_EXACT_MAX - 9) / 10) {
        mant *= 10;
        scale--;
    }
    *out = mantissa_times_pow10(mant, (int)scale);
    return i;
}

static bool match_word(const char *str, size_t len, const char *word) {
    size_t n = strlen(word);
    if (len < n) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        if ((str[i] | 0x20) != word[i]) {
            return false;
        }
    }
    return true;
}

bool tv_parse_float_text_maybe(const char *str, size_t len, float *out) {
    size_t i = 0;
    while (i < len && is_space(str[i])) {
        i++;
    }
    bool neg = false;
    if (i < len && (str[i] == '+' || str[i] == '-')) {
        neg = str[i] == '-';
        i++;
    }
    float v;
    if (match_word(str + i, len - i, "inf")) {
        v = INFINITY;
        i += 3;
        if (match_word(str + i, len - i, "inity")) {
            i += 5;
        }
    } else if (match_word(str + i, len - i, "nan")) {
        v = NAN;
        i += 3;
    } else {
        size_t used = tv_parse_float_internal(str + i, len - i, &v);
        if (used == 0) {
            return false;
        }
        i += used;
    }
    while (i < len && is_space(str[i])) {
        i++;
    }
    if (i != len) {
        return false;
    }
    // The sign goes on by flipping the sign bit, so "-0" and "-nan" keep it.
    *out = neg ? -v : v;
    return true;
}
