// Tests of the generated grammar tables: their shape, the fixed rule and
// token numbers the parser and compiler rely on, and a full decode of every
// rule compared with the grammar description py/grammar.def it came from.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "py/grammar.h"

namespace {

// Text of each token kind as the grammar description writes it.
std::map<unsigned, std::string> token_texts() {
    // Position matters here: entry i is the text of token TV_TOKEN_KW_FALSE + i, so the list must
    // keep the order of the token enumeration. 'def' is entry 12, for example, and a keyword
    // inserted in the wrong place would shift the text of those after it.
    static const char *const keywords[] = {
        "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await",
        "break", "class", "continue", "def", "del", "elif", "else", "except", "finally",
        "for", "from", "global", "if", "import", "in", "is", "lambda", "nonlocal", "not",
        "or", "pass", "raise", "return", "try", "while", "with", "yield"};
    // Operators and delimiters form one run counted from TV_TOKEN_OP_ASSIGN, under the same
    // ordering rule as the keywords.
    static const char *const ops[] = {
        ":=", "~", "<", ">", "==", "<=", ">=", "!=", "|", "^", "&", "<<", ">>", "+", "-",
        "*", "@", "//", "/", "%", "**", "|=", "^=", "&=", "<<=", ">>=", "+=", "-=", "*=",
        "@=", "//=", "/=", "%=", "**=", "(", ")", "[", "]", "{", "}", ",", ":", ".", ";",
        "=", "->"};
    // Token classes are written bare and literal tokens in single quotes, as in the description,
    // because the decoded text is compared as a string. The ellipsis is quoted but lies outside
    // both runs, so it is entered here.
    std::map<unsigned, std::string> m = {
        {TV_TOKEN_NEWLINE, "NEWLINE"}, {TV_TOKEN_INDENT, "INDENT"},
        {TV_TOKEN_DEDENT, "DEDENT"}, {TV_TOKEN_NAME, "NAME"},
        {TV_TOKEN_INTEGER, "INTEGER"}, {TV_TOKEN_FLOAT_OR_IMAG, "FLOAT_OR_IMAG"},
        {TV_TOKEN_STRING, "STRING"}, {TV_TOKEN_BYTES, "BYTES"},
        {TV_TOKEN_ELLIPSIS, "'...'"}};
    for (unsigned i = 0; i < std::size(keywords); ++i) {
        m[TV_TOKEN_KW_FALSE + i] = std::string("'") + keywords[i] + "'";
    }
    for (unsigned i = 0; i < std::size(ops); ++i) {
        m[TV_TOKEN_OP_ASSIGN + i] = std::string("'") + ops[i] + "'";
    }
    return m;
}

// Renders a rule from the tables in the description's own notation:
// "<kind>[ pass][ blank] : <elements>".
std::string decode_rule(size_t r) {
    // Built on the first call and kept, since the tests decode every rule in turn.
    static const auto tokens = token_texts();
    std::string out;
    unsigned kind = tv_rule_act_kind(r);
    unsigned arg = tv_rule_act_arg(r);
    // The constant-object rule has an all-zero action byte and no elements, so it yields the bare
    // word without a colon. read_grammar_def produces the same form.
    if (kind == 0) {
        return "const";
    } else if (kind == TV_RULE_ACT_OR_RULE) {
        out = "or";
    } else if (kind == TV_RULE_ACT_AND_RULE) {
        out = "and";
    } else {
        // For a list the low bits of the action byte select its form and are not an element count:
        // 0x31 gives "list", 0x32 "one_or_more" and 0x33 "list_with_end".
        out = arg == TV_RULE_LIST_SEPARATED ? "list"
              : arg == TV_RULE_LIST_ONE_OR_MORE ? "one_or_more"
                                                : "list_with_end";
    }
    // The order of the flag words is part of the comparison: " pass" comes before " blank", and
    // the description has to list them the same way.
    if (rule_act_table[r] & TV_RULE_ACT_ALLOW_IDENT) {
        out += " pass";
    }
    if (rule_act_table[r] & TV_RULE_ACT_ADD_BLANK) {
        out += " blank";
    }
    out += " :";
    size_t first = tv_rule_arg_offset(r);
    for (size_t i = 0; i < tv_rule_num_elements(r); ++i) {
        uint16_t e = rule_arg_combined_table[first + i];
        unsigned v = e & TV_RULE_ARG_ARG_MASK;
        out += ' ';
        switch (e & TV_RULE_ARG_KIND_MASK) {
            case TV_RULE_ARG_TOK:
                // An unknown number becomes visible text instead of making at() throw, so a
                // damaged table shows up as a readable mismatch. The rule cases below likewise
                // check v before indexing rule_name_table.
                out += tokens.count(v) ? tokens.at(v) : "<bad token " + std::to_string(v) + ">";
                break;
            case TV_RULE_ARG_RULE:
                out += v < TV_RULE_NUMBER_OF ? rule_name_table[v] : "<bad rule>";
                break;
            case TV_RULE_ARG_OPT_RULE:
                out += v < TV_RULE_NUMBER_OF ? std::string(rule_name_table[v]) + "?" : "<bad rule>";
                break;
            default:
                out += "<bad element kind>";
        }
    }
    return out;
}

// One rule line of the description, with text in exactly the form decode_rule returns so that the
// two can be compared directly.
struct DefRule {
    unsigned id;
    std::string name;
    std::string text;  // normalised "<kind> [flags] : elements"
};

// Reads the grammar description next to the sources (this file lives in
// tests/unit/, the description in py/).
std::vector<DefRule> read_grammar_def() {
    std::string here = __FILE__;
    // The root is whatever precedes the last "/tests/unit/" in this source's path. If the
    // description cannot be opened there, the loop reads nothing and the caller's size check fails
    // on an empty vector.
    std::string root = here.substr(0, here.rfind("/tests/unit/"));
    std::ifstream in(root + "/py/grammar.def");
    std::vector<DefRule> rules;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first colon separates head from elements, so a ':' token later in the line, as
        // in funcdef, stays in the body. A line without a colon is all head and has an empty body.
        std::string head = line.substr(0, line.find(':'));
        std::string body = line.find(':') == std::string::npos ? "" : line.substr(line.find(':') + 1);
        std::istringstream hs(head), bs(body);
        DefRule r;
        std::string word;
        hs >> r.id >> r.name;
        std::string text;
        // What follows the number and name is the kind and its flags. Rejoining the words with
        // single spaces makes column alignment in the description irrelevant.
        while (hs >> word) {
            text += (text.empty() ? "" : " ") + word;
        }
        if (text != "const") {
            text += " :";
            while (bs >> word) {
                text += " " + word;
            }
        }
        r.text = text;
        rules.push_back(r);
    }
    return rules;
}

