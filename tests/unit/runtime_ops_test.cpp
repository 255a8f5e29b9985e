// Operators through the runtime: small-integer arithmetic at the edges of
// the 31-bit range (expected values from CPython 3.11), shifts, powers,
// division signs, the in-place/plain/reflected fallbacks on types that
// answer only some forms, membership by iteration and the except test.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/unit/runtime_test_util.h"

namespace {

using RuntimeOps = TvRuntimeFixture;

// Calls the runtime's operator entry points directly and compares the results by repr, by handle
// or by raised error text. Table-driven tests build small integers from each row and report the
// operator and operands on a mismatch. Fallback tests install small hand-made types whose slots
// log to the shared g_asked vector, so the log must be cleared before each sequence that is
// checked. The tests run on a fixture that starts and stops the runtime around them, except the
// small-heap loop, which initialises the runtime itself.
struct BinCase {
    tv_binary_op_t op;
    tv_int_t a;
    tv_int_t b;
    const char *expected; // repr of the result, from CPython 3.11
};

// 2^30 - 1, the largest value a handle can carry itself. One more, 1073741824, has to become an
// int object, which is why so many rows below end on that number.
constexpr tv_int_t MAX = TV_SMALL_INT_MAX; // 1073741823
// The range is not symmetric: -MIN is 1073741824, one above MAX. Negation, abs, division by -1 and
// multiplication by -1 can therefore leave the small range although both operands are small.
constexpr tv_int_t MIN = TV_SMALL_INT_MIN; // -1073741824

// Puts both operands in the small range and lets the result land on either side of its edge. For
// instance 65536 * 16384 is 2^30 and just misses, while -32768 * 32768 is -2^30 and still fits.
TEST_F(RuntimeOps, small_int_arithmetic_is_exact_at_the_edges) {
    // Division rows pin rounding toward minus infinity, with the remainder taking the divisor's
    // sign: 7 // -2 is -4 and 7 % -2 is -1, since -4 * -2 - 1 = 7. Right shifts round the same
    // way, so -5 >> 1 is -3 and -5 >> 100 settles at -1. Shift counts of 31 and more matter
    // because they reach or pass the width of a 32-bit word.
    const BinCase cases[] = {
        {TV_BINARY_OP_ADD, MAX, 1, "1073741824"},
        {TV_BINARY_OP_ADD, MAX, MAX, "2147483646"},
        {TV_BINARY_OP_SUBTRACT, MIN, 1, "-1073741825"},
        {TV_BINARY_OP_SUBTRACT, MIN, MAX, "-2147483647"},
        {TV_BINARY_OP_INPLACE_ADD, MAX, 1, "1073741824"},
        {TV_BINARY_OP_MULTIPLY, MAX, MAX, "1152921502459363329"},
        {TV_BINARY_OP_MULTIPLY, MIN, MIN, "1152921504606846976"},
        {TV_BINARY_OP_MULTIPLY, MIN, -1, "1073741824"},
        {TV_BINARY_OP_MULTIPLY, 65536, 16384, "1073741824"},
        {TV_BINARY_OP_MULTIPLY, -32768, 32768, "-1073741824"},
        {TV_BINARY_OP_INPLACE_MULTIPLY, 100000, 100000, "10000000000"},
        {TV_BINARY_OP_FLOOR_DIVIDE, 7, -2, "-4"},
        {TV_BINARY_OP_FLOOR_DIVIDE, -7, 2, "-4"},
        {TV_BINARY_OP_FLOOR_DIVIDE, -7, -2, "3"},
        {TV_BINARY_OP_FLOOR_DIVIDE, MIN, -1, "1073741824"},
        {TV_BINARY_OP_MODULO, 7, -2, "-1"},
        {TV_BINARY_OP_MODULO, -7, 2, "1"},
        {TV_BINARY_OP_MODULO, -7, -2, "-1"},
        {TV_BINARY_OP_MODULO, 6, -3, "0"},
        {TV_BINARY_OP_DIVMOD, 7, -2, "(-4, -1)"},
        {TV_BINARY_OP_DIVMOD, MIN, -1, "(1073741824, 0)"},
        {TV_BINARY_OP_TRUE_DIVIDE, 1, 2, "0.5"},
        {TV_BINARY_OP_TRUE_DIVIDE, 7, -2, "-3.5"},
        {TV_BINARY_OP_LSHIFT, 1, 30, "1073741824"},
        {TV_BINARY_OP_LSHIFT, -1, 30, "-1073741824"},
        {TV_BINARY_OP_LSHIFT, -1, 31, "-2147483648"},
        {TV_BINARY_OP_LSHIFT, 1, 31, "2147483648"},
        {TV_BINARY_OP_LSHIFT, MAX, 32, "4611686014132420608"},
        {TV_BINARY_OP_LSHIFT, 1, 40, "1099511627776"},
        {TV_BINARY_OP_LSHIFT, -1, 100, "-1267650600228229401496703205376"},
        {TV_BINARY_OP_LSHIFT, 0, 100, "0"},
        {TV_BINARY_OP_INPLACE_LSHIFT, 3, 32, "12884901888"},
        {TV_BINARY_OP_RSHIFT, 5, 100, "0"},
        {TV_BINARY_OP_RSHIFT, -5, 100, "-1"},
        {TV_BINARY_OP_RSHIFT, -5, 1, "-3"},
        {TV_BINARY_OP_RSHIFT, MIN, 31, "-1"},
        {TV_BINARY_OP_POWER, 2, -1, "0.5"},
        {TV_BINARY_OP_POWER, 3, 40, "12157665459056928801"},
        {TV_BINARY_OP_POWER, 7, 0, "1"},
        {TV_BINARY_OP_POWER, 0, 0, "1"},
        {TV_BINARY_OP_POWER, 2, 29, "536870912"},
        {TV_BINARY_OP_POWER, 2, 30, "1073741824"},
        {TV_BINARY_OP_POWER, -2, 31, "-2147483648"},
        {TV_BINARY_OP_POWER, -3, 3, "-27"},
        {TV_BINARY_OP_POWER, 10, 10, "10000000000"},
        {TV_BINARY_OP_POWER, -1, 1000001, "-1"},
        {TV_BINARY_OP_INPLACE_POWER, 2, 64, "18446744073709551616"},
        {TV_BINARY_OP_AND, -1, 255, "255"},
        {TV_BINARY_OP_OR, 5, -8, "-3"},
        {TV_BINARY_OP_XOR, -1, 5, "-6"},
        {TV_BINARY_OP_INPLACE_XOR, MIN, MAX, "-1"},
        {TV_BINARY_OP_LESS, MIN, MAX, "True"},
        {TV_BINARY_OP_MORE_EQUAL, 3, 3, "True"},
        {TV_BINARY_OP_MORE, -1, 0, "False"},
        {TV_BINARY_OP_EQUAL, 3, 3, "True"},
        {TV_BINARY_OP_NOT_EQUAL, 3, 3, "False"},
    };
    for (const BinCase &c : cases) {
        // Stays empty if the operator raises, so a failing row shows the error text from err as
        // well as the missing repr.
        std::string got;
        std::string err = tv_test_error([&] {
            got = tv_test_repr(tv_binary_op(c.op, tv_test_int(c.a), tv_test_int(c.b)));
        });
        EXPECT_EQ(err, "") << "op " << c.op << " on " << c.a << ", " << c.b;
        EXPECT_EQ(got, c.expected) << "op " << c.op << " on " << c.a << ", " << c.b;
    }
}

// Checks the representation as well as the value: a result inside the 31-bit range must come back
// as a small integer even when an operand was an int object.
TEST_F(RuntimeOps, results_that_fit_come_back_as_small_integers) {
    tv_obj_t big = tv_binary_op(TV_BINARY_OP_LSHIFT, tv_test_int(1), tv_test_int(30));
    EXPECT_TRUE(tv_obj_is_int_object(big));
    // 2^30 - 1 is exactly MAX, the first value below big that fits a handle again. ASSERT is used
    // because reading the small value is meaningless for a result of another kind.
    tv_obj_t back = tv_binary_op(TV_BINARY_OP_SUBTRACT, big, tv_test_int(1));
    ASSERT_TRUE(tv_obj_is_small_int(back));
    EXPECT_EQ(tv_obj_small_int_value(back), MAX);
    tv_obj_t huge = tv_binary_op(TV_BINARY_OP_LSHIFT, tv_test_int(1), tv_test_int(40));
    tv_obj_t zero = tv_binary_op(TV_BINARY_OP_SUBTRACT, huge, huge);
    // EXPECT_EQ on tv_obj_t compares handles, not numbers. A zero left in an int object would have
    // a different handle and fail here, though its repr would also be 0.
    EXPECT_EQ(zero, tv_test_int(0));
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_LSHIFT, tv_test_int(-1), tv_test_int(30)), tv_test_int(MIN));
    // Both forms compare equal to the same values and hash alike.
    tv_obj_t big2 = tv_binary_op(TV_BINARY_OP_MULTIPLY, tv_test_int(32768), tv_test_int(32768));
    // The two objects come from separate computations, 1 << 30 and 32768 * 32768, so equality has
    // to look at the value. Equal keys must also hash alike, or a dict lookup could miss an entry.
    EXPECT_TRUE(tv_obj_equal(big, big2));
    EXPECT_EQ(tv_unary_op(TV_UNARY_OP_HASH, big), tv_unary_op(TV_UNARY_OP_HASH, big2));
    // Mixed comparisons in both operand orders: 2^30 against MAX differs by one, with the int
    // object first on the left and then on the right.
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_MORE, big, tv_test_int(MAX)), tv_const_true);
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_LESS, tv_test_int(MAX), big), tv_const_true);
}

