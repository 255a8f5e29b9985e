// The compiler's statements: assignments of every form, del, the flow
// statements, imports, global and nonlocal, assert, if/while/for (with the
// counting range loop), try/except/finally, with, and the async forms. The
// node dispatch and definitions are py/compile.cpp.
#include <string.h>

#include "py/compile_state.h"
#include "py/pystack.h"
#include "py/stackctrl.h"

// ---- Conditions ----

// Jumps to label when pn's truth equals jump_if, following and/or/not
// structure without building booleans; constant conditions emit a plain
// jump or nothing.
void c_if_cond(compiler_t *comp, tv_parse_node_t pn, bool jump_if, size_t label) {
    // A constant decides at compile time, so no test is emitted. In `if a and True` the True
    // operand is reached with jump_if false and produces nothing, letting control fall through,
    // while a False operand there becomes an unconditional jump to label.
    if (tv_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            tv_emit_bc_jump(EMIT(comp), label);
        }
        return;
    }
    if (tv_parse_node_is_const_true(pn)) {
        if (jump_if) {
            tv_emit_bc_jump(EMIT(comp), label);
        }
        return;
    }
    if (tv_parse_node_is_struct(pn)) {
        // Nested and/or/not recurse through this function, so the C stack is checked before going
        // one level deeper.
        tv_stack_check();
        const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
        size_t kind = tv_parse_node_struct_kind(pns);
        size_t n = tv_parse_node_struct_num_nodes(pns);
        if (kind == PN_or_test || kind == PN_and_test) {
            bool is_or = kind == PN_or_test;
            // `a or b` with jump_if true, or `a and b` with jump_if false: a single operand with
            // the wanted truth settles the whole test, so each one can jump to label by itself.
            if (jump_if == is_or) {
                // any operand deciding is enough: jump straight to label
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // The opposite case needs every operand to agree. For `if a or b` (jump_if false)
                // a true `a` jumps to l_skip, just past the test, and only the last operand may
                // jump to label. Falling through and arriving at l_skip both mean that the jump is
                // not taken.
                size_t l_skip = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; i++) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, l_skip);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                tv_emit_bc_label_assign(EMIT(comp), l_skip);
            }
            return;
        }
        if (kind == PN_not_test_2) {
            // `not x` emits no code of its own: testing x for the opposite truth gives the same
            // branch, and `not not x` flips back to the first sense.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // Anything else is computed as an ordinary value, which the conditional jump pops whether or
    // not it is taken. The stack is therefore level on both paths.
    compile_node(comp, pn);
    tv_emit_bc_pop_jump_if(EMIT(comp), jump_if, label);
}

// ---- Assignment ----

static bool is_star_expr(tv_parse_node_t pn) {
    return tv_parse_node_is_struct_kind(pn, PN_star_expr);
}

