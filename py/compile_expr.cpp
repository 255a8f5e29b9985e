// The compiler's expressions: operators and comparisons, conditional and
// assignment expressions, atoms and displays, trailers (calls, subscripts,
// attributes) with method calls and the zero-argument super(), slices,
// yield and await. Comprehension scopes are made in py/compile.cpp.
#include "py/compile_state.h"
#include "py/objtuple.h"
#include "py/stackctrl.h"

// Pushes the items left to right, then folds the top n into one tuple, so the stack grows by one
// value whatever n is. compile_expression sends x[a, b], bare a, b lists and the parenthesised
// form from compile_atom_paren here.
void compile_generic_tuple(compiler_t *comp, tv_parse_node_struct_t *pns) {
    size_t n = tv_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
    }
    tv_emit_bc_build(EMIT(comp), n, TV_EMIT_BUILD_TUPLE);
}

// Awaits the value on the stack: its __await__() delegated to by YIELD_FROM.
static void compile_await_top(compiler_t *comp) {
    // Stack trace: the awaitable is replaced by the result of its __await__(), then None goes on
    // top as the first value sent to it. Unlike yield from in compile_yield_expr there is no
    // GET_ITER step, so YIELD_FROM drives whatever __await__() returned.
    tv_emit_bc_load_method(EMIT(comp), TV_QSTR___await__, false);
    tv_emit_bc_call_method(EMIT(comp), 0, 0, 0);
    tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
    tv_emit_bc_yield(EMIT(comp), TV_EMIT_YIELD_FROM);
}

static bool is_comprehension(const tv_parse_node_struct_t *pns) {
    // The count alone is not enough, since [a, b] also has two nodes; the kind of the second node
    // separates it from [a for a in b].
    return tv_parse_node_struct_num_nodes(pns) == 2 && tv_parse_node_is_struct_kind(pns->nodes[1], PN_comp_for);
}

// ---- Calls ----

