// A tiny evaluator of Python-like statements for the container tests, so that
// one case table written as Python text can be run both by CPython (the
// generator tools/gen_container_cases.py) and by the firmware's objects,
// before the compiler runs programs. It knows literals (int, str, None,
// True/False, list, tuple, dict, set), single-letter variables, calls of
// builtins and of a few test helpers with keywords, method calls,
// subscription and slices, assignment (=, +=, -=, |=, &=, ^=, *=), del, and
// binary operators applied left to right (cases parenthesise the rest).
// Everything it holds lives in C arrays on the stack, where the collector
// finds it; nothing with a destructor is alive while objects are used.
#pragma once

#include <ctype.h>
#include <string.h>

#include <string>

#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objset.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/unit/runtime_test_util.h"

namespace tv_eval {

// Sizes the stack arrays for arguments and for the items of a literal. A case must stay within it.
inline constexpr size_t MAX_ITEMS = 24;

// Helpers the cases call by name: the same names are defined in the
// generator for CPython.
inline tv_obj_t h_len(tv_obj_t o) {
    return tv_obj_len(o);
}
inline tv_obj_t h_hash(tv_obj_t o) {
    return tv_obj_hash(o);
}
inline tv_obj_t h_id(tv_obj_t o) {
    return tv_obj_id(o);
}
inline tv_obj_t h_neg(tv_obj_t o) {
    return tv_unary_op(TV_UNARY_OP_NEGATIVE, o);
}
// Multiplies in a machine integer, so the cases must keep the result in its range. An exponent of
// zero or less gives 1.
inline tv_obj_t h_pow(tv_obj_t a, tv_obj_t b) {
    tv_int_t base = tv_obj_get_int(a);
    tv_int_t e = tv_obj_get_int(b);
    tv_int_t r = 1;
    while (e-- > 0) {
        r *= base;
    }
    return tv_obj_new_int(r);
}
inline tv_obj_t h_mod2(tv_obj_t o) {
    return tv_obj_new_bool((tv_obj_get_int(o) & 1) != 0);
}
// Fails on the value 3: a key function or predicate that raises.
inline tv_obj_t h_bad3(tv_obj_t o) {
    // Any other value, of whatever type, comes back unchanged, so this also serves as an identity
    // key until the 3 is reached.
    if (tv_obj_is_small_int(o) && tv_obj_small_int_value(o) == 3) {
        tv_raise_ValueError(nullptr);
    }
    return o;
}
inline tv_obj_t h_iter(tv_obj_t o) {
    return tv_getiter(o, nullptr);
}
// sorted(iterable, key=..., reverse=...): a new list sorted in place.
inline tv_obj_t h_sorted(size_t n_args, const tv_obj_t *args, tv_map_t *kw) {
    // Only the iterable goes into the new list; the keywords are passed on to the sort untouched.
    // The sort works on this copy, so the caller's object keeps its order even when a key function
    // raises.
    tv_obj_t list = tv_obj_list_make_new(&tv_type_list, 1, 0, args);
    tv_obj_t self[1] = {list};
    (void)n_args;
    tv_obj_list_sort(1, self, kw);
    return list;
}
inline TV_DEFINE_CONST_FUN_OBJ_1(h_len_obj, h_len);
inline TV_DEFINE_CONST_FUN_OBJ_1(h_hash_obj, h_hash);
inline TV_DEFINE_CONST_FUN_OBJ_1(h_id_obj, h_id);
inline TV_DEFINE_CONST_FUN_OBJ_1(h_neg_obj, h_neg);
inline TV_DEFINE_CONST_FUN_OBJ_2(h_pow_obj, h_pow);
inline TV_DEFINE_CONST_FUN_OBJ_1(h_mod2_obj, h_mod2);
inline TV_DEFINE_CONST_FUN_OBJ_1(h_bad3_obj, h_bad3);
inline TV_DEFINE_CONST_FUN_OBJ_1(h_iter_obj, h_iter);
inline TV_DEFINE_CONST_FUN_OBJ_KW(h_sorted_obj, 1, h_sorted);

struct Helper {
    const char *name;
    const void *fun;
};
// Functions and types can share the table because both are callable objects.
inline const Helper HELPERS[] = {
    {"len", &h_len_obj}, {"hash", &h_hash_obj}, {"id", &h_id_obj},   {"neg", &h_neg_obj},
    {"pow", &h_pow_obj}, {"odd", &h_mod2_obj},  {"bad3", &h_bad3_obj}, {"sorted", &h_sorted_obj},
    {"iter", &h_iter_obj},       {"OrderedDict", &tv_type_ordereddict}, {"deque", &tv_type_deque},
};

// A value, or a place that can be loaded, stored or deleted.
struct Place {
    // VALUE uses value, VAR uses var as an index from 0 to 25, and SUBSCR uses base and index.
    // Keeping a subscription unresolved lets one parser serve reads, assignments and del.
    enum Kind { VALUE, VAR, SUBSCR } kind = VALUE;
    tv_obj_t value = TV_OBJ_ABSENT;
    int var = 0;
    tv_obj_t base = TV_OBJ_ABSENT;
    tv_obj_t index = TV_OBJ_ABSENT;
};

// A recursive descent parser that evaluates as it goes and builds no tree. The position p is its
// whole parsing state, so going back means restoring p, which is only done before anything has
// been evaluated.
struct Evaluator {
    const char *p;
    // One slot for each letter from a to z. The empty initialiser stands for TV_OBJ_ABSENT, which
    // load() takes as unbound.
    tv_obj_t vars[26] = {};

