// What the parser works out from the grammar tables at compile time: for
// every rule the set of token kinds it can begin with, and for every
// or-rule whether two of its alternatives can begin with the same token.
// The parser (py/parse.cpp) uses them to skip child rules that would fail
// at once and to leave out or-rules that have nothing left to try.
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
    // fail after the optional part has consumed tokens, so its set is full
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
