// The string record shared by str and bytes, and the string helpers the
// object layer needs: reading the text of a qstr word or a heap string,
// comparing and hashing texts, and printing a str. An interned string is the
// qstr word itself; a heap string is a tv_obj_str_t. py/objstr.cpp holds the
// str type record; construction, operators, methods and the two formatters
// live in py/objstr_*.cpp and py/objbytes.cpp.
#pragma once

#include "py/obj.h"
#include "py/map.h"
#include "py/vstr.h"

struct tv_obj_str_t {
    tv_obj_base_t base;
    size_t hash;      // 0 = not computed yet
    size_t len;       // bytes, without the terminating zero
    const byte *data; // the bytes, followed by a zero that is not counted
};
static_assert(sizeof(tv_obj_str_t) == 16, "a heap string header is one heap block");

// The text of a qstr word or of a heap str/bytes object; no type check.
TV_ALWAYS_INLINE const byte *tv_obj_str_get_data_no_check(tv_obj_t o, size_t *len) {
    if (tv_obj_is_qstr(o)) {
        return qstr_data(tv_obj_qstr_value(o), len);
    }
    const tv_obj_str_t *s = tv_obj_to_ptr<const tv_obj_str_t>(o);
    *len = s->len;
    return s->data;
}

// The hash of a qstr word or heap string; a heap string whose hash field is
// 0 gets it computed over its bytes (not stored back).
size_t tv_obj_str_get_hash(tv_obj_t o);

// Equality of two strings (qstr words or heap strings of the same kind).
bool tv_obj_str_equal(tv_obj_t s1, tv_obj_t s2);

// A str's repr: quoted and escaped as Python prints it.
void tv_str_print_quoted(const tv_print_t *print, const byte *data, size_t len, bool is_bytes);
// A JSON string literal.
void tv_str_print_json(const tv_print_t *print, const byte *data, size_t len);

// A heap str of exactly type str over a copy of the bytes, for code that
// needs a non-interned string (the compiler and str methods make most).
tv_obj_t tv_obj_new_str_copy(const tv_obj_type_t *type, const byte *data, size_t len);

// The string binary operator; a type whose binary_op slot is this function
// is a string type (str, bytes) for hashing and length.
tv_obj_t tv_obj_str_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs);
// Its operators other than the comparisons: + * % and membership.
tv_obj_t tv_obj_str_binary_op_other(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs);

// ---- The types sharing the record ----

extern const tv_obj_type_t tv_type_bytes;
extern const tv_obj_str_t tv_const_empty_bytes_obj;

TV_ALWAYS_INLINE bool tv_obj_is_bytes(tv_obj_t o) {
    return tv_obj_is_exact_type(o, &tv_type_bytes);
}
// True for a qstr word or an object whose type uses the string operator
// (str and bytes, not bytearray).
bool tv_obj_is_str_or_bytes(tv_obj_t o);

// ---- Creating strings ----

// Valid UTF-8 required (else UnicodeError); an existing interned string with
// the same text is returned as its qstr word, otherwise a heap copy.
tv_obj_t tv_obj_new_str(const char *data, size_t len);
tv_obj_t tv_obj_new_str_from_cstr(const char *s);
// Interns the text and returns the qstr word.
tv_obj_t tv_obj_new_str_via_qstr(const char *data, size_t len);
// str -> tv_obj_new_str; bytearray -> a new bytearray; anything else a new bytes.
tv_obj_t tv_obj_new_str_of_type(const tv_obj_type_t *type, const byte *data, size_t len);
// Validates the buffer's text, then takes it over as the next does.
tv_obj_t tv_obj_new_str_from_vstr(vstr_t *vstr);
tv_obj_t tv_obj_new_str_from_utf8_vstr(vstr_t *vstr);
// For str, an existing interned string is returned and the buffer freed;
// otherwise the buffer becomes the string's data, or a bytearray's items
// (the vstr is left empty).
tv_obj_t tv_obj_new_str_type_from_vstr(const tv_obj_type_t *type, vstr_t *vstr);
// A piece of an existing str or bytes text (whole characters, so no check):
// the interned string when one exists, the empty value, or a heap copy (a
// new bytearray for that type).
tv_obj_t tv_obj_new_str_part(const tv_obj_type_t *type, const byte *data, size_t len);
// The empty str (its qstr word), the empty bytes, or a new empty bytearray.
tv_obj_t tv_obj_str_empty(const tv_obj_type_t *type);
tv_obj_t tv_obj_new_bytes(const byte *data, size_t len);
tv_obj_t tv_obj_new_bytes_from_vstr(vstr_t *vstr);
tv_obj_t tv_obj_new_bytes_of_zeros(size_t len);
// A heap record of `type` over data that belongs to another string (the
// str/bytes conversions share their bytes); hash 0 is computed here.
tv_obj_t tv_obj_new_str_sharing(const tv_obj_type_t *type, const byte *data, size_t len, size_t hash);

