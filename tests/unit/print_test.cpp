// Tests of the printer: field filling (alignment, fill characters, zero fill
// that continues digit groups) and every directive of tv_printf, including
// %q, %S and compressed formats, on tables of cases.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdarg.h>

#include <string>

#include "py/print.h"
#include "py/qstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Each print call runs into a std::string through string_strn, the callback that tv_print_t
// carries together with the string's address, and both the text and the returned count are
// compared with what is wanted. fmt, cfmt and field each wrap one entry point of the printer and
// return a Printed. The rows of a Case table make these calls while the array is being
// initialised, so all output is ready before check reads the first row. Two tests call
// tv_print_float directly, and those that print interned strings use PrintVm, which sets up the
// string pools first.
void string_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

struct Printed {
    std::string text;
    int returned;
};

// The compiler does not convert variadic arguments to what the format reads, so callers must pass
// the exact type: an int for %d and for *, a long for %ld, a void pointer for %p, a qstr for %q.
Printed fmt(const char *f, ...) {
    std::string out;
    tv_print_t print = {&out, string_strn};
    va_list ap;
    va_start(ap, f);
    int n = tv_vprintf(&print, f, ap);
    va_end(ap);
    return {out, n};
}

// Here the format itself is a stored text from TV_ERROR_TEXT; with %S in fmt, such a text is an
// argument instead.
Printed cfmt(tv_rom_error_text_t f, ...) {
    std::string out;
    tv_print_t print = {&out, string_strn};
    va_list ap;
    va_start(ap, f);
    int n = tv_vcprintf(&print, f, ap);
    va_end(ap);
    return {out, n};
}

// With flags 0 the fill goes on the left, so the text ends up right-aligned. The width is a
// minimum, and a negative one adds nothing.
Printed field(const char *s, unsigned flags, char fill, int width) {
    std::string out;
    tv_print_t print = {&out, string_strn};
    int n = tv_print_strn(&print, s, strlen(s), flags, fill, width);
    return {out, n};
}

struct Case {
    const char *want;
    Printed got;
};

// The returned count must include the fill: "ab" in a field of 5 returns 5, not 2. The printed
// case number is the row's index from 0.
void check(const Case *cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(cases[i].got.text, cases[i].want) << "case " << i;
        EXPECT_EQ(cases[i].got.returned, (int)cases[i].got.text.size()) << "case " << i;
    }
}

TEST(Print, FieldsAlignAndFillAsAsked) {
    const Case cases[] = {
        {"   ab", field("ab", 0, ' ', 5)},
        {"ab   ", field("ab", PRINT_FLAG_LEFT, ' ', 5)},
        {"  ab   ", field("ab", PRINT_FLAG_CENTER, ' ', 7)}, // the smaller half on the left
        {"**ab**", field("ab", PRINT_FLAG_CENTER, '*', 6)},
        {"abcdef", field("abcdef", 0, ' ', 3)},                // never cut
        {"abc", field("abc", 0, ' ', -4)},
        {"", field("", 0, ' ', 0)},
        {"0000000000000000000042", field("42", 0, '0', 22)}, // more than one fill chunk
        {"xxxxxxxxxxxxxxxxxxxxab", field("ab", 0, 'x', 22)},
    };
    check(cases, TV_ARRAY_SIZE(cases));
}

// Expected texts are CPython's format() of the same numbers.
TEST(Print, ZeroFillContinuesTheDigitGroups) {
    // The separator travels in the flags. Commas group by three digits and underscores by four,
    // unless PRINT_FLAG_DECIMAL_GROUPS asks for three. Filling "1,234" to width 8 would give
    // ",001,234", which starts with a separator, so another zero goes in front and the result is 9
    // long.
    const unsigned comma = PRINT_FLAG_SEP(',');
    const unsigned under = PRINT_FLAG_SEP('_');
    const Case cases[] = {
        {"001,234", field("1,234", comma, '0', 7)},
        {"0,001,234", field("1,234", comma, '0', 9)},
        {"00,001,234", field("1,234", comma, '0', 10)},
        // A separator never leads: one zero more instead (as CPython does).
        {"0,001,234", field("1,234", comma, '0', 8)},
        {"0,123", field("123", comma, '0', 5)},
        {"0000_beef", field("beef", under, '0', 9)},
        {"0_0012", field("12", under, '0', 6)},
        {"00_005", field("5", under | PRINT_FLAG_DECIMAL_GROUPS, '0', 6)},
        {"0_000_123", field("123", under | PRINT_FLAG_DECIMAL_GROUPS, '0', 8)},
        {"0_0012_3456", field("12_3456", under, '0', 11)},
        {"000,000.5", field("0.5", comma, '0', 9)}, // the fraction does not count
        {"    1,234", field("1,234", comma, ' ', 9)},
        {"1,2340000", field("1,234", comma | PRINT_FLAG_LEFT, '0', 9)}, // zeros on the right, as CPython
    };
    check(cases, TV_ARRAY_SIZE(cases));
}

