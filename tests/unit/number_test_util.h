// Helpers for the int, float, complex and math tests: number objects from
// literal text, operators by their Python spelling, and the check of one
// generated case (tools/gen_number_cases.py) against the runtime.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "tests/unit/runtime_test_util.h"

struct TvNumberCase {
    const char *lhs;
    const char *op;
    const char *rhs;
    char kind; // 'i' exact repr, 'f' float value, 'e' exception
    const char *expected;
};

// A number from literal text: decimal text (with ".", "e", "inf", "nan" or
// a "j") through the decimal parser, anything else as an integer in base 0.
inline tv_obj_t tv_test_number(const char *text) {
    size_t len = strlen(text);
    if (strpbrk(text, ".eEjJ") != nullptr || strstr(text, "inf") != nullptr || strstr(text, "nan") != nullptr) {
        return tv_parse_num_decimal(text, len, true, false, nullptr);
    }
    return tv_parse_num_integer(text, len, 0, nullptr);
}

inline tv_obj_t tv_test_str(const char *text) {
    return tv_obj_new_str(text, strlen(text));
}

// fun(*args) as a repr, or "Type: message" when it raises.
inline std::string tv_test_call_repr(tv_obj_t fun, size_t n_args, const tv_obj_t *args) {
    std::string out;
    std::string err = tv_test_error([&] { out = tv_test_repr(tv_call_function_n_kw(fun, n_args, 0, args)); });
    return err.empty() ? out : err;
}
inline std::string tv_test_call_repr(tv_obj_t fun, std::initializer_list<tv_obj_t> args) {
    return tv_test_call_repr(fun, args.size(), args.begin());
}

inline tv_binary_op_t tv_test_binary_op(const std::string &op) {
    static const struct {
        const char *name;
        tv_binary_op_t op;
    } ops[] = {
        {"+", TV_BINARY_OP_ADD},       {"-", TV_BINARY_OP_SUBTRACT},     {"*", TV_BINARY_OP_MULTIPLY},
        {"//", TV_BINARY_OP_FLOOR_DIVIDE}, {"%", TV_BINARY_OP_MODULO},   {"/", TV_BINARY_OP_TRUE_DIVIDE},
        {"**", TV_BINARY_OP_POWER},    {"&", TV_BINARY_OP_AND},          {"|", TV_BINARY_OP_OR},
        {"^", TV_BINARY_OP_XOR},       {"<<", TV_BINARY_OP_LSHIFT},      {">>", TV_BINARY_OP_RSHIFT},
        {"<", TV_BINARY_OP_LESS},      {"==", TV_BINARY_OP_EQUAL},       {">=", TV_BINARY_OP_MORE_EQUAL},
        {"!=", TV_BINARY_OP_NOT_EQUAL}, {"divmod", TV_BINARY_OP_DIVMOD}, {"+=", TV_BINARY_OP_INPLACE_ADD},
        {"*=", TV_BINARY_OP_INPLACE_MULTIPLY}, {"//=", TV_BINARY_OP_INPLACE_FLOOR_DIVIDE},
        {"**=", TV_BINARY_OP_INPLACE_POWER},
    };
    for (const auto &entry : ops) {
        if (op == entry.name) {
            return entry.op;
        }
    }
    ADD_FAILURE() << "unknown operator " << op;
    return TV_BINARY_OP_ADD;
}

// The outcome of lhs op rhs as the case table states it: the repr, the
// float value written with 9 significant digits, or "Type: message".
struct TvNumberOutcome {
    std::string text;
    bool is_float = false;
    tv_obj_t word = 0;
    bool small_int = false;
};

inline TvNumberOutcome tv_test_number_outcome(const char *lhs, const char *op, const char *rhs) {
    TvNumberOutcome out;
    tv_binary_op_t bop = tv_test_binary_op(op);
    tv_obj_t result = 0;
    std::string err = tv_test_error([&] {
        result = tv_binary_op(bop, tv_test_number(lhs), tv_test_number(rhs));
    });
    if (!err.empty()) {
        out.text = err;
        return out;
    }
    out.word = result;
    out.is_float = tv_obj_is_float(result);
    out.small_int = tv_obj_is_small_int(result);
    out.text = tv_test_repr(result);
    return out;
}

// True when an integer text fits the small-integer range.
inline bool tv_test_fits_small_int(const char *text) {
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    return *end == '\0' && v >= TV_SMALL_INT_MIN && v <= TV_SMALL_INT_MAX && strlen(text) < 12;
}

// Checks one case; where says which table entry it was. Plain integer
// results that fit a small integer must come back as one (except divmod,
// whose parts are int objects).
inline void tv_test_check_number_case(const TvNumberCase &c) {
    std::string where = std::string(c.lhs) + " " + c.op + " " + c.rhs;
    TvNumberOutcome out = tv_test_number_outcome(c.lhs, c.op, c.rhs);
    switch (c.kind) {
        case 'e':
            EXPECT_EQ(out.text, c.expected) << where;
            break;
        case 'i':
            EXPECT_EQ(out.text, c.expected) << where;
            if (tv_test_fits_small_int(c.expected)) {
                EXPECT_TRUE(out.small_int) << where << " should fold back to a small integer";
            }
            break;
        case 'f': {
            ASSERT_TRUE(out.is_float) << where << " gave " << out.text;
            tv_obj_t expected = tv_obj_new_float(strtof(c.expected, nullptr));
            EXPECT_EQ(out.word, expected) << where << " gave " << out.text << ", expected " << c.expected;
            break;
        }
        default:
            ADD_FAILURE() << "bad case kind in " << where;
    }
}
