// What the parser works out from the grammar tables at compile time: for
// every rule the set of token kinds it can begin with, whether two
// alternatives of an or-rule can begin alike, for every or-rule and token
// the alternative to take, and by token kind the rules that end after
// their first element. The parser (py/parse.cpp) uses them to skip child
// rules that would fail at once, to enter or-rules without trying
// alternatives in turn and to finish rules with nothing left to match.
#pragma once

#include "py/grammar.h"
#include "py/misc.h"

// A set of token kinds, one bit per kind.
struct tv_token_set_t {
    uint32_t bits[(TV_TOKEN_NUMBER_OF + 31) / 32];

    constexpr bool has(unsigned tok) const {
        return (bits[tok / 32] >> (tok % 32)) & 1;
    }
    constexpr void add(unsigned tok) {
        bits[tok / 32] |= 1u << (tok % 32);
    }
    constexpr void add_all(const tv_token_set_t &other) {
        for (size_t w = 0; w < TV_ARRAY_SIZE(bits); w++) {
            bits[w] |= other.bits[w];
        }
    }
    constexpr void fill() {
        for (size_t w = 0; w < TV_ARRAY_SIZE(bits); w++) {
            bits[w] = ~0u;
        }
    }
    constexpr bool intersects(const tv_token_set_t &other) const {
        for (size_t w = 0; w < TV_ARRAY_SIZE(bits); w++) {
            if (bits[w] & other.bits[w]) {
                return true;
            }
        }
        return false;
    }
    constexpr bool operator==(const tv_token_set_t &other) const = default;
};

struct tv_rule_first_table_t {
    // The token kinds each rule can begin with. A rule whose set lacks the
    // current token fails without consuming it: an or-rule because every
    // alternative does, an and-rule or a list because its first element
    // does. A rule whose first element is optional could match nothing, or
    // raise after the optional part has consumed tokens, so its set is full
    // and it is always tried. So is the constant-object node, which is
    // never parsed.
    tv_token_set_t first[TV_RULE_NUMBER_OF];
    // For or-rules: two alternatives can begin with the same token, so an
    // alternative that fails may leave another one to try. False for every
    // other kind of rule.
    bool or_alternatives_overlap[TV_RULE_NUMBER_OF];
};

// The set of tokens one element can begin with, given the sets found so
// far for the rules.
constexpr tv_token_set_t tv_rule_element_first(const tv_token_set_t *first, uint16_t arg) {
    tv_token_set_t s{};
    unsigned kind = arg & TV_RULE_ARG_KIND_MASK;
    unsigned value = arg & TV_RULE_ARG_ARG_MASK;
    if (kind == TV_RULE_ARG_TOK) {
        s.add(value);
    } else if (kind == TV_RULE_ARG_RULE) {
        s = first[value];
    } else {
        s.fill(); // an optional element may match nothing
    }
    return s;
}

// Iterates the start sets to their least fixed point: each round unions
// into every rule what its alternatives (or its first element) can begin
// with, until no set grows.
consteval tv_rule_first_table_t tv_make_rule_first_table() {
    tv_rule_first_table_t t{};
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
            tv_token_set_t s = t.first[r];
            const uint16_t *args = &rule_arg_combined_table[tv_rule_arg_offset(r)];
            switch (tv_rule_act_kind(r)) {
                case TV_RULE_ACT_OR_RULE:
                    for (size_t x = 0; x < tv_rule_act_arg(r); x++) {
                        s.add_all(tv_rule_element_first(t.first, args[x]));
                    }
                    break;
                case TV_RULE_ACT_AND_RULE:
                case TV_RULE_ACT_LIST_RULE:
                    s.add_all(tv_rule_element_first(t.first, args[0]));
                    break;
                default:
                    s.fill();
                    break;
            }
            if (!(s == t.first[r])) {
                t.first[r] = s;
                changed = true;
            }
        }
    }
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
        if (tv_rule_act_kind(r) != TV_RULE_ACT_OR_RULE) {
            continue;
        }
        const uint16_t *args = &rule_arg_combined_table[tv_rule_arg_offset(r)];
        tv_token_set_t seen{};
        for (size_t x = 0; x < tv_rule_act_arg(r); x++) {
            tv_token_set_t s = tv_rule_element_first(t.first, args[x]);
            if (seen.intersects(s)) {
                t.or_alternatives_overlap[r] = true;
            }
            seen.add_all(s);
        }
    }
    return t;
}

inline constexpr tv_rule_first_table_t tv_rule_first_table = tv_make_rule_first_table();

// A set of rules, one bit per rule.
struct tv_rule_set_t {
    uint32_t bits[(TV_RULE_NUMBER_OF + 31) / 32];

    constexpr bool has(size_t rule_id) const {
        return (bits[rule_id / 32] >> (rule_id % 32)) & 1;
    }
    constexpr void add(size_t rule_id) {
        bits[rule_id / 32] |= 1u << (rule_id % 32);
    }
};

