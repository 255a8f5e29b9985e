// Tests of the big-integer digit library (py/mpz.h): arithmetic, signs,
// bitwise operations, shifts, text, bytes, conversions and hashing, against
// CPython results (mpz_cases.inc, from tools/gen_mpz_cases.py) and against
// identities that hold for any operands.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "py/mpz.h"
#include "vm_fixture.h"

namespace {

#include "mpz_cases.inc"

// Big numbers need room: a megabyte keeps the collector out of the way.
using Mpz = TvHeapFixture<1024 * 1024>;

// Runs the mpz functions on operands given as decimal text, machine values or floats, then
// compares the results with tabulated answers, C arithmetic or algebraic identities. Operands
// usually enter through set_dec, which strips the minus sign, passes it on as a flag and requires
// each remaining character to be consumed; results leave through text. Each mpz_t must be
// initialised before use and deinitialised afterwards, since its digits may live on the fixture's
// heap. Many checks also require results in normal form or reuse an operand as the destination.
void set_dec(mpz_t *z, const char *s) {
    bool neg = s[0] == '-';
    size_t len = strlen(s) - (neg ? 1 : 0);
    size_t used = mpz_set_from_str(z, s + (neg ? 1 : 0), len, neg, 10);
    ASSERT_EQ(used, len) << s;
}

// The size query must get the same base, prefix and grouping as the conversion, because it decides
// the buffer length. The returned count has to stay below that size; it excludes the terminator,
// so the string is built from the count.
std::string text(const mpz_t *z, unsigned base = 10, const char *prefix = nullptr, char grouping = 0) {
    size_t size = mpz_as_str_size(z, base, prefix, grouping);
    std::vector<char> buf(size);
    size_t n = mpz_as_str_inpl(z, base, prefix, 'a', grouping, buf.data());
    EXPECT_LT(n, size);
    return std::string(buf.data(), n);
}

// Zero is never negative and the top digit of anything else is not zero.
::testing::AssertionResult normalised(const mpz_t *z) {
    if (z->len == 0 && z->neg) {
        return ::testing::AssertionFailure() << "negative zero";
    }
    if (z->len > 0 && z->dig[z->len - 1] == 0) {
        return ::testing::AssertionFailure() << "leading zero digit";
    }
    return ::testing::AssertionSuccess();
}

long long as_ll(const char *s) {
    return strtoll(s, nullptr, 10);
}

// Applies a two-operand operation named in the table: dest = a op b.
bool binary(const char *op, mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    if (!strcmp(op, "add")) {
        mpz_add_inpl(dest, a, b);
    } else if (!strcmp(op, "sub")) {
        mpz_sub_inpl(dest, a, b);
    } else if (!strcmp(op, "mul")) {
        mpz_mul_inpl(dest, a, b);
    } else if (!strcmp(op, "floordiv")) {
        // One division routine yields both results, and a null pointer leaves out the unwanted
        // one. This covers the quotient-only and remainder-only forms; the floor division test
        // asks for both.
        mpz_divmod_inpl(dest, nullptr, a, b);
    } else if (!strcmp(op, "mod")) {
        mpz_divmod_inpl(nullptr, dest, a, b);
    } else if (!strcmp(op, "and")) {
        mpz_and_inpl(dest, a, b);
    } else if (!strcmp(op, "or")) {
        mpz_or_inpl(dest, a, b);
    } else if (!strcmp(op, "xor")) {
        mpz_xor_inpl(dest, a, b);
    } else {
        // Tells the caller that `op` is not one of these two-operand names. `dest` is then
        // untouched, so the caller can try its own operations or skip the row.
        return false;
    }
    return true;
}

TEST_F(Mpz, OperationsAgreeWithCPython) {
    for (const MpzCase &c : MPZ_CASES) {
        mpz_t a, b, r;
        mpz_init_zero(&a);
        mpz_init_zero(&b);
        mpz_init_zero(&r);
        set_dec(&a, c.a);
        // The second column is parsed for each row, even where the operation ignores it, so it
        // must hold text that set_dec can consume completely.
        set_dec(&b, c.b);
        std::string got;
        const char *op = c.op;
        if (binary(op, &r, &a, &b)) {
            got = text(&r);
        } else if (!strcmp(op, "cmp")) {
            // The number itself is compared as text, so mpz_cmp has to return the exact value in
            // the table, not merely one with the right sign.
            got = std::to_string(mpz_cmp(&a, &b));
        } else if (!strcmp(op, "shl")) {
            // Shift counts are machine integers, so the second column is read again as a plain
            // number instead of being taken from `b`.
            mpz_shl_inpl(&r, &a, (size_t)as_ll(c.b));
            got = text(&r);
        } else if (!strcmp(op, "shr")) {
            mpz_shr_inpl(&r, &a, (size_t)as_ll(c.b));
            got = text(&r);
        } else if (!strcmp(op, "pow")) {
            mpz_pow_inpl(&r, &a, &b);
            got = text(&r);
        } else if (!strcmp(op, "neg")) {
            mpz_neg_inpl(&r, &a);
            got = text(&r);
        } else if (!strcmp(op, "invert")) {
            mpz_not_inpl(&r, &a);
            got = text(&r);
        } else if (!strcmp(op, "abs")) {
            mpz_abs_inpl(&r, &a);
            got = text(&r);
        } else if (!strcmp(op, "bitlen")) {
            got = std::to_string(mpz_bit_length(&a));
        } else if (!strcmp(op, "hash")) {
            got = std::to_string(mpz_hash(&a));
        } else if (!strcmp(op, "truncated")) {
            got = std::to_string(mpz_as_int_truncated(&a));
        } else if (!strcmp(op, "str16")) {
            got = text(&a, 16, "0x");
        } else if (!strcmp(op, "str2")) {
            got = text(&a, 2);
        } else if (!strcmp(op, "str36")) {
            got = text(&a, 36);
        } else if (!strcmp(op, "group10")) {
            got = text(&a, 10, nullptr, ',');
        } else if (!strcmp(op, "group16")) {
            got = text(&a, 16, "0x", '_');
        } else {
            // Records a failure and carries on with an empty `got`, so a misspelt operation in the
            // table cannot pass unnoticed and the numbers are still released below.
            ADD_FAILURE() << "unknown op " << op;
        }
        EXPECT_EQ(got, c.want) << c.op << "(" << c.a << ", " << c.b << ")";
        // Operations that return a plain value or text never write `r`. It is then still the
        // initial zero and passes this check trivially.
        EXPECT_TRUE(normalised(&r)) << c.op << "(" << c.a << ", " << c.b << ")";
        mpz_deinit(&r);
        mpz_deinit(&b);
        mpz_deinit(&a);
    }
}

TEST_F(Mpz, ResultsMayOverwriteEitherOperand) {
    for (const MpzCase &c : MPZ_CASES) {
        mpz_t a, b, x;
        mpz_init_zero(&a);
        mpz_init_zero(&b);
        mpz_init_zero(&x);
        set_dec(&a, c.a);
        set_dec(&b, c.b);
        mpz_set(&x, &a);
        // The destination shares its digits with an operand, so an operation that overwrote digits
        // it had yet to read would give a wrong answer. Rows whose operation `binary` does not
        // know are skipped.
        if (binary(c.op, &x, &x, &b)) { // x = x op b
            EXPECT_EQ(text(&x), c.want) << c.op << " into the left operand";
            // `x` holds the previous result by now, so it is reloaded with `b` before serving as
            // the right operand. For subtraction and division this is a different case from the
            // one above.
            mpz_set(&x, &b);
            binary(c.op, &x, &a, &x); // x = a op x
            EXPECT_EQ(text(&x), c.want) << c.op << " into the right operand";
        }
        mpz_deinit(&x);
        mpz_deinit(&b);
        mpz_deinit(&a);
    }
    // Squaring in place.
    mpz_t x;
    mpz_init_zero(&x);
    set_dec(&x, "-123456789012345678901234567890");
    // Destination and both operands are the same object, so the product cannot be built directly
    // over its inputs. The negative operand also checks that the sign is worked out properly: the
    // square is positive.
    mpz_mul_inpl(&x, &x, &x);
    EXPECT_EQ(text(&x), "15241578753238836750495351562536198787501905199875019052100");
    mpz_deinit(&x);
}

TEST_F(Mpz, FloorDivisionFollowsPythonSigns) {
    struct Case {
        long long a, b, q, r;
    };
    // The quotient rounds toward minus infinity and the remainder takes the divisor's sign. For -7
    // and 2, the exact -3.5 becomes -4, and -7 - (-8) leaves 1. For -(2**40) and 3, the quotient
    // -366503875926 times 3 is 2 below the dividend, so the remainder is 2.
    const Case cases[] = {
        {-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {7, 2, 3, 1}, {-8, 2, -4, 0},
        {-(1ll << 40), 3, -366503875926, 2}, {(1ll << 40) + 1, -(1ll << 20), -(1ll << 20) - 1, -(1ll << 20) + 1},
        {0, -5, 0, 0}, {-1, 1ll << 40, -1, (1ll << 40) - 1},
    };
    for (const Case &c : cases) {
        mpz_t a, b, q, r;
        mpz_init_zero(&a);
        mpz_init_zero(&b);
        mpz_init_zero(&q);
        mpz_init_zero(&r);
        mpz_set_from_ll(&a, c.a);
        mpz_set_from_ll(&b, c.b);
        mpz_divmod_inpl(&q, &r, &a, &b);
        long long qv = 0, rv = 0;
        // Stops the test if the value does not fit, since the comparisons below would otherwise
        // look at the initial 0.
        ASSERT_TRUE(mpz_as_ll_checked(&q, &qv));
        ASSERT_TRUE(mpz_as_ll_checked(&r, &rv));
        EXPECT_EQ(qv, c.q) << c.a << " // " << c.b;
        EXPECT_EQ(rv, c.r) << c.a << " % " << c.b;
        EXPECT_TRUE(normalised(&q));
        EXPECT_TRUE(normalised(&r));
        mpz_deinit(&r);
        mpz_deinit(&q);
        mpz_deinit(&b);
        mpz_deinit(&a);
    }
}

// For random operands of up to 1000 decimal digits: a == q * b + r with the
// remainder smaller than the divisor and of its sign, and (a * b) / b == a.
TEST_F(Mpz, DivisionIdentitiesHoldForLargeRandomOperands) {
    // A fixed seed gives the same operands on each run, so the round number in a failure message
    // is enough to reproduce it.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of a generator with a power-of-two modulus repeat after short periods.
        // Dropping eight of them keeps `% 2` and `% 10` from following an obvious pattern.
        return seed >> 8;
    };
    for (int round = 0; round < 60; round++) {
        // The buffers carry no terminator; the lengths are passed along instead. They have room to
        // spare: `alen` is at most 1000 and `blen` at most 600.
        char abuf[1100], bbuf[700];
        size_t alen = 1 + next() % 1000, blen = 1 + next() % 600;
        for (size_t i = 0; i < alen; i++) {
            abuf[i] = (char)('0' + next() % 10);
        }
        for (size_t i = 0; i < blen; i++) {
            // The first digit is 1 to 9, so the divisor can never be zero and has exactly `blen`
            // digits. `a` has no such rule and may start with zeros or be zero.
            bbuf[i] = (char)('0' + (i == 0 ? 1 + next() % 9 : next() % 10));
        }
        mpz_t a, b, q, r, t;
        mpz_init_zero(&a);
        mpz_init_zero(&b);
        mpz_init_zero(&q);
        mpz_init_zero(&r);
        mpz_init_zero(&t);
        mpz_set_from_str(&a, abuf, alen, next() % 2, 10);
        mpz_set_from_str(&b, bbuf, blen, next() % 2, 10);
        mpz_divmod_inpl(&q, &r, &a, &b);
        // Rebuilds the dividend from both results, so an error in either the quotient or the
        // remainder shows up as a mismatch with `a`.
        mpz_mul_inpl(&t, &q, &b);
        mpz_add_inpl(&t, &t, &r);
        EXPECT_EQ(mpz_cmp(&t, &a), 0) << "round " << round;
        mpz_t absr, absb;
        mpz_init_zero(&absr);
        mpz_init_zero(&absb);
        mpz_abs_inpl(&absr, &r);
        mpz_abs_inpl(&absb, &b);
        // Compares magnitudes because the remainder follows the divisor's sign. With divisor -5
        // and remainder -3, a signed comparison would find the remainder the larger.
        EXPECT_LT(mpz_cmp(&absr, &absb), 0) << "round " << round;
        // Zero is stored as non-negative, so a zero remainder is allowed to disagree with a
        // negative divisor.
        EXPECT_TRUE(mpz_is_zero(&r) || r.neg == b.neg) << "round " << round;
        // A product divided by one of its factors must come out exactly. This gives a dividend of
        // up to about 1600 decimal digits with a known quotient and a zero remainder.
        mpz_mul_inpl(&t, &a, &b);
        mpz_divmod_inpl(&q, &r, &t, &b);
        EXPECT_EQ(mpz_cmp(&q, &a), 0) << "round " << round;
        EXPECT_TRUE(mpz_is_zero(&r)) << "round " << round;
        mpz_deinit(&absb);
        mpz_deinit(&absr);
        mpz_deinit(&t);
        mpz_deinit(&r);
        mpz_deinit(&q);
        mpz_deinit(&b);
        mpz_deinit(&a);
    }
}

TEST_F(Mpz, ArithmeticMatchesMachineIntegersWhereTheyFit) {
    // Values up to 2^31 in magnitude: sums, differences and products fit 64
    // bits, so plain C arithmetic is an independent reference.
    uint32_t seed = 99;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int i = 0; i < 3000; i++) {
        // The random right shift of 0 to 30 bits spreads the values over many magnitudes, so small
        // numbers and zero turn up as well as ones near 2**31. The signed type keeps negative
        // values negative.
        long long x = (long long)(int32_t)next() >> (next() % 31);
        long long y = (long long)(int32_t)next() >> (next() % 31);
        mpz_t a, b, r;
        mpz_init_zero(&a);
        mpz_init_zero(&b);
        mpz_init_zero(&r);
        mpz_set_from_ll(&a, x);
        mpz_set_from_ll(&b, y);
        long long v = 0;
        // `r` is reused from one operation to the next, so each must fully replace the digits and
        // sign left by the one before.
        mpz_add_inpl(&r, &a, &b);
        ASSERT_TRUE(mpz_as_ll_checked(&r, &v));
        EXPECT_EQ(v, x + y);
        mpz_sub_inpl(&r, &a, &b);
        ASSERT_TRUE(mpz_as_ll_checked(&r, &v));
        EXPECT_EQ(v, x - y);
        mpz_mul_inpl(&r, &a, &b);
        ASSERT_TRUE(mpz_as_ll_checked(&r, &v));
        EXPECT_EQ(v, x * y);
        // Negative operands must act as if they had endless leading one bits, as in two's
        // complement, although the library stores a sign and a magnitude. For example, -1 & 5 has
        // to give 5.
        mpz_and_inpl(&r, &a, &b);
        ASSERT_TRUE(mpz_as_ll_checked(&r, &v));
        EXPECT_EQ(v, x & y);
        mpz_or_inpl(&r, &a, &b);
        ASSERT_TRUE(mpz_as_ll_checked(&r, &v));
        EXPECT_EQ(v, x | y);
        mpz_xor_inpl(&r, &a, &b);
        ASSERT_TRUE(mpz_as_ll_checked(&r, &v));
        EXPECT_EQ(v, x ^ y);
        unsigned s = next() % 20;
        mpz_shr_inpl(&r, &a, s);
        ASSERT_TRUE(mpz_as_ll_checked(&r, &v));
        EXPECT_EQ(v, x >> s) << x << " >> " << s; // arithmetic shift floors
        // The right side is exactly -1, 0 or 1, so mpz_cmp must return those values.
        EXPECT_EQ(mpz_cmp(&a, &b), (x > y) - (x < y));
        mpz_deinit(&r);
        mpz_deinit(&b);
        mpz_deinit(&a);
    }
}

