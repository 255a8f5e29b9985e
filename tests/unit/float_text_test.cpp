// Tests of the float text engines: the decimal reader and power-of-ten
// scaling (py/parsenum_float.h) and the formatter (py/formatfloat.h).
// Expected results come from CPython on single-precision values, generated
// by tools/gen_float_text_cases.py into float_text_cases.inc.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "py/formatfloat.h"
#include "py/obj.h"
#include "py/parsenum_float.h"

namespace {

#include "float_text_cases.inc"

// Copies the bytes to get at the pattern, since a pointer cast would break the aliasing rules.
// Comparing patterns also tells -0.0 from 0.0, which == does not.
uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// The inverse of bits_of. float_of(1), used below, is the smallest subnormal, about 1.4e-45.
float float_of(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

// The value an object word gives back for pattern b (its two lowest
// mantissa bits refilled from bits 2-3).
float word_value(uint32_t b) {
    // For example 0x40490fdb ends in the bits 1011; the word drops the last two, and copying bits
    // 2-3 (10) into their place gives 0x40490fda.
    return tv_obj_float_get(tv_obj_new_float(float_of(b)));
}

// The length is passed along with the pointer, so the reader must stop there by itself. False
// means the text was refused, and callers then leave *out alone.
bool parse(const std::string &text, float *out) {
    return tv_parse_float_text_maybe(text.data(), text.size(), out);
}

// Formats into 33 bytes, which leaves 32 characters and the terminator, and checks that the
// returned length is the real one. A sign of 0 marks only negative values; '+' or ' ' puts that
// character before the others.
std::string format(float f, char fmt, int prec, char sign = 0) {
    char buf[33];
    size_t n = tv_format_float(f, buf, sizeof buf, fmt, prec, sign);
    EXPECT_EQ(n, strlen(buf));
    return std::string(buf, n);
}

// This is the bare formatter's text, without the ".0" that the object repr adds: 2.0f gives "2"
// here.
std::string repr(float f) {
    return format(f, 'g', TV_FLOAT_PREC_REPR);
}

TEST(FloatParse, ShortTextsReadBackAsCPythonRoundsThem) {
    for (const ParseCase &c : PARSE_EXACT) {
        float f = 0;
        ASSERT_TRUE(parse(c.text, &f)) << c.text;
        EXPECT_EQ(bits_of(f), c.bits) << '"' << c.text << '"' << " gives " << f;
    }
}

TEST(FloatParse, LongTextsLandWithinOneUnitInTheLastPlace) {
    // The mantissa keeps at most ten digits and drops the rest, and results
    // in the subnormal range are rounded twice, so long texts may miss the
    // nearest float by one unit; never more.
    for (const ParseCase &c : PARSE_LONG) {
        float f = 0;
        ASSERT_TRUE(parse(c.text, &f)) << c.text;
        // Neighbouring floats of one sign have neighbouring bit patterns, even across an exponent
        // boundary, so the difference of the patterns counts units in the last place. It is taken
        // in 64 bits because an unsigned 32-bit difference would wrap when negative.
        int64_t d = (int64_t)bits_of(f) - (int64_t)c.bits;
        EXPECT_LE(d < 0 ? -d : d, 1) << c.text << " gives " << f << ", nearest " << float_of(c.bits);
    }
}

TEST(FloatParse, MalformedTextsAreRefused) {
    for (const char *text : PARSE_INVALID) {
        float f = 0;
        EXPECT_FALSE(parse(text, &f)) << '"' << text << '"';
    }
}

TEST(FloatParse, NanAndSignedSpecialsKeepTheirSign) {
    float f;
    ASSERT_TRUE(parse("nan", &f));
    // A nan equals nothing, itself included, so it has to be checked with isnan and signbit
    // instead of a comparison.
    EXPECT_TRUE(isnan(f));
    EXPECT_FALSE(signbit(f));
    ASSERT_TRUE(parse(" -NaN ", &f));
    EXPECT_TRUE(isnan(f));
    EXPECT_TRUE(signbit(f));
    ASSERT_TRUE(parse("-0.0", &f));
    EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(signbit(f));
}

// The result is the number of characters consumed, so "12.5j" stops at 4 and leaves the j to the
// caller. An underscore counts only with a digit after it ("7_" uses 1), and an exponent without
// digits rejects everything ("1e" uses 0).
TEST(FloatParse, MantissaReaderReportsWhereTheNumberEnds) {
    struct Case {
        const char *text;
        size_t used;
        float value;
    };
    const Case cases[] = {
        {"12.5j", 4, 12.5f}, {"3+4j", 1, 3.0f}, {"1e3x", 3, 1000.0f},
        {"1_0_0 ", 5, 100.0f}, {"7_", 1, 7.0f}, {"1e", 0, 0.0f}, {"e5", 0, 0.0f},
    };
    for (const Case &c : cases) {
        float f = -1.0f;
        size_t used = tv_parse_float_internal(c.text, strlen(c.text), &f);
        EXPECT_EQ(used, c.used) << c.text;
        if (c.used != 0) {
            EXPECT_EQ(f, c.value) << c.text;
        }
    }
}

// The limits are about 3.4e38 at the top and 1.4e-45 at the bottom. "5e38" is only just too large,
// and "123456789e300" combines a long mantissa with a large exponent.
TEST(FloatParse, ExponentsPastTheRangeSaturateWithTheSignKept) {
    struct Case {
        const char *text;
        float value;
        bool neg;
    };
    const Case cases[] = {
        {"1e129", INFINITY, false},   {"-1e129", -INFINITY, true},
        {"1e-200", 0.0f, false},      {"-1e-200", 0.0f, true},
        {"5e38", INFINITY, false},    {"1e-50", 0.0f, false},
        {"123456789e300", INFINITY, false}, {"-0.0000001e-99", 0.0f, true},
    };
    for (const Case &c : cases) {
        float f;
        ASSERT_TRUE(parse(c.text, &f)) << c.text;
        EXPECT_EQ(f, c.value) << c.text;
        // Infinities of opposite sign compare unequal but zeros do not, so the sign is checked
        // separately.
        EXPECT_EQ((bool)signbit(f), c.neg) << c.text;
    }
}

TEST(DecimalExp, ScalesExactlyWherePowersOfFiveAreExact) {
    EXPECT_EQ(tv_decimal_exp(1.0f, -1), 0.1f);
    EXPECT_EQ(tv_decimal_exp(25.0f, -2), 0.25f);
    // 10**10 is 5**10 * 2**10, and 5**10 = 9765625 is below 2**24, so a float holds the power
    // exactly and the division rounds just once.
    EXPECT_EQ(tv_decimal_exp(15.0f, -10), 15e-10f);
    EXPECT_EQ(tv_decimal_exp(3.0f, 10), 3e10f);
    EXPECT_EQ(tv_decimal_exp(7.5f, 0), 7.5f);
    // Zero has to stay zero; an exponent of 500 must not carry it into the overflow path.
    EXPECT_EQ(tv_decimal_exp(0.0f, 500), 0.0f);
}

TEST(DecimalExp, SaturatesInsteadOfWrappingTheExponentField) {
    EXPECT_EQ(tv_decimal_exp(3.0f, 60), INFINITY);
    EXPECT_EQ(tv_decimal_exp(-3.0f, 60), -INFINITY);
    // An exponent this large would wrap the float's 8-bit exponent field many times over if it
    // were added in unchecked.
    EXPECT_EQ(tv_decimal_exp(3.0f, 1000000), INFINITY);
    float tiny = tv_decimal_exp(3.0f, -100);
    EXPECT_EQ(tiny, 0.0f);
    EXPECT_FALSE(signbit(tiny));
    float neg_tiny = tv_decimal_exp(-3.0f, -1000000);
    EXPECT_EQ(neg_tiny, 0.0f);
    EXPECT_TRUE(signbit(neg_tiny));
    // Subnormal results are still reached, and tiny or huge values scaled
    // by large powers that bring them back into range are not lost.
    EXPECT_EQ(tv_decimal_exp(1.0f, -45), float_of(1));
    // 10**65 is itself beyond the float range, so the scaling cannot go through it as a single
    // factor: 1.4e-45 * 1e65 is an ordinary 1.4e20. Dividing by the expected value makes the
    // tolerance a relative one.
    EXPECT_NEAR(tv_decimal_exp(float_of(1), 65) / 1.4012985e20f, 1.0f, 1e-6f);
    EXPECT_NEAR(tv_decimal_exp(3e38f, -70) / 3e-32f, 1.0f, 1e-6f);
    EXPECT_NEAR(tv_decimal_exp(1e-38f, 70) / 1e32f, 1.0f, 1e-6f);
}

TEST(FloatFormat, ModesAgreeWithCPythonUpToSixDigits) {
    for (const FormatCase &c : FORMAT_CASES) {
        float f = float_of(c.bits);
        std::string got = format(f, c.fmt, c.prec);
        // Either of the two listed texts will do. The second is looked at only when the first does
        // not match, and the message then shows both.
        if (got != c.want) {
            EXPECT_EQ(got, c.alt) << "%." << c.prec << c.fmt << " of " << f << " wants " << c.want;
        }
    }
}

// A negative precision stands for six digits. With 'g', 999999.5 then rounds up to 1000000, whose
// exponent 6 is no longer below the precision, so it prints as "1e+06".
TEST(FloatFormat, KnownTexts) {
    struct Case {
        float value;
        char fmt;
        int prec;
        char sign;
        const char *want;
    };
    // Exact halves go to the even digit: 2.5 gives "2" and 3.5 gives "4". Rounding 9.996 carries
    // into a new leading digit, "10.00". Digits past those the formatter produces are filled with
    // zeros, as in "1.23456800". In fixed point 1e38 would need 42 characters, more than the 32
    // available.
    const Case cases[] = {
        {0.1f, 'g', TV_FLOAT_PREC_REPR, 0, "0.1"},
        {1e16f, 'g', TV_FLOAT_PREC_REPR, 0, "1e+16"},
        {1e15f, 'g', TV_FLOAT_PREC_REPR, 0, "1000000000000000"},
        {1e-5f, 'g', TV_FLOAT_PREC_REPR, 0, "1e-05"},
        {0.0001f, 'g', TV_FLOAT_PREC_REPR, 0, "0.0001"},
        {2.0f, 'g', TV_FLOAT_PREC_REPR, 0, "2"},
        {-0.0f, 'g', TV_FLOAT_PREC_REPR, 0, "-0"},
        {word_value(0x40490fdbu), 'g', TV_FLOAT_PREC_REPR, 0, "3.141592"}, // pi in a word
        {word_value(0x402df854u), 'g', TV_FLOAT_PREC_REPR, 0, "2.718282"}, // e in a word
        {INFINITY, 'g', TV_FLOAT_PREC_REPR, 0, "inf"},
        {-INFINITY, 'G', TV_FLOAT_PREC_REPR, 0, "-INF"},
        {NAN, 'g', TV_FLOAT_PREC_REPR, '+', "+nan"},
        {-NAN, 'F', 2, 0, "NAN"},
        {2.0005f, 'f', 3, 0, "2.000"},
        {12345.678f, 'e', 2, 0, "1.23e+04"},
        {0.1f, 'f', 12, 0, "0.100000000000"},
        {1.23456789f, 'f', 8, 0, "1.23456800"},
        {0.0001f, 'f', 2, 0, "0.00"},
        {-0.0001f, 'f', 2, 0, "-0.00"},
        {0.006f, 'f', 2, 0, "0.01"},
        {0.6f, 'f', 0, 0, "1"},
        {9.996f, 'f', 2, 0, "10.00"},
        {999999.5f, 'g', -1, 0, "1e+06"},
        {1.5f, 'E', -1, 0, "1.500000E+00"},
        {1e-10f, 'G', 3, 0, "1E-10"},
        {0.0f, 'e', 3, ' ', " 0.000e+00"},
        {0.0f, 'f', -1, '+', "+0.000000"},
        {0.0f, 'g', 0, 0, "0"},
        {2.5f, 'f', 0, 0, "2"},
        {3.5f, 'f', 0, 0, "4"},
        {1e38f, 'f', 2, 0, "1e+38"}, // fixed point too long for the buffer
        {float_of(1), 'e', 3, 0, "1.401e-45"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(format(c.value, c.fmt, c.prec, c.sign), c.want) << c.value << " " << c.fmt << c.prec;
    }
}

TEST(FloatFormat, ReprIsAShortestTextThatCPythonReadsBackToTheWord) {
    for (const ReprCase &c : REPR_CASES) {
        float f = float_of(c.bits);
        std::string got = repr(f);
        bool listed = false;
        // Several texts of the same length can read back to one word, so a match with any listed
        // one passes. Unused slots are null and must be skipped before comparing.
        for (const char *t : c.texts) {
            listed = listed || (t != nullptr && got == t);
        }
        EXPECT_TRUE(listed) << "repr of " << f << " is " << got << ", want " << c.texts[0];
    }
}

// Walks 30-bit patterns spread over the whole range (a Weyl sequence, so the
// run is the same every time) and checks that the repr text reads back,
// through this system's own parser, to the same object word.
TEST(FloatFormat, ReprReadsBackToTheSameWordOverRandomPatterns) {
    uint32_t b = 0x12345678u;
    // Stops after ten failures, so a systematic error does not flood the log.
    int failures = 0;
    for (int i = 0; i < 100000 && failures < 10; i++) {
        // The addition wraps modulo 2**32, which is defined for unsigned integers. Because the
        // step is odd, no pattern comes up twice within the run.
        b += 0x9e3779b9u;
        float f = word_value(b);
        if (isinf(f) || isnan(f)) {
            continue;
        }
        std::string text = repr(f);
        float back;
        ASSERT_TRUE(parse(text, &back)) << text;
        // The two lowest mantissa bits are masked off because an object word does not store them;
        // a difference there is still the same word.
        if ((bits_of(back) & ~3u) != (bits_of(f) & ~3u)) {
            ADD_FAILURE() << "repr " << text << " of " << f << " reads back as " << back;
            failures++;
        }
    }
}

TEST(FloatFormat, NineDigitsInEveryModeReadBack) {
    uint32_t b = 0x2468ace0u;
    for (int i = 0; i < 20000; i++) {
        b += 0x9e3779b9u;
        float f = word_value(b);
        if (isinf(f) || isnan(f)) {
            continue;
        }
        for (char fmt : {'e', 'g'}) {
            // 'e' counts the digits after the point and 'g' all significant ones, so 8 and 9 both
            // give nine digits, enough to identify any single-precision value.
            std::string text = format(f, fmt, fmt == 'e' ? 8 : 9);
            float back;
            ASSERT_TRUE(parse(text, &back)) << text;
            ASSERT_EQ(bits_of(back) & ~3u, bits_of(f) & ~3u) << fmt << " " << text << " of " << f;
        }
    }
}

TEST(FloatFormat, LargePrecisionsStayInsideTheBuffer) {
    const float values[] = {0.1f, -123.456f, 3e38f, -1e-40f, 1e15f, 7.0f};
    // Each size is tried with precisions up to 98, far more digits than fit, so the formatter has
    // to cut the precision down to the buffer by itself.
    for (size_t size : {19u, 24u, 33u}) {
        for (float v : values) {
            for (char fmt : {'e', 'f', 'g', 'E', 'F', 'G'}) {
                for (int prec : {0, 9, 17, 30, 60, 98}) {
                    std::vector<char> buf(size, '#'); // sanitizer builds catch overruns
                    // The '+' makes positive values use up a character for the sign too, so they
                    // get no more room than negative ones.
                    size_t n = tv_format_float(v, buf.data(), size, fmt, prec, '+');
                    ASSERT_LT(n, size) << v << fmt << prec;
                    // The buffer was filled with '#', so a zero at this place can only have been
                    // written by the formatter.
                    ASSERT_EQ(buf[n], '\0');
                    ASSERT_EQ(strlen(buf.data()), n);
                    float back;
                    // A shortened text must still be a whole number, for instance not one cut off
                    // inside its exponent, so the parser has to accept it.
                    ASSERT_TRUE(parse(std::string(buf.data(), n), &back)) << buf.data();
                }
            }
        }
    }
}

} // namespace