// Pins the complete message, type name included. In-place operators share the text of their plain
// form, so the in-place matrix product also reports __matmul__.
TEST_F(RuntimeOps, shift_and_division_errors_have_their_texts) {
    struct ErrCase {
        tv_binary_op_t op;
        tv_int_t a, b;
        const char *expected;
    };
    // 0 ** -1 belongs to the division rows because a negative exponent means a reciprocal, here 1
    // / 0. The 0 / 0 row shows that a zero dividend raises as well and does not give a NaN.
    const ErrCase cases[] = {
        {TV_BINARY_OP_LSHIFT, 1, -1, "ValueError: negative shift count"},
        {TV_BINARY_OP_INPLACE_LSHIFT, 1, -1, "ValueError: negative shift count"},
        {TV_BINARY_OP_RSHIFT, 1, -1, "ValueError: negative shift count"},
        {TV_BINARY_OP_FLOOR_DIVIDE, 1, 0, "ZeroDivisionError: division by zero"},
        {TV_BINARY_OP_MODULO, 1, 0, "ZeroDivisionError: division by zero"},
        {TV_BINARY_OP_DIVMOD, 1, 0, "ZeroDivisionError: division by zero"},
        {TV_BINARY_OP_TRUE_DIVIDE, 1, 0, "ZeroDivisionError: division by zero"},
        {TV_BINARY_OP_INPLACE_TRUE_DIVIDE, 0, 0, "ZeroDivisionError: division by zero"},
        {TV_BINARY_OP_POWER, 0, -1, "ZeroDivisionError: division by zero"},
        {TV_BINARY_OP_MAT_MULTIPLY, 1, 2, "TypeError: unsupported types for __matmul__: 'int', 'int'"},
        {TV_BINARY_OP_INPLACE_MAT_MULTIPLY, 1, 2, "TypeError: unsupported types for __matmul__: 'int', 'int'"},
    };
    for (const ErrCase &c : cases) {
        EXPECT_EQ(tv_test_error([&] { tv_binary_op(c.op, tv_test_int(c.a), tv_test_int(c.b)); }), c.expected)
            << "op " << c.op;
    }
    // The same errors from the int-object side.
    tv_obj_t big = tv_binary_op(TV_BINARY_OP_LSHIFT, tv_test_int(1), tv_test_int(40));
    // With 2^40 on the left the operand is an int object, so the negative count has to be noticed
    // outside the small-integer path too.
    EXPECT_EQ(tv_test_error([&] { tv_binary_op(TV_BINARY_OP_LSHIFT, big, tv_test_int(-3)); }),
              "ValueError: negative shift count");
    EXPECT_EQ(tv_test_error([&] { tv_binary_op(TV_BINARY_OP_FLOOR_DIVIDE, big, tv_test_int(0)); }),
              "ZeroDivisionError: division by zero");
    EXPECT_EQ(tv_test_error([&] { tv_binary_op(TV_BINARY_OP_MODULO, tv_test_int(5), tv_test_int(0)); }),
              "ZeroDivisionError: division by zero");
}