// Compiles a call's arguments (pn_arglist: one argument, an arglist or
// null) after the callee and n_positional_extra arguments already pushed,
// and the call. Positional and starred arguments come first on the stack,
// then keyword pairs (name, value) and (NULL, mapping) for **; a starred
// call pushes a bitmap of its starred positionals last.
void compile_trailer_paren_helper(compiler_t *comp, tv_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra, tv_parse_node_t pn_err) {
    tv_parse_node_t *args;
    // One bare argument, an arglist and null all become an array with a count, so the loops below
    // need no special cases. n_args is 0 for f().
    size_t n_args = tv_parse_node_extract_list(&pn_arglist, PN_arglist, &args);
    // Starting from the extra arguments keeps both the final count and the bit positions in
    // star_bitmap relative to the first pushed argument, not to the first one written in the
    // source.
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    size_t star_bitmap = 0;
    bool var = false;
    // These flags encode the order rules: f(k=1, *a) and f(**d, k=1) pass, while f(**d, *a),
    // f(**d, x) and f(k=1, x) are errors. A keyword value may arrive wrapped in generic_equal_test
    // or as the bare value, hence two branches that set seen_keyword.
    bool seen_keyword = false, seen_dbl_star = false;
    // Check the order first, then compile positionals, then keywords.
    for (size_t i = 0; i < n_args; i++) {
        tv_parse_node_t pn = args[i];
        if (tv_parse_node_is_struct_kind(pn, PN_arglist_dbl_star)) {
            seen_dbl_star = true;
        } else if (tv_parse_node_is_struct_kind(pn, PN_arglist_star)) {
            if (seen_dbl_star) {
                compile_syntax_error(comp, pn, TV_ERROR_TEXT("* arg after **"));
                return;
            }
        } else if (tv_parse_node_is_struct_kind(pn, PN_argument) &&
                   tv_parse_node_is_struct_kind(tv_parse_node_struct(pn)->nodes[1], PN_generic_equal_test)) {
            seen_keyword = true;
        } else if (tv_parse_node_is_struct_kind(pn, PN_argument) &&
                   !tv_parse_node_is_struct_kind(tv_parse_node_struct(pn)->nodes[1], PN_comp_for) &&
                   !tv_parse_node_is_struct_kind(tv_parse_node_struct(pn)->nodes[1], PN_argument_3)) {
            seen_keyword = true; // name=value: the parser gives the value itself
        } else {
            if (seen_dbl_star) {
                compile_syntax_error(comp, pn, TV_ERROR_TEXT("positional arg after **"));
                return;
            }
            if (seen_keyword) {
                compile_syntax_error(comp, pn, TV_ERROR_TEXT("positional arg after keyword arg"));
                return;
            }
        }
    }
    // Because this pass pushes starred arguments along with plain ones, f(k=g(), *h()) evaluates
    // h() before g(), although g() comes first in the source. Keyword and ** arguments are skipped
    // here and picked up by the next loop.
    for (size_t i = 0; i < n_args; i++) {
        tv_parse_node_t pn = args[i];
        if (tv_parse_node_is_struct_kind(pn, PN_arglist_star)) {
            // The highest bit that can be set is 29, which keeps the bitmap below 2 to the power
            // 30 when it is pushed as a small int. The limit is on the position of a starred
            // argument; plain arguments after it are not checked here.
            if (n_positional > 29) {
                compile_syntax_error(comp, pn, TV_ERROR_TEXT("too many args"));
                return;
            }
            // Bit i stands for positional argument i and is set before the count moves on. For
            // f(a, *b, c, *d) with no extra arguments, bits 1 and 3 are set, giving 10; with one
            // extra argument in front they become bits 2 and 4, giving 20.
            star_bitmap |= (size_t)1 << n_positional;
            var = true;
            compile_node(comp, tv_parse_node_struct(pn)->nodes[0]);
            n_positional++;
        } else if (tv_parse_node_is_struct_kind(pn, PN_argument)) {
            tv_parse_node_struct_t *arg = (tv_parse_node_struct_t *)tv_parse_node_struct(pn);
            if (tv_parse_node_is_struct_kind(arg->nodes[1], PN_comp_for)) {
                // A generator expression written without its own parentheses, as in f(x for x in
                // y), is one positional argument: the generator object.
                compile_comprehension(comp, arg, SCOPE_GEN_EXPR);
                n_positional++;
            } else if (tv_parse_node_is_struct_kind(arg->nodes[1], PN_argument_3)) {
                if (!tv_parse_node_is_id(arg->nodes[0])) {
                    compile_syntax_error(comp, pn, TV_ERROR_TEXT("can't assign to expression"));
                    return;
                }
                compile_node(comp, tv_parse_node_struct(arg->nodes[1])->nodes[0]);
                // For f(n := v) the value is duplicated so that the store takes one copy and the
                // other stays behind as the positional argument. The name is bound before later
                // arguments are compiled, so f(n := 1, n) reads the new value.
                tv_emit_bc_dup_top(EMIT(comp));
                compile_store_id(comp, (qstr)tv_parse_node_leaf_arg(arg->nodes[0]));
                n_positional++;
            }
        } else if (!tv_parse_node_is_struct_kind(pn, PN_arglist_dbl_star)) {
            compile_node(comp, pn);
            n_positional++;
        }
    }
    for (size_t i = 0; i < n_args; i++) {
        tv_parse_node_t pn = args[i];
        if (tv_parse_node_is_struct_kind(pn, PN_arglist_dbl_star)) {
            // The null sits where a keyword's name would be, so a ** mapping takes up two stack
            // slots and counts as one pair. For f(a, k=1, **d) the pushes after f are a, "k", 1,
            // null, d and bitmap 0, with one positional and two keyword arguments.
            tv_emit_bc_load_null(EMIT(comp));
            compile_node(comp, tv_parse_node_struct(pn)->nodes[0]);
            n_keyword++;
            var = true;
        } else if (tv_parse_node_is_struct_kind(pn, PN_argument)) {
            const tv_parse_node_struct_t *arg = tv_parse_node_struct(pn);
            tv_parse_node_t pn_value = arg->nodes[1];
            // These two kinds share the argument node with name=value but were pushed as
            // positionals by the loop above; handling them again would push them twice and upset
            // the counts.
            if (tv_parse_node_is_struct_kind(pn_value, PN_comp_for) || tv_parse_node_is_struct_kind(pn_value, PN_argument_3)) {
                continue;
            }
            if (!tv_parse_node_is_id(arg->nodes[0])) {
                compile_syntax_error(comp, pn, TV_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            if (tv_parse_node_is_struct_kind(pn_value, PN_generic_equal_test)) {
                pn_value = tv_parse_node_struct(pn_value)->nodes[0];
            }
            tv_emit_bc_load_const_str(EMIT(comp), (qstr)tv_parse_node_leaf_arg(arg->nodes[0]));
            compile_node(comp, pn_value);
            n_keyword++;
        }
    }
    // The bitmap is pushed for ** as well as for *, with value 0 if no positional is starred,
    // because the variable-argument form of the call is emitted in both cases and needs that slot
    // on top.
    if (var) {
        tv_emit_bc_load_const_small_int(EMIT(comp), (tv_int_t)star_bitmap);
    }
    // is_method_call must match how the callee was pushed: true after load_method, false after an
    // ordinary load. The emitter reports by its result whether it could encode the call, and a
    // failure is raised as an error placed at pn_err.
    bool ok = is_method_call ? tv_emit_bc_call_method(EMIT(comp), n_positional, n_keyword, var ? 1 : 0)
                             : tv_emit_bc_call_function(EMIT(comp), n_positional, n_keyword, var ? 1 : 0);
    if (!ok) {
        compile_emit_error(comp, pn_err);
    }
}

// ---- Trailers ----

void compile_trailer_bracket_index(compiler_t *comp, tv_parse_node_struct_t *pns_trailer) {
    // Pushes the index and emits no load, so the object below it stays on the stack and the caller
    // can follow with the subscript operation it needs. compile_trailer adds the load itself when
    // the value is being read.
    compile_node(comp, pns_trailer->nodes[0]);
}

static void compile_trailer(compiler_t *comp, tv_parse_node_t pn_trailer) {
    // Works on the value on top of the stack and replaces it with the result of the call,
    // subscript or attribute read. A call lands here when it does not directly follow an attribute
    // within the range being compiled, as in f(1)(2); obj.name(args) is taken by compile_trailers.
    const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn_trailer);
    switch (tv_parse_node_struct_kind(pns)) {
        case PN_trailer_paren:
            compile_trailer_paren_helper(comp, pns->nodes[0], false, 0, pn_trailer);
            break;
        case PN_trailer_bracket:
            compile_node(comp, pns->nodes[0]);
            tv_emit_bc_load_subscr(EMIT(comp));
            break;
        default: // trailer_period
            tv_emit_bc_load_attr(EMIT(comp), (qstr)tv_parse_node_leaf_arg(pns->nodes[0]));
            break;
    }
}

// The first parameter of the function being compiled, for super().
static bool first_param(compiler_t *comp, qstr *out) {
    scope_t *scope = comp->scope_cur;
    if (scope->kind != SCOPE_FUNCTION) {
        return false;
    }
    // The answer is the earliest entry of id_info flagged as a parameter, so the result depends on
    // parameters being entered there in the order they are declared. A function without parameters
    // gives false and leaves *out untouched.
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].flags & ID_FLAG_IS_PARAM) {
            *out = scope->id_info[i].qst;
            return true;
        }
    }
    return false;
}