// Unpacks the value on the stack into n targets, at most one of them starred.
static void c_assign_tuple(compiler_t *comp, tv_parse_node_t pn_err, size_t n, tv_parse_node_t *items) {
    // star holds the index of the starred target, and n stands for none, since valid indices end
    // at n - 1.
    size_t star = n;
    for (size_t i = 0; i < n; i++) {
        if (is_star_expr(items[i])) {
            if (star != n) {
                compile_syntax_error(comp, items[i], TV_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star = i;
        }
    }
    // Without a star the value must yield exactly n items. With one, the emitter is given the
    // number of targets before and after it: `a, *b, c` has n = 3 and star = 1, so it passes 1 and
    // 3 - 1 - 1 = 1. A false return means the counts do not fit the operand.
    if (star == n) {
        tv_emit_bc_unpack_sequence(EMIT(comp), n);
    } else if (!tv_emit_bc_unpack_ex(EMIT(comp), star, n - 1 - star)) {
        compile_emit_error(comp, pn_err);
        return;
    }
    // Targets are stored from left to right, each c_assign consuming the value then on top. The
    // unpack operations must therefore leave the first item uppermost. A target may itself be a
    // tuple, which unpacks its own item before the next target is served.
    for (size_t i = 0; i < n; i++) {
        if (i == star) {
            // The star node is unwrapped here, because c_assign rejects a PN_star_expr that it
            // meets directly.
            c_assign(comp, tv_parse_node_struct(items[i])->nodes[0]);
        } else {
            c_assign(comp, items[i]);
        }
    }
}

// A testlist_comp in a target: its items, unless it is a comprehension.
static void c_assign_testlist_comp(compiler_t *comp, tv_parse_node_t pn) {
    const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
    size_t n = tv_parse_node_struct_num_nodes(pns);
    // A comprehension has the same node kind as an item list and is told apart by its second
    // child: `[x for x in y]` has two nodes, the second a PN_comp_for, whereas `[x, y]` has two
    // plain targets.
    if (n == 2 && tv_parse_node_is_struct_kind(pns->nodes[1], PN_comp_for)) {
        compile_syntax_error(comp, pn, TV_ERROR_TEXT("can't assign to expression"));
        return;
    }
    c_assign_tuple(comp, pn, n, (tv_parse_node_t *)pns->nodes);
}

// Stores the value on the stack into a target: a name, attribute,
// subscript, or a tuple or list of targets.
void c_assign(compiler_t *comp, tv_parse_node_t pn) {
    // Once an error is recorded the target is left alone. This also stops the remaining targets of
    // a list after one of them has failed.
    if (comp->compile_error != TV_OBJ_ABSENT) {
        return;
    }
    tv_stack_check();
    if (tv_parse_node_is_id(pn)) {
        compile_store_id(comp, (qstr)tv_parse_node_leaf_arg(pn));
        return;
    }
    // A leaf that is not a name, such as a number or a keyword constant, has nowhere to store a
    // value.
    if (!tv_parse_node_is_struct(pn)) {
        compile_syntax_error(comp, pn, TV_ERROR_TEXT("can't assign to expression"));
        return;
    }
    tv_parse_node_struct_t *pns = (tv_parse_node_struct_t *)tv_parse_node_struct(pn);
    switch (tv_parse_node_struct_kind(pns)) {
        case PN_atom_expr_normal: {
            tv_parse_node_t last;
            // The value to store is already on the stack, and the object expression is compiled
            // above it. For `a.b[i] = v` this call compiles `a.b` and hands back the `[i]`
            // trailer, so the stack reads [value, object] and the index goes on top before the
            // store.
            compile_atom_expr_all_but_last(comp, pns, &last);
            if (tv_parse_node_is_struct_kind(last, PN_trailer_bracket)) {
                compile_trailer_bracket_index(comp, (tv_parse_node_struct_t *)tv_parse_node_struct(last));
                tv_emit_bc_store_subscr(EMIT(comp));
            } else if (tv_parse_node_is_struct_kind(last, PN_trailer_period)) {
                tv_emit_bc_store_attr(EMIT(comp), (qstr)tv_parse_node_leaf_arg(tv_parse_node_struct(last)->nodes[0]));
            } else {
                // The last trailer is a call, as in `f() = v`, whose result is not a place that
                // can be stored to.
                compile_syntax_error(comp, pn, TV_ERROR_TEXT("can't assign to expression"));
            }
            return;
        }
        case PN_atom_paren:
        case PN_atom_bracket: {
            tv_parse_node_t inner = pns->nodes[0];
            if (tv_parse_node_is_null(inner)) {
                tv_emit_bc_unpack_sequence(EMIT(comp), 0); // () = x and [] = x take an empty sequence
            } else if (tv_parse_node_is_struct_kind(inner, PN_testlist_comp)) {
                c_assign_testlist_comp(comp, inner);
            } else {
                // One target inside the brackets still unpacks: `[a] = v` needs v to hold exactly
                // one item.
                c_assign_tuple(comp, pn, 1, &pns->nodes[0]);
            }
            return;
        }
        case PN_testlist_star_expr:
        case PN_exprlist:
        case PN_testlist:
            // Unparenthesised targets, as in `a, b = v` or `for a, b in v`, have their items
            // directly in this node, so no inner list has to be looked up first.
            c_assign_tuple(comp, pn, tv_parse_node_struct_num_nodes(pns), pns->nodes);
            return;
        case PN_star_expr:
            // A star reaches this point only when no tuple or list surrounds it, because
            // c_assign_tuple strips the star of its own items. `*a = v` ends here, while `*a, = v`
            // does not.
            compile_syntax_error(comp, pn, TV_ERROR_TEXT("*x must be assignment target"));
            return;
        default:
            compile_syntax_error(comp, pn, TV_ERROR_TEXT("can't assign to expression"));
            return;
    }
}

// t op= v: the container and key of t are evaluated once.
static void compile_augassign(compiler_t *comp, tv_parse_node_t pn_target, tv_parse_node_struct_t *pns_aug) {
    // The operator comes from the token number by a constant shift. The augmented-assignment
    // tokens must therefore stay in the same sequence as the tv_binary_op_t values they turn into.
    tv_binary_op_t op = (tv_binary_op_t)(tv_parse_node_leaf_arg(pns_aug->nodes[0]) - 62);
    tv_parse_node_t pn_value = pns_aug->nodes[1];
    if (tv_parse_node_is_id(pn_target)) {
        qstr q = (qstr)tv_parse_node_leaf_arg(pn_target);
        // The old value is loaded before the right side is evaluated, so in `x += f()` a rebinding
        // of x inside f does not affect the operand already on the stack.
        compile_load_id(comp, q);
        compile_node(comp, pn_value);
        tv_emit_bc_binary_op(EMIT(comp), op);
        compile_store_id(comp, q);
        return;
    }
    if (tv_parse_node_is_struct_kind(pn_target, PN_atom_expr_normal)) {
        tv_parse_node_t last;
        compile_atom_expr_all_but_last(comp, (tv_parse_node_struct_t *)tv_parse_node_struct(pn_target), &last);
        if (tv_parse_node_is_struct_kind(last, PN_trailer_bracket)) {
            compile_trailer_bracket_index(comp, (tv_parse_node_struct_t *)tv_parse_node_struct(last));
            // Stack for `o[k] op= v`: [o, k] is doubled to [o, k, o, k], the load turns the upper
            // pair into the old item, and after the operator it is [o, k, result]. ROT_THREE makes
            // that [result, o, k], the layout that STORE_SUBSCR also gets from c_assign.
            tv_emit_bc_dup_top_two(EMIT(comp));
            tv_emit_bc_load_subscr(EMIT(comp));
            compile_node(comp, pn_value);
            tv_emit_bc_binary_op(EMIT(comp), op);
            tv_emit_bc_rot_three(EMIT(comp));
            tv_emit_bc_store_subscr(EMIT(comp));
            return;
        }
        if (tv_parse_node_is_struct_kind(last, PN_trailer_period)) {
            qstr attr = (qstr)tv_parse_node_leaf_arg(tv_parse_node_struct(last)->nodes[0]);
            // The same idea with one slot: [o, o] becomes [o, old], then [o, result], and ROT_TWO
            // gives [result, o] for the store. The object expression runs once although it is both
            // read and written.
            tv_emit_bc_dup_top(EMIT(comp));
            tv_emit_bc_load_attr(EMIT(comp), attr);
            compile_node(comp, pn_value);
            tv_emit_bc_binary_op(EMIT(comp), op);
            tv_emit_bc_rot_two(EMIT(comp));
            tv_emit_bc_store_attr(EMIT(comp), attr);
            return;
        }
    }
    // Reached by tuples, lists, constants and calls: an augmented assignment has to read its
    // target first, so there is no unpacking form of it.
    compile_syntax_error(comp, pn_target, TV_ERROR_TEXT("can't assign to expression"));
}

// The second child selects the form. Null means a bare expression, and three node kinds mark
// annotated, augmented and chained assignment. Any other node is itself the value of a plain `a =
// v`, which ends at the last two lines unless the two-item swap applies.
static void compile_expr_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn_lhs = pns->nodes[0];
    tv_parse_node_t pn_rhs = pns->nodes[1];
    if (tv_parse_node_is_null(pn_rhs)) {
        // an expression statement
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            // The printing function has to lie below its argument for the call, so it is loaded
            // first. The scope test limits this to statements typed at the top level; expression
            // statements inside a function defined at the prompt take the ordinary path.
            compile_load_id(comp, TV_QSTR___repl_print__);
            compile_node(comp, pn_lhs);
            if (!tv_emit_bc_call_function(EMIT(comp), 1, 0, 0)) {
                compile_emit_error(comp, pn_lhs);
            }
            tv_emit_bc_pop_top(EMIT(comp));
            return;
        }
        // This covers strings used as remarks, for instance. It comes after the REPL branch, so a
        // constant typed at the prompt is still printed.
        if (tv_parse_node_is_const(pn_lhs) && !tv_parse_node_is_struct_kind(pn_lhs, PN_atom_paren)) {
            return; // a lone constant does nothing
        }
        // The value is computed for its side effects and dropped, which keeps the stack level
        // between statements.
        compile_node(comp, pn_lhs);
        tv_emit_bc_pop_top(EMIT(comp));
        return;
    }
    if (tv_parse_node_is_struct(pn_rhs)) {
        tv_parse_node_struct_t *pns_rhs = (tv_parse_node_struct_t *)tv_parse_node_struct(pn_rhs);
        size_t kind = tv_parse_node_struct_kind(pns_rhs);
        if (kind == PN_annassign) {
            // the annotation is never evaluated
            tv_parse_node_t pn_value = pns_rhs->nodes[1];
            if (tv_parse_node_is_null(pn_value)) {
                // A bare `x: int` produces no code, but inside a function it still makes x a local
                // name. Kinds are settled in the scope pass, so later passes have nothing to do
                // here.
                if (comp->pass == TV_PASS_SCOPE && tv_parse_node_is_id(pn_lhs) &&
                    scope_is_function_like(comp->scope_cur)) {
                    bool added;
                    id_info_t *id = scope_find_or_add_id(comp->scope_cur, (qstr)tv_parse_node_leaf_arg(pn_lhs),
                                                         ID_INFO_KIND_LOCAL, &added);
                    // An earlier read of the name left it as an implicit global, and the
                    // annotation turns it into a local. Other kinds, such as an explicit global,
                    // are kept.
                    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                        id->kind = ID_INFO_KIND_LOCAL;
                    }
                }
                return;
            }
            // With a value, the statement is an ordinary assignment, and the value is evaluated
            // before any part of the target.
            compile_node(comp, pn_value);
            c_assign(comp, pn_lhs);
            return;
        }
        if (kind == PN_expr_stmt_augassign) {
            compile_augassign(comp, pn_lhs, pns_rhs);
            return;
        }
        if (kind == PN_expr_stmt_assign_list) {
            // a = b = v: v once, stored left to right
            size_t n = tv_parse_node_struct_num_nodes(pns_rhs);
            // The node holds the later targets followed by the value. For `a = b = c = v` it is
            // [b, c, v], so n is 3 and the value is the last child.
            compile_node(comp, pns_rhs->nodes[n - 1]);
            tv_emit_bc_dup_top(EMIT(comp));
            c_assign(comp, pn_lhs);
            for (size_t i = 0; i + 1 < n; i++) {
                // Each store consumes one copy, so a duplicate is made for each target but the
                // last. With n = 3, a and b are preceded by a DUP_TOP and c takes the original,
                // leaving nothing behind.
                if (i + 2 < n) {
                    tv_emit_bc_dup_top(EMIT(comp));
                }
                c_assign(comp, pns_rhs->nodes[i]);
            }
            return;
        }
        // a, b = c, d swaps through the stack without a tuple
        if (kind == PN_testlist_star_expr && tv_parse_node_is_struct_kind(pn_lhs, PN_testlist_star_expr)) {
            const tv_parse_node_struct_t *pns_lhs = tv_parse_node_struct(pn_lhs);
            // This works for exactly two items on each side and no star, because one ROT_TWO is
            // then enough to put the values in storing order.
            if (tv_parse_node_struct_num_nodes(pns_rhs) == 2 && tv_parse_node_struct_num_nodes(pns_lhs) == 2 &&
                !is_star_expr(pns_rhs->nodes[0]) && !is_star_expr(pns_rhs->nodes[1]) &&
                !is_star_expr(pns_lhs->nodes[0]) && !is_star_expr(pns_lhs->nodes[1])) {
                // Both values are computed before either target is touched, which is what makes
                // `a, b = b, a` correct. [c, d] is rotated to [d, c], so the first target takes c
                // and the second takes d.
                compile_node(comp, pns_rhs->nodes[0]);
                compile_node(comp, pns_rhs->nodes[1]);
                tv_emit_bc_rot_two(EMIT(comp));
                c_assign(comp, pns_lhs->nodes[0]);
                c_assign(comp, pns_lhs->nodes[1]);
                return;
            }
        }
    }
    compile_node(comp, pn_rhs);
    c_assign(comp, pn_lhs);
}

