// Tests of the byte reader over memory and of the lexer: token streams for
// tables of sources (a large part taken from CPython 3.11's tokenize, in
// lexer_cpython_cases.h), the error tokens, the f-string rewriting, and bad
// input that must end in a clear token instead of a crash or a hang.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "py/lexer.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "tests/unit/lexer_cpython_cases.h"
#include "tests/unit/vm_fixture.h"

namespace {

const char *const kind_names[TV_TOKEN_NUMBER_OF] = {
    "END", "INVALID", "DEDENT_MISMATCH", "LONELY_STRING_OPEN", "MALFORMED_FSTRING",
    "NEWLINE", "INDENT", "DEDENT", "NAME", "INTEGER", "FLOAT_OR_IMAG", "STRING", "BYTES",
    "ELLIPSIS",
    "KW_FALSE", "KW_NONE", "KW_TRUE", "KW___DEBUG__", "KW_AND", "KW_AS", "KW_ASSERT",
    "KW_ASYNC", "KW_AWAIT", "KW_BREAK", "KW_CLASS", "KW_CONTINUE", "KW_DEF", "KW_DEL",
    "KW_ELIF", "KW_ELSE", "KW_EXCEPT", "KW_FINALLY", "KW_FOR", "KW_FROM", "KW_GLOBAL",
    "KW_IF", "KW_IMPORT", "KW_IN", "KW_IS", "KW_LAMBDA", "KW_NONLOCAL", "KW_NOT", "KW_OR",
    "KW_PASS", "KW_RAISE", "KW_RETURN", "KW_TRY", "KW_WHILE", "KW_WITH", "KW_YIELD",
    "OP_ASSIGN", "OP_TILDE", "OP_LESS", "OP_MORE", "OP_DBL_EQUAL", "OP_LESS_EQUAL",
    "OP_MORE_EQUAL", "OP_NOT_EQUAL", "OP_PIPE", "OP_CARET", "OP_AMPERSAND", "OP_DBL_LESS",
    "OP_DBL_MORE", "OP_PLUS", "OP_MINUS", "OP_STAR", "OP_AT", "OP_DBL_SLASH", "OP_SLASH",
    "OP_PERCENT", "OP_DBL_STAR",
    "DEL_PIPE_EQUAL", "DEL_CARET_EQUAL", "DEL_AMPERSAND_EQUAL", "DEL_DBL_LESS_EQUAL",
    "DEL_DBL_MORE_EQUAL", "DEL_PLUS_EQUAL", "DEL_MINUS_EQUAL", "DEL_STAR_EQUAL",
    "DEL_AT_EQUAL", "DEL_DBL_SLASH_EQUAL", "DEL_SLASH_EQUAL", "DEL_PERCENT_EQUAL",
    "DEL_DBL_STAR_EQUAL",
    "DEL_PAREN_OPEN", "DEL_PAREN_CLOSE", "DEL_BRACKET_OPEN", "DEL_BRACKET_CLOSE",
    "DEL_BRACE_OPEN", "DEL_BRACE_CLOSE", "DEL_COMMA", "DEL_COLON", "DEL_PERIOD",
    "DEL_SEMICOLON", "DEL_EQUAL", "DEL_MINUS_MORE",
};

bool kind_has_text(unsigned kind) {
    return kind == TV_TOKEN_NAME || kind == TV_TOKEN_INTEGER || kind == TV_TOKEN_FLOAT_OR_IMAG ||
           kind == TV_TOKEN_STRING || kind == TV_TOKEN_BYTES;
}

// A token as the tables write it: KIND, or KIND(text) for the kinds that
// carry text, with backslash, ')' and bytes outside printable ASCII as \xHH.
std::string show_token(const tv_lexer_t *lex) {
    std::string out = lex->tok_kind < TV_TOKEN_NUMBER_OF ? kind_names[lex->tok_kind] : "?";
    if (!kind_has_text(lex->tok_kind)) {
        return out;
    }
    out += '(';
    for (size_t i = 0; i < lex->vstr.len; ++i) {
        unsigned char b = (unsigned char)lex->vstr.buf[i];
        if (b == '\\' || b == ')' || b < 0x20 || b > 0x7e) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", b);
            out += esc;
        } else {
            out += (char)b;
        }
    }
    out += ')';
    return out;
}