// Compiles the atom and the trailers from index `from` up to (not
// including) `to`; obj.name(args) becomes a method call.
static void compile_trailers(compiler_t *comp, tv_parse_node_t *trailers, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
        // The bound i + 1 < to matters when the caller holds back the last trailer. For a.f(1)
        // with to = 1, the call is out of range, so .f is loaded as a plain attribute and the call
        // is left for the caller.
        if (i + 1 < to && tv_parse_node_is_struct_kind(trailers[i], PN_trailer_period) &&
            tv_parse_node_is_struct_kind(trailers[i + 1], PN_trailer_paren)) {
            tv_emit_bc_load_method(EMIT(comp), (qstr)tv_parse_node_leaf_arg(tv_parse_node_struct(trailers[i])->nodes[0]),
                                   false);
            compile_trailer_paren_helper(comp, tv_parse_node_struct(trailers[i + 1])->nodes[0], true, 0, trailers[i + 1]);
            // Steps over the call trailer just compiled, in addition to the loop's own step. In
            // a.f(1).y, index 0 covers both .f and (1), and the loop goes on at index 2 with .y.
            i++;
            continue;
        }
        compile_trailer(comp, trailers[i]);
    }
}

// atom trailer...: compiles the atom and trailers [0, n_compile), handling
// super() and OrderedDict({...}) at the front. Returns the index of the
// first trailer not yet compiled.
static size_t compile_atom_expr_front(compiler_t *comp, tv_parse_node_struct_t *pns, tv_parse_node_t *trailers,
                                      size_t n_trailers, size_t n_compile) {
    tv_parse_node_t pn_atom = pns->nodes[0];
    size_t i = 0;
    // Both special forms are recognised by spelling alone, at compile time. n_compile, not
    // n_trailers, bounds the look-ahead, so a trailer the caller wants to keep is not consumed
    // here.
    if (tv_parse_node_is_id(pn_atom) && n_compile >= 1 && tv_parse_node_is_struct_kind(trailers[0], PN_trailer_paren)) {
        qstr name = (qstr)tv_parse_node_leaf_arg(pn_atom);
        tv_parse_node_t pn_args = tv_parse_node_struct(trailers[0])->nodes[0];
        // Arguments, or a scope that is not a plain function such as a lambda or the module, turn
        // this off, and super is then compiled as an ordinary name and call.
        if (name == TV_QSTR_super && tv_parse_node_is_null(pn_args) && comp->scope_cur->kind == SCOPE_FUNCTION) {
            qstr self;
            if (!first_param(comp, &self)) {
                compile_syntax_error(comp, trailers[0], TV_ERROR_TEXT("super() can't find self"));
                // Reporting all requested trailers as done makes the caller's compile_trailers
                // loop run zero times after the error.
                return n_compile;
            }
            // Spells out the hidden arguments, as if the source said super(__class__, self), where
            // self is whatever the first parameter is called. The push order is shared by both
            // ways of finishing below.
            compile_load_id(comp, TV_QSTR_super);
            compile_load_id(comp, TV_QSTR___class__);
            compile_load_id(comp, self);
            // Three trailers must be within reach: the empty (), .m and (args). With super().x, or
            // when the caller keeps the final call for itself, this fails and the two-argument
            // call below creates a real super object.
            if (n_compile >= 3 && tv_parse_node_is_struct_kind(trailers[1], PN_trailer_period) &&
                tv_parse_node_is_struct_kind(trailers[2], PN_trailer_paren)) {
                // super().m(args): the method straight from the class's bases
                tv_emit_bc_load_method(EMIT(comp), (qstr)tv_parse_node_leaf_arg(tv_parse_node_struct(trailers[1])->nodes[0]),
                                       true);
                compile_trailer_paren_helper(comp, tv_parse_node_struct(trailers[2])->nodes[0], true, 0, trailers[2]);
                // Trailers 0 to 2 are used up, so super().m(1).y continues at index 3 with .y.
                return 3;
            }
            tv_emit_bc_call_function(EMIT(comp), 2, 0, 0);
            return 1;
        }
        if (name == TV_QSTR_OrderedDict && tv_parse_node_is_struct_kind(pn_args, PN_atom_brace)) {
            tv_parse_node_t pn_dict = tv_parse_node_struct(pn_args)->nodes[0];
            // True for {k: v} and for a list whose first entry is a pair. Empty braces and dict
            // comprehensions do not qualify and become an ordinary call with one argument. Later
            // entries are not checked here; compile_dict_items raises the error for a stray value.
            bool literal = tv_parse_node_is_struct_kind(pn_dict, PN_dictorsetmaker_item) ||
                           (tv_parse_node_is_struct_kind(pn_dict, PN_dictorsetmaker) &&
                            tv_parse_node_is_struct_kind(tv_parse_node_struct(pn_dict)->nodes[0], PN_dictorsetmaker_item) &&
                            !tv_parse_node_is_struct_kind(tv_parse_node_struct(pn_dict)->nodes[1], PN_comp_for));
            if (literal) {
                // the items go straight into the new ordered dict, in order
                compile_load_id(comp, name);
                tv_emit_bc_call_function(EMIT(comp), 0, 0, 0);
                // The definition comes further down in the file and has to keep external linkage
                // to match this declaration; making it static would no longer compile.
                extern void compile_dict_items(compiler_t * comp, tv_parse_node_t pn_dict);
                compile_dict_items(comp, pn_dict);
                // Trailer 0, the call with its braces, is fully compiled at this point, and the
                // filled dict is on top of the stack for the trailers that follow.
                return 1;
            }
        }
    }
    TV_UNUSED(n_trailers);
    // In the ordinary case the atom alone is compiled and index 0 is returned, which leaves the
    // whole trailer range to compile_trailers.
    compile_node(comp, pn_atom);
    return i;
}