TEST(Grammar, TablesHaveTheFixedShape) {
    // The sizes are spelled out as literals, so the constants and the arrays are each checked
    // against a fixed number and not merely against each other.
    EXPECT_EQ(TV_RULE_NUMBER_OF, 176);
    EXPECT_EQ(TV_RULE_ARG_NUMBER_OF, 452);
    EXPECT_EQ(std::size(rule_act_table), 176u);
    EXPECT_EQ(std::size(rule_arg_offset_table), 176u);
    EXPECT_EQ(std::size(rule_arg_combined_table), 452u);
    EXPECT_EQ(std::size(rule_name_table), 176u);
}

TEST(Grammar, ElementsOfConsecutiveRulesAreContiguous) {
    size_t next = 0;
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; ++r) {
        // next is where the previous rule's elements ended, so equality here rules out both gaps
        // and overlaps.
        EXPECT_EQ(tv_rule_arg_offset(r), next) << rule_name_table[r];
        next = tv_rule_arg_offset(r) + tv_rule_num_elements(r);
    }
    EXPECT_EQ(next, size_t(TV_RULE_ARG_NUMBER_OF));
    // The split of the offset table falls exactly on rule 100.
    EXPECT_EQ(tv_rule_arg_offset(99), 253u);
    // Rule 100 starts at 253 or later, yet its stored entry is 0. Entries from the split on are
    // therefore relative to a base, and offsets must be obtained through tv_rule_arg_offset rather
    // than read from the table.
    EXPECT_EQ(rule_arg_offset_table[100], 0u);
}