TEST_F(Mpz, RightShiftOfNegativesRoundsTowardMinusInfinity) {
    struct Case {
        const char *a;
        size_t n;
        const char *want;
    };
    // Shifting only the magnitude would round toward zero, so a negative value that loses a set
    // bit needs one more. For -3 >> 1 the magnitude 3 becomes 1 and a 1 bit is lost, giving -2;
    // -65536 >> 16 loses no set bit and stays at -1. However large the shift, a negative number
    // stops at -1 and a positive one at 0.
    const Case cases[] = {
        {"-1099511627776", 1, "-549755813888"}, // -(2**40) >> 1
        {"-1099511627777", 1, "-549755813889"},
        {"-1", 100, "-1"},
        {"-65536", 16, "-1"},
        {"-65537", 16, "-2"},
        {"-3", 1, "-2"},
        {"5", 100, "0"},
    };
    for (const Case &c : cases) {
        mpz_t a, r;
        mpz_init_zero(&a);
        mpz_init_zero(&r);
        set_dec(&a, c.a);
        mpz_shr_inpl(&r, &a, c.n);
        EXPECT_EQ(text(&r), c.want) << c.a << " >> " << c.n;
        mpz_deinit(&r);
        mpz_deinit(&a);
    }
}

TEST_F(Mpz, TextIsReadInEveryBaseWithSeparators) {
    struct Case {
        const char *text;
        unsigned base;
        size_t used;
        const char *want;
    };
    // `used` counts the characters consumed, underscores included, and parsing stops at the first
    // one that is no digit in the base. "1_000_000" uses 9. "1012" in base 2 stops at the 2, so 3
    // characters are used and 101 gives 5. Letters count in either case.
    const Case cases[] = {
        {"1_000_000", 10, 9, "1000000"},
        {"ff_FF", 16, 5, "65535"},
        {"zz", 36, 2, "1295"},
        {"1011", 2, 4, "11"},
        {"1012", 2, 3, "5"},
        {"777 ", 8, 3, "511"},
        {"12a", 10, 2, "12"},
        {"", 10, 0, "0"},
        {"123456789012345678901234567890123456789", 10, 39, "123456789012345678901234567890123456789"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 16, 32, "340282366920938463463374607431768211455"},
    };
    for (const Case &c : cases) {
        mpz_t z;
        mpz_init_zero(&z);
        size_t used = mpz_set_from_str(&z, c.text, strlen(c.text), false, c.base);
        EXPECT_EQ(used, c.used) << c.text;
        EXPECT_EQ(text(&z), c.want) << c.text;
        mpz_deinit(&z);
    }
    mpz_t z;
    mpz_init_zero(&z);
    // The caller passes the sign separately from the digits, so a set flag can meet digits that
    // amount to zero. The parser has to drop the sign then.
    mpz_set_from_str(&z, "000", 3, true, 10);
    EXPECT_FALSE(mpz_is_neg(&z)) << "negative zero from text";
    mpz_deinit(&z);
}