// Repeats the sign rules with 2^40 and its negative, which exceed both the small range and 32
// bits.
TEST_F(RuntimeOps, big_integer_results_follow_python_signs) {
    tv_obj_t two40 = tv_binary_op(TV_BINARY_OP_LSHIFT, tv_test_int(1), tv_test_int(40));
    tv_obj_t neg = tv_unary_op(TV_UNARY_OP_NEGATIVE, two40);
    EXPECT_EQ(tv_test_repr(tv_binary_op(TV_BINARY_OP_RSHIFT, neg, tv_test_int(1))), "-549755813888");
    // 2^40 is 7 * 157073089682 + 2. For the negative dividend the quotient is rounded down to
    // -157073089683, and the remainder becomes 7 - 2 = 5, which the next check expects.
    EXPECT_EQ(tv_test_repr(tv_binary_op(TV_BINARY_OP_FLOOR_DIVIDE, neg, tv_test_int(7))), "-157073089683");
    EXPECT_EQ(tv_test_repr(tv_binary_op(TV_BINARY_OP_MODULO, neg, tv_test_int(7))), "5");
    // The mirrored case, where the divisor is negative: the quotient is the same, and the
    // remainder is -5 because it follows the sign of -7.
    EXPECT_EQ(tv_test_repr(tv_binary_op(TV_BINARY_OP_DIVMOD, two40, tv_test_int(-7))), "(-157073089683, -5)");
    // And with -1 must return the operand unchanged, which holds only if -1 acts as an endless run
    // of one bits beyond its own 31.
    EXPECT_EQ(tv_test_repr(tv_binary_op(TV_BINARY_OP_AND, neg, tv_test_int(-1))), "-1099511627776");
    EXPECT_EQ(tv_test_repr(tv_binary_op(TV_BINARY_OP_POWER, two40, tv_test_int(2))),
              "1208925819614629174706176");
    // Inversion is -x - 1 for an integer of any size, so 2^40 gives -1099511627777.
    EXPECT_EQ(tv_test_repr(tv_unary_op(TV_UNARY_OP_INVERT, two40)), "-1099511627777");
    EXPECT_EQ(tv_test_repr(tv_unary_op(TV_UNARY_OP_ABS, neg)), "1099511627776");
    EXPECT_EQ(tv_unary_op(TV_UNARY_OP_HASH, two40), tv_test_int(0)); // low 32 bits are zero
}

