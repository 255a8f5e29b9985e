// The parser proper: a loop over the generated grammar tables that keeps its
// rule stack and result stack on the heap, so that nesting depth costs heap
// memory, never C stack. Node memory comes from chunks; the simplifications
// applied as nodes are built live in py/parse_fold.cpp.
#include "py/parse.h"

#include <string.h>

#include "py/grammar_first.h"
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

// Carves num_bytes from the current chunk when the inline fast path of
// parse_alloc found no room. A chunk that is too small is first grown in
// place, by CHUNK_GROW_STEP bytes when that fits so that a run of small
// nodes costs one resize per step rather than one per node, else by just
// num_bytes; when neither fits it is shrunk to what it uses, linked into the
// tree's chain, and a new chunk is started. The chunk in use is trimmed to
// its used size when it is linked, so the slack never outlives the parse.
void *parse_alloc_slow(parser_t *parser, size_t num_bytes) {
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

// Grows the rule stack by STACK_GROW entries. The main loop keeps its own
// pointer to the first free entry, sp, and takes the moved one from here.
TV_NOINLINE static rule_stack_t *grow_rule_stack(parser_t *parser, rule_stack_t *sp) {
    size_t used = (size_t)(sp - parser->rule_stack);
    parser->rule_stack_top = used;
    size_t alloc = parser->rule_stack_alloc + STACK_GROW;
    parser->rule_stack = static_cast<rule_stack_t *>(m_realloc(parser->rule_stack, alloc * sizeof(rule_stack_t)));
    parser->rule_stack_alloc = alloc;
    return parser->rule_stack + used;
}

void parse_grow_result_stack(parser_t *parser) {
    size_t alloc = parser->result_stack_alloc + STACK_GROW;
    parser->result_stack =
        static_cast<tv_parse_node_t *>(m_realloc(parser->result_stack, alloc * sizeof(tv_parse_node_t)));
    parser->result_stack_alloc = alloc;
}

void parse_push_node_from_results(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args,
                                  size_t extra_nulls) {
    size_t n = num_args + extra_nulls;
    tv_parse_node_struct_t *pns = static_cast<tv_parse_node_struct_t *>(
        parse_alloc(parser, sizeof(tv_parse_node_struct_t) + n * sizeof(tv_parse_node_t)));
    pns->source_line = (uint32_t)src_line;
    pns->kind_num_nodes = (uint32_t)(rule_id | (n << 8));
    TV_ASSERT(parser->result_stack_top >= num_args);
    size_t base = parser->result_stack_top - num_args;
    const tv_parse_node_t *results = &parser->result_stack[base];
    for (size_t i = 0; i < num_args; i++) {
        pns->nodes[i] = results[i];
    }
    for (size_t i = num_args; i < n; i++) {
        pns->nodes[i] = TV_PARSE_NODE_NULL;
    }
    // The slot the children came from takes the node: the stack cannot
    // need to grow, except for a node without children.
    parser->result_stack_top = base;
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

// ---- Rule descriptors ----

// What the main loop needs of a rule in two words: where its elements
// start, its action byte, facts derived from the grammar at compile time
// (py/grammar_first.h has the start-token sets they rest on), and what its
// way down reads: the rule it begins with, or an or-rule's table row.
struct rule_desc_t {
    uint16_t arg_offset; // index of the first element in rule_arg_combined_table
    uint8_t act;         // the rule's rule_act_table byte
    uint8_t info;        // RULE_INFO_... below
    uint8_t first_rule;  // with RULE_INFO_FIRST_IS_RULE: the first element's rule
    uint8_t or_row;      // an or-rule's row in tv_rule_or_alt_table
    uint16_t unused;     // a power-of-two size makes the table cheap to index
};
static_assert(sizeof(rule_desc_t) == 8);

// An and-rule's number of results once complete: one per rule element
// and per NAME token, as the other tokens push nothing.
#define RULE_INFO_NUM_RESULTS_MASK (0x0f)
// An and-rule or a list whose first element is a rule (not optional): its
// start set is that rule's, so entering it means entering that rule too.
#define RULE_INFO_FIRST_IS_RULE (0x10)

// The loop enters an or-rule by the one alternative that can start with the
// current token and forgets the or-rule then: should that alternative fail,
// no other one could start with the same token, so the or-rule would fail
// too. That holds only while no two alternatives of an or-rule can begin
// alike.
static consteval bool or_alternatives_never_overlap() {
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
        if (tv_rule_first_table.or_alternatives_overlap[r]) {
            return false;
        }
    }
    return true;
}
static_assert(or_alternatives_never_overlap(), "an or-rule's alternatives must begin with different tokens");

struct rule_desc_table_t {
    rule_desc_t rules[TV_RULE_NUMBER_OF];
};

static consteval rule_desc_table_t make_rule_desc_table() {
    rule_desc_table_t t{};
    for (size_t r = 0; r < TV_RULE_NUMBER_OF; r++) {
        rule_desc_t &d = t.rules[r];
        d.arg_offset = (uint16_t)tv_rule_arg_offset(r);
        d.act = rule_act_table[r];
        const uint16_t *args = &rule_arg_combined_table[d.arg_offset];
        unsigned kind = tv_rule_act_kind(r);
        unsigned n = tv_rule_act_arg(r);
        auto arg_kind = [&](size_t x) { return args[x] & TV_RULE_ARG_KIND_MASK; };
        if (kind == TV_RULE_ACT_AND_RULE) {
            unsigned num_results = 0;
            for (size_t x = 0; x < n; x++) {
                if (arg_kind(x) != TV_RULE_ARG_TOK || (args[x] & TV_RULE_ARG_ARG_MASK) == TV_TOKEN_NAME) {
                    num_results++;
                }
            }
            d.info = (uint8_t)num_results;
        }
        if ((kind == TV_RULE_ACT_AND_RULE || kind == TV_RULE_ACT_LIST_RULE) && arg_kind(0) == TV_RULE_ARG_RULE) {
            d.info |= RULE_INFO_FIRST_IS_RULE;
            d.first_rule = (uint8_t)(args[0] & TV_RULE_ARG_ARG_MASK);
        }
        if (kind == TV_RULE_ACT_OR_RULE) {
            d.or_row = (uint8_t)tv_rule_or_row(r);
        }
    }
    return t;
}

static constexpr rule_desc_table_t rule_desc_table = make_rule_desc_table();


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
// pass-through rule with one non-null child yields that child. num_args is
// the number of results the rule has pushed.
static inline void complete_and_rule(parser_t *parser, size_t src_line, size_t rule_id, uint8_t act,
                                     size_t num_args) {
    if (rule_id == RULE_expr_stmt && parser->input_kind != TV_PARSE_SINGLE_INPUT &&
        tv_parse_node_is_null(parse_peek_result(parser, 0))) {
        tv_parse_node_t pn = parse_peek_result(parser, 1);
        bool lonely_const = (tv_parse_node_is_leaf(pn) && !tv_parse_node_is_id(pn)) ||
                            tv_parse_node_is_struct_kind(pn, RULE_const_object);
        if (lonely_const) {
            parser->result_stack_top -= 2;
            parse_push_node_from_results(parser, src_line, RULE_pass_stmt, 0, 0);
            return;
        }
    }

    if (act & TV_RULE_ACT_ALLOW_IDENT) {
        const tv_parse_node_t *results = &parser->result_stack[parser->result_stack_top - num_args];
        size_t num_not_null = 0;
        tv_parse_node_t keep = TV_PARSE_NODE_NULL;
        for (size_t x = 0; x < num_args; x++) {
            if (!tv_parse_node_is_null(results[x])) {
                num_not_null++;
                keep = results[x];
            }
        }
        if (num_not_null == 1) {
            parser->result_stack_top -= num_args - 1; // keep takes the first slot, so no growth
            parser->result_stack[parser->result_stack_top - 1] = keep;
            return;
        }
    }
    if (act & TV_RULE_ACT_ADD_BLANK) {
        parse_push_node_from_results(parser, src_line, rule_id, num_args, 1);
        return;
    }
    parse_push_result_rule(parser, src_line, rule_id, num_args);
}

// The loop keeps the rule being worked on (its id, element index and
// starting line) in locals; the rule stack holds only the rules waiting for
// a child to finish. Descending into a child pushes the parent's
// continuation and switches the locals to the child; a rule that is done
// (matched, or failed with backtrack set) hands over to the entry on top of
// the stack. A child rule is entered only when its start-token set holds
// the current token: any other child would fail at once without consuming
// a token, which is acted on without entering it. An or-rule is replaced
// by its one alternative that can start with the current token (or by the
// token, when that is the alternative) and never waits on the stack: a
// rule fails only without consuming a token, and no other alternative
// could start with this one.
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
    memset(parser.consts_filter, 0, sizeof(parser.consts_filter));

    size_t rule_id;
    switch (input_kind) {
        case TV_PARSE_SINGLE_INPUT:
            rule_id = RULE_single_input;
            break;
        case TV_PARSE_FILE_INPUT:
            rule_id = RULE_file_input;
            break;
        default:
            rule_id = RULE_eval_input;
            break;
    }
    size_t i = 0;
    size_t src_line = lex->tok_line;
    bool backtrack = false;

    // The first free entry of the rule stack, and its end.
    rule_stack_t *sp = parser.rule_stack;
    rule_stack_t *sp_end = sp + parser.rule_stack_alloc;

    // The current token, and the rules that can start with it.
    unsigned tok = lex->tok_kind;
    const tv_token_rules_t *tok_rules = &tv_rule_by_token_table.tokens[tok];
    auto next_token = [&]() {
        tv_lexer_to_next(lex);
        tok = lex->tok_kind;
        tok_rules = &tv_rule_by_token_table.tokens[tok];
    };
    auto may_start = [&](uint16_t a) {
        return tok_rules->starts.has(a & TV_RULE_ARG_ARG_MASK);
    };
    auto push_rule = [&](size_t line, size_t id, size_t arg_i) {
        if (TV_UNLIKELY(sp == sp_end)) {
            sp = grow_rule_stack(&parser, sp);
            sp_end = parser.rule_stack + parser.rule_stack_alloc;
        }
        sp->src_line_rule_id = ((uint32_t)line & RULE_STACK_LINE_MASK) | (uint32_t)id << RULE_STACK_RULE_SHIFT;
        sp->arg_i = arg_i;
        sp++;
    };

    for (;;) {
        const rule_desc_t &desc = rule_desc_table.rules[rule_id];
        const uint16_t *args = &rule_arg_combined_table[desc.arg_offset];
        size_t n = desc.act & TV_RULE_ACT_ARG_MASK;
        size_t child;

        switch (desc.act & TV_RULE_ACT_KIND_MASK) {
            case TV_RULE_ACT_OR_RULE:
                // Only a start rule gets here: every other or-rule is
                // entered on the way down and never waits on the stack.
                TV_ASSERT(i == 0 && !backtrack);
                child = rule_id;
                goto descend;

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
                for (; i < n; i++) {
                    uint16_t a = args[i];
                    if ((a & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_TOK) {
                        if (tok == (a & TV_RULE_ARG_ARG_MASK)) {
                            if (tok == TV_TOKEN_NAME) {
                                push_result_token(&parser, rule_id);
                            }
                            next_token();
                        } else if (i == 0) {
                            backtrack = true; // fails without having consumed anything
                            goto done;
                        } else {
                            raise_parse_error(&parser);
                        }
                    } else if (may_start(a)) {
                        push_rule(src_line, rule_id, i + 1);
                        child = a & TV_RULE_ARG_ARG_MASK;
                        goto descend;
                    } else if ((a & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_OPT_RULE) {
                        parse_push_result_node(&parser, TV_PARSE_NODE_NULL); // the child would fail at once
                    } else if (i == 0) {
                        backtrack = true; // not complete: the rule fails
                        goto done;
                    } else {
                        raise_parse_error(&parser);
                    }
                }
                complete_and_rule(&parser, src_line, rule_id, desc.act, desc.info & RULE_INFO_NUM_RESULTS_MASK);
                break;
            }

            default: {
                TV_ASSERT((desc.act & TV_RULE_ACT_KIND_MASK) == TV_RULE_ACT_LIST_RULE);
                // i counts the elements matched (items and separators
                // alternate; a one-or-more list has only items), including
                // a child rule that has just returned.
                bool one_or_more = n == TV_RULE_LIST_ONE_OR_MORE;
                if (backtrack) {
                    i -= 1; // the child failed: the list ends before it
                    backtrack = false;
                } else {
                    for (;;) {
                        bool item = one_or_more || (i & 1) == 0;
                        uint16_t a = item ? args[0] : args[1];
                        if ((a & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_TOK) {
                            if (tok != (a & TV_RULE_ARG_ARG_MASK)) {
                                break;
                            }
                            if (item) {
                                push_result_token(&parser, rule_id);
                            }
                            next_token();
                            i++;
                        } else if (may_start(a)) {
                            push_rule(src_line, rule_id, i + 1);
                            child = a & TV_RULE_ARG_ARG_MASK;
                            goto descend;
                        } else {
                            break; // the child would fail at once
                        }
                    }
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
                if (num_items == 1 && !trailing_sep) {
                    break; // a single item stands for itself
                }
                bool sep_is_token = one_or_more || (args[1] & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_TOK;
                size_t num_results = sep_is_token ? num_items : i;
                parse_push_result_rule(&parser, src_line, rule_id, num_results);
                break;
            }
        }

    done:
        // The rule is done: resume the one waiting for it. A rule that has
        // just seen its first element succeed and can go no further with
        // the current token stands for that element, so it is done too,
        // without a round of the loop: a list with a separator that cannot
        // follow, or a pass-through rule whose optional tail cannot start.
        for (;;) {
            if (sp == parser.rule_stack) {
                goto finished;
            }
            sp--;
            uint32_t line_and_rule = sp->src_line_rule_id;
            rule_id = line_and_rule >> RULE_STACK_RULE_SHIFT;
            i = sp->arg_i;
            if (backtrack || i != 1 || !tok_rules->ends_after_first.has(rule_id) ||
                tv_parse_node_is_null(parse_peek_result(&parser, 0))) {
                src_line = line_and_rule & RULE_STACK_LINE_MASK;
                break;
            }
            // A single item stands for its list; the one non-null child
            // stands for a pass-through rule.
        }
        continue;

    descend:
        // Entering a child rule. An and-rule or list that begins with a
        // rule goes on into that rule at once, and an or-rule into the
        // alternative that can start with the current token, or takes the
        // token itself; only a rule that begins with a token or an
        // optional element is left to a round of the loop. The start sets
        // guarantee each step: a rule is entered only when its set holds
        // the current token, and that set is its first element's, or the
        // union of its alternatives'.
        backtrack = false;
        src_line = lex->tok_line;
        for (;;) {
            const rule_desc_t &cd = rule_desc_table.rules[child];
            if (cd.info & RULE_INFO_FIRST_IS_RULE) {
                push_rule(src_line, child, 1);
                child = cd.first_rule;
                continue;
            }
            if ((cd.act & TV_RULE_ACT_KIND_MASK) != TV_RULE_ACT_OR_RULE) {
                break;
            }
            const uint16_t *cargs = &rule_arg_combined_table[cd.arg_offset];
            unsigned x = tv_rule_or_alt(cd.or_row, tok);
            if (x == TV_RULE_OR_ALT_NONE) {
                backtrack = true; // no alternative can start here
                goto done;
            }
            if ((cargs[x] & TV_RULE_ARG_KIND_MASK) == TV_RULE_ARG_TOK) {
                push_result_token(&parser, child);
                next_token();
                goto done;
            }
            child = cargs[x] & TV_RULE_ARG_ARG_MASK;
        }
        rule_id = child;
        i = 0;
    }

finished:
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