// ---- del ----

static void c_del_stmt(compiler_t *comp, tv_parse_node_t pn) {
    // As in c_assign, a recorded error stops the walk, so the rest of a target list is skipped.
    if (comp->compile_error != TV_OBJ_ABSENT) {
        return;
    }
    tv_stack_check();
    if (tv_parse_node_is_id(pn)) {
        compile_delete_id(comp, (qstr)tv_parse_node_leaf_arg(pn));
        return;
    }
    if (tv_parse_node_is_struct(pn)) {
        tv_parse_node_struct_t *pns = (tv_parse_node_struct_t *)tv_parse_node_struct(pn);
        size_t kind = tv_parse_node_struct_kind(pns);
        if (kind == PN_atom_expr_normal) {
            tv_parse_node_t last;
            // Only the last trailer names what is deleted. `del a.b[i]` evaluates `a.b`, then i,
            // and removes the item; a and b themselves are only read.
            compile_atom_expr_all_but_last(comp, pns, &last);
            if (tv_parse_node_is_struct_kind(last, PN_trailer_bracket)) {
                compile_trailer_bracket_index(comp, (tv_parse_node_struct_t *)tv_parse_node_struct(last));
                tv_emit_bc_delete_subscr(EMIT(comp));
                return;
            }
            if (tv_parse_node_is_struct_kind(last, PN_trailer_period)) {
                tv_emit_bc_delete_attr(EMIT(comp), (qstr)tv_parse_node_leaf_arg(tv_parse_node_struct(last)->nodes[0]));
                return;
            }
            // a call: the object is on the stack already, but it cannot be deleted
        } else if (kind == PN_atom_paren || kind == PN_atom_bracket) {
            // Brackets merely group targets, so `del (a, b)` and `del a, b` delete the same names
            // in the same order. A comprehension is not a target list: it skips the loop and ends
            // at the error below.
            tv_parse_node_t inner = pns->nodes[0];
            if (tv_parse_node_is_struct_kind(inner, PN_testlist_comp)) {
                const tv_parse_node_struct_t *pns_inner = tv_parse_node_struct(inner);
                size_t n = tv_parse_node_struct_num_nodes(pns_inner);
                if (!(n == 2 && tv_parse_node_is_struct_kind(pns_inner->nodes[1], PN_comp_for))) {
                    for (size_t i = 0; i < n; i++) {
                        c_del_stmt(comp, pns_inner->nodes[i]);
                    }
                    return;
                }
            } else if (!tv_parse_node_is_null(inner)) {
                c_del_stmt(comp, inner);
                return;
            }
        } else if (kind == PN_exprlist || kind == PN_testlist_star_expr || kind == PN_testlist) {
            // Targets are deleted one at a time from left to right, and each may again be a group.
            for (size_t i = 0; i < tv_parse_node_struct_num_nodes(pns); i++) {
                c_del_stmt(comp, pns->nodes[i]);
            }
            return;
        }
    }
    compile_syntax_error(comp, pn, TV_ERROR_TEXT("can't delete expression"));
}

// ---- Flow ----

static void compile_break_continue(compiler_t *comp, tv_parse_node_struct_t *pns, bool is_break) {
    // Both labels come from the innermost loop, as set by start_loop. They read as
    // TV_COMPILE_NO_LABEL when no loop surrounds the statement.
    uint16_t label = is_break ? comp->break_label : comp->continue_label;
    if (label == TV_COMPILE_NO_LABEL) {
        compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // The difference is the number of exception blocks opened since the loop began, which the jump
    // has to leave on its way out. In a loop started at level 1, a break inside one further try is
    // compiled at level 2 and unwinds 1 block; directly in the loop body the depth is 0.
    size_t depth = comp->cur_except_level - comp->break_continue_except_level;
    if (!tv_emit_bc_unwind_jump(EMIT(comp), label, depth)) {
        compile_emit_error(comp, (tv_parse_node_t)pns);
    }
}

static void compile_return_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    // The test is on the scope's kind, not on nesting, so a return in a class body is refused even
    // when the class stands inside a function.
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("'return' outside function"));
        return;
    }
    // RETURN_VALUE takes its result from the stack, so a bare return has to push None itself.
    if (tv_parse_node_is_null(pns->nodes[0])) {
        tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    tv_emit_bc_return_value(EMIT(comp));
}

// The operand of RAISE_VARARGS tells how many values were pushed: 0 for a bare raise, 1 for `raise
// e`, and 2 for `raise e from c`, with the exception below its cause.
static void compile_raise_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn = pns->nodes[0];
    if (tv_parse_node_is_null(pn)) {
        tv_emit_bc_raise_varargs(EMIT(comp), 0);
    } else if (tv_parse_node_is_struct_kind(pn, PN_raise_stmt_arg)) {
        const tv_parse_node_struct_t *arg = tv_parse_node_struct(pn);
        compile_node(comp, arg->nodes[0]);
        compile_node(comp, arg->nodes[1]);
        tv_emit_bc_raise_varargs(EMIT(comp), 2);
    } else {
        compile_node(comp, pn);
        tv_emit_bc_raise_varargs(EMIT(comp), 1);
    }
}

// ---- Imports ----

// The interned text of a dotted name, joined in temporary space on the
// Python stack.
static qstr dotted_name_qstr(tv_parse_node_t pn) {
    if (tv_parse_node_is_id(pn)) {
        return (qstr)tv_parse_node_leaf_arg(pn);
    }
    const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
    size_t n = tv_parse_node_struct_num_nodes(pns);
    // The n parts need n - 1 dots between them. For `a.bc` the length is 1 + 1 + 2 = 4. No
    // terminator is counted, because the text is interned by pointer and length.
    size_t len = n - 1;
    for (size_t i = 0; i < n; i++) {
        len += qstr_len((qstr)tv_parse_node_leaf_arg(pns->nodes[i]));
    }
    char *buf = (char *)tv_pystack_alloc(len);
    char *p = buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            *p++ = '.';
        }
        qstr q = (qstr)tv_parse_node_leaf_arg(pns->nodes[i]);
        memcpy(p, qstr_str(q), qstr_len(q));
        p += qstr_len(q);
    }
    qstr result = qstr_from_strn(buf, len);
    // The buffer is released right after interning, so nothing is left on the Python stack when
    // the function returns.
    tv_pystack_free(buf);
    return result;
}

// Compiles one item of an import statement. Without `as` the item is just the name node, so both
// parts are set up front and overwritten when the wrapper node is present.
static void compile_dotted_as_name(compiler_t *comp, tv_parse_node_t pn) {
    tv_parse_node_t pn_name = pn;
    tv_parse_node_t pn_as = TV_PARSE_NODE_NULL;
    if (tv_parse_node_is_struct_kind(pn, PN_dotted_as_name)) {
        pn_name = tv_parse_node_struct(pn)->nodes[0];
        pn_as = tv_parse_node_struct(pn)->nodes[1];
    }
    // IMPORT_NAME takes two operands from the stack, the level below the fromlist. Level 0 makes
    // the import absolute.
    tv_emit_bc_load_const_small_int(EMIT(comp), 0); // level
    tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE); // fromlist
    tv_emit_bc_import_name(EMIT(comp), dotted_name_qstr(pn_name));
    tv_parse_node_t *parts;
    size_t n = tv_parse_node_extract_list(&pn_name, PN_dotted_name, &parts);
    if (tv_parse_node_is_null(pn_as)) {
        // With a fromlist of None, importing `a.b.c` gives the package `a`, and that is the name
        // bound.
        compile_store_id(comp, (qstr)tv_parse_node_leaf_arg(parts[0])); // the top package
        return;
    }
    // `import a.b.c as d` has to bind the innermost module, so the code steps from `a` through the
    // attributes b and c. The loop starts at 1 because parts[0] is already on the stack; `import a
    // as d` therefore loads no attribute.
    for (size_t i = 1; i < n; i++) {
        tv_emit_bc_load_attr(EMIT(comp), (qstr)tv_parse_node_leaf_arg(parts[i])); // down to the leaf
    }
    compile_store_id(comp, (qstr)tv_parse_node_leaf_arg(pn_as));
}