TEST_F(RuntimeOps, unary_operators_on_small_integers_and_their_fallbacks) {
    struct UnCase {
        tv_unary_op_t op;
        // Held as a finished object, not as an integer, because the table mixes numbers with None,
        // True and Ellipsis.
        tv_obj_t arg;
        const char *expected;
    };
    // MIN is the one small integer whose negation and absolute value need an int object. Its
    // inversion stays small: -(-1073741824) - 1 is 1073741823, which is MAX.
    const UnCase cases[] = {
        {TV_UNARY_OP_NEGATIVE, tv_test_int(MIN), "1073741824"},
        {TV_UNARY_OP_ABS, tv_test_int(MIN), "1073741824"},
        {TV_UNARY_OP_NEGATIVE, tv_test_int(MAX), "-1073741823"},
        {TV_UNARY_OP_ABS, tv_test_int(5), "5"},
        {TV_UNARY_OP_INVERT, tv_test_int(5), "-6"},
        {TV_UNARY_OP_INVERT, tv_test_int(MIN), "1073741823"},
        {TV_UNARY_OP_POSITIVE, tv_test_int(-3), "-3"},
        {TV_UNARY_OP_BOOL, tv_test_int(0), "False"},
        {TV_UNARY_OP_NOT, tv_test_int(0), "True"},
        {TV_UNARY_OP_NOT, tv_const_none, "True"},
        {TV_UNARY_OP_HASH, tv_const_none, "14"},
        {TV_UNARY_OP_HASH, tv_const_true, "1"},
        {TV_UNARY_OP_HASH, tv_test_int(-7), "-7"},
        {TV_UNARY_OP_BOOL, tv_obj_from_ptr(&tv_const_ellipsis_obj), "True"}, // no unary slot at all
    };
    for (const UnCase &c : cases) {
        EXPECT_EQ(tv_test_repr(tv_unary_op(c.op, c.arg)), c.expected) << "op " << c.op;
    }
    // The two MAYBE conversions report "no such conversion" by returning the absent value, unlike
    // the operators checked below them, which raise. Callers of these forms have to test the
    // result.
    EXPECT_EQ(tv_unary_op(TV_UNARY_OP_INT_MAYBE, tv_const_none), TV_OBJ_ABSENT);
    EXPECT_EQ(tv_unary_op(TV_UNARY_OP_FLOAT_MAYBE, tv_obj_from_ptr(&tv_const_ellipsis_obj)), TV_OBJ_ABSENT);
    EXPECT_EQ(tv_test_error([] { tv_unary_op(TV_UNARY_OP_NEGATIVE, tv_const_none); }),
              "TypeError: unsupported type for __neg__: 'NoneType'");
    // A dict is mutable and has no hash, so the request ends in a TypeError that names the
    // operand's type.
    EXPECT_EQ(tv_test_error([] { tv_unary_op(TV_UNARY_OP_HASH, tv_obj_new_dict(0)); }),
              "TypeError: unsupported type for __hash__: 'dict'");
    EXPECT_EQ(tv_test_error([] { tv_unary_op(TV_UNARY_OP_LEN, tv_test_int(3)); }),
              "TypeError: unsupported type for __len__: 'int'");
}

