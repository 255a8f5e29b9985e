// The compiler's passes and definitions: tv_compile_to_raw_code runs the
// scope pass over every scope, numbers the locals, then walks each scope
// once more through the emitter, which sizes and writes its code. Here too
// are the shared helpers, the node dispatch, and everything that makes a
// new scope (functions, lambdas, classes, decorators, parameters,
// comprehensions); statements, expressions and scopes have their own files.
#include <string.h>

#include "py/bc_frame.h"
#include "py/compile_state.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- Shared helpers ----

size_t comp_next_label(compiler_t *comp) {
    // Labels are plain numbers handed out in order. compile_scope restarts them at 0 for each
    // scope and pass, and compile_all gives the largest count reached to the emitter for the code
    // pass, so both passes must ask for the same labels.
    return comp->next_label++;
}

// The line to blame for an error. Only struct nodes carry a source line, so a leaf or null node
// falls back on the line of the last struct that compile_node entered.
static size_t node_line(compiler_t *comp, tv_parse_node_t pn) {
    if (tv_parse_node_is_struct(pn)) {
        return tv_parse_node_struct(pn)->source_line;
    }
    return comp->cur_line;
}

// Records an error without jumping: the caller carries on and must return by itself. The first
// error wins, since later ones may merely follow from it; TV_OBJ_ABSENT means none so far.
// compile_node does nothing once an error is set, which lets the rest of the walk run out quickly.
void compile_syntax_error(compiler_t *comp, tv_parse_node_t pn, tv_rom_error_text_t msg) {
    if (comp->compile_error == TV_OBJ_ABSENT) {
        comp->compile_error_line = node_line(comp, pn);
        comp->compile_error = tv_obj_new_exception_msg(&tv_type_SyntaxError, msg);
    }
}

// Turns a failure reported by the emitter into a recorded syntax error at pn, with a general
// message when the emitter gives none.
void compile_emit_error(compiler_t *comp, tv_parse_node_t pn) {
    tv_rom_error_text_t msg = tv_emit_bc_error(comp->emit);
    compile_syntax_error(comp, pn, msg != nullptr ? msg : TV_ERROR_TEXT("invalid syntax"));
}

