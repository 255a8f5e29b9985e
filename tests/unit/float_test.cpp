// The float type through its C interface: float() with text and numbers,
// floor division and remainder signs, powers (including the complex power
// of a negative base), hashing like the equal int at every magnitude, the
// decimal parser's range limits, and repr reading back to the same word.
#include <math.h>

#include "py/formatfloat.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/parsenum_float.h"
#include "tests/unit/number_test_util.h"

using FloatType = TvRuntimeFixture;

// Goes through the type object like a script's float(text); a refused text comes back as the
// exception's text, so the table below can list it beside the good results.
static std::string call_float(const char *text) {
    return tv_test_call_repr(tv_obj_from_ptr(&tv_type_float), {tv_test_str(text)});
}

// The sign survives in the limiting cases: "-0" and "-1e-200" both give -0.0, and "-1e129" gives
// -inf. Underscores between digits are accepted, but a blank between the sign and the digits is
// not.
TEST_F(FloatType, constructor_parses_text_and_converts_numbers) {
    struct {
        const char *text, *expected;
    } cases[] = {
        {"  -1.5e3  ", "-1500.0"},
        {"1_000.5", "1000.5"},
        {"-inf", "-inf"},
        {"Infinity", "inf"},
        {"nan", "nan"},
        {"-0", "-0.0"},
        {".5", "0.5"},
        {"1e129", "inf"},      // beyond the single-precision range
        {"-1e129", "-inf"},
        {"1e-200", "0.0"},     // below the smallest subnormal
        {"-1e-200", "-0.0"},
        {"3.4e38", "3.4e+38"},
        {"1e", "ValueError: invalid syntax for number"},
        {"", "ValueError: invalid syntax for number"},
        {"1.5x", "ValueError: invalid syntax for number"},
        {"2j", "ValueError: invalid syntax for number"},
        {"- 1", "ValueError: invalid syntax for number"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(call_float(c.text), c.expected) << c.text;
    }
    tv_obj_t f = tv_obj_from_ptr(&tv_type_float);
    EXPECT_EQ(tv_test_repr(tv_call_function_n_kw(f, 0, 0, nullptr)), "0.0");
    EXPECT_EQ(tv_test_repr(tv_call_function_1(f, tv_obj_new_small_int(7))), "7.0");
    EXPECT_EQ(tv_test_repr(tv_call_function_1(f, tv_const_true)), "1.0");
    // 2**40 fits a float exactly; the rounded look comes from printing only as many digits as are
    // needed to read the same value back.
    EXPECT_EQ(tv_test_repr(tv_call_function_1(f, tv_test_number("1099511627776"))), "1099512000000.0");
    tv_obj_t half = tv_test_number("0.5");
    // A float is held in the object word itself, so this compares the value bit for bit.
    EXPECT_EQ(tv_call_function_1(f, half), half);
    EXPECT_EQ(tv_test_error([&] { tv_call_function_1(f, tv_const_none); }),
              "TypeError: can't convert NoneType to float");
}

TEST_F(FloatType, decimal_scaling_saturates_with_the_sign_kept) {
    EXPECT_TRUE(isinf(tv_decimal_exp(1.0f, 129)));
    // isinf accepts either sign, so the comparison with zero is what tells -inf from inf.
    EXPECT_TRUE(isinf(tv_decimal_exp(-1.0f, 129)) && tv_decimal_exp(-1.0f, 129) < 0);
    EXPECT_EQ(tv_decimal_exp(1.0f, -200), 0.0f);
    // -0.0f == 0.0f holds, so only signbit can show that the sign survived the underflow.
    EXPECT_TRUE(signbit(tv_decimal_exp(-1.0f, -200)));
    // 1e38 is the largest power of ten below the single-precision limit of about 3.4e38, so this
    // catches saturation that sets in too early.
    EXPECT_EQ(tv_decimal_exp(1.0f, 38), 1e38f);
    EXPECT_EQ(tv_decimal_exp(5.0f, -1), 0.5f);
}

// For -7 % 2 the C remainder is -1, and adding the divisor gives 1; the quotient is then -4, since
// -4*2 + 1 is -7. A zero remainder also takes the divisor's sign, so 6.0 % -3.0 is -0.0.
TEST_F(FloatType, floor_division_and_modulo_take_the_divisor_sign) {
    struct {
        const char *lhs, *op, *rhs, *expected;
    } cases[] = {
        {"-7.0", "%", "2.0", "1.0"},
        {"7.0", "%", "-2.0", "-1.0"},
        {"-0.0", "%", "5.0", "0.0"},
        {"0.0", "%", "-5.0", "-0.0"},
        {"6.0", "%", "-3.0", "-0.0"},
        {"-7.0", "//", "2.0", "-4.0"},
        {"-0.0", "//", "5.0", "-0.0"},
        {"0.5", "//", "-2.0", "-1.0"},
        {"-7.0", "divmod", "2.0", "(-4.0, 1.0)"},
        {"7.0", "divmod", "-2.0", "(-4.0, -1.0)"},
        {"7.5", "divmod", "2", "(3.0, 1.5)"},
        {"7.0", "//", "0.0", "ZeroDivisionError: division by zero"},
        {"7.0", "%", "0.0", "ZeroDivisionError: division by zero"},
        {"7.0", "/", "0", "ZeroDivisionError: division by zero"},
        {"7.0", "divmod", "-0.0", "ZeroDivisionError: division by zero"},
        {"7.0", "//=", "2", "3.0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tv_test_number_outcome(c.lhs, c.op, c.rhs).text, c.expected) << c.lhs << c.op << c.rhs;
    }
    // The quotient rounds away the division's error: 1 // 0.1 is 9 with a
    // remainder just below 0.1, as in Python.
    tv_float_t x = 1.0f, y = 0.1f;
    // Both arguments are overwritten: x receives the quotient and y the remainder. 0.1f lies
    // slightly above 0.1, so ten of them exceed 1 and the floor is 9, although 1.0f / 0.1f rounds
    // to 10.
    tv_obj_float_divmod(&x, &y);
    EXPECT_EQ(x, 9.0f);
    // fmodf yields its result without rounding, so exact equality is a fair demand here.
    EXPECT_EQ(y, fmodf(1.0f, 0.1f));
    EXPECT_LT(y, 0.1f);
}

TEST_F(FloatType, powers_raise_for_zero_bases_and_go_complex_for_negative_ones) {
    EXPECT_EQ(tv_test_number_outcome("0.0", "**", "-1.0").text, "ZeroDivisionError: division by zero");
    // Only finite negative exponents of a zero base raise; an infinite one gives inf.
    EXPECT_EQ(tv_test_number_outcome("0.0", "**", "-inf").text, "inf");
    EXPECT_EQ(tv_test_number_outcome("0.0", "**", "nan").text, "nan");
    EXPECT_EQ(tv_test_number_outcome("0.0", "**", "0.0").text, "1.0");
    EXPECT_EQ(tv_test_number_outcome("-2.0", "**", "3.0").text, "-8.0");
    // An infinite exponent does not lead to a complex result, even with a negative base; the
    // magnitude just shrinks to 0.0.
    EXPECT_EQ(tv_test_number_outcome("-8.0", "**", "-inf").text, "0.0");
    EXPECT_EQ(tv_test_number_outcome("4.0", "**=", "0.5").text, "2.0");

    tv_obj_t third = tv_binary_op(TV_BINARY_OP_TRUE_DIVIDE, tv_obj_new_small_int(1), tv_obj_new_small_int(3));
    tv_obj_t r = tv_binary_op(TV_BINARY_OP_POWER, tv_test_number("-8.0"), third);
    // The type is asserted before the parts are taken out, so a real result stops the test here.
    ASSERT_TRUE(tv_obj_is_complex(r));
    tv_float_t re, im;
    tv_obj_complex_get(r, &re, &im);
    EXPECT_NEAR(re, 1.0f, 1e-5f); // 2 * (cos 60°, sin 60°)
    EXPECT_NEAR(im, 1.7320508f, 1e-5f);
}

TEST_F(FloatType, integral_floats_hash_like_the_equal_int_at_every_magnitude) {
    // Values a 30-bit float holds exactly, so that float and int are equal.
    const char *values[] = {"0", "2", "-2", "1073741824", "-1073741824", "-1610612736", "2147483648",
                            "4294967296", "-4294967296", "1099511627776", "-3298534883328",
                            "1267650600228229401496703205376"};
    // Apart from 0, each value is a power of two or three times one, up to sign: 1610612736 is 3 *
    // 2**29 and the last is 2**100. Their few mantissa bits survive the two that an object word
    // drops.
    for (const char *v : values) {
        tv_obj_t as_int = tv_test_number(v);
        // Adding to 0.0 turns the int into a float, since the text itself would parse as an int.
        tv_obj_t as_float = tv_binary_op(TV_BINARY_OP_ADD, tv_test_number("0.0"), as_int);
        ASSERT_TRUE(tv_obj_is_float(as_float)) << v;
        // Equality is checked too, because equal hashes are only required of values that compare
        // equal.
        EXPECT_TRUE(tv_obj_equal(as_int, as_float)) << v;
        EXPECT_EQ(tv_obj_hash(as_int), tv_obj_hash(as_float)) << v;
    }
    // A fraction cannot equal an int, so sharing a hash with one costs a lookup an extra
    // comparison but gives no wrong match.
    EXPECT_EQ(tv_obj_hash(tv_test_number("2.5")), tv_obj_new_small_int(2));

    // {2**31: 1}.get(2.0**31) finds the entry.
    tv_obj_t dict = tv_obj_new_dict(1);
    tv_obj_dict_store(dict, tv_test_number("2147483648"), tv_obj_new_small_int(1));
    // The stored key is an int and this one a float, so the lookup succeeds only if both the hash
    // and the equality agree across the two types.
    tv_obj_t key = tv_binary_op(TV_BINARY_OP_POWER, tv_test_number("2.0"), tv_obj_new_small_int(31));
    EXPECT_EQ(tv_obj_dict_get_maybe(dict, key), tv_obj_new_small_int(1));
}

TEST_F(FloatType, repr_is_short_and_reads_back_to_the_same_word) {
    // Plain notation reaches up to 1e15 and down to 0.0001; 1e16 and 1e-5 switch to an exponent.
    // The sign of a zero is kept, that of a nan is not.
    struct {
        const char *text, *expected;
    } cases[] = {
        {"0.1", "0.1"}, {"1e16", "1e+16"}, {"1e15", "1000000000000000.0"}, {"1e-5", "1e-05"},
        {"2.0", "2.0"}, {"0.0001", "0.0001"}, {"-0.0", "-0.0"}, {"inf", "inf"}, {"-nan", "nan"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tv_test_repr(tv_test_number(c.text)), c.expected) << c.text;
    }
    // Every word in a sweep over the exponents reads back from its repr.
    for (uint32_t bits = 0x00800000u; bits < 0x7f000000u; bits += 0x00b00b05u) {
        // The sweep runs from the smallest normal number to below infinity. Each step is a little
        // more than one exponent (0x00800000), so the mantissa changes along with it.
        tv_obj_t word = tv_obj_new_float(__builtin_bit_cast(float, bits));
        std::string text = tv_test_repr(word);
        EXPECT_EQ(tv_test_number(text.c_str()), word) << text;
    }
}
