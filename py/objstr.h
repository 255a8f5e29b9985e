// The string record shared by str and bytes, and the string helpers the
// object layer needs: reading the text of a qstr word or a heap string,
// comparing and hashing texts, and printing a str. An interned string is the
// qstr word itself; a heap string is a tv_obj_str_t. py/objstr.cpp holds the
// str type record.
#pragma once

#include "py/obj.h"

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