// ---- Types that answer only some operator forms ----

// Every slot call is recorded as "<type letter>:<op>" so that a test can
// check the order in which the runtime asks.
std::vector<std::string> g_asked;

// Logs the request and returns 1000 plus the operator number, so the result itself tells which
// form answered: 1027 for a plain add, 1042 for a reflected one. The value is small, so tests can
// compare it by handle.
tv_obj_t answer_of(tv_binary_op_t op, char who) {
    g_asked.push_back(std::string(1, who) + ":" + std::to_string(op));
    return tv_obj_new_small_int(1000 + op);
}

// P answers only the plain ADD; R only REVERSE_ADD; N nothing at all.
tv_obj_t p_binary_op(tv_binary_op_t op, tv_obj_t, tv_obj_t) {
    // Because the in-place form is refused, P += x succeeds only if the runtime asks again with
    // the plain operator.
    if (op == TV_BINARY_OP_ADD) {
        return answer_of(op, 'P');
    }
    // The trailing question mark marks a refusal, so the log separates forms that were merely
    // tried from the one that answered.
    g_asked.push_back("P:" + std::to_string(op) + "?");
    return TV_OBJ_ABSENT;
}
tv_obj_t r_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t) {
    if (op == TV_BINARY_OP_REVERSE_ADD) {
        // Checks the operand swap from inside the slot. It can tell the order apart when the
        // original left operand is a small integer, as in 1 + R: passing the operands unswapped
        // would put a non-object here.
        EXPECT_TRUE(tv_obj_is_obj(lhs)) << "the reflected form gets the R object as lhs";
        return answer_of(op, 'R');
    }
    g_asked.push_back("R:" + std::to_string(op) + "?");
    return TV_OBJ_ABSENT;
}
tv_obj_t n_binary_op(tv_binary_op_t op, tv_obj_t, tv_obj_t) {
    // Refusing everything drives the runtime through its whole chain of attempts, which the log
    // then shows in full.
    g_asked.push_back("N:" + std::to_string(op) + "?");
    return TV_OBJ_ABSENT;
}

// The three types borrow names that already exist as qstrs, so in error messages P appears as
// 'int', R as 'str' and N as 'object'. The names have no influence on how the types behave.
TV_DEFINE_CONST_OBJ_TYPE(test_type_P, TV_QSTR_int, TV_TYPE_FLAG_NONE, binary_op, p_binary_op);
TV_DEFINE_CONST_OBJ_TYPE(test_type_R, TV_QSTR_str, TV_TYPE_FLAG_NONE, binary_op, r_binary_op);
TV_DEFINE_CONST_OBJ_TYPE(test_type_N, TV_QSTR_object, TV_TYPE_FLAG_NONE, binary_op, n_binary_op);

// Instances with nothing but a type pointer, in static storage. The slots above never read any
// instance data, so the base is enough.
tv_obj_base_t g_p = {&test_type_P}, g_r = {&test_type_R}, g_n = {&test_type_N};