// How lexing a source to its end went: whether an exception was raised,
// and whether the lexer reached END within a generous bound (a lexer that
// loops would not).
struct LexOutcome {
    bool raised = false;
    bool finished = false;
};

// Lexes src (held by the caller) under a handler, calling on_token for
// every token up to and including END. The token limit is far above what
// any source here needs: reaching it means a hang. The exception, if one
// was raised, goes to *thrown.
template <typename F>
LexOutcome lex_each(const std::string &src, F &&on_token, void **thrown = nullptr) {
    LexOutcome r;
    const size_t max_tokens = 4 * src.size() + 64;
    r.raised = tv_test_raises(
        [&] {
            tv_lexer_t *lex = tv_lexer_new_from_str_len(0, src.data(), src.size(), 0);
            for (size_t n = 0; n < max_tokens; ++n) {
                on_token(lex);
                if (lex->tok_kind == TV_TOKEN_END) {
                    r.finished = true;
                    break;
                }
                tv_lexer_to_next(lex);
            }
            tv_lexer_free(lex);
        },
        thrown);
    return r;
}

struct LexResult {
    std::string tokens;
    bool raised = false;
    bool finished = false;
};

// The token stream of src in the tables' notation, separated by spaces.
LexResult lex_source(const std::string &src) {
    LexResult r;
    LexOutcome o = lex_each(src, [&](const tv_lexer_t *lex) {
        r.tokens += (r.tokens.empty() ? "" : " ") + show_token(lex);
    });
    r.raised = o.raised;
    r.finished = o.finished;
    return r;
}

std::vector<unsigned> lex_kinds(const std::string &src) {
    std::vector<unsigned> kinds;
    LexOutcome o = lex_each(src, [&](const tv_lexer_t *lex) { kinds.push_back(lex->tok_kind); });
    EXPECT_FALSE(o.raised) << src;
    return kinds;
}

struct Case {
    const char *source;
    const char *tokens;
};

struct StrPrinter {
    std::string out;
    tv_print_t print{this, [](void *data, const char *str, size_t len) {
                         static_cast<StrPrinter *>(data)->out.append(str, len);
                     }};
};

using LexerTest = TvVmFixture;

// ---- the memory reader

TEST_F(LexerTest, MemoryReaderGivesEveryByteThenEndForever) {
    static const uint8_t data[] = {'a', 0, 0xff, '\n'};
    tv_reader_t reader;
    tv_reader_new_mem(&reader, data, sizeof data, 0);
    EXPECT_EQ(reader.readbyte(reader.data), unichar('a'));
    EXPECT_EQ(reader.readbyte(reader.data), unichar(0));
    EXPECT_EQ(reader.readbyte(reader.data), unichar(0xff));  // a byte, not the end
    EXPECT_EQ(reader.readbyte(reader.data), unichar('\n'));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reader.readbyte(reader.data), TV_READER_EOF);
    }
    reader.close(reader.data);
    EXPECT_EQ(data[0], 'a');  // the caller's buffer is left alone
}

TEST_F(LexerTest, MemoryReaderOverNothingIsAtTheEndAtOnce) {
    tv_reader_t reader;
    tv_reader_new_mem(&reader, nullptr, 0, TV_READER_MEM_ROM);
    EXPECT_EQ(reader.readbyte(reader.data), TV_READER_EOF);
    reader.close(reader.data);
}

TEST_F(LexerTest, MemoryReaderFreesAnOwnedBufferOnClose) {
    gc_info_t before, after;
    char *buf = static_cast<char *>(m_malloc(4096));
    memcpy(buf, "x = 1", 5);
    gc_info(&before);
    tv_reader_t reader;
    tv_reader_new_mem(&reader, reinterpret_cast<uint8_t *>(buf), 5, 4096);
    EXPECT_EQ(reader.readbyte(reader.data), unichar('x'));
    reader.close(reader.data);
    gc_info(&after);
    EXPECT_GE(before.used - after.used, 4096u);
}

// ---- token streams

TEST_F(LexerTest, TokenStreamsMatchCpython) {
    for (const LexerCpythonCase &c : lexer_cpython_cases) {
        LexResult r = lex_source(c.source);
        EXPECT_FALSE(r.raised) << c.source;
        EXPECT_EQ(r.tokens, c.tokens) << "source: " << c.source;
    }
}