static void compile_import_name(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn = pns->nodes[0];
    tv_parse_node_t *items;
    size_t n = tv_parse_node_extract_list(&pn, PN_dotted_as_names, &items);
    for (size_t i = 0; i < n; i++) {
        compile_dotted_as_name(comp, items[i]);
    }
}

// Three dots in a row arrive from the lexer as one ellipsis token, so `from ....a import x` is an
// ellipsis and a period, which adds up to level 3 + 1 = 4.
static size_t count_dots(tv_parse_node_t pn) {
    return tv_parse_node_is_token_kind(pn, TV_TOKEN_ELLIPSIS) ? 3 : 1;
}

// Compiles `from m import ...`. The first child has one of four shapes: a single dot token, a list
// of dot tokens, dots together with a name, or a name alone. They are reduced to a level and a
// module name before any code is emitted.
static void compile_import_from(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn_module = pns->nodes[0];
    size_t level = 0;
    qstr module_name = TV_QSTR_;
    if (tv_parse_node_is_token(pn_module)) {
        level = count_dots(pn_module); // from . import x
    } else if (tv_parse_node_is_struct_kind(pn_module, PN_one_or_more_period_or_ellipsis)) {
        // from .. import x: the dots alone, without a module name, arrive
        // as the bare list of dot tokens.
        tv_parse_node_t *dots;
        size_t n = tv_parse_node_extract_list(&pn_module, PN_one_or_more_period_or_ellipsis, &dots);
        for (size_t i = 0; i < n; i++) {
            level += count_dots(dots[i]);
        }
    } else if (tv_parse_node_is_struct_kind(pn_module, PN_import_from_2b)) {
        const tv_parse_node_struct_t *pns_2b = tv_parse_node_struct(pn_module);
        tv_parse_node_t pn_dots = pns_2b->nodes[0];
        tv_parse_node_t *dots;
        size_t n = tv_parse_node_extract_list(&pn_dots, PN_one_or_more_period_or_ellipsis, &dots);
        for (size_t i = 0; i < n; i++) {
            level += count_dots(dots[i]);
        }
        // The name may be missing even in this shape; the level alone then says where to import
        // from.
        if (!tv_parse_node_is_null(pns_2b->nodes[1])) {
            module_name = dotted_name_qstr(pns_2b->nodes[1]);
        }
    } else {
        module_name = dotted_name_qstr(pn_module);
    }
    tv_parse_node_t pn_names = pns->nodes[1];
    tv_emit_bc_load_const_small_int(EMIT(comp), (tv_int_t)level);
    if (tv_parse_node_is_token_kind(pn_names, TV_TOKEN_OP_STAR)) {
        // A star import binds names that are unknown at compile time. Functions have their names
        // sorted into kinds by the scope pass, so this form is accepted only where the current
        // scope is the module.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("import * not at module level"));
            return;
        }
        tv_emit_bc_load_const_str(EMIT(comp), TV_QSTR__0x2a_);
        tv_emit_bc_build(EMIT(comp), 1, TV_EMIT_BUILD_TUPLE);
        tv_emit_bc_import_name(EMIT(comp), module_name);
        tv_emit_bc_import_star(EMIT(comp));
        return;
    }
    tv_parse_node_t *names;
    size_t n = tv_parse_node_extract_list(&pn_names, PN_import_as_names, &names);
    for (size_t i = 0; i < n; i++) {
        // The fromlist holds the names as the module knows them, not their aliases. For `from m
        // import a as b` it is the tuple ('a',), and b appears only in the store below.
        const tv_parse_node_struct_t *name = tv_parse_node_struct(names[i]);
        tv_emit_bc_load_const_str(EMIT(comp), (qstr)tv_parse_node_leaf_arg(name->nodes[0]));
    }
    tv_emit_bc_build(EMIT(comp), n, TV_EMIT_BUILD_TUPLE);
    tv_emit_bc_import_name(EMIT(comp), module_name);
    for (size_t i = 0; i < n; i++) {
        const tv_parse_node_struct_t *name = tv_parse_node_struct(names[i]);
        qstr q = (qstr)tv_parse_node_leaf_arg(name->nodes[0]);
        // IMPORT_FROM pushes the attribute and leaves the module beneath it, so the same module
        // serves each name in turn.
        tv_emit_bc_import_from(EMIT(comp), q);
        tv_parse_node_t pn_as = name->nodes[1];
        compile_store_id(comp, tv_parse_node_is_null(pn_as) ? q : (qstr)tv_parse_node_leaf_arg(pn_as));
    }
    // The module itself is not bound by this form, so it is dropped after the last name.
    tv_emit_bc_pop_top(EMIT(comp));
}

// ---- global, nonlocal ----

static void compile_global_nonlocal(compiler_t *comp, tv_parse_node_struct_t *pns, bool is_global) {
    // The statement emits no code. It only fixes the kind of each name, and the later passes find
    // those kinds already recorded.
    if (comp->pass != TV_PASS_SCOPE) {
        return;
    }
    scope_t *scope = comp->scope_cur;
    // Only the module is ruled out here. A nonlocal in a function or class that has no matching
    // outer binding is caught by the lookup further down.
    if (!is_global && scope->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    tv_parse_node_t pn = pns->nodes[0];
    tv_parse_node_t *names;
    size_t n = tv_parse_node_extract_list(&pn, PN_name_list, &names);
    for (size_t i = 0; i < n; i++) {
        qstr q = (qstr)tv_parse_node_leaf_arg(names[i]);
        bool added;
        // Adding the name as undecided lets added tell a fresh name from one that was used or
        // bound earlier in this scope.
        id_info_t *id = scope_find_or_add_id(scope, q, ID_INFO_KIND_UNDECIDED, &added);
        if (is_global) {
            // A name that was merely read before is an implicit global and may still be declared.
            // A parameter, or a name already assigned here, is bound locally and cannot change
            // sides.
            if (!added && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT && id->kind != ID_INFO_KIND_GLOBAL_IMPLICIT) {
                compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("identifier redefined as global"));
                return;
            }
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        } else {
            if (!added && id->kind != ID_INFO_KIND_FREE && id->kind != ID_INFO_KIND_GLOBAL_IMPLICIT) {
                compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("identifier redefined as nonlocal"));
                return;
            }
            if (id->kind != ID_INFO_KIND_FREE) {
                // Closing over works on names that look like implicit globals, so the kind is set
                // to that first. The helper changes it to free when an enclosing function binds
                // the name.
                id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
                scope_check_to_close_over(scope, id);
            }
            // Still not free means that no enclosing function binds the name. Unlike an ordinary
            // read, nonlocal may not fall back to the global, so this is an error.
            if (id->kind != ID_INFO_KIND_FREE) {
                compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("no binding for nonlocal found"));
                return;
            }
        }
    }
}

// Compiles `assert test, message`. The message sits behind the jump to l_ok, so it is evaluated
// only when the test fails.
static void compile_assert_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    size_t l_ok = comp_next_label(comp);
    c_if_cond(comp, pns->nodes[0], true, l_ok);
    // The class is loaded by a direct global lookup, not by compile_load_id, so a local variable
    // with the same name has no influence. Without a message the class itself is raised; with one
    // it is called with the message first.
    tv_emit_bc_load_global(EMIT(comp), TV_QSTR_AssertionError, TV_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!tv_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        tv_emit_bc_call_function(EMIT(comp), 1, 0, 0);
    }
    tv_emit_bc_raise_varargs(EMIT(comp), 1);
    tv_emit_bc_label_assign(EMIT(comp), l_ok);
}

// ---- if, while, for ----