TEST(Grammar, RuleNumbersAreTheOnesTheCompilerUses) {
    struct Case {
        unsigned id;
        unsigned value;
        const char *name;
    };
    // Each row ties an enumerator to a literal number and to the name stored at that number. The
    // PN_ names share the numbering of the RULE_ names: both forms of funcdef are 3.
    const Case cases[] = {
        {RULE_file_input, 0, "file_input"},
        {RULE_funcdef, 3, "funcdef"},
        {RULE_expr_stmt, 5, "expr_stmt"},
        {RULE_pass_stmt, 8, "pass_stmt"},
        {RULE_if_stmt, 20, "if_stmt"},
        {RULE_or_test, 30, "or_test"},
        {RULE_term, 40, "term"},
        {RULE_atom_paren, 45, "atom_paren"},
        {RULE_testlist, 54, "testlist"},
        {RULE_yield_expr, 57, "yield_expr"},
        {RULE_const_object, 58, "const_object"},
        {RULE_single_input, 61, "single_input"},
        {RULE_eval_input, 63, "eval_input"},
        {RULE_import_as_names_paren, 100, "import_as_names_paren"},
        {RULE_suite_block, 126, "suite_block"},
        {RULE_atom, 144, "atom"},
        {RULE_testlist_comp_3c, 150, "testlist_comp_3c"},
        {RULE_comp_for, 172, "comp_for"},
        {RULE_yield_arg_from, 175, "yield_arg_from"},
        {PN_funcdef, 3, "funcdef"},
        {PN_atom_expr_normal, 44, "atom_expr_normal"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.id, c.value) << c.name;
        EXPECT_STREQ(rule_name_table[c.value], c.name);
    }
}

TEST(Grammar, ActionBytesUseTheFixedEncoding) {
    struct Case {
        unsigned rule;
        uint8_t act;
    };
    // The low four bits hold the count or list form, 0x10 marks an or-rule, 0x20 an and-rule and
    // 0x30 a list; 0x40 adds pass-through and 0x80 blank. So funcdef is 0x80 + 0x20 + 8 = 0xa8.
    const Case cases[] = {
        {RULE_file_input, 0x61},      // and(1), pass-through
        {RULE_file_input_2, 0x32},    // one-or-more
        {RULE_funcdef, 0xa8},         // and(8), blank
        {RULE_simple_stmt_2, 0x33},   // list with end
        {RULE_or_test, 0x31},         // separated list
        {RULE_expr_stmt, 0x22},       // and(2)
        {RULE_augassign, 0x1d},       // or(13)
        {RULE_atom, 0x1c},            // or(12)
        {RULE_const_object, 0x00},
        {RULE_comp_for, 0xa5},        // and(5), blank
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rule_act_table[c.rule], c.act) << rule_name_table[c.rule];
    }
    // The first elements of funcdef: the token `def`, then NAME.
    size_t f = tv_rule_arg_offset(RULE_funcdef);
    // An element carries its kind above its number: 0x1000 for a token, 0x2000 for a required rule
    // and 0x3000 for an optional one. 'def' is token 26, and the parameter list at index 3 may be
    // absent while the suite at index 7 may not.
    EXPECT_EQ(rule_arg_combined_table[f], 0x1000 + 26);
    EXPECT_EQ(rule_arg_combined_table[f + 1], 0x1000 + 8);
    EXPECT_EQ(rule_arg_combined_table[f + 3], 0x3000 + RULE_typedargslist);
    EXPECT_EQ(rule_arg_combined_table[f + 7], 0x2000 + RULE_suite);
}

TEST(Grammar, EveryElementNamesAnExistingTokenOrRule) {
    for (size_t i = 0; i < TV_RULE_ARG_NUMBER_OF; ++i) {
        uint16_t e = rule_arg_combined_table[i];
        unsigned kind = e & TV_RULE_ARG_KIND_MASK;
        unsigned v = e & TV_RULE_ARG_ARG_MASK;
        if (kind == TV_RULE_ARG_TOK) {
            EXPECT_GE(v, unsigned(TV_TOKEN_NEWLINE)) << "element " << i;
            EXPECT_LT(v, unsigned(TV_TOKEN_NUMBER_OF)) << "element " << i;
        } else {
            // This one is an ASSERT because the number can be judged as a rule only once the kind
            // is known to be one of the two rule kinds.
            ASSERT_TRUE(kind == TV_RULE_ARG_RULE || kind == TV_RULE_ARG_OPT_RULE) << "element " << i;
            EXPECT_LT(v, unsigned(TV_RULE_NUMBER_OF)) << "element " << i;
            EXPECT_NE(v, unsigned(RULE_const_object)) << "element " << i;
        }
    }
}

