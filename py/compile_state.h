// The compiler's private state and the helpers its files share: the record
// of one compilation (compiler_t), labels, errors, name resolution and the
// entry points each file offers the others. Only py/compile*.cpp and
// py/scope.cpp include this.
#pragma once

#include "py/compile.h"
#include "py/emit.h"
#include "py/parse.h"
#include "py/scope.h"

inline constexpr uint16_t TV_COMPILE_NO_LABEL = 0xffff;

struct compiler_t {
    qstr source_file;
    bool is_repl;
    pass_kind_t pass;
    bool have_star;  // reading a parameter list: later parameters are keyword-only
    tv_obj_t compile_error;
    size_t compile_error_line;
    size_t cur_line;  // line of the node being compiled, for errors on leaves
    size_t next_label;
    size_t max_num_labels;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label;  // TV_EMIT_BREAK_FROM_FOR marks a loop with an iterator on the stack
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_tail; // the last scope found, where the next is appended
    scope_arena_t scope_arena;
    scope_t *scope_cur;
    emit_t *emit;
    tv_emit_common_t emit_common;
};

// ---- Scopes (py/scope.cpp) ----

// A new scope record in arena. Raises MemoryError.
scope_t *scope_new(scope_arena_t *arena, scope_kind_t kind, tv_parse_node_t pn, qstr source_file,
                   uint8_t emit_options);
// Frees every scope of arena and their identifiers.
void scope_arena_free(scope_arena_t *arena);
// The identifier record of qst, added with `kind` when absent (*added says so).
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added);
id_info_t *scope_find(scope_t *scope, qstr qst);
// Makes id (a name only loaded in scope) free when an enclosing function
// binds it, turning the defining local into a cell.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
// Numbers the parameters, locals and cells of a scope whose scope pass is done.
void scope_compute_things(scope_t *scope);

static inline bool scope_is_function_like(const scope_t *scope) {
    return scope->kind >= SCOPE_LAMBDA;
}

// ---- Shared helpers (py/compile.cpp) ----

static inline emit_t *EMIT(compiler_t *comp) {
    return comp->emit;
}
size_t comp_next_label(compiler_t *comp);
// Records the first error (a SyntaxError with msg) at pn's line; later
// errors are ignored and no further code is compiled.
void compile_syntax_error(compiler_t *comp, tv_parse_node_t pn, tv_rom_error_text_t msg);
// After an emitter call that returned false: its operand error as a SyntaxError.
void compile_emit_error(compiler_t *comp, tv_parse_node_t pn);
void compile_node(compiler_t *comp, tv_parse_node_t pn);
void compile_increase_except_level(compiler_t *comp);
void compile_decrease_except_level(compiler_t *comp);

void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);

// Definitions (py/compile.cpp).
void compile_funcdef(compiler_t *comp, tv_parse_node_struct_t *pns);
void compile_classdef(compiler_t *comp, tv_parse_node_struct_t *pns);
void compile_decorated(compiler_t *comp, tv_parse_node_struct_t *pns);
void compile_lambdef(compiler_t *comp, tv_parse_node_struct_t *pns);
void compile_async_funcdef(compiler_t *comp, tv_parse_node_struct_t *pns);
// A comprehension or generator expression: pns_comp_for is its comp_for
// node, pn_inner its element expression (a dictorsetmaker_item for dicts).
void compile_comprehension(compiler_t *comp, tv_parse_node_struct_t *pns, scope_kind_t kind);
// True when comp is compiling code inside an async def.
bool compile_in_async_function(const compiler_t *comp);

// Statements (py/compile_stmt.cpp).
void compile_statement(compiler_t *comp, tv_parse_node_struct_t *pns);
void c_assign(compiler_t *comp, tv_parse_node_t pn);
// The body of a loop over a stack iterator (used by comprehensions too).
void c_if_cond(compiler_t *comp, tv_parse_node_t pn, bool jump_if, size_t label);

// Expressions (py/compile_expr.cpp).
void compile_expression(compiler_t *comp, tv_parse_node_struct_t *pns);
// Compiles the items of a tuple-like node as a tuple (BUILD_TUPLE).
void compile_generic_tuple(compiler_t *comp, tv_parse_node_struct_t *pns);
// Everything of an atom_expr_normal but the last trailer, for assignment.
void compile_atom_expr_all_but_last(compiler_t *comp, tv_parse_node_struct_t *pns, tv_parse_node_t *last_trailer);
void compile_trailer_bracket_index(compiler_t *comp, tv_parse_node_struct_t *pns_trailer);
void compile_yield_expr(compiler_t *comp, tv_parse_node_struct_t *pns);
