// The operators and slots that str and bytes share: concatenation,
// repetition with its size checks, formatting by %, substring membership,
// indexing by code point (str) or byte (bytes), iteration, the buffer view
// and the two constructors str(...) and bytes(...). Comparisons are in
// py/objstr.cpp, the methods in py/objstr_methods.cpp.
#include <string.h>

#include "py/malloc.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/unicode.h"

// ---- Operators ----

// The repeat count of `s * n`: a machine int, or -1 for a big negative
// count (which gives the empty value like any count <= 0). A big positive
// count can never be satisfied.
static bool get_repeat_count(tv_obj_t n_in, tv_int_t *n) {
    if (tv_obj_is_int_object(n_in)) {
        if (tv_obj_int_sign(n_in) < 0) {
            *n = -1;
            return true;
        }
        tv_raise_msg(&tv_type_OverflowError, TV_ERROR_TEXT("cannot fit 'int' into an index-sized integer"));
    }
    if (tv_obj_is_small_int(n_in) || tv_obj_is_bool(n_in)) {
        *n = tv_obj_is_bool(n_in) ? (n_in == tv_const_true) : tv_obj_small_int_value(n_in);
        return true;
    }
    return false;
}

// `s * n`, built in one exact-size buffer. The size is checked before
// anything is allocated, so a huge count raises instead of wrapping.
static tv_obj_t str_repeat(tv_obj_t self, tv_obj_t n_in) {
    tv_int_t n;
    if (!get_repeat_count(n_in, &n)) {
        return TV_OBJ_ABSENT;
    }
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    if (n <= 0 || len == 0) {
        return tv_obj_str_empty(type);
    }
    size_t total;
    if (__builtin_mul_overflow(len, (size_t)n, &total) || total == SIZE_MAX) {
        if (type == &tv_type_str) {
            tv_raise_msg(&tv_type_OverflowError, TV_ERROR_TEXT("repeated string is too long"));
        }
        tv_raise_msg(&tv_type_OverflowError, TV_ERROR_TEXT("repeated bytes are too long"));
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total); // MemoryError when the heap cannot hold it
    for (size_t i = 0; i < (size_t)n; i++) {
        memcpy(vstr.buf + i * len, data, len);
    }
    return tv_obj_new_str_type_from_vstr(type, &vstr);
}

// `lhs + rhs`: for str the right operand must be a str, for bytes anything
// with a readable buffer.
static tv_obj_t str_concat(tv_obj_t lhs, tv_obj_t rhs) {
    const tv_obj_type_t *type = tv_obj_get_type(lhs);
    size_t llen, rlen;
    const byte *ldata = tv_obj_str_get_data_no_check(lhs, &llen);
    const byte *rdata;
    if (tv_obj_get_type(rhs) == type) {
        rdata = tv_obj_str_get_data_no_check(rhs, &rlen);
        if (llen == 0) {
            return rhs;
        }
    } else {
        // A str is never bytes-like, although it offers its buffer.
        tv_buffer_info_t info;
        if (type == &tv_type_str || tv_obj_is_str(rhs) || !tv_get_buffer(rhs, &info, TV_BUFFER_READ)) {
            tv_raise_bad_implicit_conversion(rhs);
        }
        rdata = (const byte *)info.buf;
        rlen = info.len;
    }
    if (rlen == 0 && tv_obj_get_type(rhs) == type) {
        return lhs;
    }
    vstr_t vstr;
    vstr_init_len(&vstr, llen + rlen);
    memcpy(vstr.buf, ldata, llen);
    memcpy(vstr.buf + llen, rdata, rlen);
    return tv_obj_new_str_type_from_vstr(type, &vstr);
}

// `sub in self`; bytes also take any buffer and an int of 0-255.
static tv_obj_t str_contains(tv_obj_t self, tv_obj_t sub) {
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t len, slen;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    const byte *sdata;
    byte one;
    if (tv_obj_get_type(sub) == type) {
        sdata = tv_obj_str_get_data_no_check(sub, &slen);
    } else if (type == &tv_type_str) {
        tv_raise_bad_implicit_conversion(sub);
    } else if (tv_obj_is_small_int(sub)) {
        tv_int_t v = tv_obj_small_int_value(sub);
        if (v < 0 || v > 255) {
            tv_raise_ValueError(TV_ERROR_TEXT("byte must be in range(0, 256)"));
        }
        one = (byte)v;
        sdata = &one;
        slen = 1;
    } else {
        tv_buffer_info_t info;
        if (tv_obj_is_str(sub) || !tv_get_buffer(sub, &info, TV_BUFFER_READ)) {
            tv_raise_bad_implicit_conversion(sub);
        }
        sdata = (const byte *)info.buf;
        slen = info.len;
    }
    return tv_obj_new_bool(find_subbytes(data, len, sdata, slen, 1) != nullptr);
}

