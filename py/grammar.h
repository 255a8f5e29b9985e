// The grammar's rule tables and how to read them. The tables themselves are
// generated from py/grammar.def into genhdr/grammar_tables.h; this header
// defines their encoding and small accessors for the parser, the compiler
// and the tests.
#pragma once

#include <stddef.h>
#include <stdint.h>

// rule_act_table: one byte per rule.
#define TV_RULE_ACT_ARG_MASK (0x0f)   // element count (or/and) or list form
#define TV_RULE_ACT_KIND_MASK (0x30)
#define TV_RULE_ACT_OR_RULE (0x10)
#define TV_RULE_ACT_AND_RULE (0x20)
#define TV_RULE_ACT_LIST_RULE (0x30)
#define TV_RULE_ACT_ALLOW_IDENT (0x40)  // pass-through: one child is the result
#define TV_RULE_ACT_ADD_BLANK (0x80)    // one extra null child for the compiler

// The list forms stored in the argument bits of a list rule.
#define TV_RULE_LIST_SEPARATED (1)    // item (sep item)*
#define TV_RULE_LIST_ONE_OR_MORE (2)  // item+, no separator
#define TV_RULE_LIST_WITH_END (3)     // item (sep item)* sep?

// rule_arg_combined_table: one 16-bit element.
#define TV_RULE_ARG_KIND_MASK (0xf000)
#define TV_RULE_ARG_ARG_MASK (0x0fff)
#define TV_RULE_ARG_TOK (0x1000)
#define TV_RULE_ARG_RULE (0x2000)
#define TV_RULE_ARG_OPT_RULE (0x3000)

#include "genhdr/grammar_tables.h"

static_assert(TV_RULE_NUMBER_OF <= 256, "rule ids are stored in 8 bits");
static_assert(RULE_const_object == 58, "the compiler's rules end at the constant-object node");

// Index of a rule's first element in rule_arg_combined_table: the offset
// table holds one byte per rule, and rules from TV_RULE_OFFSET_SPLIT on
// have their elements beyond the first 256 entries.
constexpr size_t tv_rule_arg_offset(size_t rule_id) {
    return rule_arg_offset_table[rule_id] + (rule_id >= TV_RULE_OFFSET_SPLIT ? 256u : 0u);
}

constexpr unsigned tv_rule_act_kind(size_t rule_id) {
    return rule_act_table[rule_id] & TV_RULE_ACT_KIND_MASK;
}

constexpr unsigned tv_rule_act_arg(size_t rule_id) {
    return rule_act_table[rule_id] & TV_RULE_ACT_ARG_MASK;
}

// Number of elements a rule owns in rule_arg_combined_table: n for or- and
// and-rules, the item and the separator for a list, only the item for a
// one-or-more list, none for the constant-object node.
constexpr size_t tv_rule_num_elements(size_t rule_id) {
    unsigned kind = tv_rule_act_kind(rule_id);
    unsigned n = tv_rule_act_arg(rule_id);
    if (kind == TV_RULE_ACT_LIST_RULE) {
        return n == TV_RULE_LIST_ONE_OR_MORE ? 1 : 2;
    }
    return kind == 0 ? 0 : n;
}
