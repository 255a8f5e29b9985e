// Tests of what the parser derives from the grammar tables at compile time
// (py/grammar_first.h): every start-token set, its by-token copy, the rules
// that end after their first element, and every or-rule's choice of
// alternative, each compared rule by rule and token by token with a direct
// walk of the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "py/grammar_first.h"

namespace {

const uint16_t *elements(size_t r) {
    return &rule_arg_combined_table[tv_rule_arg_offset(r)];
}

bool walk_rule_can_start(size_t r, unsigned tok, std::vector<size_t> &path);

// Whether one element can begin with tok: a token element only with
// itself, a rule element when its rule can, an optional one always (it may
// match nothing, and the parser tries it whatever comes).
bool walk_element_can_start(uint16_t arg, unsigned tok, std::vector<size_t> &path) {
    unsigned value = arg & TV_RULE_ARG_ARG_MASK;
    switch (arg & TV_RULE_ARG_KIND_MASK) {
        case TV_RULE_ARG_TOK:
            return value == tok;
        case TV_RULE_ARG_RULE:
            return walk_rule_can_start(value, tok, path);
        default:
            return true;
    }
}

// Whether rule r can begin with tok, walking down the tables from r: an
// or-rule when one of its alternatives can, an and-rule or a list when its
// first element can. The constant-object node is never parsed and counts
// as able to begin with anything. path holds the rules being walked: a rule
// met again on it leads back to itself without a token, which the parser
// could never finish.
bool walk_rule_can_start(size_t r, unsigned tok, std::vector<size_t> &path) {
    if (std::find(path.begin(), path.end(), r) != path.end()) {
        ADD_FAILURE() << "rule " << rule_name_table[r] << " can begin with itself";
        return false;
    }
    path.push_back(r);
    bool can = false;
    switch (tv_rule_act_kind(r)) {
        case TV_RULE_ACT_OR_RULE:
            for (size_t x = 0; x < tv_rule_act_arg(r) && !can; x++) {
                can = walk_element_can_start(elements(r)[x], tok, path);
            }
            break;
        case TV_RULE_ACT_AND_RULE:
        case TV_RULE_ACT_LIST_RULE:
            can = walk_element_can_start(elements(r)[0], tok, path);
            break;
        default:
            can = true;
            break;
    }
    path.pop_back();
    return can;
}

bool walk_can_start(size_t r, unsigned tok) {
    std::vector<size_t> path;
    return walk_rule_can_start(r, tok, path);
}

TEST(GrammarFirst, EveryStartSetIsWhatAWalkOfTheTablesFinds) {
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
        for (unsigned tok = 0; tok < TV_TOKEN_NUMBER_OF; tok++) {
            EXPECT_EQ(tv_rule_first_table.first[r].has(tok), walk_can_start(r, tok))
                << "rule " << rule_name_table[r] << ", token " << tok;
        }
    }
}

TEST(GrammarFirst, StartSetsSeparateTheStatementAndExpressionForms) {
    struct start_case_t {
        size_t rule;
        unsigned tok;
        bool can;
    };
    static const start_case_t cases[] = {
        {RULE_atom, TV_TOKEN_NAME, true},
        {RULE_atom, TV_TOKEN_DEL_PAREN_OPEN, true},
        {RULE_atom, TV_TOKEN_KW_NONE, true},
        {RULE_atom, TV_TOKEN_DEL_PAREN_CLOSE, false},
        {RULE_atom, TV_TOKEN_OP_MINUS, false},
        {RULE_factor, TV_TOKEN_OP_MINUS, true},
        {RULE_test, TV_TOKEN_KW_LAMBDA, true},
        {RULE_test, TV_TOKEN_KW_NOT, true},
        {RULE_test, TV_TOKEN_KW_AWAIT, true},
        {RULE_compound_stmt, TV_TOKEN_NAME, false},
        {RULE_compound_stmt, TV_TOKEN_OP_AT, true},
        {RULE_compound_stmt, TV_TOKEN_KW_ASYNC, true},
        {RULE_small_stmt, TV_TOKEN_KW_PASS, true},
        {RULE_small_stmt, TV_TOKEN_KW_IF, false},
        {RULE_stmt, TV_TOKEN_NEWLINE, false},
        {RULE_file_input_3, TV_TOKEN_NEWLINE, true},
        {RULE_suite, TV_TOKEN_NEWLINE, true},
        {RULE_comp_op, TV_TOKEN_KW_NOT, true},
        {RULE_comp_op, TV_TOKEN_KW_AND, false},
    };
    for (const start_case_t &c : cases) {
        EXPECT_EQ(tv_rule_first_table.first[c.rule].has(c.tok), c.can)
            << "rule " << rule_name_table[c.rule] << ", token " << c.tok;
    }
    // A rule that begins with an optional element, like the constant-object
    // node that is never parsed, is always tried.
    for (unsigned tok = 0; tok < TV_TOKEN_NUMBER_OF; tok++) {
        EXPECT_TRUE(tv_rule_first_table.first[RULE_file_input].has(tok));
        EXPECT_TRUE(tv_rule_first_table.first[RULE_const_object].has(tok));
    }
}

