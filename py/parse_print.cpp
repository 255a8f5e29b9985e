// A debug printer for parse trees: one line of text per tree, compact
// enough for test tables and tracing. Leaves print as 5, x, 'abc' or the
// token's text; nodes as rule_name(child child ...); constant objects as
// #repr; the null node as -.
#include "py/obj.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/stackctrl.h"

// The texts of the tokens that can become token leaves: NEWLINE, the
// keywords, the operators, augmented assignments and delimiters.
static const char *token_text(size_t kind) {
    static constexpr const char *kw[] = {
        "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break", "class", "continue",
        "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
        "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
    };
    static constexpr const char *ops[] = {
        ":=", "~", "<", ">", "==", "<=", ">=", "!=", "|", "^", "&", "<<", ">>", "+", "-", "*", "@", "//", "/",
        "%", "**", "|=", "^=", "&=", "<<=", ">>=", "+=", "-=", "*=", "@=", "//=", "/=", "%=", "**=",
    };
    static_assert(TV_ARRAY_SIZE(kw) == TV_TOKEN_KW_YIELD - TV_TOKEN_KW_FALSE + 1);
    static_assert(TV_ARRAY_SIZE(ops) == TV_TOKEN_DEL_DBL_STAR_EQUAL - TV_TOKEN_OP_ASSIGN + 1);
    static constexpr const char *delims[] = {"(", ")", "[", "]", "{", "}", ",", ":", ".", ";", "=", "->"};
    static_assert(TV_ARRAY_SIZE(delims) == TV_TOKEN_DEL_MINUS_MORE - TV_TOKEN_DEL_PAREN_OPEN + 1);
    if (kind == TV_TOKEN_NEWLINE) {
        return "NEWLINE";
    }
    if (kind == TV_TOKEN_ELLIPSIS) {
        return "...";
    }
    if (kind >= TV_TOKEN_DEL_PAREN_OPEN && kind <= TV_TOKEN_DEL_MINUS_MORE) {
        return delims[kind - TV_TOKEN_DEL_PAREN_OPEN];
    }
    if (kind >= TV_TOKEN_KW_FALSE && kind <= TV_TOKEN_KW_YIELD) {
        return kw[kind - TV_TOKEN_KW_FALSE];
    }
    if (kind >= TV_TOKEN_OP_ASSIGN && kind <= TV_TOKEN_DEL_DBL_STAR_EQUAL) {
        return ops[kind - TV_TOKEN_OP_ASSIGN];
    }
    return nullptr;
}

void tv_parse_node_print(const tv_print_t *print, tv_parse_node_t pn) {
    tv_stack_check(); // one C frame per level of the tree
    if (tv_parse_node_is_null(pn)) {
        tv_print_str(print, "-");
    } else if (tv_parse_node_is_small_int(pn)) {
        tv_printf(print, "%d", (int)tv_parse_node_small_int_value(pn));
    } else if (tv_parse_node_is_id(pn)) {
        tv_printf(print, "%q", (qstr)tv_parse_node_leaf_arg(pn));
    } else if (tv_parse_node_is_string(pn)) {
        tv_printf(print, "'%q'", (qstr)tv_parse_node_leaf_arg(pn));
    } else if (tv_parse_node_is_token(pn)) {
        const char *text = token_text(tv_parse_node_leaf_arg(pn));
        if (text != nullptr) {
            tv_print_str(print, text);
        } else {
            tv_printf(print, "T%d", (int)tv_parse_node_leaf_arg(pn));
        }
    } else {
        const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
        size_t kind = tv_parse_node_struct_kind(pns);
        if (kind == RULE_const_object) {
            tv_print_str(print, "#");
            tv_obj_print_helper(print, pns->nodes[0], PRINT_REPR);
            return;
        }
        tv_printf(print, "%s(", rule_name_table[kind]);
        size_t n = tv_parse_node_struct_num_nodes(pns);
        for (size_t i = 0; i < n; i++) {
            if (i > 0) {
                tv_print_str(print, " ");
            }
            tv_parse_node_print(print, pns->nodes[i]);
        }
        tv_print_str(print, ")");
    }
}