// Every operator of str and bytes that is not a comparison.
tv_obj_t tv_obj_str_binary_op_other(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs) {
    switch (op) {
        case TV_BINARY_OP_ADD:
        case TV_BINARY_OP_INPLACE_ADD:
            return str_concat(lhs, rhs);
        case TV_BINARY_OP_MULTIPLY:
        case TV_BINARY_OP_INPLACE_MULTIPLY:
        case TV_BINARY_OP_REVERSE_MULTIPLY:
            return str_repeat(lhs, rhs);
        case TV_BINARY_OP_MODULO:
        case TV_BINARY_OP_INPLACE_MODULO:
            return tv_str_modulo_format(lhs, rhs);
        case TV_BINARY_OP_CONTAINS:
            return str_contains(lhs, rhs);
        default:
            return TV_OBJ_ABSENT;
    }
}

// ---- Indexing and iteration ----

// s[start:stop:step] with any step: the bounds count code points for a str
// and bytes otherwise. Text of one byte per character is indexed directly;
// other text is walked once to find where its characters start.
static tv_obj_t str_slice(tv_obj_t self, tv_obj_t slice) {
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    size_t n = type == &tv_type_str ? utf8_charlen(data, len) : len;
    tv_bound_slice_t b;
    tv_obj_slice_indices(slice, n, &b);
    int64_t start = b.start, stop = b.stop, step = b.step;
    size_t count = 0;
    if (step > 0 && stop > start) {
        count = (size_t)((stop - start + step - 1) / step);
    } else if (step < 0 && start > stop) {
        count = (size_t)((start - stop - step - 1) / -step);
    }
    if (count == 0) {
        return tv_obj_str_empty(type);
    }
    vstr_t vstr;
    if (n == len) {
        if (step == 1) {
            return tv_obj_new_str_part(type, data + start, count);
        }
        vstr_init_len(&vstr, count);
        for (size_t k = 0; k < count; k++) {
            vstr.buf[k] = (char)data[start + (int64_t)k * step];
        }
        return tv_obj_new_str_type_from_vstr(type, &vstr);
    }
    // The byte offset of every character, and of the end.
    size_t *offsets = (size_t *)m_malloc_without_collect((n + 1) * sizeof(size_t));
    const byte *top = data + len;
    size_t c = 0;
    for (const byte *p = data; p < top; p = utf8_next_char(p, top)) {
        offsets[c++] = (size_t)(p - data);
    }
    offsets[n] = len;
    if (step == 1) {
        size_t from = offsets[start];
        tv_obj_t result = tv_obj_new_str_part(type, data + from, offsets[stop] - from);
        m_free(offsets);
        return result;
    }
    size_t total = 0;
    for (size_t k = 0; k < count; k++) {
        int64_t i = start + (int64_t)k * step;
        total += offsets[i + 1] - offsets[i];
    }
    vstr_init_len(&vstr, total);
    char *out = vstr.buf;
    for (size_t k = 0; k < count; k++) {
        int64_t i = start + (int64_t)k * step;
        size_t w = offsets[i + 1] - offsets[i];
        memcpy(out, data + offsets[i], w);
        out += w;
    }
    m_free(offsets);
    return tv_obj_new_str_type_from_vstr(type, &vstr); // whole characters: valid UTF-8
}

tv_obj_t tv_obj_str_subscr(tv_obj_t self, tv_obj_t index, tv_obj_t value) {
    if (value != TV_OBJ_MARKER) {
        return TV_OBJ_ABSENT; // strings are immutable
    }
    if (tv_obj_is_slice(index)) {
        return str_slice(self, index);
    }
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    const byte *p = str_index_to_ptr(type, data, len, index, false);
    if (type != &tv_type_str) {
        return tv_obj_new_small_int(*p);
    }
    const byte *next = utf8_next_char(p, data + len);
    return tv_obj_new_str_via_qstr((const char *)p, (size_t)(next - p));
}

namespace {

// Lives in the caller's iteration buffer: four words.
struct str_iter_t {
    tv_obj_base_t base;
    tv_iternext_fun_t iternext;
    tv_obj_t str;
    size_t cur; // byte offset of the next character
};
static_assert(sizeof(str_iter_t) <= sizeof(tv_obj_iter_buf_t));

tv_obj_t str_iternext(tv_obj_t self_in) {
    str_iter_t *self = tv_obj_to_ptr<str_iter_t>(self_in);
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self->str, &len);
    if (self->cur >= len) {
        return TV_OBJ_ABSENT;
    }
    const byte *p = data + self->cur;
    const byte *next = utf8_next_char(p, data + len);
    self->cur = (size_t)(next - data);
    return tv_obj_new_str_via_qstr((const char *)p, (size_t)(next - p));
}

} // namespace