TEST(GrammarFirst, TheByTokenTableHoldsTheSameSets) {
    for (unsigned tok = 0; tok < TV_TOKEN_NUMBER_OF; tok++) {
        for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
            EXPECT_EQ(tv_rule_by_token_table.tokens[tok].starts.has(r), tv_rule_first_table.first[r].has(tok))
                << "rule " << rule_name_table[r] << ", token " << tok;
        }
    }
}

// Whether rule r, having matched its first element, can match nothing more
// when tok comes next, so that it stands for that element: a list with a
// separator that cannot start with tok, a pass-through rule of a rule and
// an optional rule that cannot start with tok.
bool walk_ends_after_first(size_t r, unsigned tok) {
    std::vector<size_t> path;
    unsigned n = tv_rule_act_arg(r);
    const uint16_t *e = elements(r);
    switch (tv_rule_act_kind(r)) {
        case TV_RULE_ACT_LIST_RULE:
            return n != TV_RULE_LIST_ONE_OR_MORE && !walk_element_can_start(e[1], tok, path);
        case TV_RULE_ACT_AND_RULE:
            return (rule_act_table[r] & TV_RULE_ACT_ALLOW_IDENT) && n == 2 &&
                   (e[0] & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_RULE &&
                   (e[1] & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_OPT_RULE &&
                   !walk_rule_can_start(e[1] & TV_RULE_ARG_ARG_MASK, tok, path);
        default:
            return false;
    }
}

TEST(GrammarFirst, RulesEndAfterTheirFirstElementOnlyWhenNothingCanFollow) {
    for (unsigned tok = 0; tok < TV_TOKEN_NUMBER_OF; tok++) {
        for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
            EXPECT_EQ(tv_rule_by_token_table.tokens[tok].ends_after_first.has(r), walk_ends_after_first(r, tok))
                << "rule " << rule_name_table[r] << ", token " << tok;
        }
    }
    // The expression chain: a term goes on at '*', a power at '**', a
    // comparison at 'not' (of 'not in'); at ')' each of them ends.
    const auto &star = tv_rule_by_token_table.tokens[TV_TOKEN_OP_STAR].ends_after_first;
    const auto &close = tv_rule_by_token_table.tokens[TV_TOKEN_DEL_PAREN_CLOSE].ends_after_first;
    EXPECT_FALSE(star.has(RULE_term));
    EXPECT_TRUE(star.has(RULE_arith_expr));
    EXPECT_FALSE(tv_rule_by_token_table.tokens[TV_TOKEN_OP_DBL_STAR].ends_after_first.has(RULE_power));
    EXPECT_FALSE(tv_rule_by_token_table.tokens[TV_TOKEN_KW_NOT].ends_after_first.has(RULE_comparison));
    for (size_t r : {RULE_term, RULE_power, RULE_comparison, RULE_or_test, RULE_test_if_expr}) {
        EXPECT_TRUE(close.has(r)) << rule_name_table[r];
    }
    // A rule that must match more never ends after its first element.
    EXPECT_FALSE(close.has(RULE_simple_stmt));
    EXPECT_FALSE(close.has(RULE_expr_stmt));
}

TEST(GrammarFirst, NoTwoAlternativesOfAnOrRuleBeginAlike) {
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
        bool overlap = false;
        if (tv_rule_act_kind(r) == TV_RULE_ACT_OR_RULE) {
            for (unsigned tok = 0; tok < TV_TOKEN_NUMBER_OF; tok++) {
                size_t starting = 0;
                for (size_t x = 0; x < tv_rule_act_arg(r); x++) {
                    std::vector<size_t> path;
                    starting += walk_element_can_start(elements(r)[x], tok, path);
                }
                EXPECT_LE(starting, 1u) << "rule " << rule_name_table[r] << ", token " << tok;
                overlap = overlap || starting > 1;
            }
        }
        EXPECT_EQ(tv_rule_first_table.or_alternatives_overlap[r], overlap) << "rule " << rule_name_table[r];
    }
}

TEST(GrammarFirst, AnOrRuleIsEnteredByTheFirstAlternativeThatCanStart) {
    std::vector<bool> row_used(TV_RULE_NUM_OR_RULES, false);
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
        if (tv_rule_act_kind(r) != TV_RULE_ACT_OR_RULE) {
            continue;
        }
        size_t row = tv_rule_or_row(r);
        ASSERT_LT(row, TV_RULE_NUM_OR_RULES) << "rule " << rule_name_table[r];
        EXPECT_FALSE(row_used[row]) << "rule " << rule_name_table[r] << " shares row " << row;
        row_used[row] = true;
        for (unsigned tok = 0; tok < TV_TOKEN_NUMBER_OF; tok++) {
            unsigned expect = TV_RULE_OR_ALT_NONE;
            for (size_t x = 0; x < tv_rule_act_arg(r); x++) {
                std::vector<size_t> path;
                if (walk_element_can_start(elements(r)[x], tok, path)) {
                    expect = (unsigned)x;
                    break;
                }
            }
            EXPECT_EQ(tv_rule_or_alt(row, tok), expect) << "rule " << rule_name_table[r] << ", token " << tok;
        }
    }
    EXPECT_EQ(std::count(row_used.begin(), row_used.end(), true), (long)TV_RULE_NUM_OR_RULES);
}

} // namespace
