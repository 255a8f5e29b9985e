// The printer: a destination for text ({data, print_strn}) and the C-level
// formatter over it, tv_printf, whose directives add %q (an interned string),
// %S (a compressed message text, py/errtext.h) and %b. Field filling lives
// here too; Python's % and str.format build on it elsewhere.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "py/errtext.h"
#include "py/formatfloat.h"
#include "py/misc.h"

typedef void (*tv_print_strn_t)(void *data, const char *str, size_t len);

struct tv_print_t {
    void *data;
    tv_print_strn_t print_strn;
};

// Every printer that prints with kind PRINT_JSON is one of these: lists,
// tuples and dicts put its item separator between items and its key
// separator between a key and its value.
struct tv_print_ext_t {
    tv_print_t base;
    const char *item_separator;
    size_t item_separator_len;
    const char *key_separator;
    size_t key_separator_len;
};

// The separators of a PRINT_JSON printer.
static inline void tv_print_json_item_separator(const tv_print_t *print) {
    const tv_print_ext_t *ext = reinterpret_cast<const tv_print_ext_t *>(print);
    print->print_strn(print->data, ext->item_separator, ext->item_separator_len);
}
static inline void tv_print_json_key_separator(const tv_print_t *print) {
    const tv_print_ext_t *ext = reinterpret_cast<const tv_print_ext_t *>(print);
    print->print_strn(print->data, ext->key_separator, ext->key_separator_len);
}

// Field flags; bits 9-16 carry a digit-grouping character ("," or "_").
#define PRINT_FLAG_LEFT (0x001)
#define PRINT_FLAG_SIGN (0x002)
#define PRINT_FLAG_SPACE (0x004)
#define PRINT_FLAG_PREFIX (0x008)
#define PRINT_FLAG_ZERO_AFTER_SIGN (0x010)
#define PRINT_FLAG_CENTER (0x020)
#define PRINT_FLAG_PERCENT (0x040)
#define PRINT_FLAG_OCTAL_LETTER (0x080)
#define PRINT_FLAG_FORCE_POINT (0x100)
#define PRINT_FLAG_SEP_SHIFT (9)
#define PRINT_FLAG_SEP_MASK (0xFFu << PRINT_FLAG_SEP_SHIFT)
#define PRINT_FLAG_SEP(c) ((unsigned)(uint8_t)(c) << PRINT_FLAG_SEP_SHIFT)
// The number being filled is decimal, so its digit groups are 3 long even
// with "_" (which groups binary, octal and hexadecimal digits by 4).
#define PRINT_FLAG_DECIMAL_GROUPS (0x20000)

// Writes `str` and returns its length.
int tv_print_str(const tv_print_t *print, const char *str);

// Writes `len` bytes of `str` in a field of `width` bytes: filled on the
// left (the default), on the right (PRINT_FLAG_LEFT) or on both sides with
// the smaller half on the left (PRINT_FLAG_CENTER). With fill '0' and a
// grouping character in the flags, the fill continues the digit groups of
// the number in `str` (groups of 3 for ",", 4 for "_" unless
// PRINT_FLAG_DECIMAL_GROUPS, or as long as the number's own groups).
// Returns the number of bytes written.
int tv_print_strn(const tv_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width);
// The same for a text that lacks a run of `zeros` "0" characters at offset
// zeros_at: they are printed in their place and count in the field's width.
int tv_print_strn_zeros(const tv_print_t *print, const char *str, size_t len, size_t zeros_at, size_t zeros,
                        unsigned flags, char fill, int width);

// A float in a field: fmt_char is one of e E f F g G, prec < 0 the
// formatter's default.
int tv_print_float(const tv_print_t *print, float f, char fmt_char, unsigned flags, char fill,
                   int width, int prec);
// The two halves of tv_print_float, for callers that edit the text between
// them (digit grouping): the text of f with the sign, ".0" and "%" the flags
// ask for, and that text filled to width (a leading sign goes before the
// fill with PRINT_FLAG_ZERO_AFTER_SIGN).
void tv_float_field_text(tv_float_text_t *text, float f, char fmt_char, unsigned flags, int prec);
int tv_print_float_field(const tv_print_t *print, const tv_float_text_t *text, unsigned flags, char fill,
                         int width);

// The formatter. Directives: % then flags among "-+ 0", a width (digits or
// "*"), optionally "." and a precision (digits or "*"), an optional "l",
// and one of % d u x X p P c s q S b e E f F g G. Returns bytes written.
int tv_printf(const tv_print_t *print, const char *fmt, ...);
int tv_vprintf(const tv_print_t *print, const char *fmt, va_list args);

// The same with a compressed format text, decompressed onto the stack.
int tv_cprintf(const tv_print_t *print, tv_rom_error_text_t fmt, ...);
int tv_vcprintf(const tv_print_t *print, tv_rom_error_text_t fmt, va_list args);