// Signs and the 0x prefix count towards the width and stay ahead of the zeros: -42 in %05d gets
// two zeros, and 0xABC in %07p gets two after the prefix. A negative width passed through * means
// left alignment, as in C.
TEST(Print, IntegerDirectivesFollowSignWidthAndZeroRules) {
    const Case cases[] = {
        {"0", fmt("%d", 0)},
        {"-1", fmt("%d", -1)},
        {"-2147483648", fmt("%d", INT_MIN)},
        {"2147483647", fmt("%d", INT_MAX)},
        {"   42", fmt("%5d", 42)},
        {"42   |", fmt("%-5d|", 42)},
        {"-0042", fmt("%05d", -42)}, // the sign comes before the zeros
        {"00042", fmt("%05d", 42)},
        {"+5", fmt("%+d", 5)},
        {" 5", fmt("% d", 5)},
        {"+0005", fmt("%+05d", 5)},
        {"-7", fmt("%ld", -7L)},
        {"42   |", fmt("%-05d|", 42)}, // left alignment wins over zero fill
        {"4294967295", fmt("%u", 4294967295u)},
        {"ff", fmt("%x", 255u)},
        {"BEEF", fmt("%X", 0xBEEFu)},
        {"0000beef", fmt("%08x", 0xBEEFu)},
        {"0x1234", fmt("%p", (void *)0x1234)},
        {"0xABC", fmt("%P", (void *)0xABC)},
        {"0x00abc", fmt("%07p", (void *)0xABC)},
        {"   0xabc", fmt("%8p", (void *)0xABC)},
        {"[  7]", fmt("[%*d]", 3, 7)},
        {"[7  ]", fmt("[%*d]", -3, 7)},
    };
    check(cases, TV_ARRAY_SIZE(cases));
}

// Precision is an upper limit on the text, and the width then pads what is left. A negative
// precision passed through * gives an empty text, unlike in standard C, where it counts as not
// given. %b reads an int and takes any non-zero value, such as 7, as true.
TEST(Print, TextDirectivesHonourPrecisionAndWidth) {
    const Case cases[] = {
        {"plain text", fmt("plain text")},
        {"", fmt("")},
        {"%", fmt("%%")},
        {"100% sure", fmt("100%% sure")},
        {"A", fmt("%c", 'A')},
        {"  A", fmt("%3c", 'A')},
        {"abc", fmt("%s", "abc")},
        {"ab", fmt("%.2s", "abc")},
        {"abc", fmt("%.9s", "abc")},
        {"(null)", fmt("%s", (const char *)nullptr)},
        {"ab    |", fmt("%-6s|", "ab")},
        {"  ab", fmt("%*s", 4, "ab")},
        {"x", fmt("%.*s", 1, "xyz")},
        {"", fmt("%.*s", -3, "xyz")}, // a negative precision means 0
        {"true false", fmt("%b %b", 1, 0)},
        {" true", fmt("%5b", 7)},
        {"a1b2c", fmt("a%db%dc", 1, 2)},
    };
    check(cases, TV_ARRAY_SIZE(cases));
}

// Without a precision, %f and %e print six decimals. For -1.5 in %08.3f the sign and "1.500" take
// six places, so two zeros go between them.
TEST(Print, FloatDirectivesGoThroughTheFloatFormatter) {
    const Case cases[] = {
        {"1.500000", fmt("%f", 1.5)},
        {"3.14", fmt("%.2f", 3.14159)},
        {"  -1.500", fmt("%8.3f", -1.5)},
        {"-001.500", fmt("%08.3f", -1.5)},
        {"+2.50", fmt("%+.2f", 2.5)},
        {"1.000000e+02", fmt("%e", 100.0)},
        {"1E+02", fmt("%.0E", 100.0)},
        {"0.0001", fmt("%g", 0.0001)},
    };
    check(cases, TV_ARRAY_SIZE(cases));
}

TEST(Print, FloatFieldsForceThePointAndThePercentSign) {
    std::string out;
    tv_print_t print = {&out, string_strn};
    struct {
        unsigned flags;
        float value;
        char conv;
        // -1 leaves the precision to the conversion's default.
        int prec;
        const char *want;
    } cases[] = {
        {PRINT_FLAG_FORCE_POINT, 3.0f, 'g', -1, "3.0"},
        {PRINT_FLAG_FORCE_POINT, 2.5f, 'g', -1, "2.5"},
        {PRINT_FLAG_FORCE_POINT, 1e20f, 'g', -1, "1e+20"},
        {PRINT_FLAG_FORCE_POINT, __builtin_inff(), 'g', -1, "inf"},
        {PRINT_FLAG_PERCENT, 50.0f, 'f', 1, "50.0%"},
    };
    for (const auto &c : cases) {
        // The rows share one string, so it is emptied first; otherwise a row would be compared
        // with the earlier rows' text in front of its own.
        out.clear();
        int n = tv_print_float(&print, c.value, c.conv, c.flags, ' ', 0, c.prec);
        EXPECT_EQ(out, c.want);
        EXPECT_EQ(n, (int)out.size());
    }
}