static void compile_if_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    size_t l_done = comp_next_label(comp);
    tv_parse_node_t pn_elifs = pns->nodes[2];
    tv_parse_node_t *elifs;
    size_t n_elifs = tv_parse_node_extract_list(&pn_elifs, PN_if_stmt_elif_list, &elifs);
    bool more = n_elifs > 0 || !tv_parse_node_is_null(pns->nodes[3]);
    // The if and each elif: a constant-true test ends the chain.
    for (size_t i = 0; i <= n_elifs; i++) {
        tv_parse_node_t pn_cond, pn_body;
        if (i == 0) {
            pn_cond = pns->nodes[0];
            pn_body = pns->nodes[1];
        } else {
            const tv_parse_node_struct_t *elif = tv_parse_node_struct(elifs[i - 1]);
            pn_cond = elif->nodes[0];
            pn_body = elif->nodes[1];
        }
        // True for the final branch when no else follows. Its body already ends next to l_done, so
        // the jump over the rest would be useless.
        bool last = i == n_elifs && tv_parse_node_is_null(pns->nodes[3]);
        // A branch that can never run is left out entirely: neither its test nor its body is
        // compiled.
        if (tv_parse_node_is_const_false(pn_cond)) {
            continue;
        }
        // Nothing after a constant-true test can run, so the later elifs and the else are dropped.
        // The label still has to be placed, because earlier branches may jump to it.
        if (tv_parse_node_is_const_true(pn_cond)) {
            compile_node(comp, pn_body);
            tv_emit_bc_label_assign(EMIT(comp), l_done);
            return;
        }
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pn_cond, false, l_fail);
        compile_node(comp, pn_body);
        // No jump is needed after a body that has already left, for example by ending in a return
        // or raise.
        if (more && !last && !tv_emit_bc_is_dead_code(EMIT(comp))) {
            tv_emit_bc_jump(EMIT(comp), l_done);
        }
        tv_emit_bc_label_assign(EMIT(comp), l_fail);
    }
    compile_node(comp, pns->nodes[3]);
    tv_emit_bc_label_assign(EMIT(comp), l_done);
}

// What start_loop overwrites in the compiler state. Each loop keeps its copy in a local variable
// of the function compiling it, so nested loops restore in the right order without a separate
// stack.
struct loop_saved_t {
    uint16_t break_label, continue_label, except_level;
};

// Makes the given labels the targets of break and continue, and notes the current exception level
// as the base from which compile_break_continue counts blocks. To be paired with end_loop once the
// body has been compiled.
static loop_saved_t start_loop(compiler_t *comp, size_t break_label, size_t continue_label) {
    loop_saved_t saved = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = (uint16_t)break_label;
    comp->continue_label = (uint16_t)continue_label;
    comp->break_continue_except_level = comp->cur_except_level;
    return saved;
}

// Has to run before the else body is compiled: a break written there belongs to the enclosing
// loop.
static void end_loop(compiler_t *comp, const loop_saved_t &saved) {
    comp->break_label = saved.break_label;
    comp->continue_label = saved.continue_label;
    comp->break_continue_except_level = saved.except_level;
}

// Compiles a while loop with its test at the bottom, so each round costs one conditional jump.
// Entry goes through l_continue, which means that the first test and a continue share the same
// code.
static void compile_while_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn_cond = pns->nodes[0];
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    // For a constant-false test the body is not compiled at all, and only the else part remains.
    if (!tv_parse_node_is_const_false(pn_cond)) {
        size_t l_top = comp_next_label(comp);
        bool forever = tv_parse_node_is_const_true(pn_cond);
        loop_saved_t saved = start_loop(comp, l_break, l_continue);
        if (!forever) {
            tv_emit_bc_jump(EMIT(comp), l_continue); // the test is at the bottom
        }
        tv_emit_bc_label_assign(EMIT(comp), l_top);
        compile_node(comp, pns->nodes[1]);
        tv_emit_bc_label_assign(EMIT(comp), l_continue);
        // With a constant-true test there is nothing to evaluate, so the bottom of the loop, where
        // a continue also lands, is a plain jump back.
        if (forever) {
            tv_emit_bc_jump(EMIT(comp), l_top);
        } else {
            c_if_cond(comp, pn_cond, true, l_top);
        }
        end_loop(comp, saved);
    }
    // Reached when the test turns false. A break goes to l_break, which lies after this, and so
    // skips the else part.
    compile_node(comp, pns->nodes[2]);
    tv_emit_bc_label_assign(EMIT(comp), l_break);
}

// for v in range(...) with a constant step: a counting loop. The counter
// stays on the stack (with the end below it unless the end is a small
// integer constant, compiled into the test).
static void compile_for_range(compiler_t *comp, tv_parse_node_t pn_var, tv_parse_node_t pn_start, tv_parse_node_t pn_end,
                              tv_parse_node_t pn_step, tv_parse_node_t pn_body, tv_parse_node_t pn_else) {
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_top = comp_next_label(comp);
    size_t l_entry = comp_next_label(comp);
    // A small-integer end can be written into each test as a constant. Any other end expression is
    // evaluated once and kept, giving the stack [end, counter] instead of [counter].
    bool end_on_stack = !tv_parse_node_is_small_int(pn_end);
    size_t n_on_stack = end_on_stack ? 2 : 1;
    // The sign of the step selects the comparison. range(3, 0, -1) uses MORE: the counter takes 3,
    // 2 and 1, and stops at 0 because 0 > 0 is false. The step is a non-zero constant, as
    // for_range_args requires.
    tv_binary_op_t cmp = tv_parse_node_small_int_value(pn_step) > 0 ? TV_BINARY_OP_LESS : TV_BINARY_OP_MORE;
    if (end_on_stack) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    loop_saved_t saved = start_loop(comp, l_break, l_continue);
    // The first round goes straight to the test, without adding the step. An empty range such as
    // range(0) then never enters the body and leaves the loop variable unassigned.
    tv_emit_bc_jump(EMIT(comp), l_entry);
    tv_emit_bc_label_assign(EMIT(comp), l_top);
    // The variable gets a copy while the counter stays behind, so assigning to the variable in the
    // body does not change the number of rounds.
    tv_emit_bc_dup_top(EMIT(comp));
    c_assign(comp, pn_var);
    compile_node(comp, pn_body);
    // A continue has to land before the step is added; going directly to the test would repeat the
    // same counter value.
    tv_emit_bc_label_assign(EMIT(comp), l_continue);
    compile_node(comp, pn_step);
    tv_emit_bc_binary_op(EMIT(comp), TV_BINARY_OP_INPLACE_ADD);
    tv_emit_bc_label_assign(EMIT(comp), l_entry);
    if (end_on_stack) {
        // [end, i] becomes [end, i, end, i], and ROT_TWO puts the upper pair in the order i, end,
        // so that the comparison reads i < end or i > end. The lower pair survives for the next
        // round.
        tv_emit_bc_dup_top_two(EMIT(comp));
        tv_emit_bc_rot_two(EMIT(comp));
    } else {
        tv_emit_bc_dup_top(EMIT(comp));
        compile_node(comp, pn_end);
    }
    tv_emit_bc_binary_op(EMIT(comp), cmp);
    tv_emit_bc_pop_jump_if(EMIT(comp), true, l_top);
    end_loop(comp, saved);
    size_t l_end = 0;
    if (!tv_parse_node_is_null(pn_else)) {
        // the else body may break out of an enclosing loop: drop the counter first
        for (size_t i = 0; i < n_on_stack; i++) {
            tv_emit_bc_pop_top(EMIT(comp));
        }
        // end_loop has already run, so a break or continue in this else body uses the labels of
        // the loop outside.
        compile_node(comp, pn_else);
        l_end = comp_next_label(comp);
        tv_emit_bc_jump(EMIT(comp), l_end);
        tv_emit_bc_adjust_stack_size(EMIT(comp), (int)n_on_stack); // a break arrives with them
    }
    // A break arrives here with the counter, and possibly the end, still on the stack, since its
    // label does not carry TV_EMIT_BREAK_FROM_FOR. Without an else the normal exit falls through
    // to the same pops.
    tv_emit_bc_label_assign(EMIT(comp), l_break);
    for (size_t i = 0; i < n_on_stack; i++) {
        tv_emit_bc_pop_top(EMIT(comp));
    }
    // l_end was only allocated when there is an else, whose path has already dropped the values
    // and must skip the pops above.
    if (!tv_parse_node_is_null(pn_else)) {
        tv_emit_bc_label_assign(EMIT(comp), l_end);
    }
}