TEST(Grammar, FlagsAndCountsFitTheRuleKind) {
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; ++r) {
        unsigned kind = tv_rule_act_kind(r);
        unsigned arg = tv_rule_act_arg(r);
        uint8_t flags = rule_act_table[r] & (TV_RULE_ACT_ALLOW_IDENT | TV_RULE_ACT_ADD_BLANK);
        SCOPED_TRACE(rule_name_table[r]);
        // This rule is exempt from the checks below, as its kind is 0 and its count is 0.
        if (r == RULE_const_object) {
            EXPECT_EQ(rule_act_table[r], 0);
            continue;
        }
        EXPECT_NE(kind, 0u);
        if (kind != TV_RULE_ACT_AND_RULE) {
            EXPECT_EQ(flags, 0);
        }
        if (kind == TV_RULE_ACT_LIST_RULE) {
            // For lists the value is one of the three forms; for the other kinds it counts
            // elements, and a rule needs at least one.
            EXPECT_TRUE(arg >= 1 && arg <= 3);
        } else {
            EXPECT_GE(arg, 1u);
        }
    }
}

TEST(Grammar, EveryRuleIsReachableFromAStartRule) {
    std::set<unsigned> seen;
    std::vector<unsigned> todo = {RULE_file_input, RULE_single_input, RULE_eval_input};
    while (!todo.empty()) {
        unsigned r = todo.back();
        todo.pop_back();
        // A rule already seen is not expanded again, which is what ends the walk, since the
        // grammar is recursive.
        if (!seen.insert(r).second) {
            continue;
        }
        size_t first = tv_rule_arg_offset(r);
        for (size_t i = 0; i < tv_rule_num_elements(r); ++i) {
            uint16_t e = rule_arg_combined_table[first + i];
            // Required and optional rules are both followed; a token leads nowhere.
            if ((e & TV_RULE_ARG_KIND_MASK) != TV_RULE_ARG_TOK) {
                todo.push_back(e & TV_RULE_ARG_ARG_MASK);
            }
        }
    }
    for (unsigned r = 0; r < TV_RULE_NUMBER_OF; ++r) {
        if (r != RULE_const_object) {
            EXPECT_TRUE(seen.count(r)) << rule_name_table[r] << " is unreachable";
        }
    }
}

TEST(Grammar, TablesDecodeBackToTheDescription) {
    std::vector<DefRule> def = read_grammar_def();
    // Stopping here on a wrong count matters: the loop runs to def.size() and uses r to index
    // tables of TV_RULE_NUMBER_OF entries, so a longer description would read past their end.
    ASSERT_EQ(def.size(), size_t(TV_RULE_NUMBER_OF));
    for (size_t r = 0; r < def.size(); ++r) {
        // The number written in the description must equal the line's position among the rules, so
        // rules have to be listed in numeric order.
        EXPECT_EQ(def[r].id, r);
        EXPECT_EQ(def[r].name, rule_name_table[r]);
        EXPECT_EQ(decode_rule(r), def[r].text) << "rule " << r << " " << def[r].name;
    }
}

TEST(Grammar, SelectedRulesDecodeToTheirKnownForm) {
    // Written out by hand, independent of the description file.
    const std::pair<unsigned, const char *> cases[] = {
        {RULE_funcdef, "and blank : 'def' NAME '(' typedargslist? ')' funcdefrettype? ':' suite"},
        {RULE_comparison, "list : expr comp_op"},
        {RULE_expr, "list : xor_expr '|'"},
        {RULE_suite_block, "and pass : NEWLINE INDENT suite_block_stmts DEDENT"},
        {RULE_atom, "or : NAME INTEGER FLOAT_OR_IMAG STRING BYTES '...' 'None' 'True' 'False' "
                    "atom_paren atom_bracket atom_brace"},
        {RULE_augassign, "or : '+=' '-=' '*=' '@=' '/=' '%=' '&=' '|=' '^=' '<<=' '>>=' '**=' '//='"},
        {RULE_decorators, "one_or_more : decorator"},
        {RULE_const_object, "const"},
    };
    // A mistake present in both the tables and the description would pass the previous test; these
    // literals catch it for the rules listed. In a separated list the second element is the
    // separator, such as '|' for expr.
    for (const auto &c : cases) {
        EXPECT_EQ(decode_rule(c.first), c.second);
    }
}

}  // namespace