    // Raises through the runtime, so a badly written case comes out as the result "!SyntaxError"
    // like any other exception.
    [[noreturn]] void syntax() {
        tv_raise_msg_str(&tv_type_SyntaxError, "case syntax");
    }
    void skip() {
        while (*p == ' ') {
            p++;
        }
    }
    // Moves past the token on a match; otherwise it has skipped spaces at most. It matches
    // prefixes, "<" also matches the start of "<=", so callers must try the longer token first.
    bool eat(const char *tok) {
        skip();
        size_t n = strlen(tok);
        if (strncmp(p, tok, n) != 0) {
            return false;
        }
        // A word operator must end at a word boundary.
        if (isalpha((unsigned char)tok[n - 1]) && (isalnum((unsigned char)p[n]) || p[n] == '_')) {
            return false;
        }
        p += n;
        return true;
    }
    void expect(const char *tok) {
        if (!eat(tok)) {
            syntax();
        }
    }
    // Returns 0 when no name starts here. It accepts a leading digit, so callers that also allow
    // numbers must test for those first or be ready to go back.
    size_t name(char *out, size_t cap) {
        skip();
        size_t n = 0;
        while ((isalnum((unsigned char)*p) || *p == '_') && n + 1 < cap) {
            out[n++] = *p++;
        }
        out[n] = 0;
        return n;
    }

    tv_obj_t load(const Place &pl) {
        switch (pl.kind) {
            case Place::VAR:
                if (vars[pl.var] == TV_OBJ_ABSENT) {
                    tv_raise_msg_str(&tv_type_NameError, "unbound");
                }
                return vars[pl.var];
            case Place::SUBSCR:
                // The third argument selects the action of tv_obj_subscr: the marker loads, a
                // value stores, and TV_OBJ_ABSENT, used by del, deletes.
                return tv_obj_subscr(pl.base, pl.index, TV_OBJ_MARKER);
            default:
                return pl.value;
        }
    }
    void store(const Place &pl, tv_obj_t v) {
        if (pl.kind == Place::VAR) {
            vars[pl.var] = v;
        } else if (pl.kind == Place::SUBSCR) {
            tv_obj_subscr(pl.base, pl.index, v);
        } else {
            syntax();
        }
    }

    // Arguments up to ')': positional words first, then keyword pairs.
    size_t args(tv_obj_t *out, size_t *n_kw) {
        // Positional and keyword arguments are gathered apart and then packed in the layout the
        // call functions take. For (1, k=2) out becomes 1, 'k', 2, the return value is 1 and *n_kw
        // is 1.
        tv_obj_t pos[MAX_ITEMS];
        tv_obj_t kw[2 * MAX_ITEMS];
        size_t n = 0;
        *n_kw = 0;
        while (!eat(")")) {
            skip();
            // A name may turn out to be the start of an ordinary expression. In a == b the name
            // and the first = are consumed before the second = shows that this is no keyword, so p
            // goes back and the text is parsed again.
            const char *save = p;
            char id[32];
            if (name(id, sizeof id) > 0 && eat("=") && *p != '=') {
                kw[2 * *n_kw] = tv_obj_new_qstr(qstr_from_str(id));
                kw[2 * *n_kw + 1] = expr();
                (*n_kw)++;
            } else {
                p = save;
                pos[n++] = expr();
            }
            eat(",");
        }
        memcpy(out, pos, n * sizeof(tv_obj_t));
        memcpy(out + n, kw, 2 * *n_kw * sizeof(tv_obj_t));
        return n;
    }