// Whether a rule stands for its first element alone when that element is
// followed by token tok: a list with a separator that cannot start with
// tok, or a pass-through and-rule of a rule and an optional rule that
// cannot start with tok.
constexpr bool tv_rule_ends_after_first(size_t r, unsigned tok) {
    const uint16_t *args = &rule_arg_combined_table[tv_rule_arg_offset(r)];
    unsigned kind = tv_rule_act_kind(r);
    unsigned n = tv_rule_act_arg(r);
    if (kind == TV_RULE_ACT_LIST_RULE && n != TV_RULE_LIST_ONE_OR_MORE) {
        return !tv_rule_element_first(tv_rule_first_table.first, args[1]).has(tok);
    }
    if (kind == TV_RULE_ACT_AND_RULE && (rule_act_table[r] & TV_RULE_ACT_ALLOW_IDENT) && n == 2 &&
        (args[0] & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_RULE &&
        (args[1] & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_OPT_RULE) {
        return !tv_rule_first_table.first[args[1] & TV_RULE_ARG_ARG_MASK].has(tok);
    }
    return false;
}

// The sets turned around, for the parser's loop: for every token kind, the
// rules that can start with it and the rules that end after their first
// element when it comes next.
struct tv_token_rules_t {
    tv_rule_set_t starts;
    tv_rule_set_t ends_after_first;
};

struct tv_rule_by_token_table_t {
    tv_token_rules_t tokens[TV_TOKEN_NUMBER_OF];
};

consteval tv_rule_by_token_table_t tv_make_rule_by_token_table() {
    tv_rule_by_token_table_t t{};
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
        for (unsigned tok = 0; tok < TV_TOKEN_NUMBER_OF; tok++) {
            if (tv_rule_first_table.first[r].has(tok)) {
                t.tokens[tok].starts.add(r);
            }
            if (tv_rule_ends_after_first(r, tok)) {
                t.tokens[tok].ends_after_first.add(r);
            }
        }
    }
    return t;
}

inline constexpr tv_rule_by_token_table_t tv_rule_by_token_table = tv_make_rule_by_token_table();

consteval size_t tv_rule_count_or_rules() {
    size_t count = 0;
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
        count += tv_rule_act_kind(r) == TV_RULE_ACT_OR_RULE;
    }
    return count;
}

consteval size_t tv_rule_max_or_alternatives() {
    size_t most = 0;
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
        if (tv_rule_act_kind(r) == TV_RULE_ACT_OR_RULE && tv_rule_act_arg(r) > most) {
            most = tv_rule_act_arg(r);
        }
    }
    return most;
}

#define TV_RULE_NUM_OR_RULES (tv_rule_count_or_rules())
#define TV_RULE_OR_ALT_NONE (0xf)
static_assert(TV_RULE_NUM_OR_RULES <= 256, "an or-rule's row fits in a byte");
static_assert(tv_rule_max_or_alternatives() < TV_RULE_OR_ALT_NONE, "an alternative's index fits in four bits");

// An or-rule's row in the table below: or-rules are numbered in rule order.
constexpr size_t tv_rule_or_row(size_t rule_id) {
    size_t row = 0;
    for (size_t r = 0; r < rule_id; r++) {
        row += tv_rule_act_kind(r) == TV_RULE_ACT_OR_RULE;
    }
    return row;
}

// For every or-rule and token kind, the first alternative that can start
// with the token, or TV_RULE_OR_ALT_NONE when none can; four bits each.
struct tv_rule_or_alt_table_t {
    uint8_t rows[TV_RULE_NUM_OR_RULES][(TV_TOKEN_NUMBER_OF + 1) / 2];
};

consteval tv_rule_or_alt_table_t tv_make_rule_or_alt_table() {
    tv_rule_or_alt_table_t t{};
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
        if (tv_rule_act_kind(r) != TV_RULE_ACT_OR_RULE) {
            continue;
        }
        size_t row = tv_rule_or_row(r);
        const uint16_t *args = &rule_arg_combined_table[tv_rule_arg_offset(r)];
        for (unsigned tok = 0; tok < TV_TOKEN_NUMBER_OF; tok++) {
            unsigned alt = TV_RULE_OR_ALT_NONE;
            for (size_t x = tv_rule_act_arg(r); x > 0; x--) {
                if (tv_rule_element_first(tv_rule_first_table.first, args[x - 1]).has(tok)) {
                    alt = (unsigned)(x - 1);
                }
            }
            t.rows[row][tok / 2] |= (uint8_t)(alt << (tok % 2 * 4));
        }
    }
    return t;
}

inline constexpr tv_rule_or_alt_table_t tv_rule_or_alt_table = tv_make_rule_or_alt_table();

// The alternative of an or-rule's row for a token kind.
constexpr unsigned tv_rule_or_alt(size_t row, unsigned tok) {
    return (tv_rule_or_alt_table.rows[row][tok / 2] >> (tok % 2 * 4)) & 0xf;
}
