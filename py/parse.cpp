// The parser proper: a loop over the generated grammar tables that keeps its
// rule stack and result stack on the heap, so that nesting depth costs heap
// memory, never C stack. Node memory comes from chunks; the simplifications
// applied as nodes are built live in py/parse_fold.cpp.
#include "py/parse.h"

#include <string.h>

#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/parse_state.h"
#include "py/parsenum.h"

#define RULE_STACK_INITIAL (64)
#define RESULT_STACK_INITIAL (32)
#define STACK_GROW (16)
#define CHUNK_MIN_ALLOC (16)
#define CHUNK_GROW_STEP (256)
#define STRING_INTERN_MAX_LEN (10)

// ---- Node memory ----

// Carves num_bytes from the current chunk. A chunk that is too small is
// first grown in place, by CHUNK_GROW_STEP bytes when that fits so that a
// run of small nodes costs one resize per step rather than one per node,
// else by just num_bytes; when neither fits it is shrunk to what it uses,
// linked into the tree's chain, and a new chunk is started. The chunk in
// use is trimmed to its used size when it is linked, so the slack never
// outlives the parse.
void *parse_alloc(parser_t *parser, size_t num_bytes) {
    tv_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        size_t step = num_bytes;
        void *grown = nullptr;
        if (num_bytes < CHUNK_GROW_STEP) {
            grown = m_realloc_maybe(chunk, sizeof(tv_parse_chunk_t) + chunk->alloc + CHUNK_GROW_STEP, false);
            if (grown != nullptr) {
                step = CHUNK_GROW_STEP;
            }
        }
        if (grown == nullptr) {
            grown = m_realloc_maybe(chunk, sizeof(tv_parse_chunk_t) + chunk->alloc + num_bytes, false);
        }
        if (grown != nullptr) {
            chunk->alloc += step;
        } else {
            size_t used = chunk->union_.used;
            m_realloc_maybe(chunk, sizeof(tv_parse_chunk_t) + used, false); // shrinking never moves
            chunk->alloc = used;
            chunk->union_.next = parser->tree.chunk;
            parser->tree.chunk = chunk;
            parser->cur_chunk = nullptr;
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > CHUNK_MIN_ALLOC ? num_bytes : CHUNK_MIN_ALLOC;
        chunk = static_cast<tv_parse_chunk_t *>(m_malloc(sizeof(tv_parse_chunk_t) + alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    byte *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

void parse_release_node_if_last(parser_t *parser, tv_parse_node_t pn) {
    tv_parse_chunk_t *chunk = parser->cur_chunk;
    if (!tv_parse_node_is_struct(pn) || chunk == nullptr) {
        return;
    }
    const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
    size_t size = sizeof(tv_parse_node_struct_t) + tv_parse_node_struct_num_nodes(pns) * sizeof(tv_parse_node_t);
    const byte *start = reinterpret_cast<const byte *>(pns);
    if (start >= chunk->data && start + size == chunk->data + chunk->union_.used) {
        chunk->union_.used -= size;
    }
}

// ---- Stacks ----

static void push_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        size_t alloc = parser->rule_stack_alloc + STACK_GROW;
        parser->rule_stack = static_cast<rule_stack_t *>(m_realloc(parser->rule_stack, alloc * sizeof(rule_stack_t)));
        parser->rule_stack_alloc = alloc;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = (uint32_t)src_line;
    rs->rule_id = (uint32_t)rule_id;
    rs->arg_i = arg_i;
}

static void push_rule_from_arg(parser_t *parser, size_t arg) {
    TV_ASSERT((arg & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_RULE || (arg & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_OPT_RULE);
    push_rule(parser, parser->lexer->tok_line, arg & TV_RULE_ARG_ARG_MASK, 0);
}

static void pop_rule(parser_t *parser, size_t *rule_id, size_t *arg_i, size_t *src_line) {
    parser->rule_stack_top -= 1;
    const rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top];
    *rule_id = rs->rule_id;
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
}

void parse_push_result_node(parser_t *parser, tv_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        size_t alloc = parser->result_stack_alloc + STACK_GROW;
        parser->result_stack =
            static_cast<tv_parse_node_t *>(m_realloc(parser->result_stack, alloc * sizeof(tv_parse_node_t)));
        parser->result_stack_alloc = alloc;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

tv_parse_node_t parse_pop_result(parser_t *parser) {
    TV_ASSERT(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

tv_parse_node_t parse_peek_result(const parser_t *parser, size_t pos) {
    TV_ASSERT(parser->result_stack_top > pos);
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

void parse_push_node_from_results(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args,
                                  size_t extra_nulls) {
    size_t n = num_args + extra_nulls;
    tv_parse_node_struct_t *pns = static_cast<tv_parse_node_struct_t *>(
        parse_alloc(parser, sizeof(tv_parse_node_struct_t) + n * sizeof(tv_parse_node_t)));
    pns->source_line = (uint32_t)src_line;
    pns->kind_num_nodes = (uint32_t)(rule_id | (n << 8));
    for (size_t i = 0; i < extra_nulls; i++) {
        pns->nodes[num_args + i] = TV_PARSE_NODE_NULL;
    }
    for (size_t i = num_args; i > 0; i--) {
        pns->nodes[i - 1] = parse_pop_result(parser);
    }
    parse_push_result_node(parser, reinterpret_cast<tv_parse_node_t>(pns));
}

tv_parse_node_t parse_make_const_object(parser_t *parser, size_t src_line, tv_obj_t obj) {
    tv_parse_node_struct_t *pns = static_cast<tv_parse_node_struct_t *>(
        parse_alloc(parser, sizeof(tv_parse_node_struct_t) + sizeof(tv_obj_t)));
    pns->source_line = (uint32_t)src_line;
    pns->kind_num_nodes = RULE_const_object | (1 << 8);
    pns->nodes[0] = obj;
    return reinterpret_cast<tv_parse_node_t>(pns);
}

tv_parse_node_t parse_make_node_from_obj(parser_t *parser, size_t src_line, tv_obj_t obj) {
    if (tv_obj_is_small_int(obj)) {
        return tv_parse_node_new_small_int(tv_obj_small_int_value(obj));
    }
    if (tv_obj_is_qstr(obj)) {
        return tv_parse_node_new_leaf(TV_PARSE_NODE_STRING, tv_obj_qstr_value(obj));
    }
    if (obj == tv_const_none) {
        return tv_parse_node_new_leaf(TV_PARSE_NODE_TOKEN, TV_TOKEN_KW_NONE);
    }
    if (obj == tv_const_false) {
        return tv_parse_node_new_leaf(TV_PARSE_NODE_TOKEN, TV_TOKEN_KW_FALSE);
    }
    if (obj == tv_const_true) {
        return tv_parse_node_new_leaf(TV_PARSE_NODE_TOKEN, TV_TOKEN_KW_TRUE);
    }
    if (obj == tv_obj_from_ptr(&tv_const_ellipsis_obj)) {
        return tv_parse_node_new_leaf(TV_PARSE_NODE_TOKEN, TV_TOKEN_ELLIPSIS);
    }
    return parse_make_const_object(parser, src_line, obj);
}

// ---- Errors ----

// Raises type(msg) with one traceback entry: the source and the line of the
// current token, no block name.
TV_NORETURN static void raise_at_token(parser_t *parser, const tv_obj_type_t *type, tv_rom_error_text_t msg) {
    tv_obj_t exc = tv_obj_new_exception_msg(type, msg);
    tv_obj_exception_add_traceback(exc, parser->lexer->source_name, parser->lexer->tok_line, TV_QSTRnull);
    tv_raise(exc);
}

void parse_raise_syntax_error(parser_t *parser, tv_rom_error_text_t msg) {
    raise_at_token(parser, &tv_type_SyntaxError, msg);
}

// The error for a source the grammar does not accept, chosen by the kind of
// the token the parser stopped at.
TV_NORETURN static void raise_parse_error(parser_t *parser) {
    const tv_obj_type_t *type = &tv_type_SyntaxError;
    tv_rom_error_text_t msg;
    switch (parser->lexer->tok_kind) {
        case TV_TOKEN_INDENT:
            type = &tv_type_IndentationError;
            msg = TV_ERROR_TEXT("unexpected indent");
            break;
        case TV_TOKEN_DEDENT_MISMATCH:
            type = &tv_type_IndentationError;
            msg = TV_ERROR_TEXT("unindent doesn't match any outer indent level");
            break;
        case TV_TOKEN_MALFORMED_FSTRING:
            msg = TV_ERROR_TEXT("malformed f-string");
            break;
        default:
            msg = TV_ERROR_TEXT("invalid syntax");
            break;
    }
    raise_at_token(parser, type, msg);
}

// ---- Token results ----

// Pushes what the current token stands for; rule_id is the rule being
// parsed, so that a const() name is substituted only where an atom is read.
static void push_result_token(parser_t *parser, size_t rule_id) {
    tv_lexer_t *lex = parser->lexer;
    const char *text = vstr_str(&lex->vstr);
    size_t len = vstr_len(&lex->vstr);
    tv_parse_node_t pn;
    switch (lex->tok_kind) {
        case TV_TOKEN_NAME: {
            qstr id = qstr_from_strn(text, len);
            if (rule_id == RULE_atom) {
                pn = parse_name_in_atom(parser, lex->tok_line, id);
            } else {
                pn = tv_parse_node_new_leaf(TV_PARSE_NODE_ID, id);
            }
            break;
        }
        case TV_TOKEN_INTEGER: {
            tv_obj_t o = tv_parse_num_integer(text, len, 0, lex);
            pn = parse_make_node_from_obj(parser, lex->tok_line, o);
            break;
        }
        case TV_TOKEN_FLOAT_OR_IMAG: {
            tv_obj_t o = tv_parse_num_decimal(text, len, true, false, lex);
            pn = parse_make_const_object(parser, lex->tok_line, o);
            break;
        }
        case TV_TOKEN_STRING: {
            qstr q = len <= STRING_INTERN_MAX_LEN ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
            if (q != TV_QSTRnull) {
                pn = tv_parse_node_new_leaf(TV_PARSE_NODE_STRING, q);
            } else {
                tv_obj_t o = tv_obj_new_str_copy(&tv_type_str, reinterpret_cast<const byte *>(text), len);
                pn = parse_make_const_object(parser, lex->tok_line, o);
            }
            break;
        }
        case TV_TOKEN_BYTES: {
            tv_obj_t o = tv_obj_new_str_copy(&tv_type_bytes, reinterpret_cast<const byte *>(text), len);
            pn = parse_make_const_object(parser, lex->tok_line, o);
            break;
        }
        default:
            pn = tv_parse_node_new_leaf(TV_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    parse_push_result_node(parser, pn);
}

// ---- Start tokens ----

// For every rule, the set of token kinds it can start with, worked out at
// compile time from the grammar tables (all bits set: it may match
// nothing, or start with anything). A rule whose set lacks the current
// token fails without consuming a token, so the loop need not push it to
// find out; this only saves work, it changes no result.
struct rule_first_t {
    uint32_t bits[(TV_TOKEN_NUMBER_OF + 31) / 32];
};
struct rule_first_table_t {
    rule_first_t rules[TV_RULE_NUMBER_OF];
};

static consteval rule_first_table_t make_rule_first_table() {
    rule_first_table_t t{};
    constexpr size_t words = TV_ARRAY_SIZE(t.rules[0].bits);
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
            rule_first_t s = t.rules[r];
            auto add = [&](uint16_t a) {
                unsigned kind = a & TV_RULE_ARG_KIND_MASK;
                unsigned arg = a & TV_RULE_ARG_ARG_MASK;
                if (kind == TV_RULE_ARG_TOK) {
                    s.bits[arg / 32] |= 1u << (arg % 32);
                } else if (kind == TV_RULE_ARG_RULE) {
                    for (size_t w = 0; w < words; w++) {
                        s.bits[w] |= t.rules[arg].bits[w];
                    }
                } else {
                    for (size_t w = 0; w < words; w++) {
                        s.bits[w] = ~0u; // an optional start may be empty
                    }
                }
            };
            size_t offset = tv_rule_arg_offset(r);
            switch (tv_rule_act_kind(r)) {
                case TV_RULE_ACT_OR_RULE:
                    for (size_t x = 0; x < tv_rule_act_arg(r); x++) {
                        add(rule_arg_combined_table[offset + x]);
                    }
                    break;
                case TV_RULE_ACT_AND_RULE:
                case TV_RULE_ACT_LIST_RULE:
                    add(rule_arg_combined_table[offset]);
                    break;
                default:
                    for (size_t w = 0; w < words; w++) {
                        s.bits[w] = ~0u; // the constant-object node is never parsed
                    }
                    break;
            }
            for (size_t w = 0; w < words; w++) {
                if (s.bits[w] != t.rules[r].bits[w]) {
                    changed = true;
                }
            }
            t.rules[r] = s;
        }
    }
    return t;
}

static constexpr rule_first_table_t rule_first_table = make_rule_first_table();

static inline bool rule_may_start_with(size_t arg, unsigned tok) {
    const rule_first_t &f = rule_first_table.rules[arg & TV_RULE_ARG_ARG_MASK];
    return (f.bits[tok / 32] >> (tok % 32)) & 1;
}

// ---- Set-up and clean-up ----

// Allocates a stack of entry_size-byte entries, halving the request down to
// two entries while the heap cannot give it. Null when even that fails.
static void *alloc_stack(size_t *alloc, size_t entry_size, bool traced) {
    for (size_t n = *alloc; n >= 2; n /= 2) {
        void *p = traced ? m_malloc_maybe(n * entry_size) : m_malloc_maybe_without_collect(n * entry_size);
        if (p != nullptr) {
            *alloc = n;
            return p;
        }
    }
    return nullptr;
}

// Frees the lexer (and so closes its reader) when an exception leaves the
// parse.
struct parse_release_node_t {
    nlr_jump_callback_node_t node; // first: the callback receives its address
    tv_lexer_t *lex;
};

static void parse_release_on_jump(void *ctx) {
    tv_lexer_free(static_cast<parse_release_node_t *>(ctx)->lex);
}

// ---- The main loop ----

// The and-rule completion steps that do not depend on the rule's own
// simplifications: lonely constants become pass statements, and a
// pass-through rule with one non-null child yields that child.
static void complete_and_rule(parser_t *parser, size_t src_line, size_t rule_id) {
    size_t n = tv_rule_act_arg(rule_id);
    const uint16_t *args = &rule_arg_combined_table[tv_rule_arg_offset(rule_id)];

    if (parser->input_kind != TV_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt &&
        tv_parse_node_is_null(parse_peek_result(parser, 0))) {
        tv_parse_node_t pn = parse_peek_result(parser, 1);
        bool lonely_const = (tv_parse_node_is_leaf(pn) && !tv_parse_node_is_id(pn)) ||
                            tv_parse_node_is_struct_kind(pn, RULE_const_object);
        if (lonely_const) {
            parse_pop_result(parser);
            parse_pop_result(parser);
            parse_push_node_from_results(parser, src_line, RULE_pass_stmt, 0, 0);
            return;
        }
    }

    size_t num_args = 0;
    for (size_t x = 0; x < n; x++) {
        if ((args[x] & TV_RULE_ARG_KIND_MASK) != TV_RULE_ARG_TOK || (args[x] & TV_RULE_ARG_ARG_MASK) == TV_TOKEN_NAME) {
            num_args++;
        }
    }
    if (rule_act_table[rule_id] & TV_RULE_ACT_ALLOW_IDENT) {
        size_t num_not_null = 0;
        tv_parse_node_t keep = TV_PARSE_NODE_NULL;
        for (size_t x = 0; x < num_args; x++) {
            tv_parse_node_t pn = parse_peek_result(parser, x);
            if (!tv_parse_node_is_null(pn)) {
                num_not_null++;
                keep = pn;
            }
        }
        if (num_not_null == 1) {
            parser->result_stack_top -= num_args;
            parse_push_result_node(parser, keep);
            return;
        }
    }
    if (rule_act_table[rule_id] & TV_RULE_ACT_ADD_BLANK) {
        parse_push_node_from_results(parser, src_line, rule_id, num_args, 1);
        return;
    }
    parse_push_result_rule(parser, src_line, rule_id, num_args);
}

tv_parse_tree_t tv_parse(tv_lexer_t *lex, tv_parse_input_kind_t input_kind) {
    parse_release_node_t release;
    release.lex = lex;
    nlr_push_jump_callback(&release.node, parse_release_on_jump);

    parser_t parser;
    parser.lexer = lex;
    parser.input_kind = input_kind;
    parser.tree.root = TV_PARSE_NODE_NULL;
    parser.tree.chunk = nullptr;
    parser.cur_chunk = nullptr;
    parser.rule_stack_top = 0;
    parser.result_stack_top = 0;
    parser.rule_stack_alloc = RULE_STACK_INITIAL;
    parser.rule_stack = static_cast<rule_stack_t *>(alloc_stack(&parser.rule_stack_alloc, sizeof(rule_stack_t), false));
    parser.result_stack_alloc = RESULT_STACK_INITIAL;
    parser.result_stack = static_cast<tv_parse_node_t *>(
        alloc_stack(&parser.result_stack_alloc, sizeof(tv_parse_node_t), true));
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        // Release everything first: the lexer's memory gives the exception
        // room for its message on a full heap.
        m_free(parser.rule_stack);
        m_free(parser.result_stack);
        nlr_pop_jump_callback(true); // frees the lexer
        tv_raise_msg(&tv_type_MemoryError, TV_ERROR_TEXT("Unable to init parser"));
    }
    tv_map_init(&parser.consts, 0);

    size_t start_rule;
    switch (input_kind) {
        case TV_PARSE_SINGLE_INPUT:
            start_rule = RULE_single_input;
            break;
        case TV_PARSE_FILE_INPUT:
            start_rule = RULE_file_input;
            break;
        default:
            start_rule = RULE_eval_input;
            break;
    }
    push_rule(&parser, lex->tok_line, start_rule, 0);

    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t rule_id, i, src_line;
        pop_rule(&parser, &rule_id, &i, &src_line);
        size_t n = tv_rule_act_arg(rule_id);
        const uint16_t *args = &rule_arg_combined_table[tv_rule_arg_offset(rule_id)];

        switch (tv_rule_act_kind(rule_id)) {
            case TV_RULE_ACT_OR_RULE: {
                // i is the next alternative to try; an or-rule re-entered
                // without backtracking has just seen an alternative succeed.
                if (!backtrack && i > 0) {
                    break;
                }
                backtrack = false;
                bool settled = false; // matched a token or went into a child
                for (; i < n; i++) {
                    uint16_t a = args[i];
                    if ((a & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_TOK) {
                        if (lex->tok_kind == (a & TV_RULE_ARG_ARG_MASK)) {
                            push_result_token(&parser, rule_id);
                            tv_lexer_to_next(lex);
                            settled = true;
                            break;
                        }
                    } else if (rule_may_start_with(a, lex->tok_kind)) {
                        if (i + 1 < n) {
                            push_rule(&parser, src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(&parser, a);
                        settled = true;
                        break;
                    }
                }
                if (!settled) {
                    backtrack = true;
                }
                break;
            }

            case TV_RULE_ACT_AND_RULE: {
                // i counts the elements done, including a child rule that
                // has just returned (it failed when backtrack is set).
                if (backtrack) {
                    TV_ASSERT(i > 0);
                    if ((args[i - 1] & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_OPT_RULE) {
                        parse_push_result_node(&parser, TV_PARSE_NODE_NULL);
                        backtrack = false;
                    } else if (i == 1) {
                        break; // the first element failed: so does the rule
                    } else {
                        raise_parse_error(&parser);
                    }
                }
                bool descended = false;
                for (; i < n; i++) {
                    uint16_t a = args[i];
                    if ((a & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_TOK) {
                        if (lex->tok_kind == (a & TV_RULE_ARG_ARG_MASK)) {
                            if (lex->tok_kind == TV_TOKEN_NAME) {
                                push_result_token(&parser, rule_id);
                            }
                            tv_lexer_to_next(lex);
                        } else if (i == 0) {
                            backtrack = true;
                            descended = true; // fails without having consumed anything
                            break;
                        } else {
                            raise_parse_error(&parser);
                        }
                    } else if (!rule_may_start_with(a, lex->tok_kind)) {
                        // The child would fail at once: act on that here.
                        if ((a & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_OPT_RULE) {
                            parse_push_result_node(&parser, TV_PARSE_NODE_NULL);
                        } else if (i == 0) {
                            backtrack = true;
                            descended = true; // not complete: the rule fails
                            break;
                        } else {
                            raise_parse_error(&parser);
                        }
                    } else {
                        push_rule(&parser, src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, a);
                        descended = true;
                        break;
                    }
                }
                if (!descended) {
                    complete_and_rule(&parser, src_line, rule_id);
                }
                break;
            }

            default: {
                TV_ASSERT(tv_rule_act_kind(rule_id) == TV_RULE_ACT_LIST_RULE);
                // i counts the elements matched (items and separators
                // alternate; a one-or-more list has only items), including
                // a child rule that has just returned.
                bool one_or_more = n == TV_RULE_LIST_ONE_OR_MORE;
                bool ended = false;
                if (backtrack) {
                    i -= 1; // the child failed: the list ends before it
                    backtrack = false;
                    ended = true;
                }
                bool descended = false;
                while (!ended && !descended) {
                    bool item = one_or_more || (i & 1) == 0;
                    uint16_t a = item ? args[0] : args[1];
                    if ((a & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_TOK) {
                        if (lex->tok_kind == (a & TV_RULE_ARG_ARG_MASK)) {
                            if (item) {
                                push_result_token(&parser, rule_id);
                            }
                            tv_lexer_to_next(lex);
                            i++;
                        } else {
                            ended = true;
                        }
                    } else if (!rule_may_start_with(a, lex->tok_kind)) {
                        ended = true; // the child would fail at once
                    } else {
                        push_rule(&parser, src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, a);
                        descended = true;
                    }
                }
                if (descended) {
                    break;
                }
                if (i == 0) {
                    backtrack = true; // nothing matched: the list fails
                    break;
                }
                bool trailing_sep = !one_or_more && (i & 1) == 0;
                if (trailing_sep && n != TV_RULE_LIST_WITH_END) {
                    raise_parse_error(&parser);
                }
                size_t num_items = one_or_more ? i : (i + 1) / 2;
                bool sep_is_token = one_or_more || (args[1] & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_TOK;
                size_t num_results = sep_is_token ? num_items : i;
                if (num_items == 1 && !trailing_sep) {
                    break; // a single item stands for itself
                }
                parse_push_result_rule(&parser, src_line, rule_id, num_results);
                break;
            }
        }
    }

    tv_map_deinit(&parser.consts);
    if (parser.cur_chunk != nullptr) {
        tv_parse_chunk_t *chunk = parser.cur_chunk;
        m_realloc_maybe(chunk, sizeof(tv_parse_chunk_t) + chunk->union_.used, false);
        chunk->alloc = chunk->union_.used;
        chunk->union_.next = parser.tree.chunk;
        parser.tree.chunk = chunk;
        parser.cur_chunk = nullptr;
    }

    if (lex->tok_kind != TV_TOKEN_END || parser.result_stack_top != 1) {
        raise_parse_error(&parser);
    }
    parser.tree.root = parser.result_stack[0];

    m_free(parser.rule_stack);
    m_free(parser.result_stack);
    nlr_pop_jump_callback(true); // frees the lexer
    return parser.tree;
}

void tv_parse_tree_clear(tv_parse_tree_t *tree) {
    tv_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        tv_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
    tree->root = TV_PARSE_NODE_NULL;
}

// ---- Queries ----

size_t tv_parse_node_extract_list(tv_parse_node_t *pn, size_t rule_id, tv_parse_node_t **nodes) {
    if (tv_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (tv_parse_node_is_struct_kind(*pn, rule_id)) {
        tv_parse_node_struct_t *pns = reinterpret_cast<tv_parse_node_struct_t *>(*pn);
        *nodes = pns->nodes;
        return tv_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    return 1;
}