static size_t atom_expr_trailers(tv_parse_node_struct_t *pns, tv_parse_node_t **trailers) {
    return tv_parse_node_extract_list(&pns->nodes[1], PN_atom_expr_trailers, trailers);
}

void compile_atom_expr_all_but_last(compiler_t *comp, tv_parse_node_struct_t *pns, tv_parse_node_t *last_trailer) {
    tv_parse_node_t *trailers;
    size_t n = atom_expr_trailers(pns, &trailers);
    // A bare atom has no trailer to hand back, so callers must pass an expression with at least
    // one.
    TV_ASSERT(n >= 1);
    // For a.b[c] this leaves a.b on the stack and returns [c] uncompiled. Passing n - 1 here as
    // well as to compile_trailers is what stops the super() shortcut from swallowing the last
    // trailer: in super().x it compiles just the super() part.
    size_t start = compile_atom_expr_front(comp, pns, trailers, n, n - 1);
    compile_trailers(comp, trailers, start, n - 1);
    *last_trailer = trailers[n - 1];
}

static void compile_atom_expr_normal(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t *trailers;
    size_t n = atom_expr_trailers(pns, &trailers);
    size_t start = compile_atom_expr_front(comp, pns, trailers, n, n);
    compile_trailers(comp, trailers, start, n);
}

// ---- Displays ----

// The items of a dict display as value, key, STORE_MAP into the dict on the
// stack; pn_dict is a dictorsetmaker node or a single item.
void compile_dict_items(compiler_t *comp, tv_parse_node_t pn_dict) {
    tv_parse_node_t first = pn_dict;
    tv_parse_node_t *rest = nullptr;
    size_t n_rest = 0;
    if (tv_parse_node_is_struct_kind(pn_dict, PN_dictorsetmaker)) {
        const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn_dict);
        first = pns->nodes[0];
        // A second entry sits directly in the list node, while several are wrapped in a list2
        // node; extract_list evens out the two. For {1: 2, 3: 4, 5: 6}, first is 1: 2, n_rest is 2
        // and the loop below runs three times.
        if (tv_parse_node_is_struct_kind(pns->nodes[1], PN_dictorsetmaker_list)) {
            tv_parse_node_t *list_nodes = (tv_parse_node_t *)tv_parse_node_struct(pns->nodes[1])->nodes;
            n_rest = tv_parse_node_extract_list(&list_nodes[0], PN_dictorsetmaker_list2, &rest);
        }
    }
    for (size_t i = 0; i <= n_rest; i++) {
        tv_parse_node_t item = i == 0 ? first : rest[i - 1];
        if (!tv_parse_node_is_struct_kind(item, PN_dictorsetmaker_item)) {
            compile_syntax_error(comp, item, TV_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        const tv_parse_node_struct_t *pns_item = tv_parse_node_struct(item);
        // The value is compiled before its key, so in {f(): g()} g() runs first. STORE_MAP
        // consumes both and leaves the dict on top for the next pair, which keeps the stack depth
        // independent of the number of items.
        compile_node(comp, pns_item->nodes[1]);
        compile_node(comp, pns_item->nodes[0]);
        tv_emit_bc_store_map(EMIT(comp));
    }
}

static size_t dict_item_count(tv_parse_node_t pn_dict) {
    // Must agree with the walk in compile_dict_items, which stores this many pairs. A lone pair is
    // its own node without a dictorsetmaker around it, so it counts as 1; {1: 2, 3: 4} gives 1 + 1
    // = 2.
    if (!tv_parse_node_is_struct_kind(pn_dict, PN_dictorsetmaker)) {
        return 1;
    }
    const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn_dict);
    if (!tv_parse_node_is_struct_kind(pns->nodes[1], PN_dictorsetmaker_list)) {
        return 1;
    }
    tv_parse_node_t *list_nodes = (tv_parse_node_t *)tv_parse_node_struct(pns->nodes[1])->nodes;
    tv_parse_node_t *rest;
    return 1 + tv_parse_node_extract_list(&list_nodes[0], PN_dictorsetmaker_list2, &rest);
}