TEST_F(Mpz, TextInBasesWithPrefixAndGrouping) {
    struct Case {
        const char *a;
        unsigned base;
        const char *prefix;
        char base_char;
        char grouping;
        const char *want;
    };
    // The sign comes before the prefix, and separators are counted from the right: three digits
    // per group in base 10, four in bases 2 and 16. Hence "123" gets none and "1234" becomes
    // "1_234". base_char picks the case of digits above 9 but leaves the prefix as given, as in
    // "-0xDEAD_BEEF".
    const Case cases[] = {
        {"-1234567", 10, nullptr, 'a', ',', "-1,234,567"},
        {"123", 10, nullptr, 'a', ',', "123"},
        {"1234", 10, nullptr, 'a', '_', "1_234"},
        {"-3735928559", 16, "0x", 'A', '_', "-0xDEAD_BEEF"},
        {"255", 2, "0b", 'a', '_', "0b1111_1111"},
        {"0", 16, "0x", 'a', 0, "0x0"},
        {"-8", 8, "0o", 'a', 0, "-0o10"},
        {"1000000", 36, nullptr, 'A', 0, "LFLS"},
    };
    for (const Case &c : cases) {
        mpz_t z;
        mpz_init_zero(&z);
        set_dec(&z, c.a);
        size_t size = mpz_as_str_size(&z, c.base, c.prefix, c.grouping);
        std::vector<char> buf(size);
        size_t n = mpz_as_str_inpl(&z, c.base, c.prefix, c.base_char, c.grouping, buf.data());
        EXPECT_LT(n, size);
        EXPECT_EQ(std::string(buf.data(), n), c.want);
        mpz_deinit(&z);
    }
}