TEST_F(LexerTest, TokenStreamsOfOwnRules) {
    const Case cases[] = {
        // An empty source, and one of comments and blank lines only, read as
        // one newline.
        {"", "NEWLINE END"},
        {"# only a comment\n", "NEWLINE END"},
        {"\n\n  \n# c\n", "NEWLINE END"},
        {"\nx", "NEWLINE NAME(x) NEWLINE END"},
        // An indented first line is an unexpected indent.
        {"  x = 1\n", "INDENT DEL_EQUAL INTEGER(1) NEWLINE END"},
        // __debug__ is the constant True; its text stays.
        {"__debug__", "KW_TRUE NEWLINE END"},
        // Prefixes are lower case only, and u does not combine.
        {"R'x' B\"y\" ub'z' U'w'", "NAME(R) STRING(x) NAME(B) STRING(y) NAME(ub) STRING(z) NAME(U) STRING(w) NEWLINE END"},
        {"rb'\\n' Rb'x'", "BYTES(\\x5cn) NAME(Rb) STRING(x) NEWLINE END"},
        // Literals join only within a line, in brackets or after a continuation.
        {"'a'\n'b'\n", "STRING(a) NEWLINE STRING(b) NEWLINE END"},
        {"'a' \\\n'b'\n", "STRING(ab) NEWLINE END"},
        {"('a' # c\n 'b')", "DEL_PAREN_OPEN STRING(ab) DEL_PAREN_CLOSE NEWLINE END"},
        {"'a' b'c' 'd'", "STRING(a) BYTES(c) STRING(d) NEWLINE END"},
        // Escapes.
        {"'\\777'", "STRING(\\xc7\\xbf)"
                    " NEWLINE END"},
        {"'\\1234'", "STRING(S4) NEWLINE END"},
        {"'\\U0010ffff'", "STRING(\\xf4\\x8f\\xbf\\xbf) NEWLINE END"},
        {"b'\\u0041'", "BYTES(\\x5cu0041) NEWLINE END"},
        {"b'\\U00000041'", "BYTES(\\x5cU00000041) NEWLINE END"},
        {"'\\q'", "STRING(\\x5cq) NEWLINE END"},
        {"'a\\\nb'", "STRING(ab) NEWLINE END"},
        {"r'\\''", "STRING(\\x5c') NEWLINE END"},
        {"r'a\\\nb'", "STRING(a\\x5c\\x0ab) NEWLINE END"},
        // Numbers keep letters for the number parser to judge.
        {"1_0e1_0 0x_1_F 1E+5J 0b102 1if", "FLOAT_OR_IMAG(10e10) INTEGER(0x1F) FLOAT_OR_IMAG(1e+5J) INTEGER(0b102) INTEGER(1if) NEWLINE END"},
        {"1..real 1.e5", "FLOAT_OR_IMAG(1..real) FLOAT_OR_IMAG(1.e5) NEWLINE END"},
        {"x.y .5", "NAME(x) DEL_PERIOD NAME(y) FLOAT_OR_IMAG(.5) NEWLINE END"},
        // Operators the table does not hold, and the two special ones.
        {"a!b", "NAME(a) INVALID NAME(b) NEWLINE END"},
        {"a $ b ? `", "NAME(a) INVALID NAME(b) INVALID INVALID NEWLINE END"},
        {".. ...", "DEL_PERIOD DEL_PERIOD ELLIPSIS NEWLINE END"},
        {"....", "ELLIPSIS DEL_PERIOD NEWLINE END"},
        {"a**=b//=c<<d", "NAME(a) DEL_DBL_STAR_EQUAL NAME(b) DEL_DBL_SLASH_EQUAL NAME(c) OP_DBL_LESS NAME(d) NEWLINE END"},
        {"a<>b", "NAME(a) OP_LESS OP_MORE NAME(b) NEWLINE END"},
        {"x \\ y", "NAME(x) INVALID NAME(y) NEWLINE END"},
        // Line ends: CR LF and a lone CR are newlines.
        {"x = 1\r\ny = 2\r\n", "NAME(x) DEL_EQUAL INTEGER(1) NEWLINE NAME(y) DEL_EQUAL INTEGER(2) NEWLINE END"},
        {"x\ry\r", "NAME(x) NEWLINE NAME(y) NEWLINE END"},
        {"'a\r\nc'", "LONELY_STRING_OPEN NEWLINE NAME(c) LONELY_STRING_OPEN NEWLINE END"},
        {"'''a\r\nb'''", "STRING(a\\x0ab) NEWLINE END"},
        // A continuation at the very end swallows the final newline.
        {"x \\", "NAME(x) END"},
        // A closing bracket too many does not hide the following newlines.
        {")\nx", "DEL_PAREN_CLOSE NEWLINE NAME(x) NEWLINE END"},
        // Dedenting to a column no open block has.
        {"if a:\n    b\n  c\n", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) DEDENT_MISMATCH DEDENT NAME(c) NEWLINE END"},
        {"if a:\n  if b:\n    c\n d\n", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT KW_IF NAME(b) DEL_COLON NEWLINE INDENT NAME(c) DEDENT_MISMATCH DEDENT DEDENT NAME(d) NEWLINE END"},
        // Unterminated strings.
        {"'abc\nx", "LONELY_STRING_OPEN NEWLINE NAME(x) NEWLINE END"},
        {"'''abc\n", "LONELY_STRING_OPEN END"},
        {"\"", "LONELY_STRING_OPEN NEWLINE END"},
        {"'\\", "LONELY_STRING_OPEN END"},
        // Bad escapes: the offending character is consumed.
        {"'\\x4g'", "INVALID NEWLINE END"},
        {"'\\u12'", "LONELY_STRING_OPEN NEWLINE END"},
        {"'\\U00110000'", "INVALID NEWLINE END"},
        {"b'\\400' b'\\777'", "INVALID INVALID NEWLINE END"},
        {"'\\x4g' 'b'", "INVALID STRING(b) NEWLINE END"},
    };
    for (const Case &c : cases) {
        LexResult r = lex_source(c.source);
        EXPECT_FALSE(r.raised) << c.source;
        EXPECT_EQ(r.tokens, c.tokens) << "source: " << c.source;
    }
}

TEST_F(LexerTest, TokenTextIsTheKeywordForKeywordsAndEmptyForOperators) {
    const std::string src = "if x:";
    std::string texts;
    ASSERT_FALSE(lex_each(src, [&](const tv_lexer_t *lex) {
                     texts += "[" + std::string(lex->vstr.buf, lex->vstr.len) + "]";
                 }).raised);
    EXPECT_EQ(texts, "[if][x][][][]");  // if x : NEWLINE END
}

TEST_F(LexerTest, TokensCarryTheirLineAndColumn) {
    // Tabs advance to the next multiple of 8 columns; the tokens after an
    // f-string keep the positions of the source around it.
    const std::string src = "if a:\n\tb = f'{c}' + d\n  # x\ne\n";
    struct Pos {
        unsigned kind;
        size_t line, column;
    };
    const Pos want[] = {
        {TV_TOKEN_KW_IF, 1, 1}, {TV_TOKEN_NAME, 1, 4}, {TV_TOKEN_DEL_COLON, 1, 5},
        {TV_TOKEN_NEWLINE, 1, 6}, {TV_TOKEN_INDENT, 2, 9}, {TV_TOKEN_NAME, 2, 9},
        {TV_TOKEN_DEL_EQUAL, 2, 11}, {TV_TOKEN_STRING, 2, 13},
    };
    std::vector<Pos> got;
    ASSERT_FALSE(lex_each(src, [&](const tv_lexer_t *lex) {
                     got.push_back({lex->tok_kind, lex->tok_line, lex->tok_column});
                 }).raised);
    ASSERT_GE(got.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << "token " << i;
        EXPECT_EQ(got[i].line, want[i].line) << "token " << i;
        EXPECT_EQ(got[i].column, want[i].column) << "token " << i;
    }
    // After the injected ".format((c),)": `+` and `d` at their own places,
    // then NEWLINE, DEDENT and `e` on line 4.
    size_t plus = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].kind == TV_TOKEN_OP_PLUS) {
            plus = i;
        }
    }
    ASSERT_NE(plus, 0u);
    EXPECT_EQ(got[plus].line, 2u);
    EXPECT_EQ(got[plus].column, 20u);
    EXPECT_EQ(got[plus + 1].column, 22u);
    EXPECT_EQ(got[plus + 3].kind, TV_TOKEN_DEDENT);
    EXPECT_EQ(got[plus + 4].line, 4u);
    EXPECT_EQ(got[plus + 4].column, 1u);
}