static void compile_atom_brace(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn = pns->nodes[0];
    if (tv_parse_node_is_null(pn)) {
        // Empty braces mean an empty dict; there is no display form for an empty set.
        tv_emit_bc_build(EMIT(comp), 0, TV_EMIT_BUILD_MAP);
        return;
    }
    tv_parse_node_t first = pn;
    if (tv_parse_node_is_struct_kind(pn, PN_dictorsetmaker)) {
        tv_parse_node_struct_t *pns_maker = (tv_parse_node_struct_t *)tv_parse_node_struct(pn);
        first = pns_maker->nodes[0];
        // Comprehensions have to be split off before the items are counted, since their second
        // node is the for clause and not a list of further items.
        if (tv_parse_node_is_struct_kind(pns_maker->nodes[1], PN_comp_for)) {
            compile_comprehension(comp, pns_maker,
                                  tv_parse_node_is_struct_kind(first, PN_dictorsetmaker_item) ? SCOPE_DICT_COMP
                                                                                             : SCOPE_SET_COMP);
            return;
        }
    }
    size_t n = dict_item_count(pn);
    // The first entry settles whether this is a dict or a set, and the chosen branch rejects later
    // entries of the other sort: both {1: 2, 3} and {1, 2: 3} are syntax errors.
    if (tv_parse_node_is_struct_kind(first, PN_dictorsetmaker_item)) {
        // The map is created before its items and told how many will follow. Sets and lists work
        // the other way round: all values are pushed first and the build consumes them.
        tv_emit_bc_build(EMIT(comp), n, TV_EMIT_BUILD_MAP);
        compile_dict_items(comp, pn);
        return;
    }
    // a set display
    tv_parse_node_t *rest = nullptr;
    size_t n_rest = 0;
    if (tv_parse_node_is_struct_kind(pn, PN_dictorsetmaker)) {
        const tv_parse_node_struct_t *pns_maker = tv_parse_node_struct(pn);
        if (tv_parse_node_is_struct_kind(pns_maker->nodes[1], PN_dictorsetmaker_list)) {
            tv_parse_node_t *list_nodes = (tv_parse_node_t *)tv_parse_node_struct(pns_maker->nodes[1])->nodes;
            n_rest = tv_parse_node_extract_list(&list_nodes[0], PN_dictorsetmaker_list2, &rest);
        }
    }
    for (size_t i = 0; i <= n_rest; i++) {
        tv_parse_node_t item = i == 0 ? first : rest[i - 1];
        if (tv_parse_node_is_struct_kind(item, PN_dictorsetmaker_item)) {
            compile_syntax_error(comp, item, TV_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, item);
    }
    // n_rest leaves out the first entry, so one is added to match the values pushed: {1, 2, 3} has
    // n_rest 2 and builds from 3.
    tv_emit_bc_build(EMIT(comp), n_rest + 1, TV_EMIT_BUILD_SET);
}

static void compile_atom_paren(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn = pns->nodes[0];
    if (tv_parse_node_is_null(pn)) {
        // The empty tuple is a constant, so the whole parenthesis node is converted to an object
        // and loaded rather than built at run time.
        tv_emit_bc_load_const_obj(EMIT(comp), tv_parse_node_convert_to_obj((tv_parse_node_t)pns)); // ()
        return;
    }
    if (tv_parse_node_is_struct_kind(pn, PN_testlist_comp)) {
        tv_parse_node_struct_t *pns_list = (tv_parse_node_struct_t *)tv_parse_node_struct(pn);
        // Two nodes inside the parentheses can be a pair or a generator expression, and a pair
        // becomes a tuple.
        if (is_comprehension(pns_list)) {
            compile_comprehension(comp, pns_list, SCOPE_GEN_EXPR);
        } else {
            compile_generic_tuple(comp, pns_list);
        }
        return;
    }
    compile_node(comp, pn); // (yield x)
}

static void compile_atom_bracket(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn = pns->nodes[0];
    if (tv_parse_node_is_null(pn)) {
        tv_emit_bc_build(EMIT(comp), 0, TV_EMIT_BUILD_LIST);
        return;
    }
    if (tv_parse_node_is_struct_kind(pn, PN_testlist_comp)) {
        tv_parse_node_struct_t *pns_list = (tv_parse_node_struct_t *)tv_parse_node_struct(pn);
        if (is_comprehension(pns_list)) {
            compile_comprehension(comp, pns_list, SCOPE_LIST_COMP);
            return;
        }
        size_t n = tv_parse_node_struct_num_nodes(pns_list);
        for (size_t i = 0; i < n; i++) {
            compile_node(comp, pns_list->nodes[i]);
        }
        tv_emit_bc_build(EMIT(comp), n, TV_EMIT_BUILD_LIST);
        return;
    }
    // A single element has no testlist_comp node around it, so [x] is compiled as one value and
    // built into a list of 1.
    compile_node(comp, pn);
    tv_emit_bc_build(EMIT(comp), 1, TV_EMIT_BUILD_LIST);
}

// ---- Slices ----

// x[a:b:c] in its forms; the start (or None) is already on the stack.
static void compile_subscript_3(compiler_t *comp, const tv_parse_node_struct_t *pns3) {
    // The stack already holds the start, so the number given to BUILD_SLICE is the start and stop,
    // plus the step if there is one. Missing stops are filled with None because the operands are
    // positional; a missing step is left out by building from 2.
    tv_parse_node_t pn = pns3->nodes[0];
    if (tv_parse_node_is_null(pn)) {
        tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE); // a:
        tv_emit_bc_build(EMIT(comp), 2, TV_EMIT_BUILD_SLICE);
        return;
    }
    if (tv_parse_node_is_struct_kind(pn, PN_subscript_3c)) {
        tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE); // a::c
        tv_parse_node_t pn_step = tv_parse_node_struct(pn)->nodes[0];
        // x[a::] has an empty step and gives the same code as x[a:], namely start, None and a
        // build from 2.
        if (tv_parse_node_is_null(pn_step)) {
            tv_emit_bc_build(EMIT(comp), 2, TV_EMIT_BUILD_SLICE);
            return;
        }
        compile_node(comp, pn_step);
        tv_emit_bc_build(EMIT(comp), 3, TV_EMIT_BUILD_SLICE);
        return;
    }
    if (tv_parse_node_is_struct_kind(pn, PN_subscript_3d)) {
        const tv_parse_node_struct_t *pns_d = tv_parse_node_struct(pn);
        // With both colons and a stop, x[1:5:2] pushes 5 and 2 on top of the 1 already there and
        // builds from 3, while x[1:5:] stops after the 5 and builds from 2.
        compile_node(comp, pns_d->nodes[0]);
        tv_parse_node_t pn_step = tv_parse_node_struct(pns_d->nodes[1])->nodes[0]; // sliceop
        if (tv_parse_node_is_null(pn_step)) {
            tv_emit_bc_build(EMIT(comp), 2, TV_EMIT_BUILD_SLICE);
            return;
        }
        compile_node(comp, pn_step);
        tv_emit_bc_build(EMIT(comp), 3, TV_EMIT_BUILD_SLICE);
        return;
    }
    compile_node(comp, pn); // a:b
    tv_emit_bc_build(EMIT(comp), 2, TV_EMIT_BUILD_SLICE);
}

