// The int type through its C interface: int() with every kind of argument,
// parsing errors, conversion from floats, the methods bit_length, to_bytes
// and from_bytes, the int-object forms of unary and divmod results, and
// hashing of equal values in both forms.
#include <utility>

#include "py/objstr.h"
#include "tests/unit/number_test_util.h"

using IntType = TvRuntimeFixture;

// The length is passed separately because the test data holds zero bytes: "\x01\x00" with length 2
// must reach the runtime as two bytes, where a C string length would stop at one.
static tv_obj_t bytes_obj(const char *s, size_t len) {
    return tv_obj_new_bytes((const byte *)s, len);
}

// obj.name(*pos, **kw) with keyword names given as C strings.
static tv_obj_t call_method(tv_obj_t obj, const char *name, std::initializer_list<tv_obj_t> pos,
                            std::initializer_list<std::pair<const char *, tv_obj_t>> kw = {}) {
    // The first two slots belong to tv_load_method, so arguments start at index 2: first the
    // positional ones, then a name and a value for each keyword. Sixteen slots leave room for 14,
    // so pos.size() + 2 * kw.size() must not exceed that.
    tv_obj_t args[16];
    tv_load_method(obj, qstr_from_str(name), args);
    size_t n = 2;
    for (tv_obj_t p : pos) {
        args[n++] = p;
    }
    for (const auto &k : kw) {
        // A keyword takes two slots, its interned name and then its value, while the call below is
        // given the number of pairs.
        args[n++] = tv_obj_new_qstr(qstr_from_str(k.first));
        args[n++] = k.second;
    }
    return tv_call_method_n_kw(pos.size(), kw.size(), args);
}

// Gives the repr of the result, or the raised error as "Type: message", so one string comparison
// covers success and failure alike.
static std::string call_int(std::initializer_list<tv_obj_t> args) {
    return tv_test_call_repr(tv_obj_from_ptr(&tv_type_int), args);
}

TEST_F(IntType, constructor_accepts_numbers_text_and_bases) {
    EXPECT_EQ(call_int({}), "0");
    EXPECT_EQ(call_int({tv_test_number("12345678901234567890")}), "12345678901234567890");
    EXPECT_EQ(call_int({tv_const_true}), "1");
    EXPECT_EQ(call_int({tv_test_number("-2.75")}), "-2");
    EXPECT_EQ(call_int({tv_test_number("1e10")}), "10000001024"); // the 30-bit word nearest 1e10
    EXPECT_EQ(call_int({tv_test_str("  42  ")}), "42");
    EXPECT_EQ(call_int({bytes_obj("-17", 3)}), "-17");
    // Base 0 takes the base from the prefix, and an underscore may follow that prefix directly.
    EXPECT_EQ(call_int({tv_test_str("0x_ff"), tv_obj_new_small_int(0)}), "255");
    EXPECT_EQ(call_int({tv_test_str("ff"), tv_obj_new_small_int(16)}), "255");
    // A prefix is also accepted when it agrees with the base given explicitly.
    EXPECT_EQ(call_int({tv_test_str("0b1010"), tv_obj_new_small_int(2)}), "10");
    EXPECT_EQ(call_int({tv_test_str("0o17"), tv_obj_new_small_int(0)}), "15");
    // 35 * 36 + 35 = 1295, with z as the highest digit of the highest base.
    EXPECT_EQ(call_int({tv_test_str("zz"), tv_obj_new_small_int(36)}), "1295");
    // The underscores are dropped, and the value, 10**19, is far beyond the small-integer range,
    // so this parse has to end in an int object.
    EXPECT_EQ(call_int({tv_test_str("1_000_000_000_000_000_000_0")}), "10000000000000000000");
    EXPECT_EQ(call_int({tv_test_str("-0")}), "0");
}

