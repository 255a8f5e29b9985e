// The type str as far as the object layer needs it: interned strings are
// qstr words, other strings tv_obj_str_t records on the heap. Printing (str,
// repr and JSON forms), length in code points, truth, hashing and
// comparisons live here; the string methods and formatting build on it.
#include "py/objstr.h"

#include <string.h>

#include "py/malloc.h"
#include "py/objdict.h"
#include "py/print.h"
#include "py/unicode.h"

// Hashes, compares, copies and prints strings that come either as qstr words or as heap records.
// tv_obj_str_get_data_no_check hides that difference where bytes are needed, while the hash code
// tells the two forms apart itself. In a record, hash 0 means that none is stored, so it may never
// be taken as proof of inequality. Lengths are byte counts throughout, except for the LEN
// operator, which counts code points. The print, unary and binary handlers are reached through the
// type object at the end.
size_t tv_obj_str_get_hash(tv_obj_t o) {
    if (tv_obj_is_qstr(o)) {
        return qstr_hash(tv_obj_qstr_value(o));
    }
    const tv_obj_str_t *s = tv_obj_to_ptr<const tv_obj_str_t>(o);
    if (s->hash != 0) {
        return s->hash;
    }
    // The computed value is returned without being stored, so a record with hash 0 is hashed again
    // on each call.
    return qstr_compute_hash(s->data, s->len);
}

// Interning gives equal texts the same word, so two qstrs are decided by comparing words. Other
// pairs try the cheap rejection by hash before comparing bytes.
bool tv_obj_str_equal(tv_obj_t s1, tv_obj_t s2) {
    if (tv_obj_is_qstr(s1) && tv_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    // Reads the stored hash directly so that a missing one is not computed just for this test. Two
    // known, different hashes prove the texts differ; equal hashes prove nothing, so the bytes
    // still decide.
    size_t h1 = tv_obj_is_qstr(s1) ? qstr_hash(tv_obj_qstr_value(s1)) : tv_obj_to_ptr<tv_obj_str_t>(s1)->hash;
    size_t h2 = tv_obj_is_qstr(s2) ? qstr_hash(tv_obj_qstr_value(s2)) : tv_obj_to_ptr<tv_obj_str_t>(s2)->hash;
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t len1, len2;
    const byte *d1 = tv_obj_str_get_data_no_check(s1, &len1);
    const byte *d2 = tv_obj_str_get_data_no_check(s2, &len2);
    // The length test comes first so that memcmp stays inside both buffers. Zero bytes within the
    // text are compared like others.
    return len1 == len2 && memcmp(d1, d2, len1) == 0;
}

// The caller keeps ownership of data. The result is a heap record even when the same text exists
// as a qstr, so it must be compared with tv_obj_str_equal, not by word.
tv_obj_t tv_obj_new_str_copy(const tv_obj_type_t *type, const byte *data, size_t len) {
    tv_obj_str_t *s = tv_obj_malloc(tv_obj_str_t, type);
    byte *copy = (byte *)m_malloc_without_collect(len + 1); // raw bytes
    memcpy(copy, data, len);
    // The extra byte holds a terminating zero for C-style readers and is not counted in len.
    copy[len] = 0;
    s->len = len;
    s->hash = qstr_compute_hash(copy, len);
    s->data = copy;
    return tv_obj_from_ptr(s);
}

void tv_str_print_quoted(const tv_print_t *print, const byte *data, size_t len, bool is_bytes) {
    // Single quotes unless the text holds a single quote and no double one.
    bool has_single = false;
    bool has_double = false;
    // A double quote settles the choice on single quotes whatever else follows, so the scan can
    // stop there. The text it's prints as "it's"; with both kinds present, the single quotes are
    // escaped.
    for (size_t i = 0; i < len && !has_double; i++) {
        has_single |= data[i] == '\'';
        has_double |= data[i] == '"';
    }
    char quote = (has_single && !has_double) ? '"' : '\'';
    tv_printf(print, "%c", quote);
    const byte *p = data;
    const byte *end = data + len;
    while (p < end) {
        const byte *start = p;
        // Bytes advance one at a time, text by one whole UTF-8 character, so start to p spans what
        // c was read from.
        p = is_bytes ? p + 1 : utf8_next_char(p, end);
        uint32_t c = is_bytes ? *start : utf8_get_char_n(start, (size_t)(p - start));
        if (c == (uint32_t)quote) {
            tv_printf(print, "\\%c", quote);
        } else if (c == '\\') {
            tv_print_str(print, "\\\\");
        } else if (c >= 0x20 && c < 0x7f) {
            tv_printf(print, "%c", (int)c);
        } else if (c == '\n') {
            tv_print_str(print, "\\n");
        } else if (c == '\r') {
            tv_print_str(print, "\\r");
        } else if (c == '\t') {
            tv_print_str(print, "\\t");
        } else if (is_bytes || c <= 0x1f || (c >= 0x7f && c <= 0xa0) || c == 0xad) {
            // Two digits are enough, since c is at most 0xff here. Byte 0xe9 in a bytes object
            // prints as \xe9, while the character U+00E9 in a str reaches the last branch and is
            // printed as itself.
            tv_printf(print, "\\x%02x", (unsigned)c);
        } else if ((c >= 0x2000 && c <= 0x200f) || c == 0x2028 || c == 0x2029 || c == 0xffff) {
            tv_printf(print, "\\u%04x", (unsigned)c);
        } else if (c == 0x1ffff) {
            tv_printf(print, "\\U%08x", (unsigned)c);
        } else {
            print->print_strn(print->data, (const char *)start, (size_t)(p - start));
        }
    }
    tv_printf(print, "%c", quote);
}

void tv_str_print_json(const tv_print_t *print, const byte *data, size_t len) {
    tv_print_str(print, "\"");
    for (size_t i = 0; i < len; i++) {
        byte b = data[i];
        if (b == '"' || b == '\\') {
            tv_printf(print, "\\%c", b);
        } else if (b == '\n') {
            tv_print_str(print, "\\n");
        } else if (b == '\r') {
            tv_print_str(print, "\\r");
        } else if (b == '\t') {
            tv_print_str(print, "\\t");
        } else if (b < 0x20) {
            tv_printf(print, "\\u%04x", (unsigned)b);
        } else {
            print->print_strn(print->data, (const char *)&data[i], 1);
        }
    }
    tv_print_str(print, "\"");
}

static void str_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self_in, &len);
    if (kind == PRINT_STR) {
        print->print_strn(print->data, (const char *)data, len);
    } else if (kind == PRINT_JSON) {
        tv_str_print_json(print, data, len);
    } else {
        tv_str_print_quoted(print, data, len, false);
    }
}