    // Items up to close, separated by commas; *trailing records a comma
    // after the last item.
    size_t items(const char *close, tv_obj_t *out, bool *trailing) {
        size_t n = 0;
        *trailing = false;
        while (!eat(close)) {
            out[n++] = expr();
            *trailing = eat(",");
        }
        return n;
    }

    tv_obj_t slice_part(const char *stops) {
        skip();
        // strchr also finds the terminating zero, so at the end of the text this gives None and
        // the caller's expect("]") reports the error.
        if (strchr(stops, *p) != nullptr) {
            return tv_const_none;
        }
        return expr();
    }

    // Inside [ ]: an index or a slice.
    tv_obj_t subscript() {
        // For [::2] the first two parts stop at once on a colon and give None, and the third gives
        // 2. Without any colon the value is a plain index and no slice is made.
        tv_obj_t a = slice_part(":]");
        if (!eat(":")) {
            expect("]");
            return a;
        }
        tv_obj_t b = slice_part(":]");
        tv_obj_t c = tv_const_none;
        if (eat(":")) {
            c = slice_part("]");
        }
        expect("]");
        return tv_obj_new_slice(a, b, c);
    }

    tv_obj_t atom_value() {
        skip();
        if (isdigit((unsigned char)*p)) {
            char digits[64];
            size_t n = 0;
            while (isdigit((unsigned char)*p) && n + 1 < sizeof digits) {
                digits[n++] = *p++;
            }
            digits[n] = 0;
            // Nine digits always fit a 32-bit integer. Longer literals are built as big integers,
            // even one such as 1234567890 that might still fit.
            if (n < 10) {
                return tv_obj_new_int((tv_int_t)strtol(digits, nullptr, 10));
            }
            tv_obj_int_t *o = tv_obj_malloc(tv_obj_int_t, &tv_type_int);
            mpz_init_zero(&o->mpz);
            mpz_set_from_str(&o->mpz, digits, n, false, 10);
            return tv_obj_from_ptr(o);
        }
        if (*p == '\'' || *p == '"') {
            char q = *p++;
            const char *start = p;
            // There are no escapes: a backslash is an ordinary character, and the string ends at
            // the next quote of the same kind.
            while (*p && *p != q) {
                p++;
            }
            tv_obj_t s = tv_obj_new_str(start, (size_t)(p - start));
            p++;
            return s;
        }
        tv_obj_t buf[2 * MAX_ITEMS];
        bool trailing;
        if (eat("[")) {
            size_t n = items("]", buf, &trailing);
            return tv_obj_new_list(n, buf);
        }
        if (eat("(")) {
            size_t n = items(")", buf, &trailing);
            // (x) is just x, while (x,) is a tuple of one. () has no items and becomes the empty
            // tuple.
            if (n == 1 && !trailing) {
                return buf[0];
            }
            return tv_obj_new_tuple(n, buf);
        }
        if (eat("{")) {
            if (eat("}")) {
                return tv_obj_new_dict(0);
            }
            // A dict and a set look alike up to here; the colon after the first item decides.
            // Empty braces were taken as a dict above.
            tv_obj_t first = expr();
            if (eat(":")) {
                tv_obj_t d = tv_obj_new_dict(0);
                tv_obj_dict_store(d, first, expr());
                // Each pair is stored as soon as it is evaluated, so a repeated key keeps its last
                // value, and a key that cannot be hashed raises before later pairs are evaluated.
                while (eat(",")) {
                    if (eat("}")) {
                        return d;
                    }
                    tv_obj_t k = expr();
                    expect(":");
                    tv_obj_dict_store(d, k, expr());
                }
                expect("}");
                return d;
            }
            buf[0] = first;
            size_t n = 1;
            // The items are all evaluated before the set is built. After a trailing comma the
            // closing brace is left in place for the expect below.
            while (eat(",")) {
                skip();
                if (*p == '}') {
                    break;
                }
                buf[n++] = expr();
            }
            expect("}");
            return tv_obj_new_set(n, buf);
        }
        char id[32];
        if (name(id, sizeof id) == 0) {
            syntax();
        }
        if (strcmp(id, "None") == 0) {
            return tv_const_none;
        }
        if (strcmp(id, "True") == 0) {
            return tv_const_true;
        }
        if (strcmp(id, "False") == 0) {
            return tv_const_false;
        }
        // The table is searched before the globals, so a helper wins over a builtin of the same
        // name.
        for (const Helper &h : HELPERS) {
            if (strcmp(h.name, id) == 0) {
                return tv_obj_from_ptr(h.fun);
            }
        }
        return tv_load_global(qstr_from_str(id));
    }