// ---- f-strings

TEST_F(LexerTest, FstringsBecomeFormatCalls) {
    const Case cases[] = {
        {"f'{x!r:>4}{{}}'",
         "STRING({!r:>4}{{}}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{x=}'",
         "STRING(x={}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{a}' '{b}'",
         "STRING({}{b}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'abc'", "STRING(abc) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{a}{b}'",
         "STRING({}{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_OPEN NAME(b) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // A nested field in the format specification becomes an argument too.
        {"f'{x:{w}}'",
         "STRING({:{}}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_OPEN NAME(w) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // Brackets, strings, != and parentheses inside a field.
        {"f'{d[\"k:}\"]}'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(d) DEL_BRACKET_OPEN "
         "STRING(k:}) DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{a != b!s}'",
         "STRING({!s}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) OP_NOT_EQUAL "
         "NAME(b) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{(lambda: 1)()}'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN DEL_PAREN_OPEN KW_LAMBDA "
         "DEL_COLON INTEGER(1) DEL_PAREN_CLOSE DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{ {1: 2}[1] }'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN DEL_BRACE_OPEN INTEGER(1) "
         "DEL_COLON INTEGER(2) DEL_BRACE_CLOSE DEL_BRACKET_OPEN INTEGER(1) DEL_BRACKET_CLOSE "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // Raw f-strings keep backslashes; triple-quoted ones may span lines.
        {"rf'\\d{x}'",
         "STRING(\\x5cd{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'''{x}\n{y}'''",
         "STRING({}\\x0a{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_OPEN NAME(y) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE "
         "NEWLINE END"},
        {"f'''{x[\n'k']}'''",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_BRACKET_OPEN "
         "STRING(k) DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // Joining with plain literals before and after, and with bytes.
        {"f'{x}' 'y' f'{z}'",
         "STRING({}y{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_OPEN NAME(z) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"'a' f'{b}'",
         "STRING(a{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(b) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{x}' b'y'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE BYTES(y) NEWLINE END"},
        // The statement goes on after the injected call.
        {"print(f'{a}', b)\nc",
         "NAME(print) DEL_PAREN_OPEN STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN "
         "NAME(a) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE DEL_COMMA NAME(b) DEL_PAREN_CLOSE NEWLINE "
         "NAME(c) NEWLINE END"},
    };
    for (const Case &c : cases) {
        LexResult r = lex_source(c.source);
        EXPECT_FALSE(r.raised) << c.source;
        EXPECT_EQ(r.tokens, c.tokens) << "source: " << c.source;
    }
}

// A replacement field that cannot be closed ends at once with a malformed
// f-string token (or the unterminated-string token), and the lexer still
// reaches the end of the input.
TEST_F(LexerTest, UnclosableFstringFieldsEndAtOnce) {
    struct BadCase {
        const char *source;
        unsigned first_error;
    };
    const BadCase cases[] = {
        {"f'{x", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{x]}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{x)}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{x}}]]]'", TV_TOKEN_END},  // the stray braces are the format method's business
        {"f'{x\n}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{x'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{x' + '}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'''{x'''", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{ }'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{=}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{!r}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{x#}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{x\\n}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{\"abc}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{a[}'", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{a[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", TV_TOKEN_MALFORMED_FSTRING},
        {"f'{f\"{x}\"}'", TV_TOKEN_MALFORMED_FSTRING},  // nested f-strings are not supported
        {"f'abc", TV_TOKEN_LONELY_STRING_OPEN},
        {"f'{x}", TV_TOKEN_LONELY_STRING_OPEN},
    };
    for (const BadCase &c : cases) {
        std::string src = c.source;
        std::vector<unsigned> kinds = lex_kinds(src);
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), unsigned(TV_TOKEN_END)) << "no end for: " << src;
        unsigned first_error = TV_TOKEN_END;
        for (unsigned k : kinds) {
            if (k >= TV_TOKEN_INVALID && k <= TV_TOKEN_MALFORMED_FSTRING) {
                first_error = k;
                break;
            }
        }
        EXPECT_EQ(first_error, c.first_error) << "source: " << src;
    }
}

