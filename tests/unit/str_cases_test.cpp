// The str and bytes methods, percent formatting and str.format: generated
// tables of cases checked against CPython 3.11, then the errors the firmware
// words its own way, and the paths the tables cannot reach (keywords,
// nested fields, bytes formats).
#include <gtest/gtest.h>

#include "py/objdict.h"
#include "tests/unit/str_test_util.h"

namespace {

// Each argument is a code read by tv_test_arg: a type letter, a colon and the value, so s:a is the
// str 'a' and i:3 the int 3. fmt is plain text without such a prefix. n_args says how many of the
// four slots are read; unused ones stay null. expected is the text of the result, or "!Type:
// message" when the call raises.
struct StrFormatCase {
    const char *fmt;
    const char *args[4];
    int n_args;
    const char *expected;
};

// Unlike fmt above, self is an argument code too, so one table can hold both str and bytes
// receivers: y:612c62 spells b'a,b' in hex. method is the bare name, turned into a qstr when the
// case runs.
struct StrMethodCase {
    const char *self;
    const char *method;
    const char *args[4];
    int n_args;
    const char *expected; // the repr of the result
};

#include "tests/unit/str_cases.inc"

class StrCases : public TvRuntimeFixture {};

// fmt % tuple(args).
std::string percent(const char *fmt, const char *const *arg_codes, int n) {
    // The arguments are built inside the lambda, so an error raised while converting one comes
    // back as text just like an error from the formatting. The array has four slots, as the case
    // structs do, and n must not exceed that.
    return tv_test_text_or_error([&] {
        tv_obj_t args[4];
        for (int i = 0; i < n; i++) {
            args[i] = tv_test_arg(arg_codes[i]);
        }
        // The values go in a tuple even when there is one or none. For "%d" with no arguments the
        // right operand is an empty tuple, and the directive then finds nothing to take.
        return tv_binary_op(TV_BINARY_OP_MODULO, tv_test_str(fmt), tv_obj_new_tuple((size_t)n, args));
    });
}

// fmt.format(*args), called as a bound method.
std::string strformat(const char *fmt, const char *const *arg_codes, int n) {
    return tv_test_text_or_error([&] {
        tv_obj_t args[4];
        for (int i = 0; i < n; i++) {
            args[i] = tv_test_arg(arg_codes[i]);
        }
        // The values are passed as positional arguments here, so {0} is args[0] itself and not a
        // tuple of them.
        return tv_test_call_method(tv_test_str(fmt), TV_QSTR_format, (size_t)n, args);
    });
}

// A method case's result as its repr, or "!Type: message".
std::string method_repr(const StrMethodCase &c) {
    std::string got;
    // got is assigned when the call returns and stays empty when it raises, so the return below
    // goes by r.raised and not by whether got is empty.
    TvRaised r = tv_test_catch([&] {
        tv_obj_t args[4];
        for (int i = 0; i < c.n_args; i++) {
            args[i] = tv_test_arg(c.args[i]);
        }
        tv_obj_t self = tv_test_arg(c.self);
        // Comparing the repr keeps the type visible: 'a' and b'a' differ here, while their bare
        // texts would be equal.
        got = tv_test_repr(tv_test_call_method(self, qstr_from_str(c.method), (size_t)c.n_args, args));
    });
    return r.raised ? "!" + std::string(qstr_str(r.type->name)) + ": " + r.message : got;
}

TEST_F(StrCases, StrAndBytesMethodsMatchCPythonOnTheCaseTable) {
    for (const StrMethodCase &c : METHOD_CASES) {
        // EXPECT lets the loop go on after a mismatch, so one run lists each case that differs.
        // The message has to spell out the call, since the cases carry no names.
        EXPECT_EQ(method_repr(c), c.expected) << c.self << "." << c.method << " with " << c.n_args << " arguments";
    }
}

TEST_F(StrCases, SplittingMatchesCPythonOnTheCaseTable) {
    for (const StrMethodCase &c : SPLIT_CASES) {
        EXPECT_EQ(method_repr(c), c.expected) << c.self << "." << c.method << " with " << c.n_args << " arguments";
    }
    // An empty separator is refused with and without a limit, rsplit refuses None together with a
    // limit, and the separator must have the receiver's own type, checked in both directions.
    static const StrMethodCase errors[] = {
        {"s:a", "split", {"s:"}, 1, "!ValueError: empty separator"},
        {"s:a", "rsplit", {"s:", "i:1"}, 2, "!ValueError: empty separator"},
        {"s:a b", "rsplit", {"n:", "i:1"}, 2, "!NotImplementedError: rsplit(None,n)"},
        {"s:a,b", "split", {"y:2c"}, 1, "!TypeError: can't convert 'bytes' object to str implicitly"},
        {"y:612c62", "split", {"s:,"}, 1, "!TypeError: can't convert 'str' object to bytes implicitly"},
    };
    for (const StrMethodCase &c : errors) {
        EXPECT_EQ(method_repr(c), c.expected) << c.self << "." << c.method;
    }
}

// splitlines takes keepends by keyword; join takes the list split gives.
TEST_F(StrCases, SplitlinesTakesKeependsByKeywordAndJoinTakesTheList) {
    std::string out = tv_test_text_or_error([] {
        tv_obj_t stack[4];
        // The method and its self take the first two slots, so the keyword name and value go in
        // slots 2 and 3.
        tv_load_method(tv_test_str("a\r\nb"), TV_QSTR_splitlines, stack);
        stack[2] = tv_obj_new_qstr(TV_QSTR_keepends);
        stack[3] = tv_const_true;
        // Zero positional arguments and one keyword pair: these counts must agree with how stack
        // was filled, because they tell the call where the pairs start.
        tv_obj_t lines = tv_call_method_n_kw(0, 1, stack);
        tv_obj_t joined = tv_test_call_method(tv_test_str("|"), TV_QSTR_join, 1, &lines);
        // Adding the repr to the joined text checks both in one string. \r\n counts as one line
        // break and stays with its line under keepends, so there are two items and a single |
        // between them.
        return tv_binary_op(TV_BINARY_OP_ADD, tv_obj_new_str_from_cstr(tv_test_repr(lines).c_str()), joined);
    });
    EXPECT_EQ(out, "['a\\r\\n', 'b']a\r\n|b");
}

TEST_F(StrCases, PercentFormattingMatchesCPythonOnTheCaseTable) {
    for (const StrFormatCase &c : PERCENT_CASES) {
        EXPECT_EQ(percent(c.fmt, c.args, c.n_args), c.expected) << "format " << c.fmt;
    }
}

TEST_F(StrCases, StrFormatMatchesCPythonOnTheCaseTable) {
    for (const StrFormatCase &c : STRFORMAT_CASES) {
        EXPECT_EQ(strformat(c.fmt, c.args, c.n_args), c.expected) << "format " << c.fmt;
    }
}

// Errors in the firmware's own words (CPython phrases these differently).
TEST_F(StrCases, FormattingErrorsCarryTheSystemsMessages) {
    // In "%*d" the star takes the 3 as the width and leaves nothing for the d. "%c" wants exactly
    // one character, so both "ab" and the empty str fail. The last case has a two-byte character
    // after the percent sign: it is reported whole, as 0xe9, and not as its first byte.
    static const StrFormatCase percent_errors[] = {
        {"%s %s", {"s:a"}, 1, "!TypeError: format string needs more arguments"},
        {"%d", {}, 0, "!TypeError: format string needs more arguments"},
        {"%*d", {"i:3"}, 1, "!TypeError: format string needs more arguments"},
        {"%s", {"s:a", "s:b"}, 2, "!TypeError: format string didn't convert all arguments"},
        {"%(a)s", {"i:1"}, 1, "!TypeError: format needs a dict"},
        {"%c", {"s:ab"}, 1, "!TypeError: %c needs int or char"},
        {"%c", {"s:"}, 1, "!TypeError: %c needs int or char"},
        {"%c", {"f:1.5"}, 1, "!TypeError: %c needs int or char"},
        {"%\xc3\xa9", {"i:1"}, 1, "!ValueError: unsupported format character '\xc3\xa9' (0xe9) at index 1"},
    };
    for (const StrFormatCase &c : percent_errors) {
        EXPECT_EQ(percent(c.fmt, c.args, c.n_args), c.expected) << "format " << c.fmt;
    }
    // In "{:>{}" the one closing brace ends the inner field, so the outer one is left open.
    // Numbered and automatic fields cannot be mixed, and the two orders give different messages.
    // The index errors say "tuple" although the values were passed as plain arguments. A missing
    // keyword gives a KeyError with the bare name.
    static const StrFormatCase format_errors[] = {
        {"{", {}, 0, "!ValueError: unmatched '{' in format"},
        {"}", {}, 0, "!ValueError: unmatched '}' in format"},
        {"a}b", {}, 0, "!ValueError: unmatched '}' in format"},
        {"{0", {"i:1"}, 1, "!ValueError: unmatched '{' in format"},
        {"{:>{}", {"i:1", "i:2"}, 2, "!ValueError: unmatched '{' in format"},
        {"{} {}", {"i:1"}, 1, "!IndexError: tuple index out of range"},
        {"{2}", {"i:1", "i:2"}, 2, "!IndexError: tuple index out of range"},
        {"{0}{}", {"i:1", "i:2"}, 2,
         "!ValueError: can't switch from manual field specification to automatic field numbering"},
        {"{}{0}", {"i:1", "i:2"}, 2,
         "!ValueError: can't switch from automatic field numbering to manual field specification"},
        {"{a.b}", {}, 0, "!NotImplementedError: attributes not supported"},
        {"{0[1]}", {"i:1"}, 1, "!NotImplementedError: attributes not supported"},
        {"{!x}", {"i:1"}, 1, "!ValueError: bad conversion specifier"},
        {"{!rx}", {"i:1"}, 1, "!ValueError: expected ':' after format specifier"},
        {"{:+}", {"s:ab"}, 1, "!ValueError: sign not allowed in string format specifier"},
        {"{:+c}", {"i:65"}, 1, "!ValueError: sign not allowed with integer format specifier 'c'"},
        {"{:d}", {"s:ab"}, 1, "!ValueError: unknown format code 'd' for object of type 'str'"},
        {"{:s}", {"i:1"}, 1, "!ValueError: unknown format code 's' for object of type 'int'"},
        {"{:x}", {"f:1.5"}, 1, "!ValueError: unknown format code 'x' for object of type 'float'"},
        {"{:abc}", {"i:1"}, 1, "!ValueError: invalid format specifier"},
        {"{:<<<}", {"i:1"}, 1, "!ValueError: invalid format specifier"},
        {"{:.}", {"i:1"}, 1, "!ValueError: invalid format specifier"},
        {"{:.2d}", {"i:1"}, 1, "!ValueError: precision not allowed in integer format specifier"},
        {"{missing}", {}, 0, "!KeyError: missing"},
    };
    for (const StrFormatCase &c : format_errors) {
        EXPECT_EQ(strformat(c.fmt, c.args, c.n_args), c.expected) << "format " << c.fmt;
    }
}

TEST_F(StrCases, NamedFieldsComeFromKeywordArguments) {
    std::string out = tv_test_text_or_error([] {
        // Two slots for the method and self, one for the positional argument, and four for two
        // keyword pairs.
        tv_obj_t stack[2 + 1 + 4];
        tv_load_method(tv_test_str("{name:>6}|{0}|{n:_}"), TV_QSTR_format, stack);
        stack[2] = tv_test_str("pos");
        stack[3] = tv_obj_new_qstr(qstr_from_str("name"));
        stack[4] = tv_test_str("ab");
        stack[5] = tv_obj_new_qstr(qstr_from_str("n"));
        stack[6] = tv_obj_new_small_int(1000000);
        // The pairs must come after the positional argument, each name directly before its value.
        // The fields look them up by name, so the order of the pairs need not follow the format.
        return tv_call_method_n_kw(1, 2, stack);
    });
    EXPECT_EQ(out, "    ab|pos|1_000_000");
}

TEST_F(StrCases, APercentDirectiveCanNameADictKey) {
    std::string out = tv_test_text_or_error([] {
        tv_obj_t d = tv_obj_new_dict(2);
        tv_obj_dict_store(d, tv_test_str("a"), tv_obj_new_small_int(5));
        // The key contains parentheses of its own: %(b(c))s must read up to the matching one.
        // Stopping at the first would look for "b(c" and fail.
        tv_obj_dict_store(d, tv_test_str("b(c)"), tv_test_str("x"));
        return tv_binary_op(TV_BINARY_OP_MODULO, tv_test_str("%(a)03d %(b(c))s %%"), d);
    });
    EXPECT_EQ(out, "005 x %");
    EXPECT_EQ(tv_test_text_or_error([] {
                  tv_obj_t d = tv_obj_new_dict(0);
                  return tv_binary_op(TV_BINARY_OP_MODULO, tv_test_str("%(a)s"), d);
              }),
              "!KeyError: a");
    // The closing parenthesis is missing, so the ValueError has to come before any lookup; looking
    // up "ab" in this empty dict would give a KeyError instead.
    EXPECT_EQ(tv_test_text_or_error([] {
                  tv_obj_t d = tv_obj_new_dict(0);
                  return tv_binary_op(TV_BINARY_OP_MODULO, tv_test_str("%(ab"), d);
              }),
              "!ValueError: incomplete format key");
}

TEST_F(StrCases, ASingleNonTupleValueFillsOneDirective) {
    EXPECT_EQ(tv_test_text_or_error([] {
                  return tv_binary_op(TV_BINARY_OP_MODULO, tv_test_str("[%5s]"), tv_obj_new_small_int(42));
              }),
              "[   42]");
    // A str on the right is one value and is not spread over the directives: the first %s takes
    // "x" and the second has none.
    EXPECT_EQ(tv_test_text_or_error([] {
                  return tv_binary_op(TV_BINARY_OP_MODULO, tv_test_str("%s %s"), tv_test_str("x"));
              }),
              "!TypeError: format string needs more arguments");
}

// A bytes format gives bytes; %s of a bytes value inserts its raw bytes and
// %c takes one byte.
TEST_F(StrCases, BytesFormattingKeepsBytes) {
    // Kept outside the lambda because the type is checked as well as the text, and a helper
    // returning text alone would hide whether bytes or a str came back.
    tv_obj_t result = TV_OBJ_ABSENT;
    std::string err = tv_test_error([&] {
        // The length is given explicitly because the value holds a zero byte, which would end a
        // plain C string after \xff.
        tv_obj_t args[3] = {tv_test_bytes(std::string("\xff\x00", 2)), tv_obj_new_small_int(200),
                            tv_obj_new_small_int(7)};
        result = tv_binary_op(TV_BINARY_OP_MODULO, tv_test_bytes("<%s|%c|%03d>"), tv_obj_new_tuple(3, args));
    });
    // On an error result would still be TV_OBJ_ABSENT, so the test stops here before looking into
    // it.
    ASSERT_EQ(err, "");
    EXPECT_TRUE(tv_obj_is_bytes(result));
    // Ten bytes: 200 becomes the single byte 0xc8 and 7 is padded to 007. The length is needed
    // here too, for the zero byte.
    EXPECT_EQ(tv_test_text(result), std::string("<\xff\x00|\xc8|007>", 10));
    // 256 is the first value that no longer fits in one byte.
    EXPECT_EQ(tv_test_text_or_error([] {
                  return tv_binary_op(TV_BINARY_OP_MODULO, tv_test_bytes("%c"), tv_obj_new_small_int(256));
              }),
              "!OverflowError: %c arg not in range(256)");
}

// %c with a code point above 127 writes its UTF-8 encoding: the result is
// still valid text with one character.
TEST_F(StrCases, PercentCWithAnIntWritesAWholeCodePoint) {
    tv_obj_t result = TV_OBJ_ABSENT;
    ASSERT_EQ(tv_test_error([&] {
                  result = tv_binary_op(TV_BINARY_OP_MODULO, tv_test_str("%c"), tv_obj_new_small_int(0x1f600));
              }),
              "");
    // U+1F600 takes four bytes in UTF-8, yet the length below is one.
    EXPECT_EQ(tv_test_text(result), "\xf0\x9f\x98\x80");
    EXPECT_EQ(tv_obj_small_int_value(tv_obj_len(result)), 1);
}

TEST_F(StrCases, NestedFieldsShareTheAutomaticNumbering) {
    const char *args[] = {"s:ab", "s:^", "i:6"};
    // The outer field takes its number before the nested ones: it gets "ab", then the inner fields
    // get "^" and "6". The spec becomes ^6, which puts two blanks on each side.
    EXPECT_EQ(strformat("[{:{}{}}]", args, 3), "[  ab  ]");
    const char *args2[] = {"i:3", "i:7"};
    // With explicit numbers the width comes from argument 1, so 3 is padded with six blanks to
    // width 7.
    EXPECT_EQ(strformat("{0:>{1}}|", args2, 2), "      3|");
}

// Formatting a message never touches numbers longer than the stack buffer
// without room: a 200-digit integer with grouping and a wide field.
TEST_F(StrCases, VeryLongIntegersFormatThroughTheHeap) {
    std::string digits(200, '7');
    std::string grouped;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes before a digit when the digits still to come, this one included, are a
        // multiple of three. 200 is 66 * 3 + 2, so the first group has two digits and there are 66
        // commas. The test on i avoids a leading comma should the digit count become a multiple of
        // three.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped.push_back(',');
        }
        grouped.push_back(digits[i]);
    }
    std::string out = tv_test_text_or_error([&] {
        tv_obj_t arg = tv_test_int_text(digits);
        return tv_test_call_method(tv_test_str("{:>300,}"), TV_QSTR_format, 1, &arg);
    });
    // The grouped number is 266 characters long, so 34 blanks fill the width of 300.
    EXPECT_EQ(out, std::string(300 - grouped.size(), ' ') + grouped);
}

} // namespace