TEST_F(RuntimeOps, in_place_falls_back_to_plain_then_to_the_reflected_form) {
    // The handles point at the static objects, so the same three instances serve every sequence in
    // this test.
    tv_obj_t p = tv_obj_from_ptr(&g_p), r = tv_obj_from_ptr(&g_r), n = tv_obj_from_ptr(&g_n);

    g_asked.clear();
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_INPLACE_ADD, p, tv_test_int(1)), tv_test_int(1000 + TV_BINARY_OP_ADD));
    // The numbers are the enum values of the operators: 14 in-place add, 27 plain add, 42
    // reflected add. Reordering the enum changes these strings even when the fallback order is
    // still right.
    EXPECT_EQ(g_asked, (std::vector<std::string>{"P:14?", "P:27"}));

    g_asked.clear();
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_INPLACE_ADD, n, r), tv_test_int(1000 + TV_BINARY_OP_REVERSE_ADD));
    // The left operand is asked for both of its forms before the right operand is asked once, for
    // the reflected form only.
    EXPECT_EQ(g_asked, (std::vector<std::string>{"N:14?", "N:27?", "R:42"}));

    // A small integer on the left: int does not answer, so the right
    // operand's reflected form is used.
    g_asked.clear();
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_ADD, tv_test_int(1), r), tv_test_int(1000 + TV_BINARY_OP_REVERSE_ADD));
    // A single entry shows that R was not asked for the plain add, 27, before its reflected form.
    EXPECT_EQ(g_asked, (std::vector<std::string>{"R:42"}));

    // Nobody answers: the message names the plain operator and both types
    // in their original order.
    g_asked.clear();
    EXPECT_EQ(tv_test_error([&] { tv_binary_op(TV_BINARY_OP_INPLACE_SUBTRACT, n, p); }),
              "TypeError: unsupported types for __sub__: 'object', 'int'");
    // The same three steps for subtraction, 15, 28 and 43. P is asked last and for the reflected
    // form, although the message still lists it second, as 'int'.
    EXPECT_EQ(g_asked, (std::vector<std::string>{"N:15?", "N:28?", "P:43?"}));
    EXPECT_EQ(tv_test_error([] { tv_binary_op(TV_BINARY_OP_ADD, tv_test_int(1), tv_const_none); }),
              "TypeError: unsupported types for __add__: 'int', 'NoneType'");
    EXPECT_EQ(tv_test_error([] { tv_binary_op(TV_BINARY_OP_ADD, tv_const_none, tv_test_int(1)); }),
              "TypeError: unsupported types for __add__: 'NoneType', 'int'");
    // DIVMOD has no reflected form to try.
    g_asked.clear();
    EXPECT_EQ(tv_test_error([&] { tv_binary_op(TV_BINARY_OP_DIVMOD, n, r); }),
              "TypeError: unsupported types for __divmod__: 'object', 'str'");
    // R stands on the right but leaves no entry, so the error was raised after the left operand's
    // refusal alone.
    EXPECT_EQ(g_asked, (std::vector<std::string>{"N:35?"}));
}

// A sequence without CONTAINS: length and indexing only, iterated by the
// generic index iterator.
struct test_seq_t {
    // Must stay the first member: the handle is made from the address of the struct, and the
    // runtime reads the type through that address.
    tv_obj_base_t base;
    // Reported by the LEN slot. It bounds the iteration, since indexing itself would produce a
    // value for any index.
    tv_int_t len;
};
// Answers the length only. Any other unary request is refused with the absent value, leaving the
// runtime to its default.
tv_obj_t seq_unary_op(tv_unary_op_t op, tv_obj_t self) {
    if (op == TV_UNARY_OP_LEN) {
        return tv_obj_new_small_int(tv_obj_to_ptr<test_seq_t>(self)->len);
    }
    return TV_OBJ_ABSENT;
}
tv_obj_t seq_subscr(tv_obj_t, tv_obj_t index, tv_obj_t value) {
    // The marker stands for a read. Any other value means a store or a delete, which this sequence
    // refuses.
    if (value != TV_OBJ_MARKER) {
        return TV_OBJ_ABSENT;
    }
    return tv_obj_new_small_int(10 * tv_obj_small_int_value(index)); // 0, 10, 20 ...
}
// No binary_op slot is given, so a membership test finds nobody to answer CONTAINS and has to walk
// the object through getiter.
TV_DEFINE_CONST_OBJ_TYPE(test_type_seq, TV_QSTR_tuple, TV_TYPE_FLAG_NONE, unary_op, seq_unary_op, subscr,
                         seq_subscr, getiter, tv_obj_generic_subscript_getiter);

