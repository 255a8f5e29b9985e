// Float to text: the one formatter behind repr/str of floats and every float
// conversion of the string formatting operations ("e", "f", "g" and their
// upper-case forms). The text is checked by reading it back with the decimal
// parser of py/parsenum_float.h, so the two always agree.
#pragma once

#include <stddef.h>

// Precision code asking for repr: the shortest text of 6 to 9 significant
// digits that reads back to the same value as held in an object word.
constexpr int TV_FLOAT_PREC_REPR = 99;

// Writes f into buf (NUL-terminated) and returns the length written.
// fmt_char is one of e E f F g G; prec < 0 means 6 and TV_FLOAT_PREC_REPR
// means repr (G rules, positional up to 16 integer digits); sign_char is 0,
// '+' or ' ' and is written before non-negative values. buf_size must be
// larger than 18; precisions that would not fit the buffer are reduced.
size_t tv_format_float(float f, char *buf, size_t buf_size, char fmt_char, int prec, char sign_char);

// Room for the text of tv_format_float_text with a caller's additions (".0",
// "%", digit-group separators in the integer part).
constexpr size_t TV_FLOAT_TEXT_BYTES = 96;

// A float's text for printing: buf holds it without a run of `zeros` "0"
// characters that belongs at offset zeros_at (the fraction digits past the
// at most 9 significant digits computed, which are zeros), so that any
// precision prints whole from a small buffer.
struct tv_float_text_t {
    char buf[TV_FLOAT_TEXT_BYTES];
    size_t len;
    size_t zeros_at;
    size_t zeros;
};

// As tv_format_float, but nothing is reduced to fit: every precision is
// honoured and fixed point stays fixed point however large the value.
void tv_format_float_text(float f, tv_float_text_t *out, char fmt_char, int prec, char sign_char);