    Place postfix() {
        Place pl;
        skip();
        // A lone lowercase letter is a variable: x is slot 23, while xs or x1 is looked up as a
        // name.
        if (islower((unsigned char)p[0]) && !(isalnum((unsigned char)p[1]) || p[1] == '_')) {
            pl.kind = Place::VAR;
            pl.var = *p++ - 'a';
        } else {
            pl.value = atom_value();
        }
        for (;;) {
            // Room for the method and its self, 24 positional arguments and 24 keyword pairs: 2 +
            // 24 + 48 = 74.
            tv_obj_t argv[3 * MAX_ITEMS + 2];
            size_t n_kw;
            if (eat("(")) {
                tv_obj_t fun = load(pl);
                size_t n = args(argv, &n_kw);
                // The place is reset after its callee was loaded, so the result is a plain value
                // and cannot be assigned to.
                pl = Place();
                pl.value = tv_call_function_n_kw(fun, n, n_kw, argv);
            } else if (eat(".")) {
                tv_obj_t self = load(pl);
                char id[32];
                name(id, sizeof id);
                if (!eat("(")) {
                    pl = Place();
                    pl.value = tv_load_attr(self, qstr_from_str(id));
                    continue;
                }
                // Fills the first two slots of argv, so the arguments go in from argv + 2 and the
                // call takes the array as it stands.
                tv_load_method(self, qstr_from_str(id), argv);
                size_t n = args(argv + 2, &n_kw);
                pl = Place();
                pl.value = tv_call_method_n_kw(n, n_kw, argv);
            } else if (eat("[")) {
                // The container so far is loaded, but the new subscription waits. In a[0][1] = 5
                // the a[0] is loaded here and [1] is left for store().
                tv_obj_t base = load(pl);
                pl = Place();
                pl.kind = Place::SUBSCR;
                pl.base = base;
                pl.index = subscript();
            } else {
                return pl;
            }
        }
    }

    tv_obj_t unary() {
        // Binds looser than calls and subscriptions, so -a[0] negates the item. The same level
        // handles not, which makes not a == b mean (not a) == b here; a case needs parentheses for
        // the Python meaning.
        if (eat("-")) {
            return tv_unary_op(TV_UNARY_OP_NEGATIVE, unary());
        }
        if (eat("not")) {
            return tv_unary_op(TV_UNARY_OP_NOT, unary());
        }
        return load(postfix());
    }

    struct BinOp {
        const char *tok;
        tv_binary_op_t op;
    };
    bool binop(tv_binary_op_t *op) {
        // The two-character comparisons stand before "<" and ">", which would otherwise match
        // their first character.
        static const BinOp ops[] = {
            {"==", TV_BINARY_OP_EQUAL},   {"!=", TV_BINARY_OP_NOT_EQUAL}, {"<=", TV_BINARY_OP_LESS_EQUAL},
            {">=", TV_BINARY_OP_MORE_EQUAL}, {"<", TV_BINARY_OP_LESS},   {">", TV_BINARY_OP_MORE},
            {"+", TV_BINARY_OP_ADD},      {"-", TV_BINARY_OP_SUBTRACT}, {"*", TV_BINARY_OP_MULTIPLY},
            {"|", TV_BINARY_OP_OR},       {"&", TV_BINARY_OP_AND},      {"^", TV_BINARY_OP_XOR},
            {"not in", TV_BINARY_OP_NOT_IN}, {"in", TV_BINARY_OP_IN},   {"is", TV_BINARY_OP_IS},
        };
        skip();
        const char *save = p;
        for (const BinOp &b : ops) {
            if (eat(b.tok)) {
                // An augmented assignment is not a binary operator.
                if (*p == '=' && strchr("+-*|&^", b.tok[0]) != nullptr && b.tok[1] == 0) {
                    // In a += 1 the "+" matched and an "=" follows, so the operator is given back
                    // for statement() to find as "+=".
                    p = save;
                    return false;
                }
                *op = b.op;
                return true;
            }
        }
        return false;
    }