TEST_F(LexerTest, NulInsideAnFstringFieldIsMalformed) {
    std::vector<unsigned> kinds = lex_kinds(std::string("f'{x\0y}'", 8));
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), unsigned(TV_TOKEN_MALFORMED_FSTRING));
    EXPECT_EQ(kinds.back(), unsigned(TV_TOKEN_END));
}

// ---- errors raised by the lexer itself

TEST_F(LexerTest, UnicodeNameEscapeRaisesNotImplementedError) {
    for (std::string src : {"'\\N{BULLET}'", "x = 1\ny = '\\N'\n", "b'\\N{X}'"}) {
        void *thrown = nullptr;
        ASSERT_TRUE(lex_each(src, [](const tv_lexer_t *) {}, &thrown).raised) << src;
        tv_obj_t exc = tv_obj_from_ptr(thrown);
        ASSERT_TRUE(tv_obj_is_obj(exc));
        EXPECT_EQ(tv_obj_get_type(exc), &tv_type_NotImplementedError) << src;
        StrPrinter printer;
        tv_obj_print_helper(&printer.print, exc, PRINT_EXC);
        EXPECT_EQ(printer.out, "NotImplementedError: unicode name escapes") << src;
    }
}

// A reader over a C string that counts how often it is closed.
struct CountingReader {
    const char *text;
    size_t pos;
    int closes;
};

