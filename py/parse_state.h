// The parser's working state, shared by the parser proper (py/parse.cpp)
// and its tree simplifications (py/parse_fold.cpp): the rule and result
// stacks, the node chunks and the const() table of one parse. Nothing
// outside the parser includes this.
#pragma once

#include "py/map.h"
#include "py/parse.h"

// One entry of the rule stack: the rule, the line it started on and how far
// through its elements it has got.
struct rule_stack_t {
    uint32_t src_line : 24;
    uint32_t rule_id : 8;
    size_t arg_i;
};
static_assert(sizeof(rule_stack_t) == 8);

struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    tv_parse_node_t *result_stack;

    tv_lexer_t *lexer;
    tv_parse_input_kind_t input_kind;

    tv_parse_tree_t tree;
    tv_parse_chunk_t *cur_chunk;

    tv_map_t consts; // qstr object -> value of the names declared with const()
};

// Result stack access (parse.cpp).
void parse_push_result_node(parser_t *parser, tv_parse_node_t pn);
tv_parse_node_t parse_pop_result(parser_t *parser);
tv_parse_node_t parse_peek_result(const parser_t *parser, size_t pos);

// Node memory from the current chunk; raises MemoryError.
void *parse_alloc(parser_t *parser, size_t num_bytes);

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