static tv_obj_t str_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self_in, &len);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            // The byte length suffices for truth, but LEN must count characters: a lone U+00E9 is
            // two bytes and has length 1.
            return tv_obj_new_bool(len != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)utf8_charlen(data, len));
        case TV_UNARY_OP_HASH:
            return tv_obj_new_small_int((tv_int_t)tv_obj_str_get_hash(self_in));
        default:
            return TV_OBJ_ABSENT;
    }
}

// Comparisons between two strings of the same kind (bytewise order of UTF-8
// is code-point order); the other operators are in py/objstr_ops.cpp.
tv_obj_t tv_obj_str_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    // Relies on the enum placing all comparisons at or below NOT_EQUAL.
    if (op > TV_BINARY_OP_NOT_EQUAL) {
        return tv_obj_str_binary_op_other(op, lhs_in, rhs_in);
    }
    if (tv_obj_get_type(lhs_in) != tv_obj_get_type(rhs_in)) {
        return TV_OBJ_ABSENT;
    }
    if (op == TV_BINARY_OP_EQUAL || op == TV_BINARY_OP_NOT_EQUAL) {
        bool eq = tv_obj_str_equal(lhs_in, rhs_in);
        return tv_obj_new_bool(op == TV_BINARY_OP_EQUAL ? eq : !eq);
    }
    size_t len1, len2;
    const byte *d1 = tv_obj_str_get_data_no_check(lhs_in, &len1);
    const byte *d2 = tv_obj_str_get_data_no_check(rhs_in, &len2);
    // Only the common prefix is compared, and the length breaks a tie: "ab" and "abc" agree on two
    // bytes, then 2 < 3 makes "ab" the smaller.
    int cmp = memcmp(d1, d2, len1 < len2 ? len1 : len2);
    if (cmp == 0) {
        cmp = len1 < len2 ? -1 : (len1 > len2 ? 1 : 0);
    }
    switch (op) {
        case TV_BINARY_OP_LESS:
            return tv_obj_new_bool(cmp < 0);
        case TV_BINARY_OP_MORE:
            return tv_obj_new_bool(cmp > 0);
        case TV_BINARY_OP_LESS_EQUAL:
            return tv_obj_new_bool(cmp <= 0);
        // Only MORE_EQUAL is left here, as equality was answered above and the other operators
        // were passed on.
        default:
            return tv_obj_new_bool(cmp >= 0);
    }
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_str, TV_QSTR_str, TV_TYPE_FLAG_JSON, make_new, tv_obj_str_make_new, print, str_print,
                         unary_op, str_unary_op, binary_op, tv_obj_str_binary_op, subscr, tv_obj_str_subscr, getiter,
                         tv_obj_str_getiter, buffer, tv_obj_str_get_buffer, locals_dict, &tv_obj_str_locals_dict);