// ---- Operators ----

static tv_binary_op_t comparison_op(tv_parse_node_t pn_op) {
    // Operators of one word are tokens, apart from is, which shares a struct node with is not; not
    // in has a struct node of its own.
    if (tv_parse_node_is_token(pn_op)) {
        uintptr_t tok = tv_parse_node_leaf_arg(pn_op);
        if (tok == TV_TOKEN_KW_IN) {
            return TV_BINARY_OP_IN;
        }
        // Relies on the comparison tokens from < onward being in the same order as the binary
        // operations, with < as operation 0. Reordering either enumeration breaks this without a
        // compile error. The in token is picked out beforehand because it is outside that run.
        return (tv_binary_op_t)(tok - TV_TOKEN_OP_LESS);
    }
    const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn_op);
    if (tv_parse_node_struct_kind(pns) == PN_comp_op_not_in) {
        return TV_BINARY_OP_NOT_IN;
    }
    return tv_parse_node_is_null(pns->nodes[0]) ? TV_BINARY_OP_IS : TV_BINARY_OP_IS_NOT;
}

// a < b < c: each operand once; a false link jumps to the shared exit,
// which drops the operand left over.
static void compile_comparison(compiler_t *comp, tv_parse_node_struct_t *pns) {
    size_t n = tv_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // Operands and operators alternate, so three nodes are a single comparison such as a < b,
    // which needs neither a copy of the operand nor a jump.
    if (n == 3) {
        compile_node(comp, pns->nodes[2]);
        tv_emit_bc_binary_op(EMIT(comp), comparison_op(pns->nodes[1]));
        return;
    }
    size_t l_fail = comp_next_label(comp);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        if (i + 2 < n) {
            // For a < b < c the stack goes from a, b to a, b, b and then b, a, b; comparing leaves
            // b and the result. If that is true it is popped and b is ready to meet c. If false,
            // the jump is taken with b and the result still on the stack.
            tv_emit_bc_dup_top(EMIT(comp));
            tv_emit_bc_rot_three(EMIT(comp));
            tv_emit_bc_binary_op(EMIT(comp), comparison_op(pns->nodes[i]));
            tv_emit_bc_jump_if_or_pop(EMIT(comp), false, l_fail);
        } else {
            tv_emit_bc_binary_op(EMIT(comp), comparison_op(pns->nodes[i]));
        }
    }
    size_t l_end = comp_next_label(comp);
    tv_emit_bc_jump(EMIT(comp), l_end);
    tv_emit_bc_label_assign(EMIT(comp), l_fail);
    // The straight path arrives with the final result alone, but a jump to l_fail has b beneath
    // its result. The emitter tracks depth in code order, so it must be told about the extra slot
    // before the swap and pop that remove b.
    tv_emit_bc_adjust_stack_size(EMIT(comp), 1); // the operand left over
    tv_emit_bc_rot_two(EMIT(comp));
    tv_emit_bc_pop_top(EMIT(comp));
    tv_emit_bc_label_assign(EMIT(comp), l_end);
}

