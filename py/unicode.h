// Character classes of ASCII code points and the UTF-8 helpers that let a
// str be indexed by code point: checking, decoding, stepping and counting.
// Every str holds valid UTF-8 (checked when made from foreign bytes), so the
// decoders here trust their input. py/unicode.cpp holds the code.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "py/qstr.h"

typedef uint32_t unichar;

// Bits of the 128-entry class table; code points above 127 are in no class.
inline constexpr uint8_t TV_CHAR_PRINTABLE = 0x01;
inline constexpr uint8_t TV_CHAR_SPACE = 0x02;
inline constexpr uint8_t TV_CHAR_DIGIT = 0x04;
inline constexpr uint8_t TV_CHAR_LETTER = 0x08;
inline constexpr uint8_t TV_CHAR_UPPER = 0x10;
inline constexpr uint8_t TV_CHAR_LOWER = 0x20;
inline constexpr uint8_t TV_CHAR_XDIGIT = 0x40;

extern const uint8_t tv_char_class_table[128];

TV_ALWAYS_INLINE bool unichar_in_class(unichar c, uint8_t cls) {
    return c < 128 && (tv_char_class_table[c] & cls) != 0;
}
TV_ALWAYS_INLINE bool unichar_isspace(unichar c) { return unichar_in_class(c, TV_CHAR_SPACE); }
TV_ALWAYS_INLINE bool unichar_isalpha(unichar c) { return unichar_in_class(c, TV_CHAR_LETTER); }
TV_ALWAYS_INLINE bool unichar_isdigit(unichar c) { return unichar_in_class(c, TV_CHAR_DIGIT); }
TV_ALWAYS_INLINE bool unichar_isxdigit(unichar c) { return unichar_in_class(c, TV_CHAR_XDIGIT); }
TV_ALWAYS_INLINE bool unichar_isupper(unichar c) { return unichar_in_class(c, TV_CHAR_UPPER); }
TV_ALWAYS_INLINE bool unichar_islower(unichar c) { return unichar_in_class(c, TV_CHAR_LOWER); }
TV_ALWAYS_INLINE bool unichar_isident(unichar c) {
    return unichar_in_class(c, TV_CHAR_LETTER | TV_CHAR_DIGIT) || c == '_';
}
TV_ALWAYS_INLINE unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 32 : c; }
TV_ALWAYS_INLINE unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 32 : c; }
// The value of a hexadecimal digit (the caller has checked the class).
TV_ALWAYS_INLINE unsigned unichar_xdigit_value(unichar c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// True for a byte that continues a character (10xxxxxx).
TV_ALWAYS_INLINE bool utf8_is_continuation(byte b) { return (b & 0xc0) == 0x80; }

// True when the len bytes are well-formed UTF-8 as far as lead and
// continuation bytes go (overlong forms and surrogates are let through).
bool utf8_check(const byte *p, size_t len);
// The code point starting at s (valid UTF-8).
unichar utf8_get_char(const byte *s);
// The same, reading at most n bytes (for text that need not be terminated).
unichar utf8_get_char_n(const byte *s, size_t n);
// The lead byte after the character at s; never beyond end.
const byte *utf8_next_char(const byte *s, const byte *end);
// The number of code points in len bytes.
size_t utf8_charlen(const byte *s, size_t len);
// The code-point index of the byte position ptr in the text starting at s.
size_t utf8_ptr_to_index(const byte *s, const byte *ptr);