// Bases 1 and 37 lie just outside the two ends of the allowed range. "0777" fails only because
// base 0 refuses a leading zero without a prefix letter, and "19" fails in base 8 on its second
// digit.
TEST_F(IntType, constructor_errors_have_their_texts) {
    struct {
        // The arrays behind these lists live as long as cases does, because aggregate
        // initialization extends them like bound references. Copying the lists into a container
        // that outlives cases would leave them dangling.
        std::initializer_list<tv_obj_t> args;
        const char *expected;
    } cases[] = {
        {{tv_test_str("12a")}, "ValueError: invalid syntax for integer with base 10"},
        {{tv_test_str("0777"), tv_obj_new_small_int(0)}, "ValueError: invalid syntax for integer with base 0"},
        {{tv_test_str("")}, "ValueError: invalid syntax for integer with base 10"},
        {{tv_test_str("12"), tv_obj_new_small_int(1)}, "ValueError: base must be 2-36"},
        {{tv_test_str("12"), tv_obj_new_small_int(37)}, "ValueError: base must be 2-36"},
        {{tv_test_str("19"), tv_obj_new_small_int(8)}, "ValueError: invalid syntax for integer with base 8"},
        {{tv_parse_num_decimal("inf", 3, false, false, nullptr)}, "OverflowError: can't convert inf to int"},
        {{tv_parse_num_decimal("-inf", 4, false, false, nullptr)}, "OverflowError: can't convert inf to int"},
        {{tv_parse_num_decimal("nan", 3, false, false, nullptr)}, "ValueError: can't convert NaN to int"},
        {{tv_const_none}, "TypeError: can't convert NoneType to int"},
        {{tv_obj_new_small_int(5), tv_obj_new_small_int(10)}, "TypeError: can't convert 'int' object to str implicitly"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(call_int(c.args), c.expected);
    }
}

// Floats hold 30 bits: the two low mantissa bits are refilled from bits
// 2-3 when a float enters a word, so 1e10 is held as 10000001024. The
// expected values are int() of those words as CPython computes it.
TEST_F(IntType, float_conversion_truncates_and_folds_small_values) {
    // Worked example: 1e10 is 9765625 * 1024, and that mantissa ends in binary 1001. Refilling its
    // low two bits from the two above gives 1010, so the held value is 9765626 * 1024 =
    // 10000001024.
    struct {
        const char *text;
        const char *expected;
        // Whether the result must be in small-integer form. That range is -2**30 to 2**30 - 1, so
        // -1073741824.0 still folds while 1073741824 needs an object.
        bool small;
    } cases[] = {
        {"0.999", "0", true},
        {"-0.999", "0", true},
        {"1073741823.0", "1073741824", false}, // the float nearest 2^30 - 1 is 2^30
        {"-1073741824.0", "-1073741824", true},
        {"1e10", "10000001024", false},
        {"-3.5e20", "-350000024606493114368", false},
        {"3e38", "299999980267365972126133570333893984256", false},
        {"1099511627776.0", "1099511627776", false},
    };
    for (const auto &c : cases) {
        // Calls the C conversion directly on the unpacked float, so this covers that function
        // without going through the int() constructor.
        tv_obj_t r = tv_obj_new_int_from_float(tv_obj_float_get(tv_test_number(c.text)));
        EXPECT_EQ(tv_test_repr(r), c.expected) << c.text;
        EXPECT_EQ(tv_obj_is_small_int(r), c.small) << c.text;
    }
}

// The sign is ignored, so -1 needs 1 bit. -1073741824 needs 31 although it is still a small
// integer, and the last two rows step from 64 to 65 bits at 2**64.
TEST_F(IntType, bit_length_counts_the_magnitude) {
    struct {
        const char *value;
        int bits;
    } cases[] = {
        {"0", 0}, {"1", 1}, {"-1", 1}, {"255", 8}, {"-1073741824", 31}, {"1073741823", 30},
        {"1073741824", 31}, {"18446744073709551615", 64}, {"-18446744073709551616", 65},
    };
    for (const auto &c : cases) {
        // tv_test_error runs the body and returns the error it raised as text, or an empty string
        // if there was none. An unexpected exception therefore shows up as a failed comparison for
        // that value.
        std::string err = tv_test_error([&] {
            EXPECT_EQ(tv_obj_get_int(call_method(tv_test_number(c.value), "bit_length", {})), c.bits) << c.value;
        });
        EXPECT_EQ(err, "") << c.value;
    }
}

// Walks the bytes by length and writes two digits for each, so zero bytes and leading zeros stay
// visible in the comparison.
static std::string hex_of(tv_obj_t bytes) {
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(bytes, &len);
    std::string out;
    for (size_t i = 0; i < len; i++) {
        // Two hex digits and the terminating zero.
        char two[3];
        snprintf(two, sizeof(two), "%02x", data[i]);
        out += two;
    }
    return out;
}

// One signed byte covers -128 to 127, so 128 and -129 are refused at length 1. In two bytes -129
// is ff7f, which little-endian order turns into 7fff. -2**64 needs a ninth byte for its sign, ff,
// which comes last in little-endian order. Length 0 has room for the value 0 alone.
TEST_F(IntType, to_bytes_writes_both_orders_and_twos_complement) {
    struct {
        const char *value;
        int length;
        const char *order;
        bool is_signed;
        const char *expected; // hex, or the error
    } cases[] = {
        {"255", 1, "big", false, "ff"},
        {"256", 2, "big", false, "0100"},
        {"256", 2, "little", false, "0001"},
        {"-1", 2, "big", true, "ffff"},
        {"-129", 2, "little", true, "7fff"},
        {"-128", 1, "big", true, "80"},
        {"127", 1, "big", true, "7f"},
        {"0", 0, "big", false, ""},
        {"18446744073709551615", 9, "big", false, "00ffffffffffffffff"},
        {"-18446744073709551616", 9, "little", true, "0000000000000000ff"},
        {"256", 1, "big", false, "OverflowError: value must fit in 1 byte(s)"},
        {"128", 1, "big", true, "OverflowError: value must fit in 1 byte(s)"},
        {"-129", 1, "big", true, "OverflowError: value must fit in 1 byte(s)"},
        {"-1", 4, "big", false, "OverflowError: value must fit in 4 byte(s)"},
        {"1", 0, "big", false, "OverflowError: value must fit in 0 byte(s)"},
        {"1", -1, "big", false, "ValueError: "},
        {"1", 1, "middle", false, "ValueError: Invalid byteorder"},
        {"18446744073709551616", 8, "little", false, "OverflowError: value must fit in 8 byte(s)"},
    };
    for (const auto &c : cases) {
        std::string out;
        std::string err = tv_test_error([&] {
            // The signed keyword is passed in both the true and the false cases, so the unsigned
            // rows also go through keyword handling; the call with defaults after the loop leaves
            // it out.
            tv_obj_t r = call_method(tv_test_number(c.value), "to_bytes",
                                     {tv_obj_new_small_int(c.length), tv_test_str(c.order)},
                                     {{"signed", tv_obj_new_bool(c.is_signed)}});
            EXPECT_TRUE(tv_obj_is_exact_type(r, &tv_type_bytes));
            out = hex_of(r);
        });
        // An error replaces the hex text in the comparison, so a row that expects bytes fails if
        // the call raises, and the other way round.
        EXPECT_EQ(err.empty() ? out : err, c.expected) << c.value << " " << c.length << " " << c.order;
    }
    // The defaults: one byte, big-endian, unsigned.
    EXPECT_EQ(hex_of(call_method(tv_test_number("200"), "to_bytes", {})), "c8");
}

// The rows 3fffffff and 40000000 sit on either side of the small-integer limit. Nine bytes of ff
// give 2**72 - 1, and the nine-byte inputs padded with zeros must still come out as plain 1.
TEST_F(IntType, from_bytes_reads_both_orders_and_refuses_signed) {
    tv_obj_t int_type = tv_obj_from_ptr(&tv_type_int);
    struct {
        const char *data;
        size_t len;
        const char *order;
        const char *expected;
    } cases[] = {
        {"\x01\x00", 2, "big", "256"},
        {"\x01\x00", 2, "little", "1"},
        {"", 0, "big", "0"},
        {"\xff\xff\xff\x3f", 4, "little", "1073741823"},
        {"\x40\x00\x00\x00", 4, "big", "1073741824"},
        {"\xff\xff\xff\xff\xff\xff\xff\xff\xff", 9, "big", "4722366482869645213695"},
        {"\x00\x00\x00\x00\x00\x00\x00\x00\x01", 9, "big", "1"},
        {"\x01\x00\x00\x00\x00\x00\x00\x00\x00", 9, "little", "1"},
        {"\x01", 1, "sideways", "ValueError: Invalid byteorder"},
    };
    for (const auto &c : cases) {
        std::string out;
        bool small = false;
        std::string err = tv_test_error([&] {
            // The method is looked up on the type itself, since no int instance exists yet.
            tv_obj_t r = call_method(int_type, "from_bytes", {bytes_obj(c.data, c.len), tv_test_str(c.order)});
            small = tv_obj_is_small_int(r);
            out = tv_test_repr(r);
        });
        EXPECT_EQ(err.empty() ? out : err, c.expected) << c.order << " " << c.len;
        if (err.empty()) {
            // The form is derived from the expected text, not from the input length: nine bytes
            // that hold 1 must still give a small integer. After an error there is no result to
            // check.
            EXPECT_EQ(small, tv_test_fits_small_int(c.expected)) << c.expected;
        }
    }
    EXPECT_EQ(tv_test_error([&] {
                  call_method(int_type, "from_bytes", {bytes_obj("\x01", 1)}, {{"signed", tv_const_true}});
              }),
              "NotImplementedError: signed=True");
    // With no order argument the bytes are read big-endian: 0x1234 is 4660.
    EXPECT_EQ(tv_test_repr(call_method(int_type, "from_bytes", {bytes_obj("\x12\x34", 2)})), "4660");
}

// Unary minus, invert and divmod on int objects return objects even when the value would fit a
// small integer. The same value can thus exist in two forms, and equality and hash must agree
// across them, or a dict would miss a key stored in the other form.
TEST_F(IntType, unary_and_divmod_results_are_objects_equal_to_small_ints) {
    tv_obj_t big = tv_test_number("1073741824"); // 2**30, the first int object
    tv_obj_t minus = tv_unary_op(TV_UNARY_OP_NEGATIVE, big);
    EXPECT_TRUE(tv_obj_is_int_object(minus));
    EXPECT_TRUE(tv_obj_equal(minus, tv_obj_new_small_int(TV_SMALL_INT_MIN)));
    EXPECT_EQ(tv_obj_hash(minus), tv_obj_hash(tv_obj_new_small_int(TV_SMALL_INT_MIN)));

    // ~x is -x - 1, so -1073741825 becomes 1073741824.
    tv_obj_t inv = tv_unary_op(TV_UNARY_OP_INVERT, tv_test_number("-1073741825"));
    EXPECT_TRUE(tv_obj_is_int_object(inv));
    EXPECT_EQ(tv_test_repr(inv), "1073741824");
    EXPECT_EQ(tv_unary_op(TV_UNARY_OP_ABS, big), big); // positive: the object itself

    // Division rounds down: -7 = -1 * 2**40 + (2**40 - 7), which gives the quotient -1 and the
    // remainder 1099511627769.
    tv_obj_t parts = tv_binary_op(TV_BINARY_OP_DIVMOD, tv_test_number("-7"), tv_test_number("1099511627776"));
    EXPECT_EQ(tv_test_repr(parts), "(-1, 1099511627769)");
    size_t n;
    tv_obj_t *items;
    tv_obj_get_array(parts, &n, &items);
    EXPECT_TRUE(tv_obj_is_int_object(items[0]));
    EXPECT_TRUE(tv_obj_equal(items[0], tv_obj_new_small_int(-1)));
    // The hash of -1 is -1 itself here, whereas CPython gives -2.
    EXPECT_EQ(tv_obj_hash(items[0]), tv_obj_new_small_int(-1));

    // Subtracting 1 from the object 2**30 folds back to a small integer.
    EXPECT_TRUE(tv_obj_is_small_int(tv_binary_op(TV_BINARY_OP_SUBTRACT, big, tv_obj_new_small_int(1))));
}

// The hash comes from the low bits, and those of 2**40 are all zero, hence 0. The other checks
// reach one value by two routes, parsing and arithmetic, to show that the route leaves no trace in
// the hash.
TEST_F(IntType, equal_values_hash_alike_and_low_bits_decide) {
    EXPECT_EQ(tv_obj_hash(tv_test_number("1099511627776")), tv_obj_new_small_int(0)); // 2**40
    EXPECT_EQ(tv_obj_hash(tv_test_number("123456789012345678901234567890")),
              tv_obj_hash(tv_binary_op(TV_BINARY_OP_ADD, tv_test_number("123456789012345678901234567889"),
                                       tv_obj_new_small_int(1))));
    EXPECT_EQ(tv_obj_hash(tv_test_number("-5")), tv_obj_hash(tv_unary_op(TV_UNARY_OP_NEGATIVE,
                                                                          tv_test_number("5"))));
}

// Zero divisors are tried with a small integer and with an int object on the left, as each form
// has to detect them. A negative exponent turns the result into a float, so 2 ** -2 is 0.25, and 0
// ** -1 counts as a division by zero.
TEST_F(IntType, mixed_operands_go_to_float_complex_and_sequences) {
    struct {
        const char *lhs, *op, *rhs, *expected;
    } cases[] = {
        // The half is below the float's precision; 7 digits are the shortest
        // text that reads back to the same 30-bit word.
        {"1099511627776", "+", "0.5", "1099512000000.0"},
        {"3", "*", "2j", "6j"},
        {"1099511627776", "==", "1099511627776.0", "True"},
        {"7", "//", "0.0", "ZeroDivisionError: division by zero"},
        {"7", "/", "0", "ZeroDivisionError: division by zero"},
        {"1099511627776", "/", "0", "ZeroDivisionError: division by zero"},
        {"0", "**", "-1", "ZeroDivisionError: division by zero"},
        {"2", "**", "-2", "0.25"},
        {"1099511627776", "%", "0", "ZeroDivisionError: division by zero"},
    };
    for (const auto &c : cases) {
        TvNumberOutcome out = tv_test_number_outcome(c.lhs, c.op, c.rhs);
        EXPECT_EQ(out.text, c.expected) << c.lhs << c.op << c.rhs;
    }
    // The int stands on the left, so the operator has to hand the work over to the string on the
    // right.
    tv_obj_t rep = tv_binary_op(TV_BINARY_OP_MULTIPLY, tv_obj_new_small_int(3), tv_test_str("ab"));
    EXPECT_EQ(tv_test_repr(rep), "'ababab'");
    // True counts as 1 in arithmetic on int objects too.
    tv_obj_t bool_sum = tv_binary_op(TV_BINARY_OP_ADD, tv_test_number("1099511627776"), tv_const_true);
    EXPECT_EQ(tv_test_repr(bool_sum), "1099511627777");
}