TEST_F(Mpz, FloatsConvertBothWays) {
    struct Case {
        float f;
        const char *want;
    };
    // The fraction is cut off toward zero, so -1.5 gives -1, unlike the floor rule for division.
    // Floats carry 24 significant bits, so the literal 16777217 is already 16777216 before the
    // conversion sees it. Infinity and NaN have no integer value and give 0.
    const Case cases[] = {
        {1e10f, "10000000000"}, {-2.5e20f, "-250000005010219335680"}, {0.9f, "0"}, {-0.9f, "0"},
        {-1.5f, "-1"}, {16777217.0f, "16777216"}, {3.4028235e38f, "340282346638528859811704183484516925440"},
        {1073741824.0f, "1073741824"}, {INFINITY, "0"}, {NAN, "0"},
    };
    for (const Case &c : cases) {
        mpz_t z;
        mpz_init_zero(&z);
        mpz_set_from_float(&z, c.f);
        EXPECT_EQ(text(&z), c.want) << c.f;
        EXPECT_TRUE(normalised(&z));
        mpz_deinit(&z);
    }
    for (const MpzFloatCase &c : MPZ_FLOAT_CASES) {
        mpz_t z;
        mpz_init_zero(&z);
        set_dec(&z, c.a);
        float f = mpz_as_float(&z);
        uint32_t bits;
        // Comparing bit patterns instead of floats demands the exact rounding and also tells 0.0
        // from -0.0, which == treats as equal.
        memcpy(&bits, &f, sizeof bits);
        EXPECT_EQ(bits, c.bits) << c.a << " gives " << f;
        mpz_deinit(&z);
    }
}

