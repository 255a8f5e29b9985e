// Number literals and number text: the integer parser behind int() and
// integer literals, and the decimal parser that builds float objects from
// text (the digit reading itself is py/parsenum_float.h). With a lexer,
// errors become SyntaxError at the lexer's current token.
#pragma once

#include <stddef.h>

#include "py/lexer.h"
#include "py/obj.h"

// Parses an integer in base 2-36, or in base 0 (the base taken from a 0x,
// 0o or 0b prefix, else 10). Leading and trailing white space and one sign
// are allowed; "_" between digits is skipped. Returns a small integer or an
// int object. Raises ValueError "invalid syntax for integer with base %d",
// or SyntaxError at the lexer's line when lex is not null.
tv_obj_t tv_parse_num_integer(const char *str, size_t len, int base, tv_lexer_t *lex);

// Parses decimal text to a float object ("inf", "infinity", "nan" in any
// case included). With allow_imag a "j" suffix gives an imaginary complex;
// with force_complex a real result becomes complex too and a real part may
// be followed by an imaginary one ("1+2j"). Raises ValueError "invalid syntax for number", or
// SyntaxError at the lexer's line when lex is not null.
tv_obj_t tv_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              tv_lexer_t *lex);
