// Tests of the number parsers behind int(), float() and number literals:
// bases and prefixes, separators, white space, the step from small to big
// integers, special float texts, and the exact errors, with the lexer's
// line when the text came from source.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/vstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Carries text from show(), which runs inside the protected region, to outcome(), which copies it
// into a std::string once that region has ended. Each call overwrites it, and text beyond 255
// bytes is cut.
char result_buf[256];

// Prints obj's repr, or "Type: message" (with " @line" when the exception
// carries a traceback entry), into result_buf.
void show(tv_obj_t obj, tv_print_kind_t kind) {
    vstr_t vstr;
    tv_print_t print;
    vstr_init_print(&vstr, 32, &print);
    tv_obj_print_helper(&print, obj, kind);
    if (kind == PRINT_EXC) {
        size_t n = 0;
        size_t *values = nullptr;
        tv_obj_exception_get_traceback(obj, &n, &values);
        // An exception raised without a lexer carries no traceback values, so values may still be
        // null here. The count has to be checked before values[1] is read as the line.
        if (n >= 3) {
            tv_printf(&print, " @%d", (int)values[1]);
        }
    }
    // The precision passes the length along, so the copy does not rely on a terminating zero in
    // vstr.buf.
    snprintf(result_buf, sizeof result_buf, "%.*s", (int)vstr.len, vstr.buf);
}

// Runs f and prints its result within one protected region, so an error from either comes back as
// text. When f raises, the first show() is never reached and the second prints the exception
// instead. Clearing the buffer first keeps the text of an earlier case from passing for this
// one's.
template <typename F>
std::string outcome(F &&f) {
    result_buf[0] = 0;
    void *thrown = nullptr;
    if (tv_test_raises([&] { show(f(), PRINT_REPR); }, &thrown)) {
        show(tv_obj_from_ptr(thrown), PRINT_EXC);
    }
    return result_buf;
}

using ParseNumTest = TvVmFixture;

// With base 0 the prefix picks the base, and the error then names the base picked: "0x" fails as
// base 16. With an explicit base a prefix counts only if it fits: "0b1" in base 16 is three hex
// digits, 11 * 16 + 1 = 177. A leading zero without a prefix is refused in base 0, though "00"
// passes.
TEST_F(ParseNumTest, IntegerTextsGiveTheirValueOrTheExactError) {
    struct int_case_t {
        const char *text;
        int base;
        const char *expect;
    };
    static const int_case_t cases[] = {
        {"0", 0, "0"},
        {"42", 10, "42"},
        {"  42  ", 10, "42"},
        {"-17", 0, "-17"},
        {"+5", 0, "5"},
        {"0x_ff", 0, "255"},
        {"0XFF", 16, "255"},
        {"ff", 16, "255"},
        {"0o17", 0, "15"},
        {"0o17", 8, "15"},
        {"0b101", 0, "5"},
        {"0b101", 2, "5"},
        {"0b1", 16, "177"},
        {"1_000_000", 0, "1000000"},
        {"00", 0, "0"},
        {"zz", 36, "1295"},
        {"1073741823", 10, "1073741823"},
        {"1073741824", 10, "1073741824"},
        {"-1073741824", 10, "-1073741824"},
        {"-1073741825", 10, "-1073741825"},
        {"123456789012345678901234567890", 0, "123456789012345678901234567890"},
        {"-0x123456789abcdef0123", 0, "-5373003642731685151011"},
        {"0777", 0, "ValueError: invalid syntax for integer with base 0"},
        {"12a", 10, "ValueError: invalid syntax for integer with base 10"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"-", 10, "ValueError: invalid syntax for integer with base 10"},
        {"0x", 0, "ValueError: invalid syntax for integer with base 16"},
        {"0b2", 0, "ValueError: invalid syntax for integer with base 2"},
        {"1 2", 10, "ValueError: invalid syntax for integer with base 10"},
        {"123456789012345678901234567890x", 10, "ValueError: invalid syntax for integer with base 10"},
        {"5", 1, "ValueError: base must be 2-36"},
        {"5", 37, "ValueError: base must be 2-36"},
    };
    for (const int_case_t &c : cases) {
        // The null lexer keeps a failure a plain ValueError without a line.
        EXPECT_EQ(outcome([&] { return tv_parse_num_integer(c.text, strlen(c.text), c.base, nullptr); }), c.expect)
            << c.text << " in base " << c.base;
    }
}

// 1073741823 is 2**30 - 1, the last small integer, and one more needs an object. Both print alike,
// so the table above cannot tell them apart and the kind has to be asked for here.
TEST_F(ParseNumTest, IntegersBeyondTheSmallRangeBecomeIntObjects) {
    tv_obj_t o = TV_OBJ_ABSENT;
    ASSERT_FALSE(tv_test_raises([&] { o = tv_parse_num_integer("1073741824", 10, 10, nullptr); }));
    EXPECT_TRUE(tv_obj_is_int_object(o));
    ASSERT_FALSE(tv_test_raises([&] { o = tv_parse_num_integer("1073741823", 10, 10, nullptr); }));
    EXPECT_TRUE(tv_obj_is_small_int(o));
}

// The sign of "-0" survives as -0.0, and a point needs digits on one side only, but an exponent
// without digits is an error. With the flags true and false a lone "1.5j" is accepted while the
// sum "1+2j" is refused.
TEST_F(ParseNumTest, DecimalTextsGiveTheirFloatOrTheExactError) {
    struct float_case_t {
        const char *text;
        const char *expect;
    };
    static const float_case_t cases[] = {
        {"  -1.5e3  ", "-1500.0"},
        {"1_000.5", "1000.5"},
        {"0.1", "0.1"},
        {".5", "0.5"},
        {"5.", "5.0"},
        {"-0", "-0.0"},
        {"-inf", "-inf"},
        {"Infinity", "inf"},
        {"nan", "nan"},
        {"1e", "ValueError: invalid syntax for number"},
        {"", "ValueError: invalid syntax for number"},
        {"1.5x", "ValueError: invalid syntax for number"},
        {"1.5j", "1.5j"},
        {"1+2j", "ValueError: invalid syntax for number"}, // a sum only for complex()
    };
    for (const float_case_t &c : cases) {
        EXPECT_EQ(outcome([&] { return tv_parse_num_decimal(c.text, strlen(c.text), true, false, nullptr); }),
                  c.expect)
            << c.text;
    }
}

// Given a lexer, the same failures become SyntaxError and carry its current line. Base 0 without a
// prefix has become 10 by the time the message is made.
TEST_F(ParseNumTest, LiteralErrorsBecomeSyntaxErrorsAtTheLexersLine) {
    static const char src[] = "x = 1\ny = 2\n";
    std::string got = outcome([&] {
        tv_lexer_t *lex = tv_lexer_new_from_str_len(qstr_from_str("<test>"), src, sizeof src - 1, 0);
        while (lex->tok_line < 2) {
            tv_lexer_to_next(lex);
        }
        return tv_parse_num_integer("12a", 3, 0, lex);
    });
    EXPECT_EQ(got, "SyntaxError: invalid syntax for integer with base 10 @2");
    got = outcome([&] {
        tv_lexer_t *lex = tv_lexer_new_from_str_len(qstr_from_str("<test>"), src, sizeof src - 1, 0);
        return tv_parse_num_decimal("1e", 2, true, false, lex);
    });
    EXPECT_EQ(got, "SyntaxError: invalid syntax for number @1");
}

} // namespace
