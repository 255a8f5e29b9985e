// Complex numbers: complex() from numbers and text, the arithmetic with
// ints and floats on either side, its error texts, printing, the real and
// imag attributes, and hashing like the equal real number.
#include <math.h>

#include "py/objstr.h"
#include "tests/unit/number_test_util.h"

using ComplexType = TvRuntimeFixture;

// Calls the type object as a script would call complex(...), and gives back either the repr of the
// result or the text of the exception, so one table can hold both outcomes.
static std::string call_complex(std::initializer_list<tv_obj_t> args) {
    return tv_test_call_repr(tv_obj_from_ptr(&tv_type_complex), args);
}

// A real part of zero is left out of the text, so (0, -1) prints as "-1j", while "3" keeps its
// zero imaginary part. Text may have blanks around it but not inside, and the imaginary part must
// come last.
TEST_F(ComplexType, constructor_takes_numbers_pairs_and_text) {
    struct {
        std::initializer_list<tv_obj_t> args;
        const char *expected;
    } cases[] = {
        {{}, "0j"},
        {{tv_test_str("1+2j")}, "(1+2j)"},
        {{tv_test_str(" -1.5-2.5J ")}, "(-1.5-2.5j)"},
        {{tv_test_str("j")}, "1j"},
        {{tv_test_str("-j")}, "-1j"},
        {{tv_test_str("3")}, "(3+0j)"},
        {{tv_test_str("inf+nanj")}, "(inf+nanj)"},
        {{tv_obj_new_small_int(1), tv_obj_new_small_int(2)}, "(1+2j)"},
        {{tv_obj_new_small_int(0), tv_obj_new_small_int(-1)}, "-1j"},
        {{tv_test_number("2.5")}, "(2.5+0j)"},
        {{tv_test_number("1j"), tv_test_number("1j")}, "(-1+1j)"}, // (a.real - b.imag) + (a.imag + b.real)j
        {{tv_test_number("1099511627776")}, "(1099512000000+0j)"},
        {{tv_test_str("1+2")}, "ValueError: invalid syntax for number"},
        {{tv_test_str("1j+2")}, "ValueError: invalid syntax for number"},
        {{tv_test_str("1+2j+3j")}, "ValueError: invalid syntax for number"},
        {{tv_test_str("")}, "ValueError: invalid syntax for number"},
        {{tv_test_str("1 +2j")}, "ValueError: invalid syntax for number"},
        {{tv_const_none}, "TypeError: can't convert NoneType to complex"},
        {{tv_obj_new_small_int(1), tv_test_str("2")}, "TypeError: can't convert str to complex"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(call_complex(c.args), c.expected);
    }
    tv_obj_t z = tv_test_number("3j");
    // The object words are compared, not their values: a complex argument must come back as the
    // same object and not as an equal copy.
    EXPECT_EQ(tv_call_function_1(tv_obj_from_ptr(&tv_type_complex), z), z);
}

// The big operand is 2**40, or 1099511627776; as a float it prints with seven significant digits,
// hence 1099512000000. Each operation is tried with the complex number on either side where the
// operand types take different routes.
TEST_F(ComplexType, arithmetic_with_ints_floats_and_complex) {
    struct {
        const char *lhs, *op, *rhs, *expected;
    } cases[] = {
        {"1j", "+", "2", "(2+1j)"},
        {"2", "+", "1j", "(2+1j)"},
        {"2.5", "-", "1j", "(2.5-1j)"},
        {"1099511627776", "*", "1j", "1099512000000j"},
        {"3j", "*", "3j", "(-9+0j)"},
        {"2j", "/", "2", "1j"},
        {"2j", "/", "1j", "(2-0j)"}, // real := b / d, imag := -a / d
        {"1j", "/", "0", "ZeroDivisionError: complex divide by zero"},
        {"1j", "/", "0j", "ZeroDivisionError: complex divide by zero"},
        {"2j", "//", "1", "TypeError: can't truncate-divide a complex number"},
        {"1", "//", "2j", "TypeError: can't truncate-divide a complex number"},
        {"2.0", "//", "2j", "TypeError: can't truncate-divide a complex number"},
        {"0j", "**", "0", "(1+0j)"},
        {"0j", "**", "2", "0j"},
        {"0j", "**", "-1", "ZeroDivisionError: 0.0 to a complex power"},
        {"0j", "**", "1j", "ZeroDivisionError: 0.0 to a complex power"},
        {"1j", "==", "1j", "True"},
        {"2", "==", "0j", "False"},
        {"1j", "<", "2j", "TypeError: unsupported types for __lt__: 'complex', 'complex'"},
        {"1j", "%", "2", "TypeError: unsupported types for __mod__: 'complex', 'int'"},
        {"1j", "+=", "1", "(1+1j)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tv_test_number_outcome(c.lhs, c.op, c.rhs).text, c.expected) << c.lhs << c.op << c.rhs;
    }
    // (1+2j) * (3-4j) = 11+2j, and a true division that needs the conjugate.
    tv_obj_t a = tv_obj_new_complex(1.0f, 2.0f), b = tv_obj_new_complex(3.0f, -4.0f);
    // The real part is 1*3 - 2*(-4) = 11 and the imaginary part 1*(-4) + 2*3 = 2.
    EXPECT_EQ(tv_test_repr(tv_binary_op(TV_BINARY_OP_MULTIPLY, a, b)), "(11+2j)");
    // Multiplying by the conjugate gives (11+2j) * (3+4j) = 25+50j, and dividing by 3*3 + 4*4 = 25
    // leaves 1+2j.
    EXPECT_EQ(tv_test_repr(tv_binary_op(TV_BINARY_OP_TRUE_DIVIDE, tv_obj_new_complex(11.0f, 2.0f), b)), "(1+2j)");
    // 1j ** 2 is -1 up to the rounding of cos and sin.
    tv_float_t re, im;
    tv_obj_complex_get(tv_binary_op(TV_BINARY_OP_POWER, tv_test_number("1j"), tv_obj_new_small_int(2)), &re, &im);
    // Both parts are compared with a tolerance, because an exact text would tie the test to the
    // last bits of the math library's results.
    EXPECT_NEAR(re, -1.0f, 1e-6f);
    EXPECT_NEAR(im, 0.0f, 1e-6f);
}

TEST_F(ComplexType, unary_operators_attributes_and_hash) {
    tv_obj_t z = tv_obj_new_complex(3.0f, 4.0f);
    // The parts 3 and 4 give a magnitude of exactly 5, the root of 9 + 16, so the text can be
    // compared without a tolerance.
    EXPECT_EQ(tv_test_repr(tv_unary_op(TV_UNARY_OP_ABS, z)), "5.0");
    EXPECT_EQ(tv_test_repr(tv_unary_op(TV_UNARY_OP_NEGATIVE, z)), "(-3-4j)");
    EXPECT_EQ(tv_unary_op(TV_UNARY_OP_POSITIVE, z), z);
    // Negative zero equals zero, so a sign bit alone does not make the number true; the next case
    // shows that a nonzero imaginary part is enough.
    EXPECT_EQ(tv_unary_op(TV_UNARY_OP_BOOL, tv_obj_new_complex(0.0f, -0.0f)), tv_const_false);
    EXPECT_EQ(tv_unary_op(TV_UNARY_OP_BOOL, tv_obj_new_complex(0.0f, 1.0f)), tv_const_true);
    EXPECT_EQ(tv_test_repr(tv_load_attr(z, TV_QSTR_real)), "3.0");
    EXPECT_EQ(tv_test_repr(tv_load_attr(z, TV_QSTR_imag)), "4.0");
    // Numbers that compare equal must hash alike, or a dict entry stored under 7 could not be
    // found with 7+0j.
    EXPECT_EQ(tv_obj_hash(tv_obj_new_complex(7.0f, 0.0f)), tv_obj_hash(tv_obj_new_small_int(7)));
    // The two parts treat zero differently: a real part of -0.0 is dropped from the text like 0.0,
    // while an imaginary part of -0.0 is printed with its sign.
    EXPECT_EQ(tv_test_repr(tv_obj_new_complex(-0.0f, 2.0f)), "2j");
    EXPECT_EQ(tv_test_repr(tv_obj_new_complex(0.5f, -0.0f)), "(0.5-0j)");
    EXPECT_EQ(tv_test_error([&] { tv_unary_op(TV_UNARY_OP_INVERT, z); }),
              "TypeError: unsupported type for __invert__: 'complex'");
}