static void compile_binary_list(compiler_t *comp, tv_parse_node_struct_t *pns, tv_binary_op_t op) {
    size_t n = tv_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // Folds to the left with at most two operands of the chain on the stack: a | b | c compiles as
    // a, b, OR, c, OR.
    for (size_t i = 1; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        tv_emit_bc_binary_op(EMIT(comp), op);
    }
}

// Operands alternate with operator tokens; a token's kind less 36 is its
// binary operation.
static void compile_term_list(compiler_t *comp, tv_parse_node_struct_t *pns) {
    size_t n = tv_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // Steps by two over operator and operand pairs and groups to the left: a - b + c compiles as
    // a, b, subtract, c, add. The subtraction below ties the token numbering to the operation
    // numbering, so inserting an entry in either one selects wrong operations.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        tv_emit_bc_binary_op(EMIT(comp), (tv_binary_op_t)(tv_parse_node_leaf_arg(pns->nodes[i]) - 36));
    }
}

static void compile_and_or(compiler_t *comp, tv_parse_node_struct_t *pns, bool is_or) {
    size_t n = tv_parse_node_struct_num_nodes(pns);
    size_t l_end = comp_next_label(comp);
    for (size_t i = 0; i + 1 < n; i++) {
        compile_node(comp, pns->nodes[i]);
        // The operand that decides the outcome stays on the stack as the result, so a or b yields
        // a itself and not a truth value. An operand that does not decide is popped before the
        // next one, leaving one value at l_end on either path.
        tv_emit_bc_jump_if_or_pop(EMIT(comp), is_or, l_end);
    }
    // The last operand needs no test, because its value is the result whenever control gets this
    // far.
    compile_node(comp, pns->nodes[n - 1]);
    tv_emit_bc_label_assign(EMIT(comp), l_end);
}

void compile_yield_expr(compiler_t *comp, tv_parse_node_struct_t *pns) {
    scope_t *scope = comp->scope_cur;
    if (scope->kind != SCOPE_FUNCTION && scope->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("'yield' outside function"));
        return;
    }
    // This changes the scope as a side effect of compiling the expression, so one yield anywhere
    // in the body marks the function, even if that yield would never run.
    scope->scope_flags |= TV_SCOPE_FLAG_GENERATOR;
    tv_parse_node_t pn = pns->nodes[0];
    if (tv_parse_node_is_null(pn)) {
        tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
        tv_emit_bc_yield(EMIT(comp), TV_EMIT_YIELD_VALUE);
    } else if (tv_parse_node_is_struct_kind(pn, PN_yield_arg_from)) {
        // The async restriction applies to the delegating form; a plain yield in an async function
        // passes.
        if (scope->scope_flags & TV_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, pn, TV_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, tv_parse_node_struct(pn)->nodes[0]);
        tv_emit_bc_get_iter(EMIT(comp), false);
        // None is the first value sent into the iterator, and YIELD_FROM expects it above the
        // iterator, as in compile_await_top.
        tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
        tv_emit_bc_yield(EMIT(comp), TV_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, pn);
        tv_emit_bc_yield(EMIT(comp), TV_EMIT_YIELD_VALUE);
    }
}

static void compile_await(compiler_t *comp, tv_parse_node_struct_t *pns) {
    scope_t *scope = comp->scope_cur;
    if (scope->kind != SCOPE_FUNCTION && scope->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("'await' outside function"));
        return;
    }
    compile_node(comp, pns->nodes[0]);
    tv_parse_node_t pn_trailers = pns->nodes[1];
    tv_parse_node_t *trailers;
    size_t n = tv_parse_node_extract_list(&pn_trailers, PN_atom_expr_trailers, &trailers);
    // Trailers bind tighter than await, so in await s.read(1) the method call is compiled first
    // and its result is what gets awaited.
    compile_trailers(comp, trailers, 0, n);
    compile_await_top(comp);
}