    tv_obj_t expr() {
        return expr_rest(unary());
    }
    // The binary operators after an already evaluated left operand.
    tv_obj_t expr_rest(tv_obj_t lhs) {
        // All operators have the same rank: 1 + 2 * 3 first gives 3 and then 9.
        tv_binary_op_t op;
        while (binop(&op)) {
            if (op == TV_BINARY_OP_NOT_IN) { // the interpreter negates `in` itself
                lhs = tv_unary_op(TV_UNARY_OP_NOT, tv_binary_op(TV_BINARY_OP_IN, lhs, unary()));
            } else {
                lhs = tv_binary_op(op, lhs, unary());
            }
        }
        return lhs;
    }

    // One statement; gives the value of an expression statement, else None.
    tv_obj_t statement() {
        if (eat("del")) {
            Place pl = postfix();
            // Only an item can be deleted; del of a variable is a syntax error here.
            if (pl.kind != Place::SUBSCR) {
                syntax();
            }
            tv_obj_subscr(pl.base, pl.index, TV_OBJ_ABSENT);
            return tv_const_none;
        }
        skip();
        // A leading minus or not cannot start a target, so it goes straight to expr(). Other
        // statements are first read as a place, because an assignment may follow.
        if (*p == '-' || strncmp(p, "not ", 4) == 0) {
            return expr();
        }
        // This evaluates the container and the index of a target, so both are done before the
        // right side of an assignment.
        Place pl = postfix();
        static const BinOp aug[] = {
            {"+=", TV_BINARY_OP_INPLACE_ADD}, {"-=", TV_BINARY_OP_INPLACE_SUBTRACT},
            {"*=", TV_BINARY_OP_INPLACE_MULTIPLY}, {"|=", TV_BINARY_OP_INPLACE_OR},
            {"&=", TV_BINARY_OP_INPLACE_AND}, {"^=", TV_BINARY_OP_INPLACE_XOR},
        };
        for (const BinOp &a : aug) {
            if (eat(a.tok)) {
                tv_obj_t rhs = expr();
                // The current value is loaded after the right side has been evaluated. The place
                // is used for both load and store, so its index expression runs once. The result
                // is stored even when the operator changed the object in place.
                store(pl, tv_binary_op(a.op, load(pl), rhs));
                return tv_const_none;
            }
        }
        skip();
        // A double = is a comparison and is left to expr_rest() below.
        if (p[0] == '=' && p[1] != '=') {
            p++;
            store(pl, expr());
            return tv_const_none;
        }
        // The left operand is already evaluated and p stands behind it, so only the operators that
        // follow remain.
        return expr_rest(load(pl));
    }

    tv_obj_t run(const char *code) {
        p = code;
        tv_obj_t last = tv_const_none;
        for (;;) {
            last = statement();
            // A semicolon must be followed by another statement; one at the very end of the text
            // is a syntax error.
            if (!eat(";")) {
                break;
            }
        }
        skip();
        // Text left over means the case was only partly understood, so it fails instead of passing
        // on its first part.
        if (*p != 0) {
            syntax();
        }
        return last;
    }
};

} // namespace tv_eval

// The repr of the last statement's value, or "!TypeName" when the code
// raised (messages are compared by separate tests, since the firmware words
// many of them its own way).
inline std::string tv_test_eval(const char *code, std::string *message = nullptr) {
    // Lives outside the lambda so that the text is still there after the runtime objects are gone.
    char out[1024];
    out[0] = 0;
    TvRaised r = tv_test_catch([&] {
        tv_eval::Evaluator ev;
        ev.p = code;
        tv_obj_t v = ev.run(code);
        vstr_t vstr;
        tv_print_t print;
        vstr_init_print(&vstr, 16, &print);
        tv_obj_print_helper(&print, v, PRINT_REPR);
        // A repr of more than 1023 bytes is cut, so expected texts must be shorter than that.
        size_t n = vstr.len < sizeof out - 1 ? vstr.len : sizeof out - 1;
        memcpy(out, vstr.buf, n);
        out[n] = 0;
        vstr_clear(&vstr);
    });
    if (r.raised) {
        // The message is written only after a raise; otherwise the caller's string keeps what it
        // held.
        if (message != nullptr) {
            *message = r.message;
        }
        return "!" + std::string(qstr_str(r.type->name));
    }
    return out;
}
