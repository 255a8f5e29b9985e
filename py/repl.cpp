// The REPL's questions to the interpreter: the continuation rule (quote and
// bracket tracking, compound statements ended by an empty line) and Tab
// completion over the interned names of the current pools, checked as
// attributes of the object the dotted prefix names.
#include "py/repl.h"

#include <string.h>

#include "py/builtin_print.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/unicode.h"

namespace {

// The cast matters where char is signed: a byte above 127 would otherwise turn into a huge
// unichar.
bool is_ident_char(char c) {
    return unichar_isident((uint8_t)c);
}

// The text starts with "@" or one of the words that open a compound
// statement (a whole word: no identifier character follows it).
bool starts_compound_statement(const char *text) {
    // Only the very start of text is tested. "if(x)" matches, "iffy = 1" does not; text[n] is at
    // worst the terminating NUL.
    static constexpr const char *kWords[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    if (text[0] == '@') {
        return true;
    }
    for (const char *word : kWords) {
        size_t n = strlen(word);
        if (strncmp(text, word, n) == 0 && !is_ident_char(text[n])) {
            return true;
        }
    }
    return false;
}

enum quote_t { Q_NONE, Q_1_SINGLE, Q_1_DOUBLE, Q_3_SINGLE, Q_3_DOUBLE };

constexpr size_t kListWidth = 64;
constexpr size_t kColumnStep = 16;

// True when q is a candidate: an attribute of obj, or in import mode the
// name of a built-in module.
bool has_member(tv_obj_t obj, qstr q, bool import_mode) {
    // Import mode ignores obj and asks only for built-in modules.
    if (import_mode) {
        return tv_module_get_builtin(q, false) != TV_OBJ_ABSENT;
    }
    tv_obj_t dest[2];
    tv_load_method_protected(obj, q, dest, true);
    return dest[0] != TV_OBJ_ABSENT;
}

// Exclusive upper bound for the scans over interned names: the ids in earlier pools plus those
// used in the newest one.
qstr last_qstr() {
    const qstr_pool_t *pool = TV_STATE_ROOT(last_pool);
    return pool != nullptr ? (qstr)(pool->total_prev_len + pool->len) : (qstr)TV_QSTRnumber_of;
}

bool matches(qstr q, const char *prefix, size_t prefix_len) {
    size_t d_len;
    const byte *d = qstr_data(q, &d_len);
    // The length test comes first so that memcmp never reads past a name shorter than the prefix.
    if (d_len < prefix_len || memcmp(d, prefix, prefix_len) != 0) {
        return false;
    }
    return prefix_len > 0 || d[0] != '_'; // an empty prefix lists no private names
}

} // namespace

bool tv_repl_continue_with_input(const char *text) {
    if (text[0] == '\0') {
        // This return also keeps text[len - 1] below within the string.
        return false;
    }
    quote_t quote = Q_NONE;
    // Kinds are not told apart, so "(]" balances, and a surplus closer makes the count negative,
    // which asks for no further line.
    int depth = 0; // open (), [] and {} outside strings
    size_t len = strlen(text);
    for (size_t i = 0; i < len; i++) {
        char c = text[i];
        if (c == '\'' || c == '"') {
            // Looks ahead only within len. In '' the first quote opens and the second closes; a
            // quote of the other kind inside a string matches no branch and is plain content.
            bool triple = i + 2 < len && text[i + 1] == c && text[i + 2] == c;
            quote_t single = c == '\'' ? Q_1_SINGLE : Q_1_DOUBLE;
            quote_t three = c == '\'' ? Q_3_SINGLE : Q_3_DOUBLE;
            if (quote == Q_NONE) {
                quote = triple ? three : single;
                i += triple ? 2 : 0;
            } else if (quote == single) {
                quote = Q_NONE;
            } else if (quote == three && triple) {
                quote = Q_NONE;
                i += 2;
            }
        } else if (c == '\\' && quote != Q_NONE && i + 1 < len &&
                   (text[i + 1] == '\'' || text[i + 1] == '"' || text[i + 1] == '\\')) {
            // Skips the escaped character, so \' does not close the string, while in '\\' the
            // backslashes pair up and the last quote closes it.
            i++;
        } else if (quote == Q_NONE) {
            if (c == '(' || c == '[' || c == '{') {
                depth++;
            } else if (c == ')' || c == ']' || c == '}') {
                depth--;
            }
        }
    }
    if (quote == Q_3_SINGLE || quote == Q_3_DOUBLE) {
        return true;
    }
    // Brackets count only outside strings: f('abc is not continued for its bracket, because the
    // one-line string is still open.
    if (quote == Q_NONE && depth > 0) {
        return true;
    }
    if (text[len - 1] == '\\') {
        return true;
    }
    // A final "\n" means the last line is empty. "if x:\n  y" continues; "if x:\n  y\n" is
    // complete.
    return starts_compound_statement(text) && text[len - 1] != '\n';
}

int tv_repl_autocomplete(const char *text, size_t len, const tv_print_t *print, const char **completion) {
    const char *top = text + len;
    const char *str = top;
    // Walks back to the start of the dotted name: for "print(sys.pa" str stops at "sys.pa".
    while (str > text && (is_ident_char(str[-1]) || str[-1] == '.')) {
        str--;
    }
    bool import_mode = len > 6 && memcmp(text, "import ", 7) == 0;

    // Every component before the last names an attribute of the one before,
    // starting at the main module.
    tv_obj_t obj = tv_module_get_builtin(TV_QSTR___main__, false);
    const char *prefix;
    size_t prefix_len;
    // For "a.b.c" this resolves a, then b on it, and leaves "c" as the prefix; after a final dot
    // the prefix is empty.
    for (;;) {
        const char *start = str;
        while (str < top && *str != '.') {
            str++;
        }
        if (str == top) {
            prefix = start;
            prefix_len = (size_t)(top - start);
            break;
        }
        qstr q = qstr_find_strn(start, (size_t)(str - start));
        if (q == TV_QSTRnull) {
            return 0;
        }
        tv_obj_t dest[2];
        tv_load_method_protected(obj, q, dest, true);
        if (dest[0] == TV_OBJ_ABSENT) {
            return 0;
        }
        obj = dest[0];
        str++; // past the "."
    }

    qstr end = last_qstr();
    qstr first = TV_QSTRnull;
    size_t n_found = 0;
    // Starts as the first match's length and only shrinks. With prefix "re", readinto gives 8 and
    // readline cuts it to 4, so "ad" is inserted.
    size_t common = 0; // bytes shared by every match
    for (qstr q = 2; q < end; q++) {
        if (!matches(q, prefix, prefix_len) || !has_member(obj, q, import_mode)) {
            continue;
        }
        size_t d_len;
        const byte *d = qstr_data(q, &d_len);
        if (n_found++ == 0) {
            first = q;
            common = d_len;
        } else {
            size_t f_len;
            const byte *f = qstr_data(first, &f_len);
            // matches() has already compared the prefix bytes, so comparison starts after them.
            size_t k = prefix_len;
            while (k < common && k < d_len && f[k] == d[k]) {
                k++;
            }
            common = k;
        }
    }

    if (n_found == 0) {
        static constexpr char kImport[] = "import ";
        // Applies when the whole text begins the keyword: "imp" yields "ort " and 4. The array is
        // static, so the pointer outlives the call.
        if (len > 0 && len <= 6 && memcmp(text, kImport, len) == 0) {
            *completion = kImport + len;
            return (int)(sizeof(kImport) - 1 - len);
        }
        return 0;
    }
    // A sole match already typed in full gives 0. The pointer leads into the interned name, which
    // may run on past the shared part, so the returned count must be respected.
    if (n_found == 1 || common > prefix_len) {
        size_t f_len;
        *completion = (const char *)qstr_data(first, &f_len) + prefix_len;
        return (int)(common - prefix_len);
    }

    size_t width = kListWidth + 1; // the first name starts a new line
    for (qstr q = 2; q < end; q++) {
        if (!matches(q, prefix, prefix_len) || !has_member(obj, q, import_mode)) {
            continue;
        }
        size_t d_len;
        const char *d = (const char *)qstr_data(q, &d_len);
        // Names start at multiples of 16 with at least two spaces between them: width 5 gives gap
        // 11, width 15 gives 1 and so 17, reaching column 32.
        size_t gap = (kColumnStep - width % kColumnStep) % kColumnStep;
        if (gap < 2) {
            gap += kColumnStep;
        }
        // A name longer than the line is still printed whole, on a line of its own.
        if (width + gap + d_len > kListWidth) {
            print->print_strn(print->data, "\n", 1);
            width = 0;
        } else {
            for (size_t i = 0; i < gap; i++) {
                print->print_strn(print->data, " ", 1);
            }
            width += gap;
        }
        print->print_strn(print->data, d, d_len);
        width += d_len;
    }
    print->print_strn(print->data, "\n", 1);
    return -1;
}

static tv_obj_t builtin___repl_print__(tv_obj_t value) {
    // None returns before the store, so `_` keeps its earlier value.
    if (value == tv_const_none) {
        return tv_const_none;
    }
    tv_obj_print_helper(&tv_sys_stdout_print, value, PRINT_REPR);
    tv_sys_stdout_print.print_strn(tv_sys_stdout_print.data, "\n", 1);
    // The dict is created on first use, as tv_init leaves it null. tv_load_global searches globals
    // before it, so a program's own `_` takes precedence.
    if (TV_STATE_ROOT(tv_module_builtins_override_dict) == nullptr) {
        TV_STATE_ROOT(tv_module_builtins_override_dict) = tv_obj_to_ptr<tv_obj_dict_t>(tv_obj_new_dict(1));
    }
    tv_obj_dict_store(tv_obj_from_ptr(TV_STATE_ROOT(tv_module_builtins_override_dict)), tv_obj_new_qstr(TV_QSTR__),
                      value);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin___repl_print___obj, builtin___repl_print__);
