// The lexer over a byte reader: a three-character window (chr0..chr2) is the
// only lookahead. Only ASCII is classified; every byte of 128 or more is part
// of an identifier or copied unchanged into a literal. f-strings become a
// plain format string followed by the text ".format(...)", which the lexer
// then reads as if it had followed in the source. Bytes the reader holds in
// memory are read directly, and runs of name, blank, comment and literal
// characters are scanned in tight loops, with the same results as stepping.
#include "py/lexer.h"

#include <string.h>

#include "py/errtext.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objexcept.h"

#define TV_LEXER_TAB_SIZE (8)
#define TV_LEXER_VSTR_INITIAL (32)
#define TV_LEXER_INDENT_INITIAL (10)
#define TV_LEXER_INDENT_GROW (8)

// Keywords in ascending byte order; keyword i has token kind
// TV_TOKEN_KW_FALSE + i.
static constexpr const char *tok_kw[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await",
    "break", "class", "continue", "def", "del", "elif", "else", "except", "finally",
    "for", "from", "global", "if", "import", "in", "is", "lambda", "nonlocal", "not",
    "or", "pass", "raise", "return", "try", "while", "with", "yield",
};
static_assert(TV_ARRAY_SIZE(tok_kw) == TV_TOKEN_KW_YIELD - TV_TOKEN_KW_FALSE + 1);

// Operators and delimiters, packed. A plain character is an entry matching
// that character. "e" x extends the token just matched by x and stops; "c" x
// extends it by x and keeps looking at the following entries. The final '!'
// and '.' are handled in code and have no kind entry.
static constexpr char tok_enc[] =
    "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

// One token kind per entry of tok_enc, in order.
static constexpr uint8_t tok_enc_kind[] = {
    TV_TOKEN_DEL_PAREN_OPEN, TV_TOKEN_DEL_PAREN_CLOSE,
    TV_TOKEN_DEL_BRACKET_OPEN, TV_TOKEN_DEL_BRACKET_CLOSE,
    TV_TOKEN_DEL_BRACE_OPEN, TV_TOKEN_DEL_BRACE_CLOSE,
    TV_TOKEN_DEL_COMMA, TV_TOKEN_DEL_SEMICOLON, TV_TOKEN_OP_TILDE,
    TV_TOKEN_DEL_COLON, TV_TOKEN_OP_ASSIGN,
    TV_TOKEN_OP_LESS, TV_TOKEN_OP_LESS_EQUAL, TV_TOKEN_OP_DBL_LESS, TV_TOKEN_DEL_DBL_LESS_EQUAL,
    TV_TOKEN_OP_MORE, TV_TOKEN_OP_MORE_EQUAL, TV_TOKEN_OP_DBL_MORE, TV_TOKEN_DEL_DBL_MORE_EQUAL,
    TV_TOKEN_OP_STAR, TV_TOKEN_DEL_STAR_EQUAL, TV_TOKEN_OP_DBL_STAR, TV_TOKEN_DEL_DBL_STAR_EQUAL,
    TV_TOKEN_OP_PLUS, TV_TOKEN_DEL_PLUS_EQUAL,
    TV_TOKEN_OP_MINUS, TV_TOKEN_DEL_MINUS_EQUAL, TV_TOKEN_DEL_MINUS_MORE,
    TV_TOKEN_OP_AMPERSAND, TV_TOKEN_DEL_AMPERSAND_EQUAL,
    TV_TOKEN_OP_PIPE, TV_TOKEN_DEL_PIPE_EQUAL,
    TV_TOKEN_OP_SLASH, TV_TOKEN_DEL_SLASH_EQUAL, TV_TOKEN_OP_DBL_SLASH, TV_TOKEN_DEL_DBL_SLASH_EQUAL,
    TV_TOKEN_OP_PERCENT, TV_TOKEN_DEL_PERCENT_EQUAL,
    TV_TOKEN_OP_CARET, TV_TOKEN_DEL_CARET_EQUAL,
    TV_TOKEN_OP_AT, TV_TOKEN_DEL_AT_EQUAL,
    TV_TOKEN_DEL_EQUAL, TV_TOKEN_OP_DBL_EQUAL,
};
static_assert(TV_ARRAY_SIZE(tok_enc_kind) == 44);

// Counts the entries of tok_enc before the trailing '!' and '.', so that
// the two tables cannot drift apart.
static constexpr size_t tok_enc_entries() {
    size_t n = 0;
    for (size_t i = 0; tok_enc[i] != '!'; ++i) {
        if (tok_enc[i] == 'e' || tok_enc[i] == 'c') {
            ++i;
        }
        ++n;
    }
    return n;
}
static_assert(tok_enc_entries() == TV_ARRAY_SIZE(tok_enc_kind));

