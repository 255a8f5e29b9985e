// The lexer: turns source bytes from a reader (py/reader.h) into tokens on
// demand. The parser calls tv_lexer_to_next and reads the current token from
// the record. Line structure becomes NEWLINE/INDENT/DEDENT tokens, adjacent
// string literals are joined, and f-strings are rewritten into a str.format
// call whose argument text is fed back through the lexer after the string.
// Source errors become error token kinds (py/token.h), not exceptions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/qstr.h"
#include "py/reader.h"
#include "py/token.h"
#include "py/vstr.h"

// The lexer record. It lives on the collected heap for one parse; the
// parser owns it and frees it when parsing ends, normally or by an error.
struct tv_lexer_t {
    qstr source_name;   // for error locations: file name, "<stdin>", "<string>"
    tv_reader_t reader;

    unichar chr0, chr1, chr2;  // current character and the next two
    unichar chr0_saved, chr1_saved, chr2_saved;  // window kept while f-string arguments are fed

    size_t line;    // 1-based line of chr0
    size_t column;  // 1-based column of chr0 (tab stops every 8 columns)

    intptr_t emit_dent;             // pending INDENT (> 0) or DEDENT (< 0) tokens
    intptr_t nested_bracket_level;  // open ( [ { : newlines inside are not tokens

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;  // indentation stack of column widths; entry 0 is 0

    size_t tok_line;    // position of the current token's first character
    size_t tok_column;
    tv_token_kind_t tok_kind;
    vstr_t vstr;        // text of the current token

    vstr_t fstring_args;      // pending ".format(...)" text of f-strings
    size_t fstring_args_idx;  // read position while feeding it; 0 otherwise

    // Source bytes the reader has handed over (tv_reader_take_buffered),
    // from src_beg to src_end: those from src_cur on are read from here,
    // without a call each, before the reader is asked again.
    const uint8_t *src_beg;
    const uint8_t *src_cur;
    const uint8_t *src_end;
};

// Allocates a lexer over `reader` and reads the first token. An indented
// first line yields INDENT, so that the parser reports an unexpected indent.
tv_lexer_t *tv_lexer_new(qstr src_name, tv_reader_t reader);

// A lexer over len bytes of memory at str; free_len is the memory reader's
// ownership word (0: the caller keeps the text; see py/reader.h).
tv_lexer_t *tv_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);

// A lexer over the file at `filename` (opened through the virtual file
// system, py/stream.h's file reader); filename is also the source name.
// Raises OSError when the file cannot be opened.
tv_lexer_t *tv_lexer_new_from_file(qstr filename);

// Advances to the next token: sets tok_kind, tok_line, tok_column and vstr.
void tv_lexer_to_next(tv_lexer_t *lex);

// Closes the reader and frees the buffers and the record; lex may be null.
void tv_lexer_free(tv_lexer_t *lex);
