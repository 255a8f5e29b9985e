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
