// Making and reading strings: the constructors that reuse an interned string
// when one with the same text exists, the ones that take over a vstr's
// buffer or share another string's bytes, and the checked readers that
// refuse anything that is not a str or bytes.
#include <string.h>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objarray.h"
#include "py/objstr.h"
#include "py/unicode.h"

// Hash 0: worked out when asked, like any string whose hash is not stored.
constinit const tv_obj_str_t tv_const_empty_bytes_obj = {{&tv_type_bytes}, 0, 0, (const byte *)""};

// Recognises a type by its binary_op slot rather than by its identity, so a type object counts as
// string-like when that slot holds tv_obj_str_binary_op. Interned strings are answered first,
// since they carry no type record to look up.
bool tv_obj_is_str_or_bytes(tv_obj_t o) {
    if (tv_obj_is_qstr(o)) {
        return true;
    }
    if (!tv_obj_is_obj(o) || o == TV_OBJ_ABSENT) {
        return false;
    }
    const tv_obj_type_t *t = tv_obj_type_of_ptr(o);
    return TV_OBJ_TYPE_HAS_SLOT(t, binary_op) && TV_OBJ_TYPE_GET_SLOT(t, binary_op) == tv_obj_str_binary_op;
}

TV_NORETURN TV_NOINLINE static void raise_unicode_error() {
    tv_raise_msg(&tv_type_UnicodeError, nullptr);
}

// Interns the text, adding it to the table if it is new, whereas tv_obj_new_str_part only looks
// for an existing entry. The bytes are not checked as UTF-8 here, so the caller must pass whole,
// valid characters.
tv_obj_t tv_obj_new_str_via_qstr(const char *data, size_t len) {
    return tv_obj_new_qstr(qstr_from_strn(data, len));
}

tv_obj_t tv_obj_new_str(const char *data, size_t len) {
    if (!utf8_check((const byte *)data, len)) {
        raise_unicode_error();
    }
    return tv_obj_new_str_part(&tv_type_str, (const byte *)data, len);
}

tv_obj_t tv_obj_str_empty(const tv_obj_type_t *type) {
    if (type == &tv_type_bytearray) {
        return tv_obj_new_bytearray(0, nullptr); // never shared: it is mutable
    }
    return type == &tv_type_str ? tv_obj_new_qstr(TV_QSTR_) : tv_obj_from_ptr(&tv_const_empty_bytes_obj);
}

// Does no UTF-8 check: for str, the caller must pass valid text cut at character boundaries. An
// interned match costs no allocation; otherwise the bytes are copied, so data need not outlive the
// call.
tv_obj_t tv_obj_new_str_part(const tv_obj_type_t *type, const byte *data, size_t len) {
    if (type == &tv_type_str) {
        qstr q = qstr_find_strn((const char *)data, len);
        if (q != TV_QSTRnull) {
            return tv_obj_new_qstr(q);
        }
    } else if (type == &tv_type_bytearray) {
        return tv_obj_new_bytearray(len, data);
    }
    return len == 0 ? tv_obj_str_empty(type) : tv_obj_new_str_copy(type, data, len);
}

tv_obj_t tv_obj_new_str_from_cstr(const char *s) {
    return tv_obj_new_str(s, strlen(s));
}

tv_obj_t tv_obj_new_bytes(const byte *data, size_t len) {
    return len == 0 ? tv_obj_str_empty(&tv_type_bytes) : tv_obj_new_str_copy(&tv_type_bytes, data, len);
}

// A length of 0 ends up as the shared empty bytes object, because the vstr path tests for it.
tv_obj_t tv_obj_new_bytes_of_zeros(size_t len) {
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    memset(vstr.buf, 0, len);
    return tv_obj_new_bytes_from_vstr(&vstr);
}

tv_obj_t tv_obj_new_str_of_type(const tv_obj_type_t *type, const byte *data, size_t len) {
    if (type == &tv_type_str) {
        return tv_obj_new_str((const char *)data, len);
    }
    if (type == &tv_type_bytearray) {
        return tv_obj_new_bytearray(len, data);
    }
    return tv_obj_new_bytes(data, len);
}

// Only the record is allocated; data is kept as a pointer, so the bytes must stay alive and
// unchanged as long as the string does. A nonzero hash is trusted as the hash of exactly these
// bytes, while 0 means it is computed here.
tv_obj_t tv_obj_new_str_sharing(const tv_obj_type_t *type, const byte *data, size_t len, size_t hash) {
    tv_obj_str_t *s = tv_obj_malloc(tv_obj_str_t, type);
    s->hash = hash != 0 ? hash : qstr_compute_hash(data, len);
    s->len = len;
    s->data = data;
    return tv_obj_from_ptr(s);
}

// Takes over the buffer: it is shrunk to the text plus a terminating zero,
// which the string does not count.
tv_obj_t tv_obj_new_str_type_from_vstr(const tv_obj_type_t *type, vstr_t *vstr) {
    if (type == &tv_type_str) {
        qstr q = qstr_find_strn(vstr->buf, vstr->len);
        if (q != TV_QSTRnull) {
            vstr_clear(vstr);
            vstr->alloc = 0;
            return tv_obj_new_qstr(q);
        }
    } else if (type == &tv_type_bytearray) {
        return tv_obj_new_bytearray_from_vstr(vstr);
    } else if (vstr->len == 0) {
        vstr_clear(vstr);
        vstr->alloc = 0;
        return tv_obj_from_ptr(&tv_const_empty_bytes_obj);
    }
    // Allocate the record first: if that raises, the vstr still owns its buffer.
    tv_obj_str_t *s = tv_obj_malloc(tv_obj_str_t, type);
    byte *data;
    // A fixed buffer is not the string's to keep, so its text is copied. Otherwise the buffer
    // itself is reused: text of 5 bytes with alloc 6 already fits exactly, and any other size is
    // reallocated to 6.
    if (vstr->fixed_buf) {
        data = (byte *)m_malloc_without_collect(vstr->len + 1);
        memcpy(data, vstr->buf, vstr->len);
    } else if (vstr->alloc == vstr->len + 1) {
        data = (byte *)vstr->buf;
    } else {
        data = (byte *)m_realloc(vstr->buf, vstr->len + 1); // shrinks or grows by one
    }
    data[vstr->len] = 0;
    s->len = vstr->len;
    s->hash = qstr_compute_hash(data, s->len);
    s->data = data;
    // The string now holds the buffer, so the vstr must forget it; a later clear would otherwise
    // free bytes still in use.
    if (!vstr->fixed_buf) {
        vstr->buf = nullptr;
        vstr->alloc = 0;
    }
    vstr->len = 0;
    return tv_obj_from_ptr(s);
}