// For each byte, the position in tok_enc of the first plain entry matching
// it and that entry's number, as the walk over the table would find them;
// a byte no entry matches has the position of the terminating NUL.
struct tok_enc_first_t {
    uint8_t pos[128];
    uint8_t entry[128];
};

static constexpr tok_enc_first_t make_tok_enc_first() {
    tok_enc_first_t t = {};
    for (unsigned c = 0; c < 128; ++c) {
        size_t i = 0, n = 0;
        while (tok_enc[i] != 0) {
            if (tok_enc[i] == 'e' || tok_enc[i] == 'c') {
                i += 2;
            } else if ((unsigned char)tok_enc[i] == c) {
                break;
            } else {
                i += 1;
            }
            ++n;
        }
        t.pos[c] = (uint8_t)i;
        t.entry[c] = (uint8_t)n;
    }
    return t;
}

static constexpr tok_enc_first_t tok_enc_first = make_tok_enc_first();
static_assert(sizeof(tok_enc) - 1 <= UINT8_MAX);

// ---- byte classes for the scanning loops
//
// The runs below are taken in bulk from the reader's buffer. None of their
// classes holds a newline, a carriage return or a tab, the bytes whose
// stepping does more than move one column on.

enum : uint8_t {
    CC_IDENT = 0x01,      // continues an identifier: letter, digit, '_', byte >= 128
    CC_IDENT_HEAD = 0x02, // starts one: letter, '_', byte >= 128
    CC_BLANK = 0x04,      // space, vertical tab, form feed
    CC_COMMENT = 0x08,    // any byte but newline, carriage return and tab
    CC_STR_PLAIN = 0x10,  // copied unchanged into a literal: not a quote, '\\', '{', or the above
    CC_STR_START = 0x20,  // a quote or a string prefix letter (b r u f)
    CC_SKIP_START = 0x40, // whitespace, '#' or '\\': something skip_whitespace looks at
};

