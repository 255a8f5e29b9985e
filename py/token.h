// Token kinds produced by the lexer (py/lexer.h) and consumed by the parser.
// The numbers are part of the grammar tables (genhdr/grammar_tables.h refers
// to these names), so every value is fixed here explicitly; keywords and
// operators are contiguous ranges whose order the lexer's own tables follow.
#pragma once

#include <stdint.h>

enum tv_token_kind_t : uint8_t {
    TV_TOKEN_END = 0,
    TV_TOKEN_INVALID = 1,
    TV_TOKEN_DEDENT_MISMATCH = 2,
    TV_TOKEN_LONELY_STRING_OPEN = 3,
    TV_TOKEN_MALFORMED_FSTRING = 4,

    TV_TOKEN_NEWLINE = 5,
    TV_TOKEN_INDENT = 6,
    TV_TOKEN_DEDENT = 7,

    TV_TOKEN_NAME = 8,
    TV_TOKEN_INTEGER = 9,
    TV_TOKEN_FLOAT_OR_IMAG = 10,
    TV_TOKEN_STRING = 11,
    TV_TOKEN_BYTES = 12,

    TV_TOKEN_ELLIPSIS = 13,

    // Keywords, in ascending byte order of their text (the lexer's keyword
    // table is searched in this order).
    TV_TOKEN_KW_FALSE = 14,
    TV_TOKEN_KW_NONE = 15,
    TV_TOKEN_KW_TRUE = 16,
    TV_TOKEN_KW___DEBUG__ = 17,
    TV_TOKEN_KW_AND = 18,
    TV_TOKEN_KW_AS = 19,
    TV_TOKEN_KW_ASSERT = 20,
    TV_TOKEN_KW_ASYNC = 21,
    TV_TOKEN_KW_AWAIT = 22,
    TV_TOKEN_KW_BREAK = 23,
    TV_TOKEN_KW_CLASS = 24,
    TV_TOKEN_KW_CONTINUE = 25,
    TV_TOKEN_KW_DEF = 26,
    TV_TOKEN_KW_DEL = 27,
    TV_TOKEN_KW_ELIF = 28,
    TV_TOKEN_KW_ELSE = 29,
    TV_TOKEN_KW_EXCEPT = 30,
    TV_TOKEN_KW_FINALLY = 31,
    TV_TOKEN_KW_FOR = 32,
    TV_TOKEN_KW_FROM = 33,
    TV_TOKEN_KW_GLOBAL = 34,
    TV_TOKEN_KW_IF = 35,
    TV_TOKEN_KW_IMPORT = 36,
    TV_TOKEN_KW_IN = 37,
    TV_TOKEN_KW_IS = 38,
    TV_TOKEN_KW_LAMBDA = 39,
    TV_TOKEN_KW_NONLOCAL = 40,
    TV_TOKEN_KW_NOT = 41,
    TV_TOKEN_KW_OR = 42,
    TV_TOKEN_KW_PASS = 43,
    TV_TOKEN_KW_RAISE = 44,
    TV_TOKEN_KW_RETURN = 45,
    TV_TOKEN_KW_TRY = 46,
    TV_TOKEN_KW_WHILE = 47,
    TV_TOKEN_KW_WITH = 48,
    TV_TOKEN_KW_YIELD = 49,

    // Operators. The order of LSHIFT .. POWER matches the binary operations
    // (token kind - 36 gives the operation) used by constant folding.
    TV_TOKEN_OP_ASSIGN = 50,  // :=
    TV_TOKEN_OP_TILDE = 51,
    TV_TOKEN_OP_LESS = 52,
    TV_TOKEN_OP_MORE = 53,
    TV_TOKEN_OP_DBL_EQUAL = 54,
    TV_TOKEN_OP_LESS_EQUAL = 55,
    TV_TOKEN_OP_MORE_EQUAL = 56,
    TV_TOKEN_OP_NOT_EQUAL = 57,
    TV_TOKEN_OP_PIPE = 58,
    TV_TOKEN_OP_CARET = 59,
    TV_TOKEN_OP_AMPERSAND = 60,
    TV_TOKEN_OP_DBL_LESS = 61,
    TV_TOKEN_OP_DBL_MORE = 62,
    TV_TOKEN_OP_PLUS = 63,
    TV_TOKEN_OP_MINUS = 64,
    TV_TOKEN_OP_STAR = 65,
    TV_TOKEN_OP_AT = 66,
    TV_TOKEN_OP_DBL_SLASH = 67,
    TV_TOKEN_OP_SLASH = 68,
    TV_TOKEN_OP_PERCENT = 69,
    TV_TOKEN_OP_DBL_STAR = 70,

    // Augmented assignments, in the same order as the operators they apply.
    TV_TOKEN_DEL_PIPE_EQUAL = 71,
    TV_TOKEN_DEL_CARET_EQUAL = 72,
    TV_TOKEN_DEL_AMPERSAND_EQUAL = 73,
    TV_TOKEN_DEL_DBL_LESS_EQUAL = 74,
    TV_TOKEN_DEL_DBL_MORE_EQUAL = 75,
    TV_TOKEN_DEL_PLUS_EQUAL = 76,
    TV_TOKEN_DEL_MINUS_EQUAL = 77,
    TV_TOKEN_DEL_STAR_EQUAL = 78,
    TV_TOKEN_DEL_AT_EQUAL = 79,
    TV_TOKEN_DEL_DBL_SLASH_EQUAL = 80,
    TV_TOKEN_DEL_SLASH_EQUAL = 81,
    TV_TOKEN_DEL_PERCENT_EQUAL = 82,
    TV_TOKEN_DEL_DBL_STAR_EQUAL = 83,

    // Delimiters.
    TV_TOKEN_DEL_PAREN_OPEN = 84,
    TV_TOKEN_DEL_PAREN_CLOSE = 85,
    TV_TOKEN_DEL_BRACKET_OPEN = 86,
    TV_TOKEN_DEL_BRACKET_CLOSE = 87,
    TV_TOKEN_DEL_BRACE_OPEN = 88,
    TV_TOKEN_DEL_BRACE_CLOSE = 89,
    TV_TOKEN_DEL_COMMA = 90,
    TV_TOKEN_DEL_COLON = 91,
    TV_TOKEN_DEL_PERIOD = 92,
    TV_TOKEN_DEL_SEMICOLON = 93,
    TV_TOKEN_DEL_EQUAL = 94,
    TV_TOKEN_DEL_MINUS_MORE = 95,

    TV_TOKEN_NUMBER_OF = 96,  // a count, never a token
};

// The keyword block is 36 entries long and starts right after the ellipsis.
static_assert(TV_TOKEN_KW_YIELD - TV_TOKEN_KW_FALSE + 1 == 36);
static_assert(TV_TOKEN_OP_ASSIGN == TV_TOKEN_KW_YIELD + 1);
// Every token kind fits the 12-bit token field of a grammar element.
static_assert(TV_TOKEN_NUMBER_OF < 0x1000);
