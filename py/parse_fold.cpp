// The parser's simplifications of the tree, applied as each node would be
// built: constant folding over numbers, short-circuiting of and/or/not on
// constants, const() declarations, constant tuples, errno.X folding and the
// regrouping of bracketed sequences. Also the constant queries of
// py/parse.h, which the compiler shares.
#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/parse_state.h"
#include "py/runtime.h"

// ---- Constant queries ----

// Empty parentheses are the empty tuple, which is false; they are told
// apart here so that the answer does not depend on the tuple type's slots.
static bool is_empty_paren(tv_parse_node_t pn) {
    return tv_parse_node_is_struct_kind(pn, RULE_atom_paren) &&
           tv_parse_node_is_null(tv_parse_node_struct(pn)->nodes[0]);
}

bool tv_parse_node_is_const(tv_parse_node_t pn) {
    return tv_parse_node_is_small_int(pn) || tv_parse_node_is_string(pn) ||
           tv_parse_node_is_token_kind(pn, TV_TOKEN_ELLIPSIS) || tv_parse_node_is_token_kind(pn, TV_TOKEN_KW_FALSE) ||
           tv_parse_node_is_token_kind(pn, TV_TOKEN_KW_NONE) || tv_parse_node_is_token_kind(pn, TV_TOKEN_KW_TRUE) ||
           tv_parse_node_is_struct_kind(pn, RULE_const_object) || is_empty_paren(pn);
}

tv_obj_t tv_parse_node_convert_to_obj(tv_parse_node_t pn) {
    TV_ASSERT(tv_parse_node_is_const(pn));
    if (tv_parse_node_is_small_int(pn)) {
        return tv_obj_new_small_int(tv_parse_node_small_int_value(pn));
    }
    if (tv_parse_node_is_string(pn)) {
        return tv_obj_new_qstr(tv_parse_node_leaf_arg(pn));
    }
    if (tv_parse_node_is_token(pn)) {
        switch (tv_parse_node_leaf_arg(pn)) {
            case TV_TOKEN_KW_FALSE:
                return tv_const_false;
            case TV_TOKEN_KW_NONE:
                return tv_const_none;
            case TV_TOKEN_KW_TRUE:
                return tv_const_true;
            default:
                return tv_obj_from_ptr(&tv_const_ellipsis_obj);
        }
    }
    const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
    if (tv_parse_node_struct_kind(pns) == RULE_const_object) {
        return pns->nodes[0];
    }
    return tv_obj_from_ptr(&tv_const_empty_tuple_obj); // empty parentheses
}

bool tv_parse_node_is_const_false(tv_parse_node_t pn) {
    return is_empty_paren(pn) || (tv_parse_node_is_const(pn) && !tv_obj_is_true(tv_parse_node_convert_to_obj(pn)));
}

bool tv_parse_node_is_const_true(tv_parse_node_t pn) {
    return !is_empty_paren(pn) && tv_parse_node_is_const(pn) && tv_obj_is_true(tv_parse_node_convert_to_obj(pn));
}

bool tv_parse_node_get_number_maybe(tv_parse_node_t pn, tv_obj_t *o) {
    if (tv_parse_node_is_small_int(pn)) {
        *o = tv_obj_new_small_int(tv_parse_node_small_int_value(pn));
        return true;
    }
    if (tv_parse_node_is_struct_kind(pn, RULE_const_object)) {
        tv_obj_t c = tv_parse_node_struct(pn)->nodes[0];
        if (tv_obj_is_small_int(c) || tv_obj_is_int_object(c) || tv_obj_is_float(c)) {
            *o = c;
            return true;
        }
    }
    return false;
}

// ---- Folding helpers ----

// A folded value may stand in the tree only when it is an integer or a
// float; anything else (a complex result, say) is left to run time.
static bool is_foldable_result(tv_obj_t o) {
    return tv_obj_is_small_int(o) || tv_obj_is_int_object(o) || tv_obj_is_float(o);
}

// Runs one binary operation under a handler. False when it raised (the
// expression then stays as written and raises at run time) or gave a
// result that cannot be folded.
static bool fold_binary_maybe(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs, tv_obj_t *out) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_obj_t r = tv_binary_op(op, lhs, rhs);
        nlr_pop();
        if (!is_foldable_result(r)) {
            return false;
        }
        *out = r;
        return true;
    }
    return false;
}

static bool fold_unary_maybe(tv_unary_op_t op, tv_obj_t arg, tv_obj_t *out) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_obj_t r = tv_unary_op(op, arg);
        nlr_pop();
        if (!is_foldable_result(r)) {
            return false;
        }
        *out = r;
        return true;
    }
    return false;
}

