// The parser's working state, shared by the parser proper (py/parse.cpp)
// and its tree simplifications (py/parse_fold.cpp): the rule and result
// stacks, the node chunks and the const() table of one parse. Nothing
// outside the parser includes this.
#pragma once

#include "py/map.h"
#include "py/misc.h"
#include "py/parse.h"

// One entry of the rule stack: the line the rule started on (bits 0-23)
// and the rule (bits 24-31) in one word, then how far through its elements
// it has got.
struct rule_stack_t {
    uint32_t src_line_rule_id;
    size_t arg_i;
};
static_assert(sizeof(rule_stack_t) == 8);

#define RULE_STACK_LINE_MASK (0xffffffu)
#define RULE_STACK_RULE_SHIFT (24)

struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top; // the main loop works through its own pointer and sets this when the stack grows
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    tv_parse_node_t *result_stack;

    tv_lexer_t *lexer;
    tv_parse_input_kind_t input_kind;

    tv_parse_tree_t tree;
    tv_parse_chunk_t *cur_chunk;

    tv_map_t consts; // qstr object -> value of the names declared with const()
    // A quick filter in front of consts: two bits per declared name, so
    // that most names are known not to be constants without a map lookup.
    uint32_t consts_filter[16];
};

// The const() filter. A name's two bits come from two nine-bit slices of
// one multiplicative hash of its number; a name missing either bit was
// never declared.
inline void parse_consts_filter_bits(qstr id, size_t *bit_a, size_t *bit_b) {
    uint32_t h = (uint32_t)id * 0x9e3779b1u;
    *bit_a = h >> 23;
    *bit_b = (h >> 14) & 0x1ff;
}

inline void parse_consts_filter_add(parser_t *parser, qstr id) {
    size_t bit_a, bit_b;
    parse_consts_filter_bits(id, &bit_a, &bit_b);
    parser->consts_filter[bit_a / 32] |= 1u << (bit_a % 32);
    parser->consts_filter[bit_b / 32] |= 1u << (bit_b % 32);
}

inline bool parse_consts_filter_may_hold(const parser_t *parser, qstr id) {
    size_t bit_a, bit_b;
    parse_consts_filter_bits(id, &bit_a, &bit_b);
    return (parser->consts_filter[bit_a / 32] >> (bit_a % 32)) & (parser->consts_filter[bit_b / 32] >> (bit_b % 32)) &
           1;
}

// Result stack access. Pushing grows the stack by a fixed step when it is
// full; the growth is out of line (parse.cpp) and may raise MemoryError.
void parse_grow_result_stack(parser_t *parser);

inline void parse_push_result_node(parser_t *parser, tv_parse_node_t pn) {
    if (TV_UNLIKELY(parser->result_stack_top >= parser->result_stack_alloc)) {
        parse_grow_result_stack(parser);
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

inline tv_parse_node_t parse_pop_result(parser_t *parser) {
    TV_ASSERT(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

inline tv_parse_node_t parse_peek_result(const parser_t *parser, size_t pos) {
    TV_ASSERT(parser->result_stack_top > pos);
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// Node memory from the current chunk; raises MemoryError. The common case,
// room left in the chunk, is inline; the rest (growing the chunk or
// starting another) is parse_alloc_slow.
void *parse_alloc_slow(parser_t *parser, size_t num_bytes);

inline void *parse_alloc(parser_t *parser, size_t num_bytes) {
    tv_parse_chunk_t *chunk = parser->cur_chunk;
    if (TV_LIKELY(chunk != nullptr && chunk->union_.used + num_bytes <= chunk->alloc)) {
        byte *ret = chunk->data + chunk->union_.used;
        chunk->union_.used += num_bytes;
        return ret;
    }
    return parse_alloc_slow(parser, num_bytes);
}

// Builds a node of rule_id from the top num_args results (which it pops)
// plus extra null children, and pushes it.
void parse_push_node_from_results(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args,
                                  size_t extra_nulls);

// A constant-object node holding obj.
tv_parse_node_t parse_make_const_object(parser_t *parser, size_t src_line, tv_obj_t obj);
// The node that stands for a constant value: a small-integer or string
// leaf, a token leaf for None/True/False/..., else a constant-object node.
tv_parse_node_t parse_make_node_from_obj(parser_t *parser, size_t src_line, tv_obj_t obj);

// Gives back the chunk memory of node pn when it is the last thing in the
// current chunk.
void parse_release_node_if_last(parser_t *parser, tv_parse_node_t pn);

TV_NORETURN void parse_raise_syntax_error(parser_t *parser, tv_rom_error_text_t msg);

// The rule-specific simplifications applied when a node of rule_id would be
// built from the top num_args results (parse_fold.cpp). They pop those
// results and push what stands for them.
void parse_push_result_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args);
// The value pushed for an identifier met in an atom: a const() value when
// the name was declared in this parse, else an identifier leaf.
tv_parse_node_t parse_name_in_atom(parser_t *parser, size_t src_line, qstr id);