// Keeps the scope's exc_stack_size at the deepest nesting seen. Two handlers nested one in the
// other take the level through 1, 2, 1, 0 and leave a size of 2. Each call needs its
// compile_decrease_except_level, or later code in the scope counts too deep.
void compile_increase_except_level(compiler_t *comp) {
    comp->cur_except_level++;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

void compile_decrease_except_level(compiler_t *comp) {
    TV_ASSERT(comp->cur_except_level > 0);
    comp->cur_except_level--;
}

// Looks outward for the nearest def or lambda, passing through comprehension scopes, so that a
// comprehension inside an async def counts as async. A class body or module stops the search. The
// flag can be relied on here because compile_funcdef_body_name sets it while the enclosing scope
// is walked, before the function's own scope is.
bool compile_in_async_function(const compiler_t *comp) {
    for (const scope_t *s = comp->scope_cur; s != nullptr; s = s->parent) {
        if (s->kind == SCOPE_FUNCTION || s->kind == SCOPE_LAMBDA) {
            return (s->scope_flags & TV_SCOPE_FLAG_ASYNC) != 0;
        }
        if (s->kind == SCOPE_MODULE || s->kind == SCOPE_CLASS) {
            return false;
        }
    }
    return false;
}

// ---- Names ----

// A binding in the scope pass: a local in a function-like scope, a name in
// module and class code. Declared globals and nonlocals keep their kind.
static void compile_declare_binding(compiler_t *comp, qstr qst) {
    // The kind may change after a read: in a function, "print(x)" first records x as an implicit
    // global, then "x = 1" further down turns the same entry into a local. That is why no
    // instruction can be chosen until the whole scope has been walked.
    scope_t *scope = comp->scope_cur;
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_UNDECIDED, &added);
    if (added || id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT || id->kind == ID_INFO_KIND_UNDECIDED) {
        id->kind = scope_is_function_like(scope) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
}

// The values index the tables local_ops and global_ops in compile_id_op, so their order must match
// the order of the entries there.
enum id_op_t : uint8_t { ID_OP_LOAD, ID_OP_STORE, ID_OP_DELETE };

// Loads, stores or deletes a name. In the scope pass a load records a name
// that is only read and a store or delete a binding; later the
// identifier's kind picks the instruction: fast locals and cells in
// function-like scopes, names in module and class code, globals where
// declared or (in functions) never bound.
static void compile_id_op(compiler_t *comp, qstr qst, id_op_t op) {
    scope_t *scope = comp->scope_cur;
    if (comp->pass == TV_PASS_SCOPE) {
        if (op == ID_OP_LOAD) {
            bool added;
            // An entry that exists already keeps its kind, so reading a name after it was bound
            // does not undo the binding.
            scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, &added);
        } else {
            compile_declare_binding(comp, qst);
        }
        return;
    }
    static void (*const local_ops[])(emit_t *, qstr, size_t, int) = {
        tv_emit_bc_load_local, tv_emit_bc_store_local, tv_emit_bc_delete_local};
    static void (*const global_ops[])(emit_t *, qstr, int) = {
        tv_emit_bc_load_global, tv_emit_bc_store_global, tv_emit_bc_delete_global};
    const id_info_t *id = scope_find(scope, qst);
    bool func_like = scope_is_function_like(scope);
    // A name without an entry is treated as an implicit global.
    int kind = id != nullptr ? (int)id->kind : (int)ID_INFO_KIND_GLOBAL_IMPLICIT;
    switch (kind) {
        case ID_INFO_KIND_LOCAL:
            if (func_like) {
                local_ops[op](EMIT(comp), qst, id->local_num, TV_EMIT_IDOP_LOCAL_FAST);
            } else {
                global_ops[op](EMIT(comp), qst, TV_EMIT_IDOP_GLOBAL_NAME); // __class__ in a class body
            }
            break;
        // Both kinds hold a cell in their slot, so the access goes through the cell to the value.
        // CELL is a variable of this scope that an inner one uses, FREE one that comes from
        // further out.
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE:
            local_ops[op](EMIT(comp), qst, id->local_num, TV_EMIT_IDOP_LOCAL_DEREF);
            break;
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            global_ops[op](EMIT(comp), qst, TV_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
            // Module and class code looks the name up by name at run time, as a class body may or
            // may not have bound it by then; a function goes straight to the globals.
            global_ops[op](EMIT(comp), qst, func_like ? TV_EMIT_IDOP_GLOBAL_GLOBAL : TV_EMIT_IDOP_GLOBAL_NAME);
            break;
        default: // assigned in module or class code
            global_ops[op](EMIT(comp), qst, TV_EMIT_IDOP_GLOBAL_NAME);
            break;
    }
}

void compile_load_id(compiler_t *comp, qstr qst) {
    compile_id_op(comp, qst, ID_OP_LOAD);
}

void compile_store_id(compiler_t *comp, qstr qst) {
    compile_id_op(comp, qst, ID_OP_STORE);
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    compile_id_op(comp, qst, ID_OP_DELETE);
}

// ---- Node dispatch ----

void compile_node(compiler_t *comp, tv_parse_node_t pn) {
    // The one check that stops the walk after an error. A null node stands for an optional part
    // that is absent and emits nothing, so callers may pass optional children without testing
    // them.
    if (comp->compile_error != TV_OBJ_ABSENT || tv_parse_node_is_null(pn)) {
        return;
    }
    if (tv_parse_node_is_small_int(pn)) {
        tv_emit_bc_load_const_small_int(EMIT(comp), tv_parse_node_small_int_value(pn));
        return;
    }
    if (tv_parse_node_is_leaf(pn)) {
        uintptr_t arg = tv_parse_node_leaf_arg(pn);
        switch (tv_parse_node_leaf_kind(pn)) {
            case TV_PARSE_NODE_ID:
                compile_load_id(comp, (qstr)arg);
                break;
            case TV_PARSE_NODE_STRING:
                tv_emit_bc_load_const_str(EMIT(comp), (qstr)arg);
                break;
            default: // a token
                if (arg != TV_TOKEN_NEWLINE) {
                    tv_emit_bc_load_const_tok(EMIT(comp), (tv_token_kind_t)arg);
                }
                break;
        }
        return;
    }
    tv_stack_check(); // nesting follows the source; the C stack is small
    // The const is dropped because definition_scope writes scope records into the nodes of
    // definitions.
    tv_parse_node_struct_t *pns = (tv_parse_node_struct_t *)tv_parse_node_struct(pn);
    // Set before the children are compiled, so that an error on a leaf below, which has no line of
    // its own, is reported on this line.
    comp->cur_line = pns->source_line;
    tv_emit_bc_set_source_line(EMIT(comp), pns->source_line);
    // The dispatch depends on how the rules are numbered: those up to PN_suite_block_stmts go to
    // compile_statement, and PN_classdef, which lies outside that range, is tested by name. A new
    // statement rule has to fall inside the range or get a test of its own, or it will be compiled
    // as an expression.
    size_t kind = tv_parse_node_struct_kind(pns);
    if (kind == RULE_const_object) {
        tv_emit_bc_load_const_obj(EMIT(comp), (tv_obj_t)pns->nodes[0]);
    } else if (kind <= PN_suite_block_stmts || kind == PN_classdef) {
        compile_statement(comp, pns);
    } else if (kind == PN_eval_input_2) {
        // the newline after an eval expression: nothing
    } else {
        compile_expression(comp, pns);
    }
}

// ---- Parameters ----

// The scope pass over one parameter: its kind and flags, and the counts of
// the function's scope.
static void compile_scope_param(compiler_t *comp, tv_parse_node_t pn, size_t pn_name, size_t pn_star,
                                size_t pn_dbl_star) {
    // For "def f(a, *b, c, **d)", a raises num_pos_args to 1, *b sets have_star and VARARGS, c
    // comes after the star and raises num_kwonly_args to 1, and **d sets VARKEYWORDS. The starred
    // names are in neither count.
    scope_t *scope = comp->scope_cur;
    qstr param_name = 0;
    uint8_t flags = 0;
    if (tv_parse_node_is_id(pn)) {
        param_name = (qstr)tv_parse_node_leaf_arg(pn);
    } else if (tv_parse_node_is_struct(pn)) {
        const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
        size_t kind = tv_parse_node_struct_kind(pns);
        if (kind == pn_name) {
            param_name = (qstr)tv_parse_node_leaf_arg(pns->nodes[0]);
        } else if (kind == pn_star) {
            // Rejects a second star, bare or named, and a star that comes after the ** parameter.
            if (comp->have_star || (scope->scope_flags & TV_SCOPE_FLAG_VARKEYWORDS)) {
                compile_syntax_error(comp, pn, TV_ERROR_TEXT("invalid syntax"));
                return;
            }
            comp->have_star = true;
            tv_parse_node_t pn_arg = pns->nodes[0];
            if (tv_parse_node_is_null(pn_arg)) {
                return; // a bare *: only what follows is keyword-only
            }
            // With an annotation the name is wrapped in a PN_tfpdef node, whose first child is the
            // name.
            if (tv_parse_node_is_struct_kind(pn_arg, PN_tfpdef)) {
                pn_arg = tv_parse_node_struct(pn_arg)->nodes[0];
            }
            param_name = (qstr)tv_parse_node_leaf_arg(pn_arg);
            flags = ID_FLAG_IS_STAR_PARAM;
            scope->scope_flags |= TV_SCOPE_FLAG_VARARGS;
        } else if (kind == pn_dbl_star) {
            if (scope->scope_flags & TV_SCOPE_FLAG_VARKEYWORDS) {
                compile_syntax_error(comp, pn, TV_ERROR_TEXT("invalid syntax"));
                return;
            }
            param_name = (qstr)tv_parse_node_leaf_arg(pns->nodes[0]);
            flags = ID_FLAG_IS_DBL_STAR_PARAM;
            scope->scope_flags |= TV_SCOPE_FLAG_VARKEYWORDS;
        } else {
            compile_syntax_error(comp, pn, TV_ERROR_TEXT("invalid syntax"));
            return;
        }
    } else {
        compile_syntax_error(comp, pn, TV_ERROR_TEXT("invalid syntax"));
        return;
    }
    // Zero flags mean a plain parameter, as the two starred kinds set theirs above. Nothing plain
    // may follow **, and have_star decides which count it goes into.
    if (flags == 0) {
        if (scope->scope_flags & TV_SCOPE_FLAG_VARKEYWORDS) {
            compile_syntax_error(comp, pn, TV_ERROR_TEXT("invalid syntax"));
            return;
        }
        if (comp->have_star) {
            scope->num_kwonly_args++;
        } else {
            scope->num_pos_args++;
        }
    }
    // Parameters are entered before the body is walked, so the table holds nothing but earlier
    // parameters here, and an existing entry means the name was used twice.
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, param_name, ID_INFO_KIND_LOCAL, &added);
    if (!added) {
        compile_syntax_error(comp, pn, TV_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = (uint8_t)(ID_FLAG_IS_PARAM | flags);
}

// Compiles one parameter's default in the defining scope: positional
// defaults are pushed one by one (and become a tuple), keyword-only ones go
// into a dict keyed by the parameter name.
static void compile_param_default(compiler_t *comp, tv_parse_node_t pn, size_t pn_name, size_t pn_star) {
    // Matches both * and *name. Neither has a default; what matters is that the defaults after it
    // are keyword-only.
    if (tv_parse_node_is_struct_kind(pn, pn_star)) {
        comp->have_star = true;
        return;
    }
    tv_parse_node_t pn_id = pn;
    tv_parse_node_t pn_equal = TV_PARSE_NODE_NULL;
    if (tv_parse_node_is_struct_kind(pn, pn_name)) {
        const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
        pn_id = pns->nodes[0];
        // typedargslist_name: NAME, annotation, default; varargslist_name: NAME, default
        pn_equal = pns->nodes[tv_parse_node_struct_num_nodes(pns) - 1];
    } else if (!tv_parse_node_is_id(pn)) {
        return; // **kwargs
    }
    // A positional parameter without a default may not follow one that has a default, but
    // keyword-only parameters may come in either order: "def f(*, a=1, b)" is accepted.
    if (tv_parse_node_is_null(pn_equal)) {
        if (!comp->have_star && comp->num_default_params > 0) {
            compile_syntax_error(comp, pn, TV_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (comp->have_star) {
        comp->num_dict_params++;
        // The first keyword-only default closes the positional ones, because the tuple has to lie
        // below the dict on the stack. "def f(a, b=1, *, c=2)" pushes 1, builds a tuple of one,
        // builds an empty map, then pushes 2 and 'c' and stores them. With no positional defaults
        // a null takes the place of the tuple.
        if (comp->num_dict_params == 1) {
            if (comp->num_default_params > 0) {
                tv_emit_bc_build(EMIT(comp), comp->num_default_params, TV_EMIT_BUILD_TUPLE);
            } else {
                tv_emit_bc_load_null(EMIT(comp));
            }
            tv_emit_bc_build(EMIT(comp), 0, TV_EMIT_BUILD_MAP);
        }
        // The value goes first and the key on top, the same order as in a dict comprehension.
        compile_node(comp, pn_equal);
        tv_emit_bc_load_const_str(EMIT(comp), (qstr)tv_parse_node_leaf_arg(pn_id));
        tv_emit_bc_store_map(EMIT(comp));
    } else {
        comp->num_default_params++;
        compile_node(comp, pn_equal);
    }
}

// Makes the function or closure of a scope defined here, with n_pos and
// n_kw defaults already on the stack: the cells the new scope closes over
// are loaded (the cell objects themselves) and passed to MAKE_CLOSURE.
static void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, tv_parse_node_t pn, size_t n_pos,
                                     size_t n_kw) {
    // Works from the table of the enclosing scope: a cell is passed on when the new scope has the
    // same name as FREE. A name the new scope binds for itself is passed over, although it is
    // spelled the same.
    scope_t *cur = comp->scope_cur;
    size_t n_free = 0;
    // Module variables are never captured in cells. In the scope pass the inner scopes have not
    // been walked yet, so their FREE entries are not known and there is nothing to load.
    if (cur->kind != SCOPE_MODULE && comp->pass != TV_PASS_SCOPE) {
        for (size_t i = 0; i < cur->id_info_len; i++) {
            const id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            const id_info_t *id2 = scope_find(this_scope, id->qst);
            if (id2 != nullptr && id2->kind == ID_INFO_KIND_FREE) {
                // LOCAL_FAST pushes what the slot holds, which is the cell. LOCAL_DEREF, used by
                // compile_id_op for these kinds, would push the value inside, and the closure
                // would then no longer share the variable.
                tv_emit_bc_load_local(EMIT(comp), id->qst, id->local_num, TV_EMIT_IDOP_LOCAL_FAST);
                n_free++;
            }
        }
    }
    // The inner scope's raw_code is just referred to here. Its own code pass comes later, since
    // compile_all reaches an enclosing scope before the scopes defined in it.
    if (n_free == 0) {
        tv_emit_bc_make_function(EMIT(comp), this_scope->raw_code, n_pos, n_kw);
    } else if (!tv_emit_bc_make_closure(EMIT(comp), this_scope->raw_code, n_free, n_pos, n_kw)) {
        compile_emit_error(comp, pn);
    }
}

// Reads a parameter list in the defining scope: pushes the defaults tuple
// and keyword-defaults dict (or nulls) when there are defaults, and leaves
// their counts in num_default_params and num_dict_params.
static void compile_defaults(compiler_t *comp, tv_parse_node_t pn_params, size_t pn_list, size_t pn_name,
                             size_t pn_star) {
    // have_star is shared with the parameter walk and with nested definitions: a default may
    // itself contain a lambda with parameters, so the outer value is put back at the end.
    bool saved_star = comp->have_star;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    comp->have_star = false;
    tv_parse_node_t *items;
    size_t n = tv_parse_node_extract_list(&pn_params, pn_list, &items);
    for (size_t i = 0; i < n; i++) {
        compile_param_default(comp, items[i], pn_name, pn_star);
    }
    // Positional defaults alone: the tuple has not been built yet, and a null stands in for the
    // dict. If there are keyword-only defaults, compile_param_default has already built both. With
    // no defaults at all nothing is pushed, so the stack holds either two entries or none.
    if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
        tv_emit_bc_build(EMIT(comp), comp->num_default_params, TV_EMIT_BUILD_TUPLE);
        tv_emit_bc_load_null(EMIT(comp));
    }
    comp->have_star = saved_star;
}

// The scope record stored in a definition's blank last child, made in the
// scope pass.
static scope_t *definition_scope(compiler_t *comp, tv_parse_node_struct_t *pns, scope_kind_t kind) {
    // From the scope pass on, the slot holds a scope pointer and not a parse node, so it must
    // never be handed to compile_node. The code pass reads back the record that the scope pass
    // stored, which is how both passes come to work on the same scope.
    size_t last = tv_parse_node_struct_num_nodes(pns) - 1;
    if (comp->pass == TV_PASS_SCOPE) {
        scope_t *s = scope_new(&comp->scope_arena, kind, (tv_parse_node_t)pns, comp->source_file,
                               comp->scope_cur->emit_options);
        // The parent link is what name lookups such as compile_in_async_function's climb follow.
        // Appending at the tail puts the new scope ahead of the loop in compile_all, which will
        // reach it after the current one.
        s->parent = comp->scope_cur;
        comp->scope_tail->next = s;
        comp->scope_tail = s;
        pns->nodes[last] = (tv_parse_node_t)s;
    }
    return (scope_t *)pns->nodes[last];
}

// Pushes a function object for a def or lambda: defaults, then the function
// or closure. Returns the new scope.
static scope_t *compile_funcdef_lambdef_helper(compiler_t *comp, tv_parse_node_struct_t *pns, scope_kind_t kind,
                                              tv_parse_node_t pn_params, bool is_lambda) {
    // def and lambda parameters have separate grammar rules of matching shape, so the same code
    // reads both once it is given the right rule numbers.
    size_t pn_list = is_lambda ? PN_varargslist : PN_typedargslist;
    size_t pn_name = is_lambda ? PN_varargslist_name : PN_typedargslist_name;
    size_t pn_star = is_lambda ? PN_varargslist_star : PN_typedargslist_star;
    // A definition can sit inside another's default, as in "def f(a=1, b=lambda x=2: x)". The
    // lambda counts its own defaults in the same two fields, and without saving them f would lose
    // the count of 1 or 2 it had reached.
    uint16_t saved_dict = comp->num_dict_params, saved_default = comp->num_default_params;
    compile_defaults(comp, pn_params, pn_list, pn_name, pn_star);
    size_t n_pos = comp->num_default_params, n_kw = comp->num_dict_params;
    comp->num_dict_params = saved_dict;
    comp->num_default_params = saved_default;
    scope_t *s = definition_scope(comp, pns, kind);
    s->num_def_pos_args = (uint16_t)n_pos;
    if (n_kw > 0) {
        s->scope_flags |= TV_SCOPE_FLAG_DEFKWARGS;
    }
    // The defaults are already on the stack at this point, where the function-making instruction
    // expects them, so nothing may be pushed in between.
    close_over_variables_etc(comp, s, (tv_parse_node_t)pns, n_pos, n_kw);
    return s;
}

// ---- Decorators and definitions ----

// True when the decorator is @tovrik.X; X must be bytecode.
static bool compile_tovrik_decorator(compiler_t *comp, tv_parse_node_t pn_name, uint8_t *emit_options) {
    tv_parse_node_t *parts;
    size_t n = tv_parse_node_extract_list(&pn_name, PN_dotted_name, &parts);
    // Only a dotted name of exactly two parts can match; @tovrik alone or @tovrik.a.b is compiled
    // as an ordinary decorator.
    if (n != 2 || !tv_parse_node_is_id(parts[0]) || tv_parse_node_leaf_arg(parts[0]) != TV_QSTR_tovrik) {
        return false;
    }
    if (tv_parse_node_leaf_arg(parts[1]) == TV_QSTR_bytecode) {
        *emit_options = TV_EMIT_OPT_BYTECODE;
    } else {
        compile_syntax_error(comp, pn_name, TV_ERROR_TEXT("invalid tovrik decorator"));
    }
    // True even after the error, so that the caller does not go on to load the name as an ordinary
    // decorator.
    return true;
}

static void compile_funcdef_body_name(compiler_t *comp, tv_parse_node_struct_t *pns, bool is_async) {
    scope_t *s = compile_funcdef_lambdef_helper(comp, pns, SCOPE_FUNCTION, pns->nodes[1], false);
    // An async function is marked as a generator whether or not its body yields. The flags are set
    // during the enclosing scope's walk, so they are in place before the body is compiled.
    if (is_async) {
        s->scope_flags |= TV_SCOPE_FLAG_GENERATOR | TV_SCOPE_FLAG_ASYNC;
    }
}

static void compile_classdef_helper(compiler_t *comp, tv_parse_node_struct_t *pns);

// Evaluates the decorators from top to bottom and leaves them on the stack, pushes the function or
// class above them, then makes one call of one argument for each. For @a over @b over f the stack
// is a, b, f: the first call gives b(f), the second a(b(f)).
void compile_decorated(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn_decos = pns->nodes[0];
    tv_parse_node_t *decos;
    size_t n = tv_parse_node_extract_list(&pn_decos, PN_decorators, &decos);
    size_t n_applied = 0;
    // Starts from the enclosing scope's option, which is what the new scope would inherit anyway
    // without a tovrik decorator.
    uint8_t emit_options = comp->scope_cur->emit_options;
    for (size_t i = 0; i < n; i++) {
        const tv_parse_node_struct_t *deco = tv_parse_node_struct(decos[i]);
        if (compile_tovrik_decorator(comp, deco->nodes[0], &emit_options)) {
            // Acts at compile time: it pushes nothing and is not counted. The calls below
            // therefore go by n_applied and not by n, or they would take more from the stack than
            // was put there.
            continue;
        }
        tv_parse_node_t pn_name = deco->nodes[0];
        tv_parse_node_t *parts;
        size_t n_parts = tv_parse_node_extract_list(&pn_name, PN_dotted_name, &parts);
        // The first part is loaded as a name and the others as attributes of it: @a.b.c loads a,
        // then b from it, then c.
        compile_node(comp, parts[0]);
        for (size_t j = 1; j < n_parts; j++) {
            tv_emit_bc_load_attr(EMIT(comp), (qstr)tv_parse_node_leaf_arg(parts[j]));
        }
        if (!tv_parse_node_is_null(deco->nodes[1])) {
            // @d(args): the call's result is the decorator
            tv_parse_node_t trailer = deco->nodes[1];
            extern void compile_trailer_paren_helper(compiler_t * comp, tv_parse_node_t pn_arglist, bool is_method_call,
                                                     size_t n_positional_extra, tv_parse_node_t pn_err);
            compile_trailer_paren_helper(comp, tv_parse_node_struct(trailer)->nodes[0], false, 0, trailer);
        }
        n_applied++;
    }
    tv_parse_node_t pn_body = pns->nodes[1];
    tv_parse_node_struct_t *body = (tv_parse_node_struct_t *)tv_parse_node_struct(pn_body);
    size_t body_kind = tv_parse_node_struct_kind(body);
    qstr name;
    if (body_kind == PN_funcdef) {
        name = (qstr)tv_parse_node_leaf_arg(body->nodes[0]);
        scope_t *s = compile_funcdef_lambdef_helper(comp, body, SCOPE_FUNCTION, body->nodes[1], false);
        // Early enough to take effect, since the function's own scope is walked later, and scopes
        // defined inside it copy the option from it at that time.
        s->emit_options = emit_options;
    } else if (body_kind == PN_classdef) {
        name = (qstr)tv_parse_node_leaf_arg(body->nodes[0]);
        compile_classdef_helper(comp, body);
    } else { // async_funcdef
        body = (tv_parse_node_struct_t *)tv_parse_node_struct(body->nodes[0]);
        name = (qstr)tv_parse_node_leaf_arg(body->nodes[0]);
        compile_funcdef_body_name(comp, body, true);
    }
    for (size_t i = 0; i < n_applied; i++) {
        if (!tv_emit_bc_call_function(EMIT(comp), 1, 0, 0)) {
            compile_emit_error(comp, pn_body);
        }
    }
    // The name is bound once, after the last call, so it never refers to the undecorated object.
    compile_store_id(comp, name);
}

void compile_funcdef(compiler_t *comp, tv_parse_node_struct_t *pns) {
    compile_funcdef_body_name(comp, pns, false);
    compile_store_id(comp, (qstr)tv_parse_node_leaf_arg(pns->nodes[0]));
}

void compile_async_funcdef(compiler_t *comp, tv_parse_node_struct_t *pns) {
    compile_funcdef_body_name(comp, pns, true);
    compile_store_id(comp, (qstr)tv_parse_node_leaf_arg(pns->nodes[0]));
}

// Leaves the function on the stack as the value of the expression, where a def stores it under its
// name.
void compile_lambdef(compiler_t *comp, tv_parse_node_struct_t *pns) {
    compile_funcdef_lambdef_helper(comp, pns, SCOPE_LAMBDA, pns->nodes[0], true);
}

// LOAD_BUILD_CLASS, the body function, the name, then the bases and
// keywords as further call arguments.
static void compile_classdef_helper(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_emit_bc_load_build_class(EMIT(comp));
    scope_t *s = definition_scope(comp, pns, SCOPE_CLASS);
    // A class body takes no defaults, hence the two zeros, but it can close over variables of an
    // enclosing function as a def does.
    close_over_variables_etc(comp, s, (tv_parse_node_t)pns, 0, 0);
    tv_emit_bc_load_const_str(EMIT(comp), (qstr)tv_parse_node_leaf_arg(pns->nodes[0]));
    tv_parse_node_t pn_bases = pns->nodes[1];
    if (tv_parse_node_is_struct_kind(pn_bases, PN_classdef_2)) {
        pn_bases = tv_parse_node_struct(pn_bases)->nodes[0]; // empty parentheses: no bases
    }
    extern void compile_trailer_paren_helper(compiler_t * comp, tv_parse_node_t pn_arglist, bool is_method_call,
                                             size_t n_positional_extra, tv_parse_node_t pn_err);
    // The 2 stands for the body function and the name, which are already on the stack as the first
    // two arguments: "class A(B)" calls with three positional arguments in all. The stack order
    // set up above must stay as it is for this count to hold.
    compile_trailer_paren_helper(comp, pn_bases, false, 2, (tv_parse_node_t)pns);
}

void compile_classdef(compiler_t *comp, tv_parse_node_struct_t *pns) {
    compile_classdef_helper(comp, pns);
    compile_store_id(comp, (qstr)tv_parse_node_leaf_arg(pns->nodes[0]));
}

// ---- Comprehensions ----

// At the use site: the comprehension's function (or closure), the
// outermost iterable (an iterator for a generator expression), one call.
void compile_comprehension(compiler_t *comp, tv_parse_node_struct_t *pns, scope_kind_t kind) {
    // pns: testlist_comp / dictorsetmaker / argument node of (element, comp_for)
    tv_parse_node_struct_t *pns_comp_for = (tv_parse_node_struct_t *)tv_parse_node_struct(pns->nodes[1]);
    // The scope is stored in the comp_for node, because the last child of the outer node is
    // comp_for itself and would be overwritten.
    scope_t *s = definition_scope(comp, pns_comp_for, kind);
    if (comp->pass == TV_PASS_SCOPE) {
        // scope_new was given comp_for as its node. The scope also needs the element expression,
        // which is reachable only from the outer node, so the node is replaced.
        s->pn = (const void *)pns; // the comprehension's scope compiles the whole construct
    }
    close_over_variables_etc(comp, s, (tv_parse_node_t)pns, 0, 0);
    // Compiled in the enclosing scope, so its names are resolved there and not among the
    // comprehension's own variables. The other iterables are compiled inside.
    compile_node(comp, pns_comp_for->nodes[1]); // the outermost iterable, evaluated here
    if (kind == SCOPE_GEN_EXPR) {
        // A generator's body does not run until its first value is asked for. Getting the iterator
        // here makes an object that cannot be iterated fail where the expression is written.
        tv_emit_bc_get_iter(EMIT(comp), false);
    }
    if (!tv_emit_bc_call_function(EMIT(comp), 1, 0, 0)) {
        compile_emit_error(comp, (tv_parse_node_t)pns);
    }
}

// Inside the comprehension's scope: one loop per for clause, one test per
// if clause, and at the innermost level the element added (or yielded).
// for_depth counts the loops outside this one; every loop keeps four
// iterator slots above the collection, so STORE_COMP finds the collection
// 4 * loops + 1 slots below the top (+ 2 for a dict: value, then key on top).
static void compile_scope_comp_iter(compiler_t *comp, tv_parse_node_struct_t *pns_comp_for,
                                    tv_parse_node_t pn_inner_expr, size_t for_depth) {
    tv_stack_check();
    // Each loop has its own pair of labels: l_top fetches the next item, l_end is where the loop
    // goes when there are no more.
    size_t l_top = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    tv_emit_bc_label_assign(EMIT(comp), l_top);
    tv_emit_bc_for_iter(EMIT(comp), l_end);
    c_assign(comp, pns_comp_for->nodes[0]);
    tv_parse_node_t pn_iter = pns_comp_for->nodes[2];
    for (;;) {
        if (tv_parse_node_is_null(pn_iter)) {
            // the innermost expression
            scope_t *scope = comp->scope_cur;
            if (scope->kind == SCOPE_GEN_EXPR) {
                scope->scope_flags |= TV_SCOPE_FLAG_GENERATOR; // calling it makes a generator
                compile_node(comp, pn_inner_expr);
                tv_emit_bc_yield(EMIT(comp), TV_EMIT_YIELD_VALUE);
                // A yield is an expression and leaves a value on the stack; without the pop the
                // stack would grow with each item.
                tv_emit_bc_pop_top(EMIT(comp));
            } else if (scope->kind == SCOPE_DICT_COMP) {
                const tv_parse_node_struct_t *item = tv_parse_node_struct(pn_inner_expr);
                compile_node(comp, item->nodes[1]); // value first, then key
                compile_node(comp, item->nodes[0]);
                // With a single loop for_depth is 0 and the offset 6: key at 0, value at 1, the
                // iterator at 2 to 5, the dict at 6. The 1 selects a dict; in the call below 0
                // selects a list and 2 a set, with offset 5, or 9 inside a second loop.
                tv_emit_bc_store_comp(EMIT(comp), 1, 4 * for_depth + 6);
            } else {
                compile_node(comp, pn_inner_expr);
                tv_emit_bc_store_comp(EMIT(comp), scope->kind == SCOPE_LIST_COMP ? 0 : 2, 4 * for_depth + 5);
            }
            break;
        }
        tv_parse_node_struct_t *pns_iter = (tv_parse_node_struct_t *)tv_parse_node_struct(pn_iter);
        if (tv_parse_node_struct_kind(pns_iter) == PN_comp_if) {
            // A false condition goes to the top of the loop that directly encloses it, which takes
            // the next item. Several if clauses in a row each add such a test, so all must hold.
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        // a nested for clause
        compile_node(comp, pns_iter->nodes[1]);
        // Here the iterator is kept in the four stack slots that the offsets above count on; the
        // generator expression's call in compile_comprehension asks for the other form, a single
        // object to pass as an argument.
        tv_emit_bc_get_iter(EMIT(comp), true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        // The recursive call has handled the remaining clauses and the element, so this loop has
        // only its own jump and end left to emit. In "[x for a in p for x in a if x]" the
        // condition belongs to the inner call and jumps to the inner top.
        break;
    }
    tv_emit_bc_jump(EMIT(comp), l_top);
    tv_emit_bc_label_assign(EMIT(comp), l_end);
    tv_emit_bc_for_iter_end(EMIT(comp));
}

// ---- Scopes ----

static void compile_scope_func_params(compiler_t *comp, tv_parse_node_t pn_params, bool is_lambda) {
    // Clears what compile_defaults or an earlier parameter list may have left, as a stale star
    // would make the first plain parameter keyword-only.
    comp->have_star = false;
    tv_parse_node_t *items;
    size_t n = tv_parse_node_extract_list(&pn_params, is_lambda ? PN_varargslist : PN_typedargslist, &items);
    for (size_t i = 0; i < n; i++) {
        if (is_lambda) {
            compile_scope_param(comp, items[i], PN_varargslist_name, PN_varargslist_star, PN_varargslist_dbl_star);
        } else {
            compile_scope_param(comp, items[i], PN_typedargslist_name, PN_typedargslist_star,
                                PN_typedargslist_dbl_star);
        }
    }
    comp->have_star = false;
}

// Compiles one scope in one pass.
static void compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    // Everything that belongs to a single walk is reset, so no label, loop target or exception
    // level carries over from the scope compiled before: a break in a nested function cannot see a
    // loop around its def.
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    comp->cur_except_level = 0;
    comp->break_label = TV_COMPILE_NO_LABEL;
    comp->continue_label = TV_COMPILE_NO_LABEL;
    comp->break_continue_except_level = 0;
    // The sizes are cleared in the first pass alone; the code pass starts with the exception depth
    // that the first one found.
    if (pass == TV_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }
    tv_emit_bc_start_pass(EMIT(comp), pass, scope);
    tv_parse_node_t pn = (tv_parse_node_t)scope->pn;
    switch (scope->kind) {
        case SCOPE_MODULE:
            // An eval input returns the value of its expression; any other module code runs for
            // its effects and returns None.
            if (tv_parse_node_is_struct_kind(pn, PN_eval_input)) {
                compile_node(comp, tv_parse_node_struct(pn)->nodes[0]);
            } else {
                compile_node(comp, pn);
                tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
            }
            break;
        case SCOPE_FUNCTION: {
            const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
            if (pass == TV_PASS_SCOPE) {
                // Declared once. In a second pass the names would already be in the table and be
                // reported as reused.
                compile_scope_func_params(comp, pns->nodes[1], false);
            }
            compile_node(comp, pns->nodes[3]);
            // The result when execution runs off the end of the body without a return statement.
            tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
            break;
        }
        case SCOPE_LAMBDA: {
            const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
            if (pass == TV_PASS_SCOPE) {
                compile_scope_func_params(comp, pns->nodes[0], true);
            }
            compile_node(comp, pns->nodes[1]);
            // Tested after the body has been walked. In a generator lambda the value of the body
            // is dropped and None returned, where a plain lambda returns that value.
            if (scope->scope_flags & TV_SCOPE_FLAG_GENERATOR) {
                tv_emit_bc_pop_top(EMIT(comp));
                tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
            }
            break;
        }
        case SCOPE_CLASS: {
            const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
            if (pass == TV_PASS_SCOPE) {
                bool added;
                // Entered before the body is walked, so that methods which refer to __class__ find
                // it in this scope and can close over it.
                id_info_t *id = scope_find_or_add_id(scope, TV_QSTR___class__, ID_INFO_KIND_LOCAL, &added);
                id->kind = ID_INFO_KIND_LOCAL;
            }
            // The body begins by storing the module's __name__ as __module__, then the class's
            // name as __qualname__; both come before the class's own statements, which may
            // therefore rebind them.
            compile_load_id(comp, TV_QSTR___name__);
            compile_store_id(comp, TV_QSTR___module__);
            tv_emit_bc_load_const_str(EMIT(comp), (qstr)tv_parse_node_leaf_arg(pns->nodes[0]));
            compile_store_id(comp, TV_QSTR___qualname__);
            compile_node(comp, pns->nodes[2]); // name, bases, body, scope
            // If an inner function captured __class__, the body returns the cell itself, again by
            // LOCAL_FAST, so that its caller has access to it; otherwise it returns None. The kind
            // is not settled in the scope pass, which takes the None branch.
            id_info_t *id = scope_find(scope, TV_QSTR___class__);
            if (pass != TV_PASS_SCOPE && id != nullptr && id->kind == ID_INFO_KIND_CELL) {
                tv_emit_bc_load_local(EMIT(comp), TV_QSTR___class__, id->local_num, TV_EMIT_IDOP_LOCAL_FAST);
            } else {
                tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
            }
            break;
        }
        default: { // comprehensions and generator expressions
            const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
            tv_parse_node_struct_t *pns_comp_for = (tv_parse_node_struct_t *)tv_parse_node_struct(pns->nodes[1]);
            if (pass == TV_PASS_SCOPE) {
                bool added;
                // The single parameter that receives the outermost iterable. It matches the call
                // with one argument in compile_comprehension.
                id_info_t *id = scope_find_or_add_id(scope, TV_QSTR_, ID_INFO_KIND_LOCAL, &added);
                id->kind = ID_INFO_KIND_LOCAL;
                id->flags = ID_FLAG_IS_PARAM;
                scope->num_pos_args = 1;
            }
            if (scope->kind == SCOPE_GEN_EXPR) {
                // The argument is already an iterator here, so the four slots of a loop are laid
                // out by hand: a null, the iterator, two nulls. The other kinds let the
                // get-iterator instruction fill them.
                tv_emit_bc_load_null(EMIT(comp));
                compile_load_id(comp, TV_QSTR_);
                tv_emit_bc_load_null(EMIT(comp));
                tv_emit_bc_load_null(EMIT(comp));
            } else {
                // The collection goes below the iterator slots, where STORE_COMP looks for it, and
                // is what remains on the stack to be returned when the loops are over.
                tv_emit_bc_build(EMIT(comp), 0,
                                 scope->kind == SCOPE_LIST_COMP   ? TV_EMIT_BUILD_LIST
                                 : scope->kind == SCOPE_DICT_COMP ? TV_EMIT_BUILD_MAP
                                                                  : TV_EMIT_BUILD_SET);
                compile_load_id(comp, TV_QSTR_);
                tv_emit_bc_get_iter(EMIT(comp), true);
            }
            compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
            if (scope->kind == SCOPE_GEN_EXPR) {
                tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
            }
            break;
        }
    }
    // Shared by all kinds of scope, so each case above has to leave exactly one value on the
    // stack.
    tv_emit_bc_return_value(EMIT(comp));
    // The maximum over all scopes, as a single emitter with one label count serves them all in the
    // code pass.
    if (comp->next_label > comp->max_num_labels) {
        comp->max_num_labels = comp->next_label;
    }
}

// ---- Orchestration ----

static void compile_free_all(compiler_t *comp) {
    // Works at whatever point compilation stopped: emit is null before the first emitter is made
    // and between the two. The scopes go with the arena, so anything needed from them must be read
    // before this call.
    if (comp->emit != nullptr) {
        tv_emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
    scope_arena_free(&comp->scope_arena);
    comp->scope_head = nullptr;
    comp->scope_tail = nullptr;
    tv_emit_common_deinit(&comp->emit_common);
}

// Every pass of every scope. Raises only for memory, the C-stack check and
// bytecode overflow; compile errors are recorded in comp.
static void compile_all(compiler_t *comp, tv_parse_node_t root) {
    comp->scope_head = scope_new(&comp->scope_arena, SCOPE_MODULE, root, comp->source_file, TV_EMIT_OPT_NONE);
    comp->scope_tail = comp->scope_head;
    // No labels are provided for, since their number is not known until the scope pass has counted
    // them.
    comp->emit = tv_emit_bc_new(&comp->emit_common, 0);
    // The list grows while it is walked, as definition_scope appends each scope it finds. For a
    // module with f, which contains g, followed by h, the order is module, f, h, g. An enclosing
    // scope is thus complete, with its bindings known, before an inner one looks for a name in it.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == TV_OBJ_ABSENT; s = s->next) {
        compile_scope(comp, s, TV_PASS_SCOPE);
        // Done after the walk, because a name read early may still be bound further down. What is
        // left as an implicit global is either a real global or a variable of an enclosing
        // function.
        for (size_t i = 0; i < s->id_info_len; i++) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
    }
    if (comp->compile_error != TV_OBJ_ABSENT) {
        return;
    }
    // Waits until all scopes have been walked, since an inner scope can still turn a local of an
    // outer one into a cell.
    for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
        scope_compute_things(s);
    }
    tv_emit_bc_free(comp->emit);
    // Cleared before the new emitter is made: if that allocation raises, compile_free_all must not
    // free the old one a second time.
    comp->emit = nullptr;
    comp->emit = tv_emit_bc_new(&comp->emit_common, comp->max_num_labels);
    // One walk per scope; the emitter sizes and writes the code from it.
    for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
        compile_scope(comp, s, TV_PASS_STACK_SIZE);
        if (comp->compile_error != TV_OBJ_ABSENT) {
            break;
        }
        // Ends the scope's code, after which the emitter may report an error it could not return
        // from a single call, so the check has to follow it.
        tv_emit_bc_end_pass(EMIT(comp));
        if (tv_emit_bc_error(EMIT(comp)) != nullptr) {
            compile_emit_error(comp, (tv_parse_node_t)s->pn);
            break;
        }
    }
}

// Compiles a parse tree and returns the module's raw code, filling in constants on success. It
// clears the tree on success and on failure alike, so the caller must not use it afterwards.
// Recorded compile errors are raised at the end; errors that jump out of the compiler are caught,
// cleaned up after and raised again.
tv_raw_code_t *tv_compile_to_raw_code(tv_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      tv_module_constants_t *constants) {
    compiler_t comp;
    // Zeroed so that compile_free_all finds null pointers for whatever was not reached when an
    // error comes early.
    memset(&comp, 0, sizeof(comp));
    comp.source_file = source_file;
    comp.is_repl = is_repl;
    comp.compile_error = TV_OBJ_ABSENT;
    tv_emit_common_init(&comp.emit_common, source_file);
    tv_raw_code_t *volatile module_rc = nullptr;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        compile_all(&comp, tree->root);
        if (comp.compile_error == TV_OBJ_ABSENT) {
            // Copied out while the scope still exists, because the arena that holds scope_head is
            // freed below.
            module_rc = comp.scope_head->raw_code;
            tv_emit_common_build_constants(&comp.emit_common, constants);
        }
        nlr_pop();
    } else {
        // Memory, recursion depth or bytecode overflow: clean up, pass it on.
        compile_free_all(&comp);
        tv_parse_tree_clear(tree);
        nlr_jump(nlr.ret_val);
    }
    // The traceback names the scope where compilation stopped. It is read now because the scopes
    // are about to be freed.
    qstr block = comp.scope_cur != nullptr ? comp.scope_cur->simple_name : (qstr)TV_QSTR__0x3c_module_0x3e_;
    compile_free_all(&comp);
    tv_parse_tree_clear(tree);
    // Raised last, with the emitter, scopes and tree already released, since tv_raise does not
    // return here.
    if (comp.compile_error != TV_OBJ_ABSENT) {
        tv_obj_exception_add_traceback(comp.compile_error, source_file, comp.compile_error_line, block);
        tv_raise(comp.compile_error);
    }
    return module_rc;
}

tv_raw_code_t *tv_compile_to_context(tv_parse_tree_t *tree, qstr source_file, bool is_repl,
                                     tv_module_context_t **context_out) {
    tv_module_constants_t constants;
    tv_raw_code_t *rc = tv_compile_to_raw_code(tree, source_file, is_repl, &constants); // clears the tree
    // Reached only when compilation succeeded, as errors are raised by the call above; the
    // constants it filled in on the stack are then copied into the context.
    tv_module_context_t *context = (tv_module_context_t *)m_malloc0(sizeof(tv_module_context_t));
    context->module.base.type = &tv_type_module;
    // The code is tied to the globals that are current at the time of compiling.
    context->module.globals = tv_globals_get();
    context->constants = constants;
    *context_out = context;
    return rc;
}

tv_obj_t tv_compile(tv_parse_tree_t *tree, qstr source_file, bool is_repl) {
    tv_module_context_t *context;
    tv_raw_code_t *rc = tv_compile_to_context(tree, source_file, is_repl, &context);
    // The result is a function without defaults, hence the two absent arguments; the module's code
    // does not run until that function is called.
    return tv_make_function_from_raw_code(rc, context, TV_OBJ_ABSENT, TV_OBJ_ABSENT);
}