// Replaces the top num_args results by the node of a folded value.
static void push_folded(parser_t *parser, size_t src_line, size_t num_args, tv_obj_t value) {
    for (size_t x = 0; x < num_args; x++) {
        parse_release_node_if_last(parser, parse_pop_result(parser));
    }
    parse_push_result_node(parser, parse_make_node_from_obj(parser, src_line, value));
}

// Folds the operand list of |, ^, & or ** (operands only) or of <<, >>, +,
// -, *, @, /, //, % (operands alternating with operator tokens). True when
// the results were replaced by the folded value.
static bool fold_operator_list(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    bool with_tokens = rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term;
    tv_obj_t acc;
    if (!tv_parse_node_get_number_maybe(parse_peek_result(parser, num_args - 1), &acc)) {
        return false;
    }
    tv_binary_op_t fixed_op = TV_BINARY_OP_POWER;
    if (rule_id == RULE_expr) {
        fixed_op = TV_BINARY_OP_OR;
    } else if (rule_id == RULE_xor_expr) {
        fixed_op = TV_BINARY_OP_XOR;
    } else if (rule_id == RULE_and_expr) {
        fixed_op = TV_BINARY_OP_AND;
    }
    size_t step = with_tokens ? 2 : 1;
    // Check every operand first, so that a name halfway through costs no
    // arithmetic.
    for (size_t x = num_args - 1; x >= step; x -= step) {
        tv_obj_t o;
        if (!tv_parse_node_get_number_maybe(parse_peek_result(parser, x - step), &o)) {
            return false;
        }
    }
    for (size_t x = num_args - 1; x >= step; x -= step) {
        tv_binary_op_t op = fixed_op;
        if (with_tokens) {
            tv_parse_node_t tok = parse_peek_result(parser, x - 1);
            op = (tv_binary_op_t)(tv_parse_node_leaf_arg(tok) - 36); // token order matches the operations
        }
        tv_obj_t rhs;
        tv_parse_node_get_number_maybe(parse_peek_result(parser, x - step), &rhs);
        if (!fold_binary_maybe(op, acc, rhs, &acc)) {
            return false;
        }
    }
    push_folded(parser, src_line, num_args, acc);
    return true;
}

// Folds +x, -x (any number) and ~x (integers only).
static bool fold_factor(parser_t *parser, size_t src_line) {
    tv_parse_node_t tok = parse_peek_result(parser, 1);
    tv_obj_t arg;
    if (!tv_parse_node_get_number_maybe(parse_peek_result(parser, 0), &arg)) {
        return false;
    }
    tv_unary_op_t op;
    switch (tv_parse_node_leaf_arg(tok)) {
        case TV_TOKEN_OP_PLUS:
            op = TV_UNARY_OP_POSITIVE;
            break;
        case TV_TOKEN_OP_MINUS:
            op = TV_UNARY_OP_NEGATIVE;
            break;
        default:
            if (tv_obj_is_float(arg)) {
                return false; // ~ of a float is a run-time TypeError
            }
            op = TV_UNARY_OP_INVERT;
            break;
    }
    tv_obj_t r;
    if (!fold_unary_maybe(op, arg, &r)) {
        return false;
    }
    push_folded(parser, src_line, 2, r);
    return true;
}

// The modules whose integer and float attributes are folded where the
// source names them as MODULE.NAME.
struct const_module_t {
    qstr_short_t name;
    const tv_obj_dict_t *globals;
};
static constexpr const_module_t const_modules[] = {
    {TV_QSTR_errno, &errno_module_globals},
};

// Looks an attribute up in a constant module's namespace without raising:
// an unknown name (or a value that is no number) gives false and the
// attribute is loaded at run time as written.
static bool module_attr_lookup_maybe(qstr module, qstr attr, tv_obj_t *value) {
    for (const const_module_t &m : const_modules) {
        if (m.name != module) {
            continue;
        }
        tv_map_t *map = const_cast<tv_map_t *>(&m.globals->map); // a plain lookup never writes
        tv_map_elem_t *elem = tv_map_lookup(map, tv_obj_new_qstr(attr), TV_MAP_LOOKUP);
        if (elem == nullptr) {
            return false;
        }
        tv_obj_t v = elem->value;
        if (tv_obj_is_small_int(v) || tv_obj_is_int_object(v) || tv_obj_is_float(v)) {
            *value = v;
            return true;
        }
        return false;
    }
    return false;
}

// Folds MODULE.NAME for a module of the constants namespace.
static bool fold_module_attr(parser_t *parser, size_t src_line) {
    tv_parse_node_t atom = parse_peek_result(parser, 1);
    tv_parse_node_t trailer = parse_peek_result(parser, 0);
    if (!tv_parse_node_is_id(atom) || !tv_parse_node_is_struct_kind(trailer, RULE_trailer_period)) {
        return false;
    }
    tv_parse_node_t attr = tv_parse_node_struct(trailer)->nodes[0];
    tv_obj_t value;
    if (!tv_parse_node_is_id(attr) ||
        !module_attr_lookup_maybe(tv_parse_node_leaf_arg(atom), tv_parse_node_leaf_arg(attr), &value)) {
        return false;
    }
    push_folded(parser, src_line, 2, value);
    return true;
}