tv_obj_t tv_obj_str_getiter(tv_obj_t self, tv_obj_iter_buf_t *iter_buf) {
    if (!tv_obj_is_str(self)) {
        return tv_obj_generic_subscript_getiter(self, iter_buf); // bytes give ints
    }
    str_iter_t *it = iter_buf != nullptr ? (str_iter_t *)iter_buf : (str_iter_t *)m_malloc(sizeof(str_iter_t));
    it->base.type = &tv_type_polymorph_iter;
    it->iternext = str_iternext;
    it->str = self;
    it->cur = 0;
    return tv_obj_from_ptr(it);
}

int tv_obj_str_get_buffer(tv_obj_t self, tv_buffer_info_t *bufinfo, tv_uint_t flags) {
    if (flags & TV_BUFFER_WRITE) {
        return 1;
    }
    size_t len;
    bufinfo->buf = (void *)tv_obj_str_get_data_no_check(self, &len);
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// ---- Constructors ----

// str(), str(x), str(b, encoding[, errors]).
static tv_obj_t str_make_new(size_t n_args, size_t n_kw, const tv_obj_t *args) {
    if (n_kw != 0) {
        tv_raise_NotImplementedError(TV_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
    }
    tv_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return tv_obj_new_qstr(TV_QSTR_);
    }
    tv_obj_t x = args[0];
    if (n_args == 1) {
        if (tv_obj_is_str(x)) {
            return x;
        }
        vstr_t vstr;
        tv_print_t print;
        vstr_init_print(&vstr, 16, &print);
        tv_obj_print_helper(&print, x, PRINT_STR);
        return tv_obj_new_str_from_vstr(&vstr);
    }
    // Decoding: the encoding (and errors) are not examined, UTF-8 is assumed.
    if (tv_obj_is_bytes(x)) {
        const tv_obj_str_t *b = tv_obj_to_ptr<const tv_obj_str_t>(x);
        if (!utf8_check(b->data, b->len)) {
            tv_raise_msg(&tv_type_UnicodeError, nullptr);
        }
        qstr q = qstr_find_strn((const char *)b->data, b->len);
        if (q != TV_QSTRnull) {
            return tv_obj_new_qstr(q);
        }
        return tv_obj_new_str_sharing(&tv_type_str, b->data, b->len, b->hash);
    }
    tv_buffer_info_t info;
    tv_get_buffer_raise(x, &info, TV_BUFFER_READ);
    return tv_obj_new_str((const char *)info.buf, info.len);
}

// bytes(), bytes(b), bytes(n), bytes(iterable), bytes(s, encoding[, errors]).
static tv_obj_t bytes_make_new(size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return tv_obj_from_ptr(&tv_const_empty_bytes_obj);
    }
    tv_obj_t x = args[0];
    if (tv_obj_is_str(x)) {
        if (n_args < 2) {
            tv_raise_TypeError(TV_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const byte *data = tv_obj_str_get_data_no_check(x, &len);
        if (len == 0) {
            return tv_obj_from_ptr(&tv_const_empty_bytes_obj);
        }
        return tv_obj_new_str_sharing(&tv_type_bytes, data, len, tv_obj_str_get_hash(x));
    }
    if (n_args > 1) {
        tv_raise_TypeError(TV_ERROR_TEXT("wrong number of arguments"));
    }
    if (tv_obj_is_bytes(x)) {
        return x;
    }
    if (tv_obj_is_small_int(x)) {
        tv_int_t n = tv_obj_small_int_value(x);
        if (n < 0) {
            tv_raise_msg(&tv_type_ValueError, nullptr);
        }
        return tv_obj_new_bytes_of_zeros((size_t)n);
    }
    tv_obj_t dest[2];
    tv_load_method_maybe(x, TV_QSTR___bytes__, dest);
    if (dest[0] != TV_OBJ_ABSENT) {
        return tv_call_method_n_kw(0, 0, dest);
    }
    tv_buffer_info_t info;
    if (tv_get_buffer(x, &info, TV_BUFFER_READ)) {
        return tv_obj_new_bytes((const byte *)info.buf, info.len);
    }
    // An iterable of integers 0-255; a tuple's items are read in place.
    vstr_t vstr;
    vstr_init(&vstr, 16);
    auto add = [&](tv_obj_t item) {
        tv_int_t v = tv_obj_get_int(item);
        if (v < 0 || v > 255) {
            tv_raise_ValueError(TV_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, (uint8_t)v);
    };
    if (tv_obj_is_exact_type(x, &tv_type_tuple)) {
        size_t n;
        tv_obj_t *items;
        tv_obj_tuple_get(x, &n, &items);
        for (size_t i = 0; i < n; i++) {
            add(items[i]);
        }
    } else {
        tv_obj_iter_buf_t iter_buf;
        tv_obj_t iter = tv_getiter(x, &iter_buf);
        for (tv_obj_t item; (item = tv_iternext(iter)) != TV_OBJ_ABSENT;) {
            add(item);
        }
    }
    return tv_obj_new_bytes_from_vstr(&vstr);
}

tv_obj_t tv_obj_str_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    if (type == &tv_type_str) {
        return str_make_new(n_args, n_kw, args);
    }
    return bytes_make_new(n_args, n_kw, args);
}