TEST_F(RuntimeOps, membership_falls_back_to_iteration_with_equality) {
    test_seq_t seq = {{&test_type_seq}, 4};
    tv_obj_t s = tv_obj_from_ptr(&seq);
    // With length 4 the elements are 0, 10, 20 and 30, so this match is on the last one and needs
    // the full walk.
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_test_int(30), s), tv_const_true);
    // 40 is what index 4 would give. The answer is False only because iteration stops at the
    // reported length.
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_test_int(40), s), tv_const_false);
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_const_true, s), tv_const_false); // True == 1, not in 0,10,..
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_obj_new_float(20.0f), s), tv_const_true); // 20.0 == 20
    // A type that answers CONTAINS itself is asked directly.
    tv_obj_t d = tv_obj_new_dict(1);
    tv_obj_dict_store(d, tv_test_int(5), tv_const_none);
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_test_int(5), d), tv_const_true);
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_test_int(6), d), tv_const_false);
    // The function form takes the container first and the item second, the reverse of the IN
    // operator above.
    EXPECT_EQ(tv_call_function_2(tv_obj_from_ptr(&tv_op_contains_obj), d, tv_test_int(5)), tv_const_true);
    // An int neither answers CONTAINS nor can be iterated. The error therefore talks about
    // iteration, and not about unsupported operand types.
    EXPECT_EQ(tv_test_error([] { tv_binary_op(TV_BINARY_OP_IN, tv_test_int(1), tv_test_int(2)); }),
              "TypeError: 'int' object isn't iterable");
}

TEST_F(RuntimeOps, except_test_walks_a_tuple_and_rejects_non_types) {
    // The left operand is an exception instance, while the right operands are the type objects
    // themselves. A TypeError matches Exception through its base class and does not match its
    // sibling ValueError.
    tv_obj_t type_error = tv_obj_new_exception(&tv_type_TypeError);
    tv_obj_t value_error_t = tv_obj_from_ptr(&tv_type_ValueError);
    tv_obj_t type_error_t = tv_obj_from_ptr(&tv_type_TypeError);
    tv_obj_t exception_t = tv_obj_from_ptr(&tv_type_Exception);

    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_EXCEPTION_MATCH, type_error, exception_t), tv_const_true);
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_EXCEPTION_MATCH, type_error, value_error_t), tv_const_false);
    tv_obj_t pair[2] = {value_error_t, type_error_t};
    // The matching type is in second place, so the walk has to go on after a first element that
    // does not match.
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_EXCEPTION_MATCH, type_error, tv_obj_new_tuple(2, pair)), tv_const_true);
    // (ValueError, 5): ValueError does not match, then 5 is not a type.
    tv_obj_t with_int[2] = {value_error_t, tv_test_int(5)};
    tv_obj_t t = tv_obj_new_tuple(2, with_int);
    // The message names the offending element's type, 'int', and not the tuple that contains it.
    EXPECT_EQ(tv_test_error([&] { tv_binary_op(TV_BINARY_OP_EXCEPTION_MATCH, type_error, t); }),
              "TypeError: unsupported types for : 'TypeError', 'int'");
    // A match before the bad element answers without looking further.
    tv_obj_t first_matches[2] = {type_error_t, tv_test_int(5)};
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_EXCEPTION_MATCH, type_error, tv_obj_new_tuple(2, first_matches)),
              tv_const_true);
    // None is neither a type nor a tuple, so it is rejected just like a bad element.
    EXPECT_EQ(tv_test_error([&] { tv_binary_op(TV_BINARY_OP_EXCEPTION_MATCH, type_error, tv_const_none); }),
              "TypeError: unsupported types for : 'TypeError', 'NoneType'");
}

TEST_F(RuntimeOps, identity_and_equality_reach_the_object_layer) {
    // Two empty dicts are equal in value but are separate objects, which makes them a fair probe
    // for identity.
    tv_obj_t d1 = tv_obj_new_dict(0), d2 = tv_obj_new_dict(0);
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IS, d1, d1), tv_const_true);
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IS, d1, d2), tv_const_false);
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_EQUAL, tv_test_int(1), tv_obj_new_float(1.0f)), tv_const_true);
    // Comparing an integer with a string for inequality gives True and does not raise, although
    // the types have nothing in common.
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_NOT_EQUAL, tv_test_int(1), tv_obj_new_qstr(TV_QSTR_int)), tv_const_true);
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_LESS, tv_test_int(1), tv_obj_new_float(1.5f)), tv_const_true);
}

} // namespace