unichar counting_readbyte(void *data) {
    CountingReader *r = static_cast<CountingReader *>(data);
    return r->text[r->pos] != 0 ? (unsigned char)r->text[r->pos++] : TV_READER_EOF;
}

void counting_close(void *data) {
    static_cast<CountingReader *>(data)->closes += 1;
}

TEST_F(LexerTest, TheLexerClosesItsReaderOnceWhenFreed) {
    CountingReader src = {"x = 1\n", 0, 0};
    CountingReader *p = &src;
    ASSERT_FALSE(tv_test_raises([&] {
        tv_lexer_t *lex = tv_lexer_new(0, tv_reader_t{p, counting_readbyte, counting_close});
        EXPECT_EQ(lex->tok_kind, TV_TOKEN_NAME);
        tv_lexer_free(lex);
        tv_lexer_free(nullptr);
    }));
    EXPECT_EQ(src.closes, 1);
}

TEST_F(LexerTest, TheReaderIsClosedWhenTheFirstTokenRaises) {
    CountingReader src = {"'\\N{BULLET}'", 0, 0};
    CountingReader *p = &src;
    EXPECT_TRUE(tv_test_raises([&] { tv_lexer_new(0, tv_reader_t{p, counting_readbyte, counting_close}); }));
    EXPECT_EQ(src.closes, 1);
}

using LexerSmallHeapTest = TvHeapFixture<4096>;

// Running out of memory raises MemoryError from wherever a buffer grows. A
// lexer that cannot be created still closes the reader it was given; one
// that fails later is freed by its owner, which closes the reader once.
TEST_F(LexerSmallHeapTest, ExhaustedMemoryRaisesMemoryErrorAndReleasesTheReader) {
    tv_test_outer_heap_largest = 0;  // the heap cannot grow
    const std::string long_name = std::string(8192, 'a') + " = 1\n";
    const std::string long_string = "x = '" + std::string(8192, 'a') + "'\n";
    for (const std::string *text : {&long_name, &long_string}) {
        CountingReader src = {text->c_str(), 0, 0};
        CountingReader *p = &src;
        tv_lexer_t *made[1] = {nullptr};  // in memory, so it survives the jump
        void *thrown = nullptr;
        EXPECT_TRUE(tv_test_raises(
            [&] {
                made[0] = tv_lexer_new(0, tv_reader_t{p, counting_readbyte, counting_close});
                while (made[0]->tok_kind != TV_TOKEN_END) {
                    tv_lexer_to_next(made[0]);
                }
            },
            &thrown));
        EXPECT_EQ(tv_obj_get_type(tv_obj_from_ptr(thrown)), &tv_type_MemoryError);
        tv_lexer_free(made[0]);  // null when creation itself failed
        EXPECT_EQ(src.closes, 1);
        EXPECT_EQ(made[0] == nullptr, text == &long_name);
    }
}

// ---- bad input: never a crash or a hang

