// The math module through its globals: the constants, functions with exact
// results on a table, transcendental ones checked to a tolerance (the C
// library's last digit may differ), integer results, and domain errors.
#include <math.h>

#include "py/modmath.h"
#include "py/objmodule.h"
#include "tests/unit/number_test_util.h"

using MathModule = TvRuntimeFixture;

// The name is looked up as an attribute of the module object, so this fetches constants such as pi
// as well as callable functions.
static tv_obj_t math_fun(const char *name) {
    tv_obj_t module = tv_module_get_builtin(qstr_from_str("math"), false);
    return tv_load_attr(module, qstr_from_str(name));
}

// math.name(args...), the arguments given as number texts.
static std::string call_math(const char *name, std::initializer_list<const char *> args) {
    // Nothing checks the count against these three slots, so a table row must list no more than
    // three arguments; the longest rows have two.
    tv_obj_t a[3];
    size_t n = 0;
    for (const char *x : args) {
        a[n++] = tv_test_number(x);
    }
    // A raised exception comes back as text of the form "Type: message", which lets one table hold
    // both results and errors.
    return tv_test_call_repr(math_fun(name), n, a);
}

TEST_F(MathModule, constants_print_in_six_digits) {
    EXPECT_EQ(tv_test_repr(math_fun("pi")), "3.141592");
    EXPECT_EQ(tv_test_repr(math_fun("e")), "2.718282");
    // Compares the object words themselves, which is stricter than the printed text: another float
    // that prints the same digits would fail here.
    EXPECT_EQ(math_fun("pi"), tv_obj_new_float(3.14159265f));
}

// Results are compared as text, so the table also tells -0.0 from 0.0 and the int 2 from the float
// 2.0. The ldexp row with 2.9 shows the exponent cut to 2: 3 * 2^2 = 12.0. Out of range, acos
// gives nan where sqrt and log raise.
TEST_F(MathModule, exact_results_and_errors_match_python) {
    struct {
        const char *name;
        std::initializer_list<const char *> args;
        const char *expected;
    } cases[] = {
        {"sqrt", {"16"}, "4.0"},
        {"sqrt", {"-0.0"}, "-0.0"},
        {"sqrt", {"-1"}, "ValueError: math domain error"},
        {"pow", {"2", "10"}, "1024.0"},
        {"fabs", {"-2.5"}, "2.5"},
        {"log", {"0"}, "ValueError: math domain error"},
        {"log", {"-1.0"}, "ValueError: math domain error"},
        {"log", {"8", "1"}, "ValueError: math domain error"},
        {"log", {"8", "0"}, "ValueError: math domain error"},
        {"log", {"8", "-2"}, "ValueError: math domain error"},
        {"log", {"1"}, "0.0"},
        {"fmod", {"-7", "2"}, "-1.0"},
        {"copysign", {"3", "-0.0"}, "-3.0"},
        {"copysign", {"-3", "1"}, "3.0"},
        {"ceil", {"1.25"}, "2"},
        {"floor", {"-0.5"}, "-1"},
        {"trunc", {"-2.75"}, "-2"},
        {"floor", {"1e10"}, "10000001024"}, // 1e10 as a 30-bit word
        {"trunc", {"nan"}, "ValueError: can't convert NaN to int"},
        {"ceil", {"inf"}, "OverflowError: can't convert inf to int"},
        {"frexp", {"8"}, "(0.5, 4)"},
        {"frexp", {"0"}, "(0.0, 0)"},
        {"ldexp", {"0.5", "4"}, "8.0"},
        {"ldexp", {"1", "200"}, "inf"},
        {"ldexp", {"1", "-200"}, "0.0"},
        {"ldexp", {"3", "2.9"}, "12.0"},
        {"modf", {"-2.5"}, "(-0.5, -2.0)"},
        {"isfinite", {"1e38"}, "True"},
        {"isfinite", {"inf"}, "False"},
        {"isinf", {"-inf"}, "True"},
        {"isnan", {"nan"}, "True"},
        {"isnan", {"1"}, "False"},
        {"atan2", {"0", "1"}, "0.0"},
        {"acos", {"2"}, "nan"},
        {"degrees", {"0"}, "0.0"},
        {"sqrt", {"1j"}, "TypeError: can't convert complex to float"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(call_math(c.name, c.args), c.expected) << c.name;
    }
    // None goes in as an object, since call_math takes only number texts.
    EXPECT_EQ(tv_test_error([&] { tv_call_function_1(math_fun("sqrt"), tv_const_none); }),
              "TypeError: can't convert NoneType to float");
}

// Calls the functions directly instead of through call_math, because a tolerance needs the float
// value and not its printed form.
TEST_F(MathModule, transcendental_functions_are_close_to_the_true_values) {
    struct {
        const char *name;
        std::initializer_list<const char *> args;
        double expected;
    } cases[] = {
        {"exp", {"1"}, 2.718281828459045},  {"cos", {"1"}, 0.5403023058681398},
        {"sin", {"1"}, 0.8414709848078965}, {"tan", {"1"}, 1.5574077246549023},
        {"acos", {"0.5"}, 1.0471975511965979}, {"asin", {"0.5"}, 0.5235987755982989},
        {"atan", {"1"}, 0.7853981633974483}, {"atan2", {"1", "-1"}, 2.356194490192345},
        {"log", {"10"}, 2.302585092994046}, {"log", {"8", "2"}, 3.0},
        {"pow", {"2", "0.5"}, 1.4142135623730951}, {"radians", {"180"}, 3.141592653589793},
        {"degrees", {"3.14159265"}, 180.0},
    };
    for (const auto &c : cases) {
        tv_obj_t a[2];
        size_t n = 0;
        for (const char *x : c.args) {
            a[n++] = tv_test_number(x);
        }
        tv_obj_t r = tv_call_function_n_kw(math_fun(c.name), n, 0, a);
        // Must hold before the value is read as a float below; a failure ends the whole test, not
        // just this row.
        ASSERT_TRUE(tv_obj_is_float(r)) << c.name;
        // The tolerance is relative plus a small absolute floor that matters for small results:
        // 180.0 may be off by about 7.2e-5, and 0.5236 by about 3.1e-7.
        EXPECT_NEAR(tv_obj_float_get(r), c.expected, fabs(c.expected) * 4e-7 + 1e-7) << c.name;
    }
}
