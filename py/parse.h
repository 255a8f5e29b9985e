// The parser: turns the lexer's tokens (py/lexer.h) into a parse tree for the
// compiler, walking the generated grammar tables (py/grammar.h) with its own
// rule and result stacks on the heap instead of the C stack. This header has
// the parse-node word encoding, the tree record and the queries the compiler
// uses; py/parse.cpp is the parser, py/parse_fold.cpp its simplifications
// (constant folding, const(), constant tuples) and py/parse_print.cpp a
// debug printer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/grammar.h"
#include "py/lexer.h"
#include "py/obj.h"

struct tv_print_t;

// One machine word: 0 is the null node, low bit 1 a small integer (the same
// pattern as a small-integer object), low four bits 0010 an identifier,
// 0110 an interned string literal, 1010 a token, low two bits 00 (and not
// zero) a pointer to a structured node.
typedef uintptr_t tv_parse_node_t;

#define TV_PARSE_NODE_NULL (0)
#define TV_PARSE_NODE_SMALL_INT (0x1)
#define TV_PARSE_NODE_ID (0x02)
#define TV_PARSE_NODE_STRING (0x06)
#define TV_PARSE_NODE_TOKEN (0x0a)

// A structured node: its source line, the rule id in bits 0-7 and the child
// count in bits 8-31, then the children. A RULE_const_object node has one
// child that is an object word, not a parse node.
struct tv_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;
    tv_parse_node_t nodes[];
};
static_assert(sizeof(tv_parse_node_struct_t) == 8);

TV_ALWAYS_INLINE constexpr bool tv_parse_node_is_null(tv_parse_node_t pn) {
    return pn == TV_PARSE_NODE_NULL;
}
TV_ALWAYS_INLINE constexpr bool tv_parse_node_is_small_int(tv_parse_node_t pn) {
    return (pn & 0x1) == TV_PARSE_NODE_SMALL_INT;
}
TV_ALWAYS_INLINE constexpr bool tv_parse_node_is_id(tv_parse_node_t pn) {
    return (pn & 0x0f) == TV_PARSE_NODE_ID;
}
TV_ALWAYS_INLINE constexpr bool tv_parse_node_is_string(tv_parse_node_t pn) {
    return (pn & 0x0f) == TV_PARSE_NODE_STRING;
}
TV_ALWAYS_INLINE constexpr bool tv_parse_node_is_token(tv_parse_node_t pn) {
    return (pn & 0x0f) == TV_PARSE_NODE_TOKEN;
}
TV_ALWAYS_INLINE constexpr bool tv_parse_node_is_token_kind(tv_parse_node_t pn, unsigned kind) {
    return pn == (((tv_parse_node_t)kind << 4) | TV_PARSE_NODE_TOKEN);
}
TV_ALWAYS_INLINE constexpr bool tv_parse_node_is_leaf(tv_parse_node_t pn) {
    return (pn & 3) != 0;
}
TV_ALWAYS_INLINE constexpr bool tv_parse_node_is_struct(tv_parse_node_t pn) {
    return pn != TV_PARSE_NODE_NULL && (pn & 3) == 0;
}

TV_ALWAYS_INLINE constexpr tv_parse_node_t tv_parse_node_new_small_int(tv_int_t v) {
    return ((tv_uint_t)v << 1) | TV_PARSE_NODE_SMALL_INT;
}
TV_ALWAYS_INLINE constexpr tv_int_t tv_parse_node_small_int_value(tv_parse_node_t pn) {
    return (tv_int_t)pn >> 1;
}
// Identifier, string and token leaves: kind is one of the four-bit tags.
TV_ALWAYS_INLINE constexpr tv_parse_node_t tv_parse_node_new_leaf(uintptr_t kind, uintptr_t arg) {
    return (arg << 4) | kind;
}
TV_ALWAYS_INLINE constexpr uintptr_t tv_parse_node_leaf_kind(tv_parse_node_t pn) {
    return pn & 0x0f;
}
TV_ALWAYS_INLINE constexpr uintptr_t tv_parse_node_leaf_arg(tv_parse_node_t pn) {
    return pn >> 4;
}

TV_ALWAYS_INLINE const tv_parse_node_struct_t *tv_parse_node_struct(tv_parse_node_t pn) {
    return reinterpret_cast<const tv_parse_node_struct_t *>(pn);
}
TV_ALWAYS_INLINE constexpr size_t tv_parse_node_struct_kind(const tv_parse_node_struct_t *pns) {
    return pns->kind_num_nodes & 0xff;
}
TV_ALWAYS_INLINE constexpr size_t tv_parse_node_struct_num_nodes(const tv_parse_node_struct_t *pns) {
    return pns->kind_num_nodes >> 8;
}
// True when pn is a structured node of rule rule_id.
TV_ALWAYS_INLINE bool tv_parse_node_is_struct_kind(tv_parse_node_t pn, size_t rule_id) {
    return tv_parse_node_is_struct(pn) && tv_parse_node_struct_kind(tv_parse_node_struct(pn)) == rule_id;
}

// The chunks holding a tree's structured nodes. While a chunk is being
// filled its second word counts the bytes in use; once finished it links to
// the next chunk of the tree's chain.
struct tv_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        tv_parse_chunk_t *next;
    } union_;
    byte data[];
};
static_assert(sizeof(tv_parse_chunk_t) == 8);

struct tv_parse_tree_t {
    tv_parse_node_t root;
    tv_parse_chunk_t *chunk;
};

enum tv_parse_input_kind_t : uint8_t {
    TV_PARSE_SINGLE_INPUT = 0,
    TV_PARSE_FILE_INPUT = 1,
    TV_PARSE_EVAL_INPUT = 2,
};

// Parses everything the lexer gives. Takes ownership of the lexer: it is
// freed when parsing ends, whether it succeeds or raises. Raises
// SyntaxError or IndentationError (with a traceback entry for the source
// name and line) or MemoryError.
tv_parse_tree_t tv_parse(tv_lexer_t *lex, tv_parse_input_kind_t input_kind);

// Frees every chunk of the tree.
void tv_parse_tree_clear(tv_parse_tree_t *tree);

// One item or a list of items, uniformly: a null node gives 0, a node of
// rule_id its children, anything else 1 with *nodes pointing at *pn.
size_t tv_parse_node_extract_list(tv_parse_node_t *pn, size_t rule_id, tv_parse_node_t **nodes);

// A constant: a small integer, a string, the tokens ..., False, None and
// True, a constant-object node, or empty parentheses (the empty tuple).
bool tv_parse_node_is_const(tv_parse_node_t pn);
bool tv_parse_node_is_const_false(tv_parse_node_t pn);
bool tv_parse_node_is_const_true(tv_parse_node_t pn);
// The object of a constant node (see tv_parse_node_is_const).
tv_obj_t tv_parse_node_convert_to_obj(tv_parse_node_t pn);
// True, with the number in *o, for a small integer, or a constant-object
// node holding an int or a float.
bool tv_parse_node_get_number_maybe(tv_parse_node_t pn, tv_obj_t *o);

// Debug text of a tree in a compact one-line form, for tests and tracing:
// leaves print as 5, x (identifiers), 'abc' (strings), T<kind>; nodes as
// name(child child ...); constant objects as #repr. Deep trees raise
// RuntimeError "maximum recursion depth exceeded" through the C-stack check.
void tv_parse_node_print(const tv_print_t *print, tv_parse_node_t pn);