// ---- const() ----

tv_parse_node_t parse_name_in_atom(parser_t *parser, size_t src_line, qstr id) {
    // Most names are turned away by the filter without a map lookup.
    if (parse_consts_filter_may_hold(parser, id)) {
        tv_map_elem_t *elem = tv_map_lookup(&parser->consts, tv_obj_new_qstr(id), TV_MAP_LOOKUP);
        if (elem != nullptr) {
            return parse_make_node_from_obj(parser, src_line, elem->value);
        }
    }
    return tv_parse_node_new_leaf(TV_PARSE_NODE_ID, id);
}

// NAME = const(value): records the constant and rewrites the statement.
// True when the statement was a declaration.
static bool fold_const_declaration(parser_t *parser, size_t src_line) {
    tv_parse_node_t target = parse_peek_result(parser, 1);
    tv_parse_node_t rhs = parse_peek_result(parser, 0);
    if (!tv_parse_node_is_id(target) || !tv_parse_node_is_struct_kind(rhs, RULE_atom_expr_normal)) {
        return false;
    }
    const tv_parse_node_struct_t *call = tv_parse_node_struct(rhs);
    if (tv_parse_node_struct_num_nodes(call) != 2 || !tv_parse_node_is_id(call->nodes[0]) ||
        tv_parse_node_leaf_arg(call->nodes[0]) != TV_QSTR_const ||
        !tv_parse_node_is_struct_kind(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    tv_parse_node_t arg = tv_parse_node_struct(call->nodes[1])->nodes[0];
    if (tv_parse_node_is_null(arg) || tv_parse_node_is_struct_kind(arg, RULE_arglist)) {
        return false; // const() or const(a, b): an ordinary call
    }
    if (!tv_parse_node_is_const(arg)) {
        parse_raise_syntax_error(parser, TV_ERROR_TEXT("not a constant"));
    }
    qstr id = tv_parse_node_leaf_arg(target);
    tv_obj_t value = tv_parse_node_convert_to_obj(arg);
    tv_map_lookup(&parser->consts, tv_obj_new_qstr(id), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    parse_consts_filter_add(parser, id);

    parse_pop_result(parser);
    parse_pop_result(parser);
    const char *name = qstr_str(id);
    if (name[0] == '_') {
        parse_push_node_from_results(parser, src_line, RULE_pass_stmt, 0, 0);
    } else {
        parse_push_result_node(parser, target);
        parse_push_result_node(parser, arg);
        parse_push_node_from_results(parser, src_line, RULE_expr_stmt, 2, 0);
    }
    return true;
}

// ---- Constant tuples ----

// When all num_args top results are constants, replaces them by one
// constant tuple. The items' own chunk space is given back where it can be.
static bool fold_const_tuple(parser_t *parser, size_t src_line, size_t num_args) {
    for (size_t x = 0; x < num_args; x++) {
        if (!tv_parse_node_is_const(parse_peek_result(parser, x))) {
            return false;
        }
    }
    tv_obj_t tuple = tv_obj_new_tuple(num_args, nullptr);
    tv_obj_tuple_t *t = tv_obj_to_ptr<tv_obj_tuple_t>(tuple);
    for (size_t x = 0; x < num_args; x++) {
        t->items[num_args - 1 - x] = tv_parse_node_convert_to_obj(parse_peek_result(parser, x));
    }
    for (size_t x = 0; x < num_args; x++) {
        parse_release_node_if_last(parser, parse_pop_result(parser));
    }
    parse_push_result_node(parser, parse_make_const_object(parser, src_line, tuple));
    return true;
}

// ---- and / or / not ----

// Drops or-operands that are constant-false (and-operands constant-true)
// and ends the list at the first constant-true (constant-false) one; the
// last operand always stays.
static void simplify_and_or(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    bool is_or = rule_id == RULE_or_test;
    size_t base = parser->result_stack_top - num_args;
    tv_parse_node_t *items = &parser->result_stack[base];
    size_t kept = 0;
    for (size_t x = 0; x < num_args; x++) {
        tv_parse_node_t pn = items[x];
        bool last = x + 1 == num_args;
        bool drop_it = is_or ? tv_parse_node_is_const_false(pn) : tv_parse_node_is_const_true(pn);
        bool ends = is_or ? tv_parse_node_is_const_true(pn) : tv_parse_node_is_const_false(pn);
        if (drop_it && !last) {
            continue;
        }
        items[kept++] = pn;
        if (ends) {
            break;
        }
    }
    parser->result_stack_top = base + kept;
    if (kept > 1) {
        parse_push_node_from_results(parser, src_line, rule_id, kept, 0);
    }
}

// ---- The dispatcher ----

void parse_push_result_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    switch (rule_id) {
        case RULE_atom_paren: {
            tv_parse_node_t inner = parse_peek_result(parser, 0);
            if (!tv_parse_node_is_null(inner) && !tv_parse_node_is_struct_kind(inner, RULE_testlist_comp)) {
                return; // (expr) is expr itself
            }
            if (tv_parse_node_is_struct_kind(inner, RULE_testlist_comp)) {
                tv_parse_node_struct_t *pns = reinterpret_cast<tv_parse_node_struct_t *>(inner);
                size_t n = tv_parse_node_struct_num_nodes(pns);
                bool all_const = true;
                for (size_t x = 0; x < n; x++) {
                    all_const = all_const && tv_parse_node_is_const(pns->nodes[x]);
                }
                if (all_const) {
                    // Move the items back onto the result stack and fold
                    // them into one tuple.
                    parse_pop_result(parser);
                    parse_release_node_if_last(parser, inner); // its items stay readable until the next node
                    for (size_t x = 0; x < n; x++) {
                        parse_push_result_node(parser, pns->nodes[x]);
                    }
                    fold_const_tuple(parser, src_line, n);
                    return;
                }
            }
            break;
        }
        case RULE_testlist_comp_3c: {
            // The list of items after the first comma takes in the first
            // item too; it stays on the stack for testlist_comp's own use.
            size_t n = num_args + 1;
            tv_parse_node_struct_t *pns = static_cast<tv_parse_node_struct_t *>(
                parse_alloc(parser, sizeof(tv_parse_node_struct_t) + n * sizeof(tv_parse_node_t)));
            pns->source_line = (uint32_t)src_line;
            pns->kind_num_nodes = (uint32_t)(rule_id | (n << 8));
            for (size_t x = n; x > 1; x--) {
                pns->nodes[x - 1] = parse_pop_result(parser);
            }
            pns->nodes[0] = parse_peek_result(parser, 0);
            parse_push_result_node(parser, reinterpret_cast<tv_parse_node_t>(pns));
            return;
        }
        case RULE_testlist_comp: {
            tv_parse_node_t tail = parse_peek_result(parser, 0);
            if (tv_parse_node_is_struct_kind(tail, RULE_testlist_comp_3c)) {
                tv_parse_node_struct_t *pns = reinterpret_cast<tv_parse_node_struct_t *>(tail);
                pns->kind_num_nodes = (pns->kind_num_nodes & ~0xffu) | RULE_testlist_comp; // relabelled
                parse_pop_result(parser);
                parse_pop_result(parser);
                parse_push_result_node(parser, tail);
                return;
            }
            if (tv_parse_node_is_struct_kind(tail, RULE_testlist_comp_3b)) {
                parse_release_node_if_last(parser, parse_pop_result(parser));
                parse_push_node_from_results(parser, src_line, RULE_testlist_comp, 1, 0);
                return;
            }
            break;
        }
        case RULE_or_test:
        case RULE_and_test:
            simplify_and_or(parser, src_line, rule_id, num_args);
            return;
        case RULE_not_test_2: {
            tv_parse_node_t arg = parse_peek_result(parser, 0);
            if (tv_parse_node_is_const_false(arg) || tv_parse_node_is_const_true(arg)) {
                bool value = tv_parse_node_is_const_false(arg);
                parse_release_node_if_last(parser, parse_pop_result(parser));
                parse_push_result_node(parser, tv_parse_node_new_leaf(TV_PARSE_NODE_TOKEN,
                                                                      value ? TV_TOKEN_KW_TRUE : TV_TOKEN_KW_FALSE));
                return;
            }
            break;
        }
        case RULE_expr_stmt:
            if (fold_const_declaration(parser, src_line)) {
                return;
            }
            break;
        case RULE_expr:
        case RULE_xor_expr:
        case RULE_and_expr:
        case RULE_shift_expr:
        case RULE_arith_expr:
        case RULE_term:
        case RULE_power:
            if (fold_operator_list(parser, src_line, rule_id, num_args)) {
                return;
            }
            break;
        case RULE_factor_2:
            if (fold_factor(parser, src_line)) {
                return;
            }
            break;
        case RULE_atom_expr_normal:
            if (fold_module_attr(parser, src_line)) {
                return;
            }
            break;
        case RULE_testlist:
        case RULE_testlist_star_expr:
        case RULE_subscriptlist:
            if (fold_const_tuple(parser, src_line, num_args)) {
                return;
            }
            break;
        default:
            break;
    }
    parse_push_node_from_results(parser, src_line, rule_id, num_args, 0);
}