TEST_F(LexerTest, NulAndNonUtf8BytesGiveTokensNotCrashes) {
    const Case cases[] = {
        {"x\0y", "NAME(x) INVALID NAME(y) NEWLINE END"},
        {"'a\0b'", "STRING(a\\x00b) NEWLINE END"},
        {"# \0 comment\nx", "NEWLINE NAME(x) NEWLINE END"},
        {"\xff\xfe = '\xc3('", "NAME(\\xff\\xfe) DEL_EQUAL STRING(\\xc3() NEWLINE END"},
        {"b'\x80'", "BYTES(\\x80) NEWLINE END"},
    };
    const size_t lens[] = {3, 5, 13, 0, 0};
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string src = lens[i] ? std::string(cases[i].source, lens[i]) : std::string(cases[i].source);
        LexResult r = lex_source(src);
        EXPECT_FALSE(r.raised);
        EXPECT_EQ(r.tokens, cases[i].tokens) << "case " << i;
    }
}

TEST_F(LexerTest, DeepIndentationGivesOneDedentPerLevel) {
    const size_t depth = 2000;
    std::string src;
    for (size_t i = 0; i < depth; ++i) {
        src += std::string(i, ' ') + "if x:\n";
    }
    src += std::string(depth, ' ') + "pass\n";
    std::vector<unsigned> kinds = lex_kinds(src);
    size_t indents = 0, dedents = 0;
    for (unsigned k : kinds) {
        indents += k == TV_TOKEN_INDENT;
        dedents += k == TV_TOKEN_DEDENT;
    }
    EXPECT_EQ(indents, depth);
    EXPECT_EQ(dedents, depth);
    EXPECT_EQ(kinds.back(), unsigned(TV_TOKEN_END));
}

TEST_F(LexerTest, IndentationBeyondTheStackWidthIsInvalid) {
    std::string src = "if x:\n" + std::string(70000, ' ') + "y\n";
    std::vector<unsigned> kinds = lex_kinds(src);
    std::vector<unsigned> want = {TV_TOKEN_KW_IF, TV_TOKEN_NAME, TV_TOKEN_DEL_COLON, TV_TOKEN_INVALID,
                                  TV_TOKEN_NAME, TV_TOKEN_NEWLINE, TV_TOKEN_END};
    EXPECT_EQ(kinds, want);
}

using LexerBigHeapTest = TvHeapFixture<1024 * 1024>;

TEST_F(LexerBigHeapTest, VeryLongTokensAndLinesAreKeptWhole) {
    const size_t n = 100000;
    std::string name(n, 'a');
    std::string src = name + " = '" + std::string(n, 'b') + "' + " + std::string(n, '7') + "\n";
    std::vector<size_t> lengths;
    ASSERT_FALSE(lex_each(src, [&](const tv_lexer_t *lex) { lengths.push_back(lex->vstr.len); }).raised);
    std::vector<size_t> want = {n, 0, n, 0, n, 0, 0};  // ... NEWLINE END
    EXPECT_EQ(lengths, want);
}

TEST_F(LexerTest, ThousandsOfBracketsSuppressNewlines) {
    std::string src = "x = " + std::string(5000, '(') + "\n1\n" + std::string(5000, ')') + "\ny\n";
    std::vector<unsigned> kinds = lex_kinds(src);
    size_t newlines = 0;
    for (unsigned k : kinds) {
        newlines += k == TV_TOKEN_NEWLINE;
    }
    EXPECT_EQ(newlines, 2u);
    EXPECT_EQ(kinds.size(), 2 + 5000 + 1 + 5000 + 4u);  // x = (...( 1 )...) NEWLINE y NEWLINE END
}

// Random bytes drawn mostly from the characters that steer the lexer
// (quotes, braces, backslashes, newlines, indentation, prefixes). Every
// source must end with END within the bound or raise only the unicode-name
// error; the sanitizer build checks the memory accesses.
TEST_F(LexerTest, RandomSourcesAlwaysReachTheEnd) {
    static const char alphabet[] = "'\"{}[]()fbru \t\n\r\\#:=!x0.e_N\x80\xff";
    std::mt19937 rng(12345);
    const int rounds = 3000;
    int raised = 0;
    for (int round = 0; round < rounds; ++round) {
        size_t len = rng() % 40;
        std::string src;
        for (size_t i = 0; i < len; ++i) {
            src += (rng() % 8 == 0) ? char(rng() % 256) : alphabet[rng() % (sizeof alphabet - 1)];
        }
        LexResult r = lex_source(src);
        if (r.raised) {
            ++raised;
        } else {
            ASSERT_TRUE(r.finished) << "no end for a source of " << src.size() << " bytes";
        }
    }
    EXPECT_LT(raised, rounds / 10);  // only the rare "\\N" escapes raise
}

}  // namespace