// ---- Dispatch ----

void compile_expression(compiler_t *comp, tv_parse_node_struct_t *pns) {
    // A case that finishes without error leaves one value on the stack, which the callers' operand
    // counts depend on. Operands go back through compile_node.
    switch (tv_parse_node_struct_kind(pns)) {
        case PN_namedexpr_test:
            if (!tv_parse_node_is_id(pns->nodes[0])) {
                compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("can't assign to expression"));
                return;
            }
            compile_node(comp, pns->nodes[1]);
            // An assignment expression is also a value: the store consumes one copy and the other
            // remains as the result.
            tv_emit_bc_dup_top(EMIT(comp));
            compile_store_id(comp, (qstr)tv_parse_node_leaf_arg(pns->nodes[0]));
            break;
        case PN_test_if_expr: {
            const tv_parse_node_struct_t *pns_else = tv_parse_node_struct(pns->nodes[1]);
            size_t l_fail = comp_next_label(comp);
            size_t l_end = comp_next_label(comp);
            // The condition is the second part in the source but runs first. It jumps to l_fail
            // when false and otherwise falls through into the value for true.
            c_if_cond(comp, pns_else->nodes[0], false, l_fail);
            compile_node(comp, pns->nodes[0]);
            tv_emit_bc_jump(EMIT(comp), l_end);
            tv_emit_bc_label_assign(EMIT(comp), l_fail);
            // The emitter has counted the first branch's value by now, though on this path it was
            // never pushed. Without the correction the tracked depth would stay one too high after
            // the expression.
            tv_emit_bc_adjust_stack_size(EMIT(comp), -1); // only one branch's value exists
            compile_node(comp, pns_else->nodes[1]);
            tv_emit_bc_label_assign(EMIT(comp), l_end);
            break;
        }
        case PN_lambdef:
        case PN_lambdef_nocond:
            compile_lambdef(comp, pns);
            break;
        case PN_or_test:
            compile_and_or(comp, pns, true);
            break;
        case PN_and_test:
            compile_and_or(comp, pns, false);
            break;
        case PN_not_test_2:
            compile_node(comp, pns->nodes[0]);
            tv_emit_bc_unary_op(EMIT(comp), TV_UNARY_OP_NOT);
            break;
        case PN_comparison:
            compile_comparison(comp, pns);
            break;
        case PN_star_expr:
            // Starred call arguments have their own node kind and are handled in
            // compile_trailer_paren_helper, so a star reaching this point is being used as a
            // value.
            compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("*x must be assignment target"));
            break;
        case PN_expr:
            compile_binary_list(comp, pns, TV_BINARY_OP_OR);
            break;
        case PN_xor_expr:
            compile_binary_list(comp, pns, TV_BINARY_OP_XOR);
            break;
        case PN_and_expr:
            compile_binary_list(comp, pns, TV_BINARY_OP_AND);
            break;
        case PN_shift_expr:
        case PN_arith_expr:
        case PN_term:
            compile_term_list(comp, pns);
            break;
        case PN_factor_2: {
            compile_node(comp, pns->nodes[1]);
            uintptr_t tok = tv_parse_node_leaf_arg(pns->nodes[0]);
            tv_emit_bc_unary_op(EMIT(comp), tok == TV_TOKEN_OP_PLUS    ? TV_UNARY_OP_POSITIVE
                                            : tok == TV_TOKEN_OP_MINUS ? TV_UNARY_OP_NEGATIVE
                                                                       : TV_UNARY_OP_INVERT);
            break;
        }
        case PN_power:
            // The helper groups to the left, so the right grouping of a ** b ** c has to come from
            // the tree, with b ** c nested as a single operand.
            compile_binary_list(comp, pns, TV_BINARY_OP_POWER);
            break;
        case PN_atom_expr_await:
            compile_await(comp, pns);
            break;
        case PN_atom_expr_normal:
            compile_atom_expr_normal(comp, pns);
            break;
        case PN_atom_paren:
            compile_atom_paren(comp, pns);
            break;
        case PN_atom_bracket:
            compile_atom_bracket(comp, pns);
            break;
        case PN_atom_brace:
            compile_atom_brace(comp, pns);
            break;
        case PN_subscriptlist:
        case PN_testlist:
        case PN_testlist_comp:
            compile_generic_tuple(comp, pns);
            break;
        case PN_subscript_2:
            // Pushes the start that compile_subscript_3 expects to find on the stack; the
            // subscript_3 case below pushes None in its place when the start is omitted.
            compile_node(comp, pns->nodes[0]);
            compile_subscript_3(comp, tv_parse_node_struct(pns->nodes[1]));
            break;
        case PN_subscript_3:
            tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE); // :b
            compile_subscript_3(comp, pns);
            break;
        case PN_yield_expr:
            compile_yield_expr(comp, pns);
            break;
        default:
            compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("invalid syntax"));
            break;
    }
}