namespace {

// A heap small enough that int objects and argument arrays are collected
// many times while the loop runs: results must survive every collection.
using RuntimeOpsSmallHeap = TvHeapFixture<16 * 1024>;

TEST_F(RuntimeOpsSmallHeap, big_results_survive_collections_in_a_long_loop) {
    // This fixture supplies the heap but does not start the interpreter, so the qstr pools and the
    // runtime are set up by hand, in that order.
    qstr_init();
    tv_init();
    tv_test_outer_heap_largest = 0; // no added areas: the loop lives only by collection
    tv_obj_t big = tv_binary_op(TV_BINARY_OP_LSHIFT, tv_obj_new_small_int(1), tv_obj_new_small_int(40));
    tv_obj_t sum = tv_obj_new_small_int(0);
    // Each round adds big * m and takes away the same number computed as m << 40, so sum returns
    // to zero while the intermediate objects become garbage. The factor m runs through 0 to 6, so
    // zero terms occur as well.
    for (tv_int_t i = 0; i < 3000; i++) {
        tv_int_t m = i % 7;
        tv_obj_t term = tv_binary_op(TV_BINARY_OP_MULTIPLY, big, tv_obj_new_small_int(m));
        sum = tv_binary_op(TV_BINARY_OP_INPLACE_ADD, sum, term);
        tv_obj_t again = tv_binary_op(TV_BINARY_OP_LSHIFT, tv_obj_new_small_int(m), tv_obj_new_small_int(40));
        sum = tv_binary_op(TV_BINARY_OP_SUBTRACT, sum, again);
        // Compares handles, so the sum must have shrunk back to a small integer. A term
        // overwritten after a premature collection would also show up here.
        ASSERT_EQ(sum, tv_obj_new_small_int(0)) << "after " << i << " rounds";
        // Python's remainder of a non-negative value by -3 is 0 or negative.
        long long value = m * (1LL << 40);
        // For m = 1 the value is 2^40, which leaves 1 on division by 3, so the expected remainder
        // is 1 - 3 = -2. For m = 3 the value divides evenly and the remainder stays 0.
        long long rem = value % 3 == 0 ? 0 : value % 3 - 3;
        tv_obj_t pair = tv_binary_op(TV_BINARY_OP_DIVMOD, term, tv_obj_new_small_int(-3));
        // DIVMOD returns a tuple of quotient and remainder, so item 1 is the remainder.
        ASSERT_EQ(tv_test_repr(tv_obj_to_ptr<tv_obj_tuple_t>(pair)->items[1]), std::to_string(rem));
    }
    // big was created before the loop and is held only by this local variable, so its value shows
    // that it outlived the whole run.
    EXPECT_EQ(tv_test_repr(big), "1099511627776");
    tv_test_outer_heap_largest = 64 * 1024;
    qstr_reset();
}

// Goes through the callable item functions rather than an operator: store, read, delete, then a
// read that must fail.
TEST_F(RuntimeOps, item_methods_reach_the_subscr_slot) {
    tv_obj_t d = tv_obj_new_dict(0);
    tv_obj_t k = tv_obj_new_small_int(3);
    // Three positional arguments and no keywords. The temporary array lives until the end of the
    // full expression, which covers the call.
    tv_call_function_n_kw(tv_obj_from_ptr(&tv_op_setitem_obj), 3,
                          0, std::array<tv_obj_t, 3>{d, k, tv_const_true}.data());
    EXPECT_EQ(tv_call_function_2(tv_obj_from_ptr(&tv_op_getitem_obj), d, k), tv_const_true);
    tv_call_function_2(tv_obj_from_ptr(&tv_op_delitem_obj), d, k);
    // The key was present a moment earlier, so a KeyError here shows that the delete really
    // removed the entry.
    TvRaised r = tv_test_catch([&] { tv_call_function_2(tv_obj_from_ptr(&tv_op_getitem_obj), d, k); });
    EXPECT_EQ(r.type, &tv_type_KeyError);
}

} // namespace