// ---- Reading strings ----

// The text of a str or bytes; anything else raises TypeError "can't convert
// '%q' object to %q implicitly".
const byte *tv_obj_str_get_data(tv_obj_t o, size_t *len);
const char *tv_obj_str_get_str(tv_obj_t o);
// The qstr of a str (an exact str object is interned).
qstr tv_obj_str_get_qstr(tv_obj_t o);
tv_obj_t tv_obj_str_intern_checked(tv_obj_t o);
TV_NORETURN void tv_raise_bad_implicit_conversion(tv_obj_t o);

// The byte address of code point `index` of a str (negative counts from the
// end); out of range raises IndexError unless is_slice, which clamps. For
// bytes the index is a plain byte index.
const byte *str_index_to_ptr(const tv_obj_type_t *type, const byte *self_data, size_t self_len,
                             tv_obj_t index, bool is_slice);

// Naive search of needle in haystack from the left (direction 1) or the
// right (-1); null when absent. An empty needle is found at once.
const byte *find_subbytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction);

// ---- Splitting (py/objstr_split.cpp) ----

// The pieces of a split in order, in a heap array: the split methods copy
// them into a new list.
struct tv_str_pieces_t {
    size_t len;
    size_t alloc;
    tv_obj_t *items;
};

// self.split(sep, maxsplit): sep None splits on runs of ASCII whitespace;
// maxsplit < 0 means no limit.
void tv_str_split(tv_obj_t self, tv_obj_t sep, tv_int_t maxsplit, tv_str_pieces_t *out);
// self.rsplit(sep, maxsplit): as split, but the splits are made from the right.
void tv_str_rsplit(tv_obj_t self, tv_obj_t sep, tv_int_t maxsplit, tv_str_pieces_t *out);
// Lines ending at "\n", "\r" or "\r\n", with their terminators when keepends.
void tv_str_splitlines(tv_obj_t self, bool keepends, tv_str_pieces_t *out);

// ---- Slots shared by str and bytes (py/objstr_ops.cpp) ----

tv_obj_t tv_obj_str_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args);
tv_obj_t tv_obj_str_subscr(tv_obj_t self, tv_obj_t index, tv_obj_t value);
// A str iterates as one-character interned strings, bytes as small ints.
tv_obj_t tv_obj_str_getiter(tv_obj_t self, tv_obj_iter_buf_t *iter_buf);
int tv_obj_str_get_buffer(tv_obj_t self, tv_buffer_info_t *bufinfo, tv_uint_t flags);
extern const tv_obj_dict_t tv_obj_str_locals_dict;
extern const tv_obj_dict_t tv_obj_bytes_locals_dict;

// ---- Formatting (py/objstr_format.cpp, py/objstr_strformat.cpp) ----

// `fmt % rhs` for a str or bytes format; the result has the format's type.
tv_obj_t tv_str_modulo_format(tv_obj_t fmt, tv_obj_t rhs);
// str.format(*args, **kwargs) into a vstr.
void tv_obj_str_format_helper(const char *str, const char *top, int *arg_i, size_t n_args,
                              const tv_obj_t *args, tv_map_t *kwargs, vstr_t *out);
tv_obj_t tv_obj_str_format(size_t n_args, const tv_obj_t *args, tv_map_t *kwargs);

// A text field: cut to prec characters and padded to width characters,
// where characters are code points for str and bytes otherwise.
void tv_str_print_field(const tv_print_t *print, const byte *data, size_t len, bool is_str, unsigned flags,
                        char fill, int width, int prec);

// An integer in a field: base 2, 8, 10 or 16, digits above 9 from base_char
// ('a' or 'A'); prec > 0 is a minimum number of digits. Returns the bytes
// written. Allocates only for integers too long for a stack buffer.
int tv_print_mp_int(const tv_print_t *print, tv_obj_t x, unsigned base, char base_char, unsigned flags,
                    char fill, int width, int prec);