static constexpr bool cc_is_alpha(unsigned c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct char_class_table_t {
    uint8_t cls[256];
};

static constexpr char_class_table_t make_char_class() {
    char_class_table_t t = {};
    for (unsigned c = 0; c < 256; ++c) {
        uint8_t k = 0;
        bool digit = c >= '0' && c <= '9';
        if (cc_is_alpha(c) || c == '_' || c >= 0x80) {
            k |= CC_IDENT | CC_IDENT_HEAD;
        }
        if (digit) {
            k |= CC_IDENT;
        }
        if (c == ' ' || c == '\v' || c == '\f') {
            k |= CC_BLANK;
        }
        bool line_or_tab = c == '\n' || c == '\r' || c == '\t';
        if (!line_or_tab) {
            k |= CC_COMMENT;
        }
        if (!line_or_tab && c != '\'' && c != '"' && c != '\\' && c != '{') {
            k |= CC_STR_PLAIN;
        }
        if (c == '\'' || c == '"' || c == 'b' || c == 'r' || c == 'u' || c == 'f') {
            k |= CC_STR_START;
        }
        if (c == ' ' || (c >= '\t' && c <= '\r') || c == '#' || c == '\\') {
            k |= CC_SKIP_START;
        }
        t.cls[c] = k;
    }
    return t;
}

static constexpr char_class_table_t char_class = make_char_class();

// Whether a window character (a byte, 0 or TV_READER_EOF) is in a class.
static inline bool in_class(unichar c, uint8_t cls) {
    return c < 256 && (char_class.cls[c] & cls) != 0;
}

// ---- character classes (ASCII only; EOF and bytes >= 128 are never classified)

static bool is_end(const tv_lexer_t *lex) {
    return lex->chr0 == TV_READER_EOF;
}

static bool is_physical_newline(const tv_lexer_t *lex) {
    return lex->chr0 == '\n';
}

static bool is_char(const tv_lexer_t *lex, unichar c) {
    return lex->chr0 == c;
}

static bool is_char_or(const tv_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr0 == c1 || lex->chr0 == c2;
}

static bool is_char_following(const tv_lexer_t *lex, unichar c) {
    return lex->chr1 == c;
}

static bool is_quote(unichar c) {
    return c == '\'' || c == '"';
}

static bool char_is_space(unichar c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static bool char_is_digit(unichar c) {
    return c >= '0' && c <= '9';
}

static bool char_is_alpha(unichar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool char_is_hex_digit(unichar c) {
    return char_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static unichar hex_digit_value(unichar c) {
    return char_is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// ---- the character window

// The next byte for chr2: from the f-string argument text while it is being
// fed (0 once it is used up), otherwise from the bytes the reader has handed
// over, and when they are used up from the reader itself, which is then
// asked for what else it holds.
static unichar read_next_byte(tv_lexer_t *lex) {
    if (lex->fstring_args_idx != 0) {
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            return (uint8_t)lex->fstring_args.buf[lex->fstring_args_idx++];
        }
        return 0;
    }
    if (lex->src_cur < lex->src_end) {
        return *lex->src_cur++;
    }
    unichar c = lex->reader.readbyte(lex->reader.data);
    if (c != TV_READER_EOF) {
        const uint8_t *bytes;
        size_t n = tv_reader_take_buffered(&lex->reader, &bytes);
        lex->src_beg = bytes;
        lex->src_cur = bytes;
        lex->src_end = bytes + n;
    }
    return c;
}

// Moves the window on by one character, in every case. The position
// follows the character being left; while injected f-string text is read
// the position stays on the source character after the f-string, so that
// lines stay exact. CR LF and lone CR become one newline, and the last line
// always ends with a newline.
static TV_NOINLINE void next_char_slow(tv_lexer_t *lex) {
    if (lex->fstring_args_idx == 0) {
        if (lex->chr0 == '\n') {
            ++lex->line;
            lex->column = 1;
        } else if (lex->chr0 == '\t') {
            lex->column = ((lex->column + TV_LEXER_TAB_SIZE - 1) & ~(size_t)(TV_LEXER_TAB_SIZE - 1)) + 1;
        } else {
            ++lex->column;
        }
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    lex->chr2 = read_next_byte(lex);

    if (lex->chr0 == 0 && lex->fstring_args_idx != 0) {
        // The injected text is used up: go back to the source.
        lex->fstring_args.len = 0;
        lex->fstring_args_idx = 0;
        lex->chr0 = lex->chr0_saved;
        lex->chr1 = lex->chr1_saved;
        lex->chr2 = lex->chr2_saved;
    }

    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = read_next_byte(lex);
        }
    }

    if (lex->chr2 == TV_READER_EOF && lex->chr1 != TV_READER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

// The common step, inline: reading source (no injected text), the next
// byte already handed over, and no carriage return about to enter chr1.
// Then none of the line-end rules applies and the new chr2 is that byte.
static TV_ALWAYS_INLINE void next_char(tv_lexer_t *lex) {
    const uint8_t *p = lex->src_cur;
    if (TV_LIKELY(p < lex->src_end && lex->chr2 != '\r' && lex->fstring_args_idx == 0)) {
        unichar c0 = lex->chr0;
        if (c0 == '\n') {
            ++lex->line;
            lex->column = 1;
        } else if (c0 == '\t') {
            lex->column = ((lex->column + TV_LEXER_TAB_SIZE - 1) & ~(size_t)(TV_LEXER_TAB_SIZE - 1)) + 1;
        } else {
            ++lex->column;
        }
        lex->chr0 = lex->chr1;
        lex->chr1 = lex->chr2;
        lex->chr2 = *p;
        lex->src_cur = p + 1;
        return;
    }
    next_char_slow(lex);
}

static inline void lex_add_byte(vstr_t *vstr, unichar c) {
    if (TV_LIKELY(vstr->len < vstr->alloc)) {
        vstr->buf[vstr->len++] = (char)c;
    } else {
        vstr_add_byte(vstr, (uint8_t)c);
    }
}

static inline char *lex_add_len(vstr_t *vstr, size_t n) {
    if (TV_LIKELY(vstr->alloc - vstr->len >= n)) {
        char *d = vstr->buf + vstr->len;
        vstr->len += n;
        return d;
    }
    return vstr_add_len(vstr, n);
}

// The bulk case of take_run below: when the window still holds the values
// of the three bytes before src_cur (wherever its characters came from),
// the characters from chr0 on are the bytes from cur - 3 on, and the whole
// run is found by one scan of them. The run must end three bytes before the
// end of the view, so that the window can be loaded from the bytes after
// it, and no carriage return may be among the first two of them (it would
// be turned into a newline on its way into chr1). Returns false, having
// changed nothing, when this does not apply.
static TV_ALWAYS_INLINE bool take_run_mirrored(tv_lexer_t *lex, uint8_t cls, vstr_t *out) {
    const uint8_t *cur = lex->src_cur;
    if (!(cur - lex->src_beg >= 3 && lex->fstring_args_idx == 0 && cur[-3] == lex->chr0 &&
          cur[-2] == lex->chr1 && cur[-1] == lex->chr2)) {
        return false;
    }
    const uint8_t *start = cur - 3;
    const uint8_t *p = start;
    const uint8_t *limit = lex->src_end - 3;
    while (p < limit && (char_class.cls[*p] & cls) != 0) {
        ++p;
    }
    if (!(p < limit && p[0] != '\r' && p[1] != '\r')) {
        return false;
    }
    size_t n = (size_t)(p - start);
    if (out != nullptr) {
        // Whole words are copied: the bytes up to p + 2 may be read, and
        // the buffer is asked for room for them too.
        char *d = lex_add_len(out, n + 3);
        out->len -= 3;
        for (size_t i = 0; i < n; i += 4) {
            memcpy(d + i, start + i, 4);
        }
    }
    lex->chr0 = p[0];
    lex->chr1 = p[1];
    lex->chr2 = p[2];
    lex->column += n;
    lex->src_cur = p + 3;
    return true;
}

// take_run's other case (just after the reader refilled its buffer, near
// the end of the input or next to a carriage return): step over the run,
// going back to the bulk case as soon as it applies again.
static TV_NOINLINE void take_run_stepping(tv_lexer_t *lex, uint8_t cls, vstr_t *out) {
    while (in_class(lex->chr0, cls)) {
        if (out != nullptr) {
            lex_add_byte(out, lex->chr0);
        }
        next_char(lex);
        if (take_run_mirrored(lex, cls, out)) {
            return;
        }
    }
}

// Consumes the characters from chr0 on while they are in `cls` (one of the
// run classes, which hold no newline, carriage return or tab), appending
// them to `out` unless it is null. The result is the same as stepping
// next_char over them one by one, but usually the run is taken in bulk.
template <uint8_t cls>
static TV_ALWAYS_INLINE void take_run(tv_lexer_t *lex, vstr_t *out) {
    if (TV_LIKELY(take_run_mirrored(lex, cls, out))) {
        return;
    }
    take_run_stepping(lex, cls, out);
}

static void indent_push(tv_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        size_t new_alloc = lex->alloc_indent_level + TV_LEXER_INDENT_GROW;
        lex->indent_level = static_cast<uint16_t *>(
            m_realloc(lex->indent_level, new_alloc * sizeof(uint16_t)));
        lex->alloc_indent_level = new_alloc;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
}

static size_t indent_top(const tv_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

static void indent_pop(tv_lexer_t *lex) {
    TV_ASSERT(lex->num_indent_level > 1);
    lex->num_indent_level -= 1;
}

// Skips spaces, comments and line continuations. With stop_at_newline set,
// a newline outside brackets stops the skipping (it is not consumed) and
// the result is true. Inside brackets newlines are plain whitespace.
static bool skip_whitespace(tv_lexer_t *lex, bool stop_at_newline) {
    while (in_class(lex->chr0, CC_SKIP_START)) {
        if (is_physical_newline(lex)) {
            if (stop_at_newline && lex->nested_bracket_level <= 0) {
                return true;
            }
            next_char(lex);
        } else if (in_class(lex->chr0, CC_BLANK)) {
            if (in_class(lex->chr1, CC_BLANK)) {
                take_run<CC_BLANK>(lex, nullptr);
            } else {
                next_char(lex);  // the one space between two tokens
            }
        } else if (char_is_space(lex->chr0)) {
            next_char(lex);  // a tab (a carriage return never reaches chr0)
        } else if (is_char(lex, '#')) {
            next_char(lex);
            while (!is_end(lex) && !is_physical_newline(lex)) {
                if (in_class(lex->chr0, CC_COMMENT)) {
                    take_run<CC_COMMENT>(lex, nullptr);
                } else {
                    next_char(lex);  // a tab
                }
            }
        } else if (is_char(lex, '\\') && is_char_following(lex, '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// skip_whitespace for the usual gaps between tokens, inline: none at all,
// or one space before something that is not skipped.
static TV_ALWAYS_INLINE bool skip_gap(tv_lexer_t *lex, bool stop_at_newline) {
    if (!in_class(lex->chr0, CC_SKIP_START)) {
        return false;
    }
    if (lex->chr0 == ' ' && !in_class(lex->chr1, CC_SKIP_START)) {
        next_char(lex);
        return false;
    }
    return skip_whitespace(lex, stop_at_newline);
}

// ---- string literals

static TV_ALWAYS_INLINE bool is_string_or_bytes(const tv_lexer_t *lex) {
    unichar c0 = lex->chr0, c1 = lex->chr1, c2 = lex->chr2;
    if (!in_class(c0, CC_STR_START)) {
        return false;  // most tokens: neither a quote nor a prefix letter
    }
    if (is_quote(c0)) {
        return true;
    }
    if ((c0 == 'b' || c0 == 'r' || c0 == 'u' || c0 == 'f') && is_quote(c1)) {
        return true;
    }
    if (((c0 == 'b' && c1 == 'r') || (c0 == 'r' && c1 == 'b') || (c0 == 'f' && c1 == 'r') ||
         (c0 == 'r' && c1 == 'f')) &&
        is_quote(c2)) {
        return true;
    }
    return false;
}

// Copies the expression of one f-string replacement field (chr0 is its
// first character, just after the '{') into fstring_args as "(expr),", and
// appends "{" (preceded by "expr=" for a self-documenting field) to the
// literal's text. The conversion, the format specification and the closing
// brace stay in the source for the literal to take. Brackets of every kind
// are counted, and quoted text inside the field is copied as it is.
// Anything that cannot belong to a field ends it at once as malformed: the
// end of the input, a newline in a single-quoted literal, the literal's own
// closing quote, a closing bracket without an opening one, a backslash, a
// '#', a NUL byte or an empty expression; the result is then false. The
// copy therefore never runs past its literal.
static bool lex_fstring_field(tv_lexer_t *lex, unichar quote_char, size_t num_quotes) {
    vstr_add_byte(&lex->fstring_args, '(');
    size_t start = lex->fstring_args.len;
    intptr_t depth = 0;
    unichar in_quote = 0;  // the quote of a string inside the field, or 0
    for (;;) {
        unichar c = lex->chr0;
        if (c == TV_READER_EOF || c == 0 || c == '\\') {
            return false;
        }
        if (c == '\n' && (num_quotes == 1 || in_quote != 0)) {
            return false;
        }
        if (c == quote_char &&
            (num_quotes == 1 || (lex->chr1 == quote_char && lex->chr2 == quote_char))) {
            return false;  // the literal itself would end here
        }
        if (in_quote != 0) {
            if (c == in_quote) {
                in_quote = 0;
            }
        } else if (is_quote(c)) {
            in_quote = c;
        } else if (c == '#') {
            return false;
        } else if (depth == 0 &&
                   (c == ':' || c == '}' ||
                    (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') &&
                     (lex->chr2 == ':' || lex->chr2 == '}')))) {
            break;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth < 0) {
                return false;
            }
        }
        vstr_add_byte(&lex->fstring_args, (uint8_t)c);
        next_char(lex);
    }

    size_t len = lex->fstring_args.len - start;
    const char *expr = lex->fstring_args.buf + start;
    bool self_documenting = len > 0 && expr[len - 1] == '=';
    size_t expr_len = self_documenting ? len - 1 : len;
    bool blank = true;
    for (size_t i = 0; i < expr_len; ++i) {
        if (!char_is_space((uint8_t)expr[i])) {
            blank = false;
            break;
        }
    }
    if (blank) {
        return false;
    }
    if (self_documenting) {
        vstr_add_strn(&lex->vstr, expr, len);
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    vstr_add_strn(&lex->fstring_args, "),", 2);
    vstr_add_byte(&lex->vstr, '{');
    return true;
}

// Reads the hex digits of a \x, \u or \U escape (chr0 is the escape
// letter). A character that is not a hex digit is left in chr0 to be
// consumed, and the result is false.
static bool get_hex(tv_lexer_t *lex, size_t num_digits, unichar *result) {
    unichar num = 0;
    while (num_digits-- != 0) {
        next_char(lex);
        unichar c = lex->chr0;
        if (!char_is_hex_digit(c)) {
            return false;
        }
        num = (num << 4) + hex_digit_value(c);
    }
    *result = num;
    return true;
}

// Decodes one escape sequence of a non-raw literal; chr0 is the character
// after the backslash (never the end of the input) and is left on the last
// character of the escape, which the caller consumes. A bad escape makes the
// token INVALID.
static void lex_escape(tv_lexer_t *lex, bool is_bytes) {
    unichar c = lex->chr0;
    unichar code = 0;
    bool have_code = true;
    switch (c) {
        case '\n':
            return;  // line continuation inside the literal
        case '\\':
        case '\'':
        case '"':
            code = c;
            break;
        case 'a': code = 0x07; break;
        case 'b': code = 0x08; break;
        case 'f': code = 0x0c; break;
        case 'n': code = 0x0a; break;
        case 'r': code = 0x0d; break;
        case 't': code = 0x09; break;
        case 'v': code = 0x0b; break;
        case 'N':
            tv_raise_NotImplementedError(TV_ERROR_TEXT("unicode name escapes"));
        case 'x':
            if (!get_hex(lex, 2, &code)) {
                lex->tok_kind = TV_TOKEN_INVALID;
                return;
            }
            break;
        case 'u':
        case 'U':
            if (is_bytes) {
                // Not an escape in bytes: keep "\u" and read the digits as text.
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, (uint8_t)c);
                return;
            }
            if (!get_hex(lex, c == 'u' ? 4 : 8, &code)) {
                lex->tok_kind = TV_TOKEN_INVALID;
                return;
            }
            break;
        default:
            if (c >= '0' && c <= '7') {
                code = c - '0';
                for (int i = 1; i < 3 && lex->chr1 >= '0' && lex->chr1 <= '7'; ++i) {
                    next_char(lex);
                    code = code * 8 + (lex->chr0 - '0');
                }
            } else {
                have_code = false;
            }
            break;
    }
    if (!have_code) {
        // An unknown escape keeps the backslash and the character.
        vstr_add_byte(&lex->vstr, '\\');
        vstr_add_byte(&lex->vstr, (uint8_t)c);
        return;
    }
    if (code >= 0x110000) {
        lex->tok_kind = TV_TOKEN_INVALID;
    } else if (is_bytes) {
        if (code > 0xff) {
            lex->tok_kind = TV_TOKEN_INVALID;
        } else {
            vstr_add_byte(&lex->vstr, (uint8_t)code);
        }
    } else {
        vstr_add_char(&lex->vstr, code);
    }
}

// Lexes a run of adjacent string or bytes literals (chr0 starts the first)
// into one token. A literal of the other kind ends the token before it.
// Returns with tok_kind set; a malformed f-string ends the token at once.
static void lex_strings(tv_lexer_t *lex) {
    lex->tok_kind = TV_TOKEN_END;
    do {
        bool is_raw = false, is_bytes = false, is_fstring = false;
        size_t n_prefix = 0;
        if (!is_quote(lex->chr0)) {
            n_prefix = is_quote(lex->chr1) ? 1 : 2;
            for (size_t i = 0; i < n_prefix; ++i) {
                unichar p = i == 0 ? lex->chr0 : lex->chr1;
                is_raw |= p == 'r';
                is_bytes |= p == 'b';
                is_fstring |= p == 'f';
            }
        }
        tv_token_kind_t kind = is_bytes ? TV_TOKEN_BYTES : TV_TOKEN_STRING;
        if (lex->tok_kind == TV_TOKEN_END) {
            lex->tok_kind = kind;
        } else if (lex->tok_kind != kind) {
            break;  // the other kind (or an error) starts the next token
        }
        for (size_t i = 0; i < n_prefix; ++i) {
            next_char(lex);
        }

        if (is_fstring) {
            if (lex->fstring_args_idx != 0) {
                // An f-string inside the arguments of another one.
                lex->tok_kind = TV_TOKEN_MALFORMED_FSTRING;
                return;
            }
            if (lex->fstring_args.len == 0) {
                vstr_add_str(&lex->fstring_args, ".format(");
            }
        }

        unichar quote_char = lex->chr0;
        size_t num_quotes = 1;
        if (is_char_following(lex, quote_char) && lex->chr2 == quote_char) {
            num_quotes = 3;
            next_char(lex);
            next_char(lex);
        }
        next_char(lex);

        size_t n_closing = 0;
        while (!is_end(lex) && (num_quotes > 1 || !is_physical_newline(lex)) &&
               n_closing < num_quotes) {
            if (is_char(lex, quote_char)) {
                ++n_closing;
                vstr_add_byte(&lex->vstr, (uint8_t)quote_char);
                next_char(lex);
                continue;
            }
            n_closing = 0;
            if (in_class(lex->chr0, CC_STR_PLAIN)) {
                take_run<CC_STR_PLAIN>(lex, &lex->vstr);
                continue;
            }
            if (is_fstring && is_char(lex, '{')) {
                next_char(lex);
                if (is_char(lex, '{')) {
                    vstr_add_strn(&lex->vstr, "{{", 2);
                    next_char(lex);
                } else if (!lex_fstring_field(lex, quote_char, num_quotes)) {
                    lex->fstring_args.len = 0;
                    lex->tok_kind = TV_TOKEN_MALFORMED_FSTRING;
                    return;
                }
                continue;  // chr0 (':', '!' or '}') belongs to the literal
            }
            if (is_char(lex, '\\')) {
                next_char(lex);
                if (is_end(lex)) {
                    break;
                }
                if (is_raw) {
                    // Kept together with the character after it, which
                    // therefore cannot close the literal.
                    vstr_add_byte(&lex->vstr, '\\');
                    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                } else {
                    lex_escape(lex, is_bytes);
                }
                next_char(lex);
                continue;
            }
            vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
            next_char(lex);
        }

        if (n_closing < num_quotes) {
            lex->tok_kind = TV_TOKEN_LONELY_STRING_OPEN;
        } else {
            vstr_cut_tail_bytes(&lex->vstr, num_quotes);
        }

        skip_gap(lex, true);
    } while (is_string_or_bytes(lex));
}

// ---- other tokens

// For each first byte, the first keyword that does not sort before it: the
// keywords before it are smaller than any identifier with that first byte.
struct tok_kw_start_t {
    uint8_t index[256];
};

static constexpr tok_kw_start_t make_tok_kw_start() {
    tok_kw_start_t t = {};
    for (unsigned c = 0; c < 256; ++c) {
        uint8_t i = 0;
        while (i < TV_ARRAY_SIZE(tok_kw) && (uint8_t)tok_kw[i][0] < c) {
            ++i;
        }
        t.index[c] = i;
    }
    return t;
}

static constexpr tok_kw_start_t tok_kw_start = make_tok_kw_start();

// For each first byte, a bit for each length (below 32) of the keywords
// that start with it, so that most names are told from keywords at once.
struct tok_kw_lengths_t {
    uint32_t by_first[256];
};

static constexpr tok_kw_lengths_t make_tok_kw_lengths() {
    tok_kw_lengths_t t = {};
    for (const char *kw : tok_kw) {
        size_t len = 0;
        while (kw[len] != 0) {
            ++len;
        }
        t.by_first[(uint8_t)kw[0]] |= (uint32_t)1 << len;
    }
    return t;
}

static constexpr tok_kw_lengths_t tok_kw_lengths = make_tok_kw_lengths();

// Looks an identifier up in the ascending keyword table, comparing as C
// strings and stopping at the first entry that is not smaller. `__debug__`
// is the constant True.
static tv_token_kind_t keyword_or_name(const char *s, size_t len) {
    if (len >= 32 || ((tok_kw_lengths.by_first[(uint8_t)s[0]] >> len) & 1) == 0) {
        return TV_TOKEN_NAME;  // no keyword has this first byte and length
    }
    for (size_t i = tok_kw_start.index[(uint8_t)s[0]]; i < TV_ARRAY_SIZE(tok_kw); ++i) {
        const char *kw = tok_kw[i];
        size_t j = 0;
        while (j < len && kw[j] != 0 && (uint8_t)s[j] == (uint8_t)kw[j]) {
            ++j;
        }
        int a = j < len ? (uint8_t)s[j] : 0;
        int b = (uint8_t)kw[j];
        if (a == b) {
            tv_token_kind_t kind = (tv_token_kind_t)(TV_TOKEN_KW_FALSE + i);
            return kind == TV_TOKEN_KW___DEBUG__ ? TV_TOKEN_KW_TRUE : kind;
        }
        if (a < b) {
            break;  // every later keyword is greater still
        }
    }
    return TV_TOKEN_NAME;
}

// A number: its characters are collected (underscores dropped, any exponent
// letter written 'e') and validated later by the number parsers.
static void lex_number(tv_lexer_t *lex) {
    bool forced_integer = false;
    lex->tok_kind = is_char(lex, '.') ? TV_TOKEN_FLOAT_OR_IMAG : TV_TOKEN_INTEGER;
    if (is_char(lex, '0')) {
        unichar c = lex->chr1 | 0x20;
        forced_integer = c == 'b' || c == 'o' || c == 'x';
    }
    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
    next_char(lex);
    for (;;) {
        unichar c = lex->chr0;
        if (!forced_integer && (c == 'e' || c == 'E')) {
            lex->tok_kind = TV_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                next_char(lex);
            }
        } else if (char_is_alpha(c) || char_is_digit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = TV_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, (uint8_t)c);
            next_char(lex);
        } else if (c == '_') {
            next_char(lex);
        } else {
            break;
        }
    }
}

// An operator or delimiter from the packed table; chr0 is consumed even
// when nothing matches (INVALID).
static void lex_operator(tv_lexer_t *lex) {
    // The walk to the first plain entry matching chr0 is precomputed.
    unichar c = lex->chr0;
    const char *t = tok_enc + sizeof(tok_enc) - 1;  // no entry: the NUL
    size_t tok_enc_index = tok_enc_entries() + 2;
    if (c < 128) {
        t = tok_enc + tok_enc_first.pos[c];
        tok_enc_index = tok_enc_first.entry[c];
    }
    next_char(lex);

    if (*t == 0) {
        lex->tok_kind = TV_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = TV_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = TV_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        if (is_char(lex, '.') && is_char_following(lex, '.')) {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = TV_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = TV_TOKEN_DEL_PERIOD;
        }
    } else {
        size_t match = tok_enc_index;
        for (t += 1; *t == 'e' || *t == 'c'; t += 2) {
            ++tok_enc_index;
            if (is_char(lex, (uint8_t)t[1])) {
                next_char(lex);
                match = tok_enc_index;
                if (*t == 'e') {
                    break;
                }
            } else if (*t == 'c') {
                break;
            }
        }
        lex->tok_kind = (tv_token_kind_t)tok_enc_kind[match];
        if (lex->tok_kind == TV_TOKEN_DEL_PAREN_OPEN || lex->tok_kind == TV_TOKEN_DEL_BRACKET_OPEN ||
            lex->tok_kind == TV_TOKEN_DEL_BRACE_OPEN) {
            lex->nested_bracket_level += 1;
        } else if (lex->tok_kind == TV_TOKEN_DEL_PAREN_CLOSE ||
                   lex->tok_kind == TV_TOKEN_DEL_BRACKET_CLOSE ||
                   lex->tok_kind == TV_TOKEN_DEL_BRACE_CLOSE) {
            lex->nested_bracket_level -= 1;
        }
    }
}

// The NEWLINE token and the indentation of the line after it: blank and
// comment lines vanish, a deeper line queues one INDENT, a shallower one a
// DEDENT per level it leaves; a column matching no open level is reported
// as DEDENT_MISMATCH.
static void lex_newline(tv_lexer_t *lex) {
    skip_whitespace(lex, false);
    lex->tok_kind = TV_TOKEN_NEWLINE;
    size_t n = is_end(lex) ? 0 : lex->column - 1;
    if (n == indent_top(lex)) {
        return;
    }
    if (n > indent_top(lex)) {
        if (n > UINT16_MAX) {
            lex->tok_kind = TV_TOKEN_INVALID;  // deeper than the stack can record
            return;
        }
        indent_push(lex, n);
        lex->emit_dent += 1;
        return;
    }
    while (n < indent_top(lex)) {
        indent_pop(lex);
        lex->emit_dent -= 1;
    }
    if (n != indent_top(lex)) {
        lex->tok_kind = TV_TOKEN_DEDENT_MISMATCH;
    }
}

void tv_lexer_to_next(tv_lexer_t *lex) {
    if (lex->fstring_args.len != 0 && lex->fstring_args_idx == 0) {
        // Feed the collected ".format(...)" text through the lexer next.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        lex->chr0 = (uint8_t)lex->fstring_args.buf[0];
        lex->chr1 = (uint8_t)lex->fstring_args.buf[1];
        lex->chr2 = (uint8_t)lex->fstring_args.buf[2];
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);
    bool at_newline = skip_gap(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = TV_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = TV_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (at_newline) {
        lex_newline(lex);
    } else if (is_end(lex)) {
        lex->tok_kind = TV_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        lex_strings(lex);
    } else if (in_class(lex->chr0, CC_IDENT_HEAD)) {
        take_run<CC_IDENT>(lex, &lex->vstr);
        lex->tok_kind = keyword_or_name(lex->vstr.buf, lex->vstr.len);
    } else if (char_is_digit(lex->chr0) || (is_char(lex, '.') && char_is_digit(lex->chr1))) {
        lex_number(lex);
    } else {
        lex_operator(lex);
    }
}

// Releases what tv_lexer_new has taken over when it is left by an
// exception: the whole lexer once it exists, before that only the reader.
struct lexer_release_node_t {
    nlr_jump_callback_node_t node;  // first: the callback receives its address
    tv_reader_t reader;
    tv_lexer_t *lex;
};

static void lexer_release_on_jump(void *ctx) {
    lexer_release_node_t *release = static_cast<lexer_release_node_t *>(ctx);
    if (release->lex != nullptr) {
        tv_lexer_free(release->lex);
    } else {
        release->reader.close(release->reader.data);
    }
}

tv_lexer_t *tv_lexer_new(qstr src_name, tv_reader_t reader) {
    // The lexer owns the reader from here on, also when creating it or
    // reading the first token raises (no memory, a \N escape).
    lexer_release_node_t release;
    release.reader = reader;
    release.lex = nullptr;
    nlr_push_jump_callback(&release.node, lexer_release_on_jump);

    tv_lexer_t *lex = static_cast<tv_lexer_t *>(m_malloc(sizeof(tv_lexer_t)));
    lex->source_name = src_name;
    lex->reader = reader;
    lex->chr0 = lex->chr1 = lex->chr2 = 0;
    lex->chr0_saved = lex->chr1_saved = lex->chr2_saved = 0;
    lex->line = 1;
    lex->column = (size_t)-2;  // three steps of the window bring it to 1
    lex->emit_dent = 0;
    lex->nested_bracket_level = 0;
    lex->alloc_indent_level = 0;
    lex->num_indent_level = 0;
    lex->indent_level = nullptr;
    lex->tok_line = 0;
    lex->tok_column = 0;
    lex->tok_kind = TV_TOKEN_END;
    lex->fstring_args_idx = 0;
    lex->src_beg = nullptr;
    lex->src_cur = nullptr;
    lex->src_end = nullptr;
    vstr_init(&lex->vstr, TV_LEXER_VSTR_INITIAL);
    vstr_init(&lex->fstring_args, 0);
    lex->indent_level = static_cast<uint16_t *>(
        m_malloc(TV_LEXER_INDENT_INITIAL * sizeof(uint16_t)));
    lex->alloc_indent_level = TV_LEXER_INDENT_INITIAL;
    lex->num_indent_level = 1;
    lex->indent_level[0] = 0;

    release.lex = lex;

    const uint8_t *bytes;
    size_t n_bytes = tv_reader_take_buffered(&lex->reader, &bytes);
    lex->src_beg = bytes;
    lex->src_cur = bytes;
    lex->src_end = bytes + n_bytes;

    next_char(lex);
    next_char(lex);
    next_char(lex);

    tv_lexer_to_next(lex);
    if (lex->tok_column != 1 && lex->tok_kind != TV_TOKEN_NEWLINE) {
        lex->tok_kind = TV_TOKEN_INDENT;
    }
    nlr_pop_jump_callback(false);
    return lex;
}

tv_lexer_t *tv_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    tv_reader_t reader;
    tv_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(str), len, free_len);
    return tv_lexer_new(src_name, reader);
}

void tv_lexer_free(tv_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}