// The string pools are set up after the base fixture and reset before it is taken down, so they
// exist only while the base's state does. Both overrides must go on calling the base versions in
// this order.
class PrintVm : public TvVmFixture {
protected:
    void SetUp() override {
        TvVmFixture::SetUp();
        qstr_init();
    }
    void TearDown() override {
        qstr_reset();
        TvVmFixture::TearDown();
    }
};

TEST(Print, FloatFieldsLongerThanTheFormatterBufferComeOutWhole) {
    // Nine significant digits are computed; every digit past them is "0",
    // in the integer part and in the fraction alike.
    std::string out;
    tv_print_t print = {&out, string_strn};
    const std::string zeros30(30, '0');
    // The padded rows show the arithmetic. "2.5" with 40 decimals is 42 characters, so centring in
    // 49 leaves 3 spaces before and 4 after, and -2.5 in 50 gets 7 zeros after its sign. Floats
    // near 123456789 are 8 apart: the stored value is 123456792, and 123456790 still rounds to it.
    struct {
        float value;
        char conv;
        unsigned flags;
        int width;
        int prec;
        std::string want;
    } cases[] = {
        {1e30f, 'f', 0, 0, -1, "1" + zeros30 + ".000000"},
        {-1e30f, 'F', PRINT_FLAG_PERCENT, 0, 0, "-1" + zeros30 + "%"},
        {3e38f, 'f', PRINT_FLAG_SIGN, 0, 2, "+3" + std::string(38, '0') + ".00"},
        {0.1f, 'f', 0, 0, 40, "0.1" + std::string(39, '0')},
        {123456789.0f, 'f', 0, 0, 30, "123456790." + zeros30}, // reads back to the same word
        {1.5f, 'e', 0, 0, 40, "1.5" + std::string(39, '0') + "e+00"},
        {1e30f, 'g', 0, 0, 40, "1" + zeros30},
        {2.5f, 'f', PRINT_FLAG_LEFT, 50, 40, "2.5" + std::string(39, '0') + "        "},
        {2.5f, 'f', PRINT_FLAG_CENTER, 49, 40, "   2.5" + std::string(39, '0') + "    "},
        {-2.5f, 'f', PRINT_FLAG_ZERO_AFTER_SIGN, 50, 40, "-00000002.5" + std::string(39, '0')},
    };
    for (const auto &c : cases) {
        out.clear();
        // The flag only says where the fill goes; the fill character is passed separately, so '0'
        // has to go with it.
        int n = tv_print_float(&print, c.value, c.conv, c.flags, c.flags & PRINT_FLAG_ZERO_AFTER_SIGN ? '0' : ' ',
                               c.width, c.prec);
        EXPECT_EQ(out, c.want) << c.value << c.conv << c.prec;
        EXPECT_EQ(n, (int)out.size());
    }
}

TEST_F(PrintVm, InternedStringsAndCompressedTextsPrintInFull) {
    tv_rom_error_text_t msg = TV_ERROR_TEXT("a stored message for the printer");
    // The casts give the constants the type that %q reads from the argument list. Precision counts
    // characters of the expanded text, so %.6S yields "a stor", and directives inside a compressed
    // format still take their arguments.
    const Case cases[] = {
        {"__name__", fmt("%q", (qstr)TV_QSTR___name__)},
        {"__n", fmt("%.3q", (qstr)TV_QSTR___name__)},
        {"     tuple", fmt("%10q", (qstr)TV_QSTR_tuple)},
        {"[]", fmt("[%q]", (qstr)TV_QSTR_)},
        {"a stored message for the printer", fmt("%S", msg)},
        {"a stor", fmt("%.6S", msg)},
        {"<a stored message for the printer>", fmt("<%S>", msg)},
        {"", fmt("%S", TV_ERROR_TEXT(""))},
        {"tuple index out of range", cfmt(TV_ERROR_TEXT("%q index out of range"), (qstr)TV_QSTR_tuple)},
        {"need 3 more, got -1", cfmt(TV_ERROR_TEXT("need %d more, got %d"), 3, -1)},
    };
    check(cases, TV_ARRAY_SIZE(cases));
}

TEST_F(PrintVm, RuntimeQstrPrintsItsText) {
    qstr q = qstr_from_str("a_name_made_at_run_time");
    EXPECT_EQ(fmt("%q!", q).text, "a_name_made_at_run_time!");
}

TEST(Print, PrintStrWritesTheWholeText) {
    std::string out;
    tv_print_t print = {&out, string_strn};
    EXPECT_EQ(tv_print_str(&print, "hello"), 5);
    // The count is for this call alone, not for all the text written so far: the empty text
    // returns 0 and leaves "hello" as it was.
    EXPECT_EQ(tv_print_str(&print, ""), 0);
    EXPECT_EQ(out, "hello");
}

} // namespace