// The arguments of range(...) when the for loop can count: one to three
// plain positional arguments and a non-zero small-integer step.
static bool for_range_args(tv_parse_node_t pn_iter, tv_parse_node_t *start, tv_parse_node_t *end,
                           tv_parse_node_t *step) {
    // The three results are written only after the argument checks have passed, and they are
    // meaningful to the caller only on a true return.
    if (!tv_parse_node_is_struct_kind(pn_iter, PN_atom_expr_normal)) {
        return false;
    }
    const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn_iter);
    if (!tv_parse_node_is_id(pns->nodes[0]) || tv_parse_node_leaf_arg(pns->nodes[0]) != TV_QSTR_range ||
        !tv_parse_node_is_struct_kind(pns->nodes[1], PN_trailer_paren)) {
        return false;
    }
    tv_parse_node_t pn_args = tv_parse_node_struct(pns->nodes[1])->nodes[0];
    tv_parse_node_t *args;
    size_t n = tv_parse_node_extract_list(&pn_args, PN_arglist, &args);
    // range() and calls with more than three arguments are left to the ordinary call, which deals
    // with them at run time.
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        // Starred and keyword arguments hide how many values there are or which one is which, so a
        // call with any of them is not turned into a counting loop.
        if (tv_parse_node_is_struct_kind(args[i], PN_star_expr) || tv_parse_node_is_struct_kind(args[i], PN_arglist_star) ||
            tv_parse_node_is_struct_kind(args[i], PN_arglist_dbl_star) || tv_parse_node_is_struct_kind(args[i], PN_argument)) {
            return false;
        }
    }
    *start = n == 1 ? tv_parse_node_new_small_int(0) : args[0];
    *end = n == 1 ? args[0] : args[1];
    *step = n == 3 ? args[2] : tv_parse_node_new_small_int(1);
    // The step must be known now because its sign decides the comparison. Start and end may be any
    // expression: range(n) gives start 0, end n and step 1.
    return tv_parse_node_is_small_int(*step) && tv_parse_node_small_int_value(*step) != 0;
}

static void compile_for_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t start, end, step;
    // The counting form also requires a plain name as the target. `for a.b in range(3)` goes
    // through an iterator.
    if (tv_parse_node_is_id(pns->nodes[0]) && for_range_args(pns->nodes[1], &start, &end, &step)) {
        compile_for_range(comp, pns->nodes[0], start, end, step, pns->nodes[2], pns->nodes[3]);
        return;
    }
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_pop = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    tv_emit_bc_get_iter(EMIT(comp), true);
    // The flag tells the unwinding jump that an iterator lies on the stack and has to be dropped
    // by a break. The continue label is passed plain, because the next round still needs the
    // iterator.
    loop_saved_t saved = start_loop(comp, l_break | TV_EMIT_BREAK_FROM_FOR, l_continue);
    tv_emit_bc_label_assign(EMIT(comp), l_continue);
    // An exhausted iterator leads to l_pop, where FOR_ITER_END settles the stack. A break has
    // dropped the iterator itself, so l_break is placed after that point and after the else part.
    tv_emit_bc_for_iter(EMIT(comp), l_pop);
    c_assign(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[2]);
    tv_emit_bc_jump(EMIT(comp), l_continue);
    tv_emit_bc_label_assign(EMIT(comp), l_pop);
    tv_emit_bc_for_iter_end(EMIT(comp));
    end_loop(comp, saved);
    compile_node(comp, pns->nodes[3]);
    tv_emit_bc_label_assign(EMIT(comp), l_break);
}

// ---- try ----

static void compile_try_except(compiler_t *comp, tv_parse_node_t pn_body, size_t n_except, tv_parse_node_t *excepts,
                               tv_parse_node_t pn_else) {
    size_t l_fail = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    tv_emit_bc_setup_block(EMIT(comp), l_fail, TV_EMIT_SETUP_BLOCK_EXCEPT);
    // The level counts the open blocks for a break or continue in the body or clauses. It has to
    // be raised and lowered together with the block itself.
    compile_increase_except_level(comp);
    compile_node(comp, pn_body);
    tv_emit_bc_pop_except_jump(EMIT(comp), l_else);
    tv_emit_bc_label_assign(EMIT(comp), l_fail);
    tv_emit_bc_start_except_handler(EMIT(comp)); // the exception is on the stack
    for (size_t i = 0; i < n_except; i++) {
        const tv_parse_node_struct_t *pns_except = tv_parse_node_struct(excepts[i]);
        tv_parse_node_t pn_type = pns_except->nodes[0];
        // Zero stands for a clause without `as`, and the two tests below use it to decide whether
        // cleanup code is needed.
        qstr name = 0;
        size_t l_next = comp_next_label(comp);
        if (tv_parse_node_is_null(pn_type)) {
            // A bare except matches everything, so a clause after it could never be chosen.
            if (i + 1 < n_except) {
                compile_syntax_error(comp, excepts[i], TV_ERROR_TEXT("default 'except' must be last"));
                return;
            }
        } else {
            if (tv_parse_node_is_struct_kind(pn_type, PN_try_stmt_as_name)) {
                const tv_parse_node_struct_t *as = tv_parse_node_struct(pn_type);
                pn_type = as->nodes[0];
                name = (qstr)tv_parse_node_leaf_arg(as->nodes[1]);
            }
            // The match consumes one copy of the exception. The other stays for this clause, or
            // for the next one if the types do not match.
            tv_emit_bc_dup_top(EMIT(comp));
            compile_node(comp, pn_type);
            tv_emit_bc_binary_op(EMIT(comp), TV_BINARY_OP_EXCEPTION_MATCH);
            tv_emit_bc_pop_jump_if(EMIT(comp), false, l_next);
        }
        size_t l_cleanup = 0;
        // Either way the exception leaves the stack before the body runs: it is stored under its
        // name or dropped.
        if (name != 0) {
            compile_store_id(comp, name);
            // name = None; del name, however the clause ends
            l_cleanup = comp_next_label(comp);
            tv_emit_bc_setup_block(EMIT(comp), l_cleanup, TV_EMIT_SETUP_BLOCK_FINALLY);
            compile_increase_except_level(comp);
        } else {
            tv_emit_bc_pop_top(EMIT(comp));
        }
        compile_node(comp, pns_except->nodes[1]);
        if (name != 0) {
            // The normal path pushes None for END_FINALLY, which marks that nothing is pending. A
            // clause that raises enters at l_cleanup instead.
            tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
            tv_emit_bc_label_assign(EMIT(comp), l_cleanup);
            tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
            // Storing None first makes the deletion valid even when the clause has already deleted
            // the name itself.
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            tv_emit_bc_end_finally(EMIT(comp));
            compile_decrease_except_level(comp);
        }
        tv_emit_bc_pop_except_jump(EMIT(comp), l_end);
        tv_emit_bc_label_assign(EMIT(comp), l_next);
        tv_emit_bc_adjust_stack_size(EMIT(comp), 1); // the next clause sees the exception again
    }
    // After a mismatch in the last clause control arrives here with the exception still on the
    // stack.
    tv_emit_bc_end_except_handler(EMIT(comp)); // no clause matched: raise it again
    compile_decrease_except_level(comp);
    tv_emit_bc_label_assign(EMIT(comp), l_else);
    // The else body is compiled after the block is closed and the level lowered, so an exception
    // raised in it is not caught by the clauses above.
    compile_node(comp, pn_else);
    tv_emit_bc_label_assign(EMIT(comp), l_end);
}

// Compiles any try with a finally. When there are except clauses, the whole try/except is nested
// inside the finally block, so exceptions from the clauses or the else body also pass through the
// finally code.
static void compile_try_finally(compiler_t *comp, tv_parse_node_t pn_body, size_t n_except, tv_parse_node_t *excepts,
                                tv_parse_node_t pn_else, tv_parse_node_t pn_finally) {
    size_t l_finally = comp_next_label(comp);
    tv_emit_bc_setup_block(EMIT(comp), l_finally, TV_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, excepts, pn_else);
    }
    // Normal completion pushes None and falls into the finally body. END_FINALLY examines this
    // slot afterwards to decide whether there is something to resume.
    tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
    tv_emit_bc_label_assign(EMIT(comp), l_finally);
    compile_node(comp, pn_finally);
    tv_emit_bc_end_finally(EMIT(comp));
    compile_decrease_except_level(comp);
}