TEST_F(Mpz, MachineIntConversionsCheckTheRange) {
    struct Case {
        const char *a;
        bool fits_int;
        long long value;
        bool fits_uint;
    };
    // The expected limits are those of a 32-bit intptr_t. The negative range reaches one further:
    // -2147483648 fits while 2147483648 does not. The unsigned conversion takes values up to
    // 4294967295 and refuses negative ones.
    const Case cases[] = {
        {"2147483647", true, 2147483647, true},   {"2147483648", false, 0, true},
        {"-2147483648", true, -2147483648ll, false}, {"-2147483649", false, 0, false},
        {"4294967295", false, 0, true},           {"4294967296", false, 0, false},
        {"0", true, 0, true},                     {"-1", true, -1, false},
    };
    for (const Case &c : cases) {
        mpz_t z;
        mpz_init_zero(&z);
        set_dec(&z, c.a);
        intptr_t v = 12345;
        EXPECT_EQ(mpz_as_int_checked(&z, &v), c.fits_int) << c.a;
        // `value` is just a filler in the rows that must be refused, so the output is compared
        // only when the conversion should succeed.
        if (c.fits_int) {
            EXPECT_EQ(v, c.value) << c.a;
        }
        uintptr_t u;
        EXPECT_EQ(mpz_as_uint_checked(&z, &u), c.fits_uint) << c.a;
        mpz_deinit(&z);
    }
    mpz_t z;
    mpz_init_zero(&z);
    set_dec(&z, "9223372036854775807");
    long long ll = 0;
    EXPECT_TRUE(mpz_as_ll_checked(&z, &ll));
    EXPECT_EQ(ll, 9223372036854775807ll);
    set_dec(&z, "9223372036854775808");
    EXPECT_FALSE(mpz_as_ll_checked(&z, &ll));
    // The smallest long long has a magnitude of 2**63, one more than the largest positive value,
    // so a check on the magnitude alone would wrongly refuse it.
    set_dec(&z, "-9223372036854775808");
    EXPECT_TRUE(mpz_as_ll_checked(&z, &ll));
    EXPECT_EQ(ll, (long long)(1ull << 63));
    // The same extreme in the other direction: its magnitude cannot be obtained by negating it as
    // a long long, because that would overflow.
    mpz_set_from_ll(&z, (long long)(1ull << 63));
    EXPECT_EQ(text(&z), "-9223372036854775808");
    mpz_set_from_ull(&z, ~0ull);
    EXPECT_EQ(text(&z), "18446744073709551615");
    mpz_set_from_int(&z, INTPTR_MIN);
    EXPECT_EQ(text(&z), "-2147483648");
    mpz_deinit(&z);
}