tv_obj_t tv_obj_new_str_from_vstr(vstr_t *vstr) {
    if (!utf8_check((const byte *)vstr->buf, vstr->len)) {
        // The raise does not return, so the buffer has to be released before it.
        vstr_clear(vstr);
        raise_unicode_error();
    }
    return tv_obj_new_str_type_from_vstr(&tv_type_str, vstr);
}

// Skips the check made by tv_obj_new_str_from_vstr, so the caller must already know that the text
// is valid UTF-8.
tv_obj_t tv_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    return tv_obj_new_str_type_from_vstr(&tv_type_str, vstr);
}

tv_obj_t tv_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return tv_obj_new_str_type_from_vstr(&tv_type_bytes, vstr);
}

// ---- Reading ----

void tv_raise_bad_implicit_conversion(tv_obj_t o) {
    const tv_obj_type_t *type = tv_obj_get_type(o);
    // Names the opposite kind: a str is reported as not converting to bytes, and everything else
    // as not converting to str.
    qstr want = type->name == TV_QSTR_str ? TV_QSTR_bytes : TV_QSTR_str;
    tv_raise_TypeError_varg(TV_ERROR_TEXT("can't convert '%q' object to %q implicitly"), (qstr)type->name, want);
}

const byte *tv_obj_str_get_data(tv_obj_t o, size_t *len) {
    if (!tv_obj_is_str_or_bytes(o)) {
        tv_raise_bad_implicit_conversion(o);
    }
    return tv_obj_str_get_data_no_check(o, len);
}

// Heap strings end in a zero byte; interned texts do too.
const char *tv_obj_str_get_str(tv_obj_t o) {
    size_t len;
    return (const char *)tv_obj_str_get_data(o, &len);
}

// Unlike tv_obj_str_get_data, this refuses bytes. A str that is not yet interned is added to the
// table.
qstr tv_obj_str_get_qstr(tv_obj_t o) {
    if (tv_obj_is_qstr(o)) {
        return tv_obj_qstr_value(o);
    }
    if (tv_obj_is_exact_type(o, &tv_type_str)) {
        const tv_obj_str_t *s = tv_obj_to_ptr<const tv_obj_str_t>(o);
        return qstr_from_strn((const char *)s->data, s->len);
    }
    tv_raise_bad_implicit_conversion(o);
}

tv_obj_t tv_obj_str_intern_checked(tv_obj_t o) {
    return tv_obj_new_qstr(tv_obj_str_get_qstr(o));
}

// ---- Positions ----

const byte *str_index_to_ptr(const tv_obj_type_t *type, const byte *self_data, size_t self_len,
                             tv_obj_t index, bool is_slice) {
    if (type != &tv_type_str) {
        return self_data + tv_get_index(type, self_len, index, is_slice);
    }
    tv_int_t i;
    if (tv_obj_is_small_int(index)) {
        i = tv_obj_small_int_value(index);
    } else if (!tv_obj_get_int_maybe(index, &i)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("string indices must be integers, not %s"), tv_obj_get_type_str(index));
    }
    const byte *top = self_data + self_len;
    const byte *s;
    if (i < 0) {
        // Backwards from the end over -i lead bytes.
        for (s = top; s > self_data;) {
            s--;
            // Only lead bytes count. In "aéb" (4 bytes) with i = -2, 'b' raises i to -1, the
            // continuation byte of 'é' is skipped, and its lead byte brings i to 0, giving offset
            // 1.
            if (!utf8_is_continuation(*s) && ++i == 0) {
                return s;
            }
        }
        // The start was reached with i still negative, so the index lies before the first
        // character; a slice bound is clamped instead.
        if (!is_slice) {
            tv_raise_IndexError(TV_ERROR_TEXT("string index out of range"));
        }
        return self_data;
    }
    for (s = self_data; i > 0; i--) {
        if (s >= top) {
            break;
        }
        s = utf8_next_char(s, top);
    }
    // An index equal to the character count lands on top, which is a valid end for a slice but
    // names no character.
    if (s >= top && !is_slice) {
        tv_raise_IndexError(TV_ERROR_TEXT("string index out of range"));
    }
    return s;
}

const byte *find_subbytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction) {
    // Also keeps the unsigned subtraction below from wrapping.
    if (nlen > hlen) {
        return nullptr;
    }
    // The last offset where the needle still fits: 3 for lengths 5 and 2. An empty needle matches
    // at once, at offset 0 forwards or at hlen backwards.
    size_t last = hlen - nlen;
    if (direction > 0) {
        for (size_t i = 0; i <= last; i++) {
            if (memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    } else {
        // Testing before the decrement lets offset 0 be tried and ends the loop without the
        // unsigned i wrapping inside it.
        for (size_t i = last + 1; i-- > 0;) {
            if (memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    }
    return nullptr;
}