// Sorts out the shapes of the second child: a finally alone, a node holding excepts with an else
// and a finally, or the except clauses by themselves. In the last case else and finally stay null.
static void compile_try_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn_body = pns->nodes[0];
    tv_parse_node_t pn_2 = pns->nodes[1];
    if (tv_parse_node_is_struct_kind(pn_2, PN_try_stmt_finally)) {
        compile_try_finally(comp, pn_body, 0, nullptr, TV_PARSE_NODE_NULL, tv_parse_node_struct(pn_2)->nodes[0]);
        return;
    }
    tv_parse_node_t pn_excepts = pn_2, pn_else = TV_PARSE_NODE_NULL, pn_finally = TV_PARSE_NODE_NULL;
    if (tv_parse_node_is_struct_kind(pn_2, PN_try_stmt_except_and_more)) {
        const tv_parse_node_struct_t *more = tv_parse_node_struct(pn_2);
        pn_excepts = more->nodes[0];
        pn_else = more->nodes[1];
        pn_finally = more->nodes[2];
    }
    tv_parse_node_t *excepts;
    size_t n = tv_parse_node_extract_list(&pn_excepts, PN_try_stmt_except_list, &excepts);
    if (tv_parse_node_is_null(pn_finally)) {
        compile_try_except(comp, pn_body, n, excepts, pn_else);
    } else {
        compile_try_finally(comp, pn_body, n, excepts, pn_else, tv_parse_node_struct(pn_finally)->nodes[0]);
    }
}

// ---- with ----

// One manager per level: SETUP_WITH, the target, the rest inside, then the
// cleanup that calls __exit__.
static void compile_with_stmt_helper(compiler_t *comp, size_t n, tv_parse_node_t *items, tv_parse_node_t pn_body) {
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    tv_stack_check();
    size_t l_end = comp_next_label(comp);
    tv_parse_node_t pn_item = items[0];
    if (tv_parse_node_is_struct_kind(pn_item, PN_with_item)) {
        const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn_item);
        // The manager expression is compiled before its block is opened, so an exception raised
        // while creating the manager does not reach its own __exit__.
        compile_node(comp, pns->nodes[0]);
        tv_emit_bc_setup_block(EMIT(comp), l_end, TV_EMIT_SETUP_BLOCK_WITH);
        // SETUP_WITH leaves the value for the target on the stack. It is stored here, or popped in
        // the other branch, while the block is already open.
        c_assign(comp, pns->nodes[1]);
    } else {
        compile_node(comp, pn_item);
        tv_emit_bc_setup_block(EMIT(comp), l_end, TV_EMIT_SETUP_BLOCK_WITH);
        tv_emit_bc_pop_top(EMIT(comp));
    }
    compile_increase_except_level(comp);
    // Further managers are compiled inside this one's block. In `with a, b:` b is therefore
    // created under a's protection and closed before a.
    compile_with_stmt_helper(comp, n - 1, items + 1, pn_body);
    // l_end is not assigned in this function; WITH_CLEANUP receives it, and the END_FINALLY after
    // it completes the block.
    tv_emit_bc_with_cleanup(EMIT(comp), l_end);
    tv_emit_bc_end_finally(EMIT(comp));
    compile_decrease_except_level(comp);
}

static void compile_with_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_t pn = pns->nodes[0];
    tv_parse_node_t *items;
    size_t n = tv_parse_node_extract_list(&pn, PN_with_stmt_list, &items);
    compile_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

// ---- async for, async with ----

// Awaits the value on the stack: x.__await__() delegated to with YIELD_FROM.
static void compile_await_top(compiler_t *comp) {
    // Stack effect: [x] becomes the iterator returned by __await__, None is pushed as the first
    // value to send, and YIELD_FROM leaves the result in place of both.
    tv_emit_bc_load_method(EMIT(comp), TV_QSTR___await__, false);
    tv_emit_bc_call_method(EMIT(comp), 0, 0, 0);
    tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
    tv_emit_bc_yield(EMIT(comp), TV_EMIT_YIELD_FROM);
}

// async for: the iterator from __aiter__(), each item by awaiting
// __anext__(); StopAsyncIteration ends the loop.
static void compile_async_for_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_except = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    // The iterator stays in one stack slot for the whole loop. __aiter__ is called once and its
    // result is not awaited.
    compile_node(comp, pns->nodes[1]);
    tv_emit_bc_load_method(EMIT(comp), TV_QSTR___aiter__, false);
    tv_emit_bc_call_method(EMIT(comp), 0, 0, 0);
    // The labels are set before the exception block is opened, and the body is compiled after it
    // is closed, so a break directly in the body has no block to unwind.
    loop_saved_t saved = start_loop(comp, l_break, l_continue);
    tv_emit_bc_label_assign(EMIT(comp), l_continue);
    // The block covers only the fetching of the next item. A StopAsyncIteration raised by the loop
    // body is therefore not mistaken for the end of the loop.
    tv_emit_bc_setup_block(EMIT(comp), l_except, TV_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    // __anext__ consumes a copy, and the iterator below is kept for the next round: [iter, item]
    // once the await is done.
    tv_emit_bc_dup_top(EMIT(comp));
    tv_emit_bc_load_method(EMIT(comp), TV_QSTR___anext__, false);
    tv_emit_bc_call_method(EMIT(comp), 0, 0, 0);
    compile_await_top(comp);
    tv_emit_bc_pop_except_jump(EMIT(comp), l_else);
    tv_emit_bc_label_assign(EMIT(comp), l_except);
    tv_emit_bc_adjust_stack_size(EMIT(comp), -1); // no item on this path ...
    tv_emit_bc_start_except_handler(EMIT(comp)); // ... but the exception
    // StopAsyncIteration ends the loop; anything else is raised again
    size_t l_other = comp_next_label(comp);
    tv_emit_bc_dup_top(EMIT(comp));
    // Like AssertionError in an assert, the class is looked up as a global directly, independent
    // of the names in the current scope.
    tv_emit_bc_load_global(EMIT(comp), TV_QSTR_StopAsyncIteration, TV_EMIT_IDOP_GLOBAL_GLOBAL);
    tv_emit_bc_binary_op(EMIT(comp), TV_BINARY_OP_EXCEPTION_MATCH);
    tv_emit_bc_pop_jump_if(EMIT(comp), false, l_other);
    tv_emit_bc_pop_top(EMIT(comp));
    tv_emit_bc_pop_except_jump(EMIT(comp), l_end);
    tv_emit_bc_label_assign(EMIT(comp), l_other);
    tv_emit_bc_adjust_stack_size(EMIT(comp), 1); // the exception again
    tv_emit_bc_end_except_handler(EMIT(comp));
    compile_decrease_except_level(comp);
    tv_emit_bc_label_assign(EMIT(comp), l_else);
    // The emitter follows the code in text order and now stands at the end of the handler, where
    // the stack held the iterator alone. At l_else the awaited item lies on top of it, and the
    // assignment takes it.
    tv_emit_bc_adjust_stack_size(EMIT(comp), 1); // the item
    c_assign(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[2]);
    tv_emit_bc_jump(EMIT(comp), l_continue);
    end_loop(comp, saved);
    // Exhausted: drop the iterator, run the else body; a break drops it too.
    size_t l_after = comp_next_label(comp);
    tv_emit_bc_label_assign(EMIT(comp), l_end);
    tv_emit_bc_pop_top(EMIT(comp));
    compile_node(comp, pns->nodes[3]);
    tv_emit_bc_jump(EMIT(comp), l_after);
    // The else path ended with the iterator already dropped, but a break arrives with it still
    // there. The recorded depth is raised by one so that the POP_TOP at l_break balances.
    tv_emit_bc_adjust_stack_size(EMIT(comp), 1);
    tv_emit_bc_label_assign(EMIT(comp), l_break);
    tv_emit_bc_pop_top(EMIT(comp));
    tv_emit_bc_label_assign(EMIT(comp), l_after);
}