// Writes two lowercase digits per byte, high half first, in memory order. Little-endian and
// big-endian results therefore look different and can be compared with the table directly.
std::string hex_of(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

TEST_F(Mpz, BytesInBothOrdersWithTheRangeChecked) {
    for (const MpzBytesCase &c : MPZ_BYTES_CASES) {
        mpz_t z;
        mpz_init_zero(&z);
        set_dec(&z, c.a);
        uint8_t buf[16];
        // The fill pattern makes writes visible: after a refusal, the first byte must still be
        // 0xa5. The buffer has 16 bytes, so no table row may ask for more.
        memset(buf, 0xa5, sizeof buf);
        bool ok = mpz_as_bytes(&z, c.big, c.is_signed, c.len, buf);
        // A null `hex` in the table marks a value that does not fit the requested length and
        // signedness, so the conversion has to report failure.
        EXPECT_EQ(ok, c.hex != nullptr) << c.a << " in " << c.len << " bytes";
        if (ok && c.hex != nullptr) {
            EXPECT_EQ(hex_of(buf, c.len), c.hex) << c.a;
            // Unsigned values read back from the bytes they were written to.
            if (!mpz_is_neg(&z)) {
                mpz_t back;
                mpz_init_zero(&back);
                // Reading back takes no signedness argument and treats the bytes as a plain
                // magnitude. A negative number stored in two's complement would return as a large
                // positive one, so such values are left out.
                mpz_set_from_bytes(&back, c.big, c.len, buf);
                EXPECT_EQ(mpz_cmp(&back, &z), 0) << c.a;
                mpz_deinit(&back);
            }
        }
        if (!ok) {
            EXPECT_EQ(buf[0], 0xa5) << "wrote although it did not fit";
        }
        mpz_deinit(&z);
    }
}

TEST_F(Mpz, PowerEdgeCases) {
    struct Case {
        const char *base;
        const char *exp;
        const char *want;
    };
    // Anything to the power 0 is 1, including 0 ** 0. A negative base gives a sign that depends on
    // whether the exponent is odd: -2 ** 3 is -8 and -2 ** 4 is 16. Bases 1 and -1 take large
    // exponents without the result growing.
    const Case cases[] = {
        {"0", "0", "1"}, {"0", "5", "0"}, {"-2", "3", "-8"}, {"-2", "4", "16"},
        {"2", "100", "1267650600228229401496703205376"}, {"1", "1000000", "1"}, {"-1", "999", "-1"},
    };
    for (const Case &c : cases) {
        mpz_t b, e, r;
        mpz_init_zero(&b);
        mpz_init_zero(&e);
        mpz_init_zero(&r);
        set_dec(&b, c.base);
        set_dec(&e, c.exp);
        mpz_pow_inpl(&r, &b, &e);
        EXPECT_EQ(text(&r), c.want) << c.base << " ** " << c.exp;
        // This overwrites `b`, so it has to come after the separate-destination call, which still
        // needs the original base. The routine itself must not lose the base before its last use.
        mpz_pow_inpl(&b, &b, &e); // into the base
        EXPECT_EQ(text(&b), c.want) << c.base << " ** " << c.exp << " in place";
        mpz_deinit(&r);
        mpz_deinit(&e);
        mpz_deinit(&b);
    }
}

TEST_F(Mpz, BitLengthAndHashOfKnownValues) {
    mpz_t z;
    mpz_init_zero(&z);
    set_dec(&z, "-1073741824");
    // The length is that of the magnitude, with the sign left out: 1073741824 is 2**30, a one
    // followed by 30 zeros, which makes 31 bits.
    EXPECT_EQ(mpz_bit_length(&z), 31u);
    set_dec(&z, "1099511627776"); // 2**40: its low 32 bits are zero
    EXPECT_EQ(mpz_hash(&z), 0);
    set_dec(&z, "0");
    EXPECT_EQ(mpz_bit_length(&z), 0u);
    EXPECT_EQ(mpz_hash(&z), 0);
    mpz_deinit(&z);
}

// Integral floats hash like the equal int at every magnitude, also beyond
// the 32-bit range, so a dict keyed by 2**31 is found with 2.0**31.
TEST_F(Mpz, IntegralFloatsHashLikeTheEqualInt) {
    // The values sit on both sides of the small-integer and 32-bit limits and run up to the
    // largest finite float. Each is a whole number once stored as a float, so the conversion to a
    // big integer loses nothing and both hashes describe the same number.
    const float values[] = {
        0.0f, 1.0f, -1.0f, 12345.0f, 1073741823.0f, 1073741824.0f /* 2**30 */, -1073741824.0f,
        2147483648.0f /* 2**31 */, -2147483648.0f, 4294967296.0f, 1099511627776.0f /* 2**40 */,
        4611686018427387904.0f /* 2**62 */, -4611686018427387904.0f, 3.0f * 1125899906842624.0f,
        -(16777217.0f * 1024.0f), 1.2676506e30f /* 2**100 */, 3.4028235e38f, 16777215.0f * 256.0f,
        -16777215.0f * 65536.0f * 4.0f,
    };
    for (float f : values) {
        mpz_t z;
        mpz_init_zero(&z);
        mpz_set_from_float(&z, f);
        EXPECT_EQ(tv_float_hash(f), mpz_hash(&z)) << f << " = " << text(&z);
        // Values that fit a small integer hash to themselves.
        intptr_t v;
        // The bounds are -(2**30) and 2**30 - 1. Inside them the hash must be the value itself;
        // outside them only agreement between the two hash functions is required.
        if (mpz_as_int_checked(&z, &v) && v >= -0x40000000 && v <= 0x3fffffff) {
            EXPECT_EQ(tv_float_hash(f), v);
        }
        mpz_deinit(&z);
    }
    // Non-integral floats hash as their truncated value.
    EXPECT_EQ(tv_float_hash(2.5f), 2);
    EXPECT_EQ(tv_float_hash(-2.5f), -2);
    EXPECT_EQ(tv_float_hash(NAN), 0);
    // Infinity has no truncated value to hash, so it gets a fixed result: the reduction of
    // 0x7fffffff.
    EXPECT_EQ(tv_float_hash(INFINITY), tv_int_hash_reduce(0x7fffffffu));
}

TEST_F(Mpz, LongMultiplicationRunsTheRowCallbackPerRow) {
    // A static variable can be used in the lambda without a capture. Static storage also outlives
    // the test body, so the next line resets it in case the test runs more than once in a process.
    static int rows;
    rows = 0;
    mpz_row_callback = [] { rows++; };
    mpz_t a, b, r;
    mpz_init_zero(&a);
    mpz_init_zero(&b);
    mpz_init_zero(&r);
    mpz_set_from_str(&a, "ffffffffffffffffffffffffffffffff", 32, false, 16); // 8 digits
    mpz_set_from_str(&b, "123456789abcdef0123", 19, false, 16);              // 5 digits
    mpz_mul_inpl(&r, &a, &b);
    // The callback is a global hook. Clearing it straight after the product keeps later
    // multiplications, in this test or another, from counting rows.
    mpz_row_callback = nullptr;
    // There is one row per digit of the shorter operand: 19 hex digits are 76 bits, which take
    // five 16-bit digits, so five calls are expected and not eight.
    EXPECT_EQ(rows, (int)b.len);
    // `a` is 2**128 - 1, so the product is b * 2**128 - b. The upper part is therefore b - 1,
    // ending in 0122, and the lower 32 hex digits are 2**128 - b, ending in fedd.
    EXPECT_EQ(text(&r, 16), "123456789abcdef0122fffffffffffffedcba9876543210fedd");
    mpz_deinit(&r);
    mpz_deinit(&b);
    mpz_deinit(&a);
}

TEST_F(Mpz, FixedTemporariesHoldMachineIntsAndRefuseToGrow) {
    mpz_dig_t digs[MPZ_NUM_DIG_FOR_INT];
    mpz_t z;
    // The number borrows `digs` from the stack instead of allocating, so the array must outlive
    // `z`. Later assignments reuse the same digits and work as long as the value fits.
    mpz_init_fixed_from_int(&z, digs, MPZ_NUM_DIG_FOR_INT, -1073741824);
    EXPECT_EQ(text(&z), "-1073741824");
    mpz_set_from_ull(&z, 4000000000ull); // a 64-bit source whose value fits two digits
    EXPECT_EQ(text(&z), "4000000000");
    mpz_set_from_ll(&z, -5);
    EXPECT_EQ(text(&z), "-5");
    mpz_t big;
    mpz_init_zero(&big);
    // 10**21 needs about 70 bits, more than the borrowed digits can hold, so multiplying `z` by it
    // in place would require a larger buffer.
    set_dec(&big, "1000000000000000000000");
    mpz_t *zp = &z;
    mpz_t *bigp = &big;
    // The product must raise instead of writing past the caller's array or quietly moving to the
    // heap. `z` is still fit to be released afterwards.
    bool raised = tv_test_raises([&] { mpz_mul_inpl(zp, zp, bigp); });
    EXPECT_TRUE(raised) << "a fixed buffer grew";
    mpz_deinit(&z); // never frees the caller's buffer
    EXPECT_EQ(z.dig, nullptr);
    mpz_deinit(&big);
}

TEST_F(Mpz, FreedDigitsGoBackToTheHeap) {
    mpz_t z;
    mpz_init_zero(&z);
    set_dec(&z, "1234567890123456789012345678901234567890");
    EXPECT_NE(z.dig, nullptr);
    // The digit buffer may be larger than the number but never smaller: `alloc` is the capacity
    // and `len` the part in use.
    EXPECT_GE(z.alloc, z.len);
    mpz_deinit(&z);
    // Releasing clears the pointer and the length as well, so the structure no longer refers to
    // freed memory and reads as zero.
    EXPECT_EQ(z.dig, nullptr);
    EXPECT_EQ(z.len, 0u);
}

} // namespace