// async with: await __aenter__() for the target, and await
// __aexit__(None, None, None) at the end, also when the body ends by an
// exception (then with the exception's type, the exception and None).
static void compile_async_with_helper(compiler_t *comp, size_t n, tv_parse_node_t *items, tv_parse_node_t pn_body) {
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    tv_stack_check();
    tv_parse_node_t pn_item = items[0];
    // A missing `as` leaves pn_target null, and the awaited result of __aenter__ is then simply
    // popped.
    tv_parse_node_t pn_expr = pn_item, pn_target = TV_PARSE_NODE_NULL;
    if (tv_parse_node_is_struct_kind(pn_item, PN_with_item)) {
        pn_expr = tv_parse_node_struct(pn_item)->nodes[0];
        pn_target = tv_parse_node_struct(pn_item)->nodes[1];
    }
    size_t l_finally = comp_next_label(comp);
    size_t l_exc = comp_next_label(comp);
    size_t l_done = comp_next_label(comp);
    compile_node(comp, pn_expr);
    tv_emit_bc_dup_top(EMIT(comp)); // the manager stays below for __aexit__
    tv_emit_bc_load_method(EMIT(comp), TV_QSTR___aenter__, false);
    tv_emit_bc_call_method(EMIT(comp), 0, 0, 0);
    compile_await_top(comp);
    if (tv_parse_node_is_null(pn_target)) {
        tv_emit_bc_pop_top(EMIT(comp));
    } else {
        c_assign(comp, pn_target);
    }
    tv_emit_bc_setup_block(EMIT(comp), l_exc, TV_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    // Inner managers are nested inside this block, so they are entered later and left earlier than
    // this one.
    compile_async_with_helper(comp, n - 1, items + 1, pn_body);
    tv_emit_bc_pop_except_jump(EMIT(comp), l_finally);
    // The body raised: __aexit__(type(e), e, None); a true answer swallows it.
    tv_emit_bc_label_assign(EMIT(comp), l_exc);
    // The shuffle that follows keeps one exception at the bottom for raising it again, and uses
    // the manager and the other copy up in the call. The order is type, exception, None, as the
    // arguments of __aexit__ require.
    tv_emit_bc_start_except_handler(EMIT(comp)); // [manager, exc]
    tv_emit_bc_dup_top(EMIT(comp));
    tv_emit_bc_rot_three(EMIT(comp));
    tv_emit_bc_rot_two(EMIT(comp)); // [exc, exc, manager]
    tv_emit_bc_load_method(EMIT(comp), TV_QSTR___aexit__, false);
    tv_emit_bc_rot_three(EMIT(comp));
    tv_emit_bc_rot_three(EMIT(comp)); // [exc, meth, self, exc]
    tv_emit_bc_dup_top(EMIT(comp));
    tv_emit_bc_load_attr(EMIT(comp), TV_QSTR___class__);
    tv_emit_bc_rot_two(EMIT(comp)); // [exc, meth, self, type, exc]
    tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
    tv_emit_bc_call_method(EMIT(comp), 3, 0, 0);
    compile_await_top(comp);
    size_t l_reraise = comp_next_label(comp);
    // The exception copy is still on the stack on both paths. A true answer pops it and leaves the
    // handler for l_done; otherwise it is the operand of the raise.
    tv_emit_bc_pop_jump_if(EMIT(comp), false, l_reraise);
    tv_emit_bc_pop_top(EMIT(comp));
    // This jump goes past the normal-end code, so __aexit__ is not called a second time after it
    // has swallowed an exception.
    tv_emit_bc_pop_except_jump(EMIT(comp), l_done);
    tv_emit_bc_label_assign(EMIT(comp), l_reraise);
    tv_emit_bc_adjust_stack_size(EMIT(comp), 1); // the exception, kept for this path
    tv_emit_bc_raise_varargs(EMIT(comp), 1);
    compile_decrease_except_level(comp);
    // Normal end: __aexit__(None, None, None).
    tv_emit_bc_label_assign(EMIT(comp), l_finally);
    // The handler path used up the manager, but the jump from the end of the body arrives with it
    // on the stack, so the recorded depth is corrected here.
    tv_emit_bc_adjust_stack_size(EMIT(comp), 1); // the manager
    tv_emit_bc_load_method(EMIT(comp), TV_QSTR___aexit__, false);
    tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
    tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
    tv_emit_bc_load_const_tok(EMIT(comp), TV_TOKEN_KW_NONE);
    tv_emit_bc_call_method(EMIT(comp), 3, 0, 0);
    compile_await_top(comp);
    // On the normal path there is no exception to swallow, so the answer of __aexit__ is
    // discarded.
    tv_emit_bc_pop_top(EMIT(comp));
    tv_emit_bc_label_assign(EMIT(comp), l_done);
}

// Unwraps the statement after `async`. A function definition is allowed anywhere, as it opens an
// async scope of its own, while the loop and with forms contain awaits and need to be inside one
// already.
static void compile_async_stmt(compiler_t *comp, tv_parse_node_struct_t *pns) {
    tv_parse_node_struct_t *inner = (tv_parse_node_struct_t *)tv_parse_node_struct(pns->nodes[0]);
    size_t kind = tv_parse_node_struct_kind(inner);
    if (kind == PN_funcdef) {
        compile_async_funcdef(comp, inner);
        return;
    }
    if (!compile_in_async_function(comp)) {
        compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (kind == PN_for_stmt) {
        compile_async_for_stmt(comp, inner);
    } else {
        tv_parse_node_t pn = inner->nodes[0];
        tv_parse_node_t *items;
        size_t n = tv_parse_node_extract_list(&pn, PN_with_stmt_list, &items);
        compile_async_with_helper(comp, n, items, inner->nodes[1]);
    }
}

// ---- Dispatch ----

void compile_statement(compiler_t *comp, tv_parse_node_struct_t *pns) {
    size_t n = tv_parse_node_struct_num_nodes(pns);
    switch (tv_parse_node_struct_kind(pns)) {
        case PN_file_input:
        case PN_file_input_2:
        case PN_simple_stmt_2:
        case PN_suite_block_stmts:
            // Sequences of statements are compiled through compile_node, which leads back here for
            // each nested statement.
            for (size_t i = 0; i < n; i++) {
                compile_node(comp, pns->nodes[i]);
            }
            break;
        case PN_decorated:
            compile_decorated(comp, pns);
            break;
        case PN_funcdef:
            compile_funcdef(comp, pns);
            break;
        case PN_classdef:
            compile_classdef(comp, pns);
            break;
        case PN_expr_stmt:
            compile_expr_stmt(comp, pns);
            break;
        case PN_testlist_star_expr:
            // A tuple without parentheses, such as the value in `x = a, b`, reaches this
            // dispatcher as a node of its own and leaves one tuple on the stack.
            compile_generic_tuple(comp, pns);
            break;
        case PN_del_stmt:
            c_del_stmt(comp, pns->nodes[0]);
            break;
        case PN_pass_stmt:
            break;
        case PN_break_stmt:
            compile_break_continue(comp, pns, true);
            break;
        case PN_continue_stmt:
            compile_break_continue(comp, pns, false);
            break;
        case PN_return_stmt:
            compile_return_stmt(comp, pns);
            break;
        case PN_yield_stmt:
            // A yield used as a statement still produces the value sent into the generator, and
            // nothing takes it, so it is popped.
            compile_node(comp, pns->nodes[0]);
            tv_emit_bc_pop_top(EMIT(comp));
            break;
        case PN_raise_stmt:
            compile_raise_stmt(comp, pns);
            break;
        case PN_import_name:
            compile_import_name(comp, pns);
            break;
        case PN_import_from:
            compile_import_from(comp, pns);
            break;
        case PN_global_stmt:
            compile_global_nonlocal(comp, pns, true);
            break;
        case PN_nonlocal_stmt:
            compile_global_nonlocal(comp, pns, false);
            break;
        case PN_assert_stmt:
            compile_assert_stmt(comp, pns);
            break;
        case PN_async_stmt:
            compile_async_stmt(comp, pns);
            break;
        case PN_if_stmt:
            compile_if_stmt(comp, pns);
            break;
        case PN_while_stmt:
            compile_while_stmt(comp, pns);
            break;
        case PN_for_stmt:
            compile_for_stmt(comp, pns);
            break;
        case PN_try_stmt:
            compile_try_stmt(comp, pns);
            break;
        case PN_with_stmt:
            compile_with_stmt(comp, pns);
            break;
        default:
            compile_syntax_error(comp, (tv_parse_node_t)pns, TV_ERROR_TEXT("invalid syntax"));
            break;
    }
}
