// The three array-like types over tv_obj_array_t: array (typed items),
// bytearray (mutable bytes, sharing the byte-string methods of
// py/objstr_methods.cpp) and memoryview (a window into another object's
// buffer). Construction, printing, operators, subscription, iteration, the
// buffer slot and the methods append, extend, cast and hex live here; the
// value codes are py/binary.cpp's.
#include "py/objarray.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/vstr.h"

namespace {

inline tv_obj_array_t *as_array(tv_obj_t o) {
    return tv_obj_to_ptr<tv_obj_array_t>(o);
}

inline bool is_view(const tv_obj_array_t *a) {
    return a->base.type == &tv_type_memoryview;
}

inline size_t item_size(const tv_obj_array_t *a) {
    return tv_binary_get_size('@', tv_obj_array_code(a), nullptr);
}

// The first item a program sees: a memoryview's offset is counted in items
// from the start of the storage it keeps alive.
inline byte *first_item(const tv_obj_array_t *a) {
    byte *items = (byte *)a->items;
    return is_view(a) ? items + a->free * item_size(a) : items;
}

// True for the three types that share the record.
bool is_array_like(tv_obj_t o) {
    if (!tv_obj_is_obj(o) || o == TV_OBJ_ABSENT) {
        return false;
    }
    const tv_obj_type_t *t = tv_obj_type_of_ptr(o);
    return t == &tv_type_array || t == &tv_type_bytearray || t == &tv_type_memoryview;
}

TV_NORETURN void raise_not_multiple() {
    tv_raise_ValueError(TV_ERROR_TEXT("bytes length not a multiple of item size"));
}

TV_NORETURN void raise_incompatible() {
    tv_raise_ValueError(TV_ERROR_TEXT("lhs and rhs should be compatible"));
}

TV_NORETURN void raise_read_only() {
    tv_raise_TypeError(TV_ERROR_TEXT("cannot modify read-only memory"));
}

// The value code named by the first character of a str; x (pad bytes) and
// the bytearray code are no item codes.
char code_arg(tv_obj_t code_in) {
    size_t len;
    const byte *text = tv_obj_str_get_data(code_in, &len);
    char code = len > 0 ? (char)text[0] : 'x';
    if (code == 'x' || code == BYTEARRAY_TYPECODE) {
        tv_raise_ValueError(TV_ERROR_TEXT("bad typecode"));
    }
    tv_binary_get_size('@', code, nullptr); // raises for an unknown code
    return code;
}

// A view of len items from `offset` items into the storage at items;
// typecode carries the writable flag.
tv_obj_t new_view(uint8_t typecode, size_t offset, size_t len, void *items) {
    tv_obj_array_t *view = tv_obj_malloc(tv_obj_array_t, &tv_type_memoryview);
    view->typecode = typecode;
    view->free = offset;
    view->len = len;
    view->items = items;
    return tv_obj_from_ptr(view);
}

// A new array record of n items whose storage is allocated (uninitialised)
// but holds no pointers. Even an empty array gets a block, so that items
// is never null for the byte-string methods and the C library.
tv_obj_array_t *array_new(const tv_obj_type_t *type, char code, size_t n) {
    size_t bytes = tv_seq_multiply_len(tv_binary_get_size('@', code, nullptr), n);
    tv_obj_array_t *o = tv_obj_malloc(tv_obj_array_t, type);
    o->typecode = (uint8_t)code;
    o->free = 0;
    o->len = n;
    o->items = nullptr;
    o->items = m_malloc_without_collect(bytes != 0 ? bytes : 1);
    return o;
}

// Storage whose length may not change: a bytearray over memory it does not
// own (a frame buffer, a transfer buffer) keeps its size.
void check_resizable(const tv_obj_array_t *self) {
    if (self->typecode & TV_OBJ_ARRAY_TYPECODE_FLAG_BY_REF) {
        tv_raise_ValueError(TV_ERROR_TEXT("can't resize a bytearray over fixed memory"));
    }
}

// Makes room for alloc_items items in all. The block grows in place when
// the heap allows; otherwise the items move to a new block and the old one
// is left to the collector, never freed here: a memoryview made before the
// move still points at it, and writes through that view must land in live
// memory. Spare slots are zeroed.
void array_set_alloc(tv_obj_array_t *self, size_t alloc_items) {
    check_resizable(self);
    size_t size = item_size(self);
    size_t new_bytes = tv_seq_multiply_len(size, alloc_items);
    size_t used_bytes = self->len * size;
    // The block may already be larger than free says (free saturates at
    // 24 bits): then it is kept as it is, never shrunk under a live view.
    byte *p = (byte *)self->items;
    if (new_bytes > gc_nbytes(p)) {
        p = (byte *)m_realloc_maybe(p, new_bytes, false);
    }
    if (p == nullptr) {
        p = (byte *)m_malloc_without_collect(new_bytes);
        memcpy(p, self->items, used_bytes);
    }
    memset(p + used_bytes, 0, new_bytes - used_bytes);
    self->items = p;
    size_t spare = alloc_items - self->len;
    self->free = spare > TV_OBJ_ARRAY_FREE_MAX ? TV_OBJ_ARRAY_FREE_MAX : spare;
}

// Records that the length changed by a shrink in place.
void array_add_free(tv_obj_array_t *self, size_t n) {
    size_t spare = self->free + n;
    self->free = spare > TV_OBJ_ARRAY_FREE_MAX ? TV_OBJ_ARRAY_FREE_MAX : spare;
}

// A readable buffer of anything except a str: str offers its bytes for
// reading by the C side, but is no byte sequence for these types.
bool get_bytes_buffer(tv_obj_t o, tv_buffer_info_t *info) {
    return !tv_obj_is_str(o) && tv_get_buffer(o, info, TV_BUFFER_READ);
}

// Copies the bytes of a buffer into an array of code. The byte count must
// be a whole number of items.
tv_obj_t array_from_buffer(const tv_obj_type_t *type, char code, const tv_buffer_info_t *info) {
    size_t size = tv_binary_get_size('@', code, nullptr);
    if (info->len % size != 0) {
        raise_not_multiple();
    }
    tv_obj_array_t *o = array_new(type, code, info->len / size);
    memcpy(o->items, info->buf, info->len);
    return tv_obj_from_ptr(o);
}

// Builds an array of code from an initializer: raw bytes for a bytearray
// from any buffer and for an array from bytes or bytearray, else the items
// of an iterable (allocated once when its length is known).
tv_obj_t array_from_initializer(const tv_obj_type_t *type, char code, tv_obj_t init) {
    tv_buffer_info_t info;
    bool raw = type == &tv_type_bytearray ? get_bytes_buffer(init, &info)
                                          : (tv_obj_is_bytes(init) || tv_obj_is_bytearray(init));
    if (raw) {
        if (type != &tv_type_bytearray) {
            tv_get_buffer_raise(init, &info, TV_BUFFER_READ);
        }
        return array_from_buffer(type, code, &info);
    }
    tv_obj_t len_in = tv_obj_len_maybe(init);
    size_t n = tv_obj_is_small_int(len_in) ? (size_t)tv_obj_small_int_value(len_in) : 0;
    tv_obj_array_t *o = array_new(type, code, n);
    tv_obj_t self = tv_obj_from_ptr(o);
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(init, &iter_buf);
    size_t i = 0;
    for (tv_obj_t item; (item = tv_iternext(iter)) != TV_OBJ_ABSENT; i++) {
        if (i < n) {
            tv_binary_set_val_array(code, o->items, i, item);
        } else {
            array_append(self, item); // the iterable was longer than it said
        }
    }
    if (i < n) {
        array_add_free(o, n - i);
        o->len = i;
    }
    return self;
}

// array(code[, initializer]): the code is the first character of a str.
tv_obj_t array_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 1, 2, false);
    char code = code_arg(args[0]);
    if (n_args == 1) {
        return tv_obj_from_ptr(array_new(type, code, 0));
    }
    return array_from_initializer(type, code, args[1]);
}

// bytearray(), bytearray(n), bytearray(str, encoding[, errors]),
// bytearray(buffer) and bytearray(iterable of ints).
tv_obj_t bytearray_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return tv_obj_from_ptr(array_new(type, BYTEARRAY_TYPECODE, 0));
    }
    tv_obj_t x = args[0];
    if (tv_obj_is_str(x)) {
        if (n_args < 2) {
            tv_raise_TypeError(TV_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const byte *data = tv_obj_str_get_data_no_check(x, &len);
        return tv_obj_new_bytearray(len, data); // the encoding is not examined
    }
    if (n_args > 1) {
        tv_raise_TypeError(TV_ERROR_TEXT("wrong number of arguments"));
    }
    if (tv_obj_is_small_int(x) || tv_obj_is_bool(x) || tv_obj_is_int_object(x)) {
        tv_int_t n = tv_obj_get_int(x); // OverflowError beyond a machine word
        if (n < 0) {
            tv_raise_ValueError(TV_ERROR_TEXT("negative count"));
        }
        return tv_obj_new_bytearray_of_zeros((size_t)n);
    }
    return array_from_initializer(type, BYTEARRAY_TYPECODE, x);
}

// The storage a new view of `len` items at buf keeps alive. The collector
// honours only pointers to the first byte of an allocation, so a buffer that
// starts inside one (the window of a memoryview subclass, data inside an
// object's record) is described as the allocation's start plus an offset in
// items; otherwise the view would not keep that memory alive. Memory off
// the heap, a buffer at an allocation's start, and an offset that is not a
// whole number of items are left as they are.
void *view_storage(byte *buf, size_t size, size_t *offset) {
    *offset = 0;
    if (!gc_ptr_on_heap(buf) || gc_nbytes(buf) != 0) {
        return buf;
    }
    // Tail blocks follow their head, so the first head found walking back
    // starts the allocation that holds buf.
    byte *head = (byte *)((uintptr_t)buf & ~(uintptr_t)(GC_BLOCK_BYTES - 1));
    while (gc_nbytes(head) == 0) {
        if (!gc_ptr_on_heap(head - GC_BLOCK_BYTES)) {
            return buf;
        }
        head -= GC_BLOCK_BYTES;
    }
    size_t skip = (size_t)(buf - head);
    if (skip % size != 0 || skip / size > TV_OBJ_ARRAY_FREE_MAX) {
        return buf;
    }
    *offset = skip / size;
    return head;
}

// memoryview(obj): a view of obj's readable buffer, writable when obj also
// offers a writable one. A view of a view shares its offset and storage.
tv_obj_t memoryview_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 1, 1, false);
    TV_UNUSED(type);
    tv_obj_t x = args[0];
    if (tv_obj_is_exact_type(x, &tv_type_memoryview)) {
        const tv_obj_array_t *inner = as_array(x);
        return new_view((uint8_t)inner->typecode, inner->free, inner->len, inner->items);
    }
    tv_buffer_info_t info;
    tv_get_buffer_raise(x, &info, TV_BUFFER_READ);
    size_t size = tv_binary_get_size('@', (char)info.typecode, nullptr);
    tv_buffer_info_t winfo;
    bool writable = tv_get_buffer(x, &winfo, TV_BUFFER_WRITE);
    size_t offset;
    void *storage = view_storage((byte *)info.buf, size, &offset);
    return new_view((uint8_t)info.typecode | (writable ? TV_OBJ_ARRAY_TYPECODE_FLAG_RW : 0), offset,
                    info.len / size, storage);
}

void array_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    TV_UNUSED(kind);
    tv_obj_array_t *self = as_array(self_in);
    if (self->base.type == &tv_type_bytearray) {
        tv_print_str(print, "bytearray(b");
        tv_str_print_quoted(print, (const byte *)self->items, self->len, true);
        tv_print_str(print, ")");
        return;
    }
    char code = tv_obj_array_code(self);
    tv_printf(print, "array('%c'", code);
    if (self->len > 0) {
        tv_print_str(print, ", [");
        for (size_t i = 0; i < self->len; i++) {
            if (i > 0) {
                tv_print_str(print, ", ");
            }
            tv_obj_print_helper(print, tv_binary_get_val_array(code, self->items, i), PRINT_REPR);
        }
        tv_print_str(print, "]");
    }
    tv_print_str(print, ")");
}

tv_obj_t array_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    tv_obj_array_t *self = as_array(self_in);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(self->len != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)self->len);
        default:
            return TV_OBJ_ABSENT;
    }
}

// `lhs + rhs`: lhs's items followed by the bytes of any readable buffer,
// which must be a whole number of lhs's items.
tv_obj_t array_concat(tv_obj_array_t *lhs, tv_obj_t rhs) {
    if (tv_obj_is_str(rhs)) {
        tv_raise_bad_implicit_conversion(rhs);
    }
    tv_buffer_info_t info;
    tv_get_buffer_raise(rhs, &info, TV_BUFFER_READ);
    size_t size = item_size(lhs);
    if (info.len % size != 0) {
        raise_not_multiple();
    }
    tv_obj_array_t *o = array_new(lhs->base.type, tv_obj_array_code(lhs), lhs->len + info.len / size);
    memcpy(o->items, lhs->items, lhs->len * size);
    memcpy((byte *)o->items + lhs->len * size, info.buf, info.len);
    return tv_obj_from_ptr(o);
}

// `self * n` (a new array) or `self *= n` (in place).
tv_obj_t array_repeat(tv_obj_array_t *self, tv_obj_t n_in, bool in_place) {
    tv_int_t n;
    if (tv_obj_is_small_int(n_in)) {
        n = tv_obj_small_int_value(n_in);
    } else if (tv_obj_is_bool(n_in)) {
        n = n_in == tv_const_true;
    } else {
        return TV_OBJ_ABSENT;
    }
    size_t times = n < 0 ? 0 : (size_t)n;
    size_t size = item_size(self);
    size_t new_len = tv_seq_multiply_len(self->len, times);
    tv_seq_multiply_len(new_len, size); // the byte count must fit too
    if (!in_place) {
        tv_obj_array_t *o = array_new(self->base.type, tv_obj_array_code(self), new_len);
        tv_seq_multiply(self->items, size, self->len, times, o->items);
        return tv_obj_from_ptr(o);
    }
    if (new_len == self->len) {
        return tv_obj_from_ptr(self);
    }
    check_resizable(self);
    if (new_len < self->len) {
        array_add_free(self, self->len - new_len);
        self->len = new_len; // only 0 repetitions shrink
        return tv_obj_from_ptr(self);
    }
    if (new_len > self->len + self->free) {
        array_set_alloc(self, new_len);
    }
    byte *items = (byte *)self->items;
    for (size_t k = 1; k < times; k++) {
        memcpy(items + k * self->len * size, items, self->len * size);
    }
    self->free -= new_len - self->len;
    self->len = new_len;
    return tv_obj_from_ptr(self);
}

// Comparison by raw bytes: both codes are folded to lower case (the
// bytearray code counts as 'b'); they must agree and not be float codes,
// and an ordering needs an unsigned side, else NotImplementedError.
tv_obj_t array_compare(tv_binary_op_t op, tv_obj_array_t *lhs, tv_obj_t rhs) {
    tv_buffer_info_t rinfo;
    if (!get_bytes_buffer(rhs, &rinfo)) {
        return tv_obj_new_bool(op == TV_BINARY_OP_NOT_EQUAL);
    }
    char lcode = tv_obj_array_code(lhs);
    char rcode = (char)rinfo.typecode;
    auto fold = [](char c) { return c == BYTEARRAY_TYPECODE ? 'b' : (char)(c | 0x20); };
    auto is_unsigned = [](char c) { return c == BYTEARRAY_TYPECODE || (c >= 'A' && c <= 'Z'); };
    char folded = fold(lcode);
    bool ordering = op != TV_BINARY_OP_EQUAL && op != TV_BINARY_OP_NOT_EQUAL;
    if (folded != fold(rcode) || folded == 'f' || folded == 'd' || folded == 'e' ||
        (ordering && !is_unsigned(lcode) && !is_unsigned(rcode))) {
        tv_raise_msg(&tv_type_NotImplementedError, nullptr);
    }
    const byte *ldata = first_item(lhs);
    size_t llen = lhs->len * item_size(lhs);
    if (op == TV_BINARY_OP_NOT_EQUAL) {
        return tv_obj_new_bool(!tv_seq_cmp_bytes(TV_BINARY_OP_EQUAL, ldata, llen, (const byte *)rinfo.buf, rinfo.len));
    }
    return tv_obj_new_bool(tv_seq_cmp_bytes(op, ldata, llen, (const byte *)rinfo.buf, rinfo.len));
}

// `x in self`: a byte substring search in a bytearray; numbers are refused,
// and so is a str in a bytearray.
tv_obj_t array_contains(tv_obj_array_t *self, tv_obj_t x) {
    if (tv_obj_is_small_int(x) || tv_obj_is_int_object(x) || tv_obj_is_bool(x) || tv_obj_is_float(x)) {
        tv_raise_msg(&tv_type_NotImplementedError, nullptr);
    }
    if (self->base.type == &tv_type_bytearray && tv_obj_is_str(x)) {
        tv_raise_bad_implicit_conversion(x); // as for bytes: a str is no byte string
    }
    tv_buffer_info_t info;
    if (self->base.type != &tv_type_bytearray || !get_bytes_buffer(x, &info)) {
        return tv_const_false;
    }
    return tv_obj_new_bool(find_subbytes((const byte *)self->items, self->len, (const byte *)info.buf, info.len, 1) !=
                           nullptr);
}

tv_obj_t array_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs) {
    tv_obj_array_t *lhs = as_array(lhs_in);
    bool view = is_view(lhs);
    switch (op) {
        case TV_BINARY_OP_ADD:
            return view ? TV_OBJ_ABSENT : array_concat(lhs, rhs);
        case TV_BINARY_OP_INPLACE_ADD:
            if (view) {
                return TV_OBJ_ABSENT;
            }
            array_extend(lhs_in, rhs);
            return lhs_in;
        case TV_BINARY_OP_MULTIPLY:
        case TV_BINARY_OP_REVERSE_MULTIPLY:
            return view ? TV_OBJ_ABSENT : array_repeat(lhs, rhs, false);
        case TV_BINARY_OP_INPLACE_MULTIPLY:
            return view ? TV_OBJ_ABSENT : array_repeat(lhs, rhs, true);
        case TV_BINARY_OP_CONTAINS:
            return array_contains(lhs, rhs);
        case TV_BINARY_OP_EQUAL:
        case TV_BINARY_OP_NOT_EQUAL:
        case TV_BINARY_OP_LESS:
        case TV_BINARY_OP_LESS_EQUAL:
        case TV_BINARY_OP_MORE:
        case TV_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs, rhs);
        default:
            return TV_OBJ_ABSENT;
    }
}

// Replaces items start..stop-1 by the items of src, which must be an array
// type with the same item size or, for 1-byte items, a bytes object. A view
// keeps its length; an array or bytearray grows or shrinks like a list.
void array_assign_slice(tv_obj_array_t *self, size_t start, size_t stop, tv_obj_t src_in) {
    size_t size = item_size(self);
    const byte *src;
    size_t n;
    if (is_array_like(src_in)) {
        tv_obj_array_t *s = as_array(src_in);
        if (item_size(s) != size) {
            raise_incompatible();
        }
        src = first_item(s);
        n = s->len;
    } else if (size == 1 && tv_obj_is_bytes(src_in)) {
        src = tv_obj_str_get_data_no_check(src_in, &n);
    } else {
        tv_raise_NotImplementedError(TV_ERROR_TEXT("array/bytes required on right side"));
    }
    size_t old_n = stop - start;
    if (is_view(self)) {
        if (!(self->typecode & TV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
            raise_read_only();
        }
        if (n != old_n) {
            raise_incompatible();
        }
        memmove(first_item(self) + start * size, src, n * size);
        return;
    }
    if (n != old_n) {
        check_resizable(self);
    }
    byte *items = (byte *)self->items;
    if (n > 0 && src + n * size > items && src < items + (self->len + self->free) * size) {
        // The source lies in our own storage (a[1:] = a, or a view of a):
        // copy it before the items move.
        byte *copy = (byte *)m_malloc_without_collect(n * size);
        memcpy(copy, src, n * size);
        src = copy;
    }
    size_t new_len = self->len - old_n + n;
    if (n <= old_n) {
        memcpy(items + start * size, src, n * size);
        memmove(items + (start + n) * size, items + stop * size, (self->len - stop) * size);
        memset(items + new_len * size, 0, (self->len - new_len) * size);
        array_add_free(self, self->len - new_len);
    } else {
        if (new_len > self->len + self->free) {
            array_set_alloc(self, new_len); // exactly the new length
            items = (byte *)self->items;
        }
        memmove(items + (start + n) * size, items + stop * size, (self->len - stop) * size);
        memcpy(items + start * size, src, n * size);
        self->free -= new_len - self->len;
    }
    self->len = new_len;
}

tv_obj_t array_subscr(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    tv_obj_array_t *self = as_array(self_in);
    if (value == TV_OBJ_ABSENT && !(tv_obj_is_slice(index) && !is_view(self))) {
        return TV_OBJ_ABSENT; // items cannot be deleted, only slices of an array or bytearray
    }
    char code = tv_obj_array_code(self);
    if (tv_obj_is_slice(index)) {
        tv_bound_slice_t b;
        if (!tv_seq_get_fast_slice_indexes(self->len, index, &b)) {
            tv_raise_NotImplementedError(TV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = (size_t)b.start;
        size_t stop = (size_t)b.stop;
        if (value == TV_OBJ_MARKER) {
            if (is_view(self)) {
                if (self->free + start > TV_OBJ_ARRAY_FREE_MAX) {
                    tv_raise_OverflowError_varg(TV_ERROR_TEXT("memoryview offset too large"));
                }
                return new_view(self->typecode, self->free + start, stop - start, self->items);
            }
            size_t size = item_size(self);
            tv_obj_array_t *o = array_new(self->base.type, code, stop - start);
            if (stop > start) { // an empty array may have no storage at all
                memcpy(o->items, (byte *)self->items + start * size, (stop - start) * size);
            }
            return tv_obj_from_ptr(o);
        }
        if (value == TV_OBJ_ABSENT) {
            value = tv_obj_from_ptr(&tv_const_empty_bytes_obj);
            if (item_size(self) != 1) {
                tv_obj_array_t *empty = array_new(self->base.type, code, 0);
                value = tv_obj_from_ptr(empty);
            }
        }
        array_assign_slice(self, start, stop, value);
        return tv_const_none;
    }
    size_t i = tv_get_index(self->base.type, self->len, index, false);
    if (is_view(self)) {
        i += self->free;
    }
    if (value == TV_OBJ_MARKER) {
        return tv_binary_get_val_array(code, self->items, i);
    }
    if (is_view(self) && !(self->typecode & TV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        raise_read_only();
    }
    tv_binary_set_val_array(code, self->items, i, value);
    return tv_const_none;
}

tv_obj_t array_it_iternext(tv_obj_t self_in) {
    tv_obj_array_it_t *self = tv_obj_to_ptr<tv_obj_array_it_t>(self_in);
    if (self->cur >= self->array->len) {
        return TV_OBJ_ABSENT;
    }
    return tv_binary_get_val_array(tv_obj_array_code(self->array), self->array->items, self->offset + self->cur++);
}

} // namespace

TV_DEFINE_CONST_OBJ_TYPE(tv_type_array_it, TV_QSTR_iterator, TV_TYPE_FLAG_ITER_NEXT, iternext, array_it_iternext);

namespace {

// The length is read at every step, so items appended while iterating are
// visited too.
tv_obj_t array_getiter(tv_obj_t self_in, tv_obj_iter_buf_t *iter_buf) {
    tv_obj_array_t *self = as_array(self_in);
    tv_obj_array_it_t *it = iter_buf != nullptr ? (tv_obj_array_it_t *)iter_buf
                                                : (tv_obj_array_it_t *)m_malloc(sizeof(tv_obj_array_it_t));
    it->base.type = &tv_type_array_it;
    it->array = self;
    it->offset = is_view(self) ? self->free : 0;
    it->cur = 0;
    return tv_obj_from_ptr(it);
}

int array_get_buffer(tv_obj_t self_in, tv_buffer_info_t *bufinfo, tv_uint_t flags) {
    tv_obj_array_t *self = as_array(self_in);
    if (is_view(self) && (flags & TV_BUFFER_WRITE) && !(self->typecode & TV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return 1;
    }
    bufinfo->buf = first_item(self);
    bufinfo->len = self->len * item_size(self);
    bufinfo->typecode = tv_obj_array_code(self);
    return 0;
}

// memoryview.cast(code): the same bytes seen as items of another code. The
// byte length, and the byte offset of the view, must be whole items of the
// new code: an offset that is not would silently move the view.
tv_obj_t memoryview_cast(tv_obj_t self_in, tv_obj_t code_in) {
    tv_obj_array_t *self = as_array(self_in);
    char code = code_arg(code_in);
    size_t new_size = tv_binary_get_size('@', code, nullptr);
    size_t old_size = item_size(self);
    size_t bytes = self->len * old_size;
    size_t offset_bytes = self->free * old_size;
    if (bytes % new_size != 0) {
        tv_raise_TypeError(TV_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    if (offset_bytes % new_size != 0) {
        tv_raise_ValueError(TV_ERROR_TEXT("memoryview: offset is not a multiple of itemsize"));
    }
    return new_view((uint8_t)code | (self->typecode & TV_OBJ_ARRAY_TYPECODE_FLAG_RW), offset_bytes / new_size,
                    bytes / new_size, self->items);
}
TV_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

// memoryview.hex([sep]): the bytes of the view, through bytes.hex.
tv_obj_t memoryview_hex(size_t n_args, const tv_obj_t *args) {
    tv_obj_array_t *self = as_array(args[0]);
    tv_obj_t dest[3];
    tv_load_method(tv_obj_new_bytes(first_item(self), self->len * item_size(self)), TV_QSTR_hex, dest);
    if (n_args > 1) {
        dest[2] = args[1];
    }
    return tv_call_method_n_kw(n_args - 1, 0, dest);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(memoryview_hex_obj, 1, 2, memoryview_hex);

constinit const tv_rom_map_elem_t array_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_append), TV_ROM_PTR(&array_append_obj)},
    {TV_ROM_QSTR(TV_QSTR_extend), TV_ROM_PTR(&array_extend_obj)},
};

constinit const tv_rom_map_elem_t memoryview_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_cast), TV_ROM_PTR(&memoryview_cast_obj)},
    {TV_ROM_QSTR(TV_QSTR_hex), TV_ROM_PTR(&memoryview_hex_obj)},
};

} // namespace

TV_DEFINE_CONST_DICT(tv_obj_array_locals_dict, array_locals_table);
TV_DEFINE_CONST_DICT(tv_obj_memoryview_locals_dict, memoryview_locals_table);

// ---- Methods shared with other modules ----

// Grows by 8 items at a time; a value that does not fit leaves the array
// as it was.
tv_obj_t array_append(tv_obj_t self_in, tv_obj_t arg) {
    tv_obj_array_t *self = as_array(self_in);
    if (self->free == 0) {
        array_set_alloc(self, self->len + 8);
    }
    tv_binary_set_val_array(tv_obj_array_code(self), self->items, self->len, arg);
    self->len++;
    self->free--;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(array_append_obj, array_append);

// From a buffer, one block copy of exactly the bytes counted (a whole
// number of items, else ValueError); from anything else, item by item.
tv_obj_t array_extend(tv_obj_t self_in, tv_obj_t arg) {
    tv_obj_array_t *self = as_array(self_in);
    tv_buffer_info_t info;
    if (!get_bytes_buffer(arg, &info)) {
        tv_obj_iter_buf_t iter_buf;
        tv_obj_t iter = tv_getiter(arg, &iter_buf);
        for (tv_obj_t item; (item = tv_iternext(iter)) != TV_OBJ_ABSENT;) {
            array_append(self_in, item);
        }
        return tv_const_none;
    }
    size_t size = item_size(self);
    if (info.len % size != 0) {
        raise_not_multiple();
    }
    size_t n = info.len / size;
    if (n == 0) {
        return tv_const_none;
    }
    if (n > self->free) {
        array_set_alloc(self, self->len + n);
        // The old block was not freed, so a buffer inside it (self, or a view
        // of self) still holds the bytes to copy; re-read self's own anyway.
        if (arg == self_in) {
            tv_get_buffer(arg, &info, TV_BUFFER_READ);
        }
    }
    memmove((byte *)self->items + self->len * size, info.buf, info.len);
    self->len += n;
    self->free -= n;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(array_extend_obj, array_extend);

// ---- Constructors for C callers ----

tv_obj_t tv_obj_new_bytearray(size_t n, const void *data) {
    tv_obj_array_t *o = array_new(&tv_type_bytearray, BYTEARRAY_TYPECODE, n);
    if (n != 0) {
        memcpy(o->items, data, n); // data may be null when n is 0
    }
    return tv_obj_from_ptr(o);
}

tv_obj_t tv_obj_new_bytearray_of_zeros(size_t n) {
    tv_obj_array_t *o = array_new(&tv_type_bytearray, BYTEARRAY_TYPECODE, n);
    if (n != 0) {
        memset(o->items, 0, n);
    }
    return tv_obj_from_ptr(o);
}

tv_obj_t tv_obj_new_bytearray_by_ref(size_t n, void *data) {
    tv_obj_array_t *o = tv_obj_malloc(tv_obj_array_t, &tv_type_bytearray);
    o->typecode = (uint8_t)BYTEARRAY_TYPECODE | TV_OBJ_ARRAY_TYPECODE_FLAG_BY_REF;
    o->free = 0;
    o->len = n;
    o->items = data;
    return tv_obj_from_ptr(o);
}

// The record is allocated before the buffer is taken, so a failure leaves
// the vstr owning it.
tv_obj_t tv_obj_new_bytearray_from_vstr(vstr_t *vstr) {
    tv_obj_array_t *o = tv_obj_malloc(tv_obj_array_t, &tv_type_bytearray);
    o->typecode = (uint8_t)BYTEARRAY_TYPECODE;
    o->len = vstr->len;
    if (vstr->fixed_buf || vstr->len == 0) {
        o->free = 0;
        o->items = nullptr;
        o->items = m_malloc_without_collect(vstr->len != 0 ? vstr->len : 1);
        if (vstr->len != 0) {
            memcpy(o->items, vstr->buf, vstr->len);
        }
        if (!vstr->fixed_buf) {
            vstr_clear(vstr);
        }
    } else {
        size_t spare = vstr->alloc - vstr->len;
        o->free = spare > TV_OBJ_ARRAY_FREE_MAX ? TV_OBJ_ARRAY_FREE_MAX : spare;
        o->items = vstr->buf;
        vstr->buf = nullptr;
    }
    vstr->alloc = 0;
    vstr->len = 0;
    return tv_obj_from_ptr(o);
}

tv_obj_t tv_obj_new_memoryview(char code, size_t n, void *items) {
    return new_view((uint8_t)code | TV_OBJ_ARRAY_TYPECODE_FLAG_RW, 0, n, items);
}

// ---- The type records ----

TV_DEFINE_CONST_OBJ_TYPE(tv_type_array, TV_QSTR_array, TV_TYPE_FLAG_NONE, make_new, array_make_new, print,
                         array_print, unary_op, array_unary_op, binary_op, array_binary_op, subscr, array_subscr,
                         getiter, array_getiter, buffer, array_get_buffer, locals_dict, &tv_obj_array_locals_dict);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_bytearray, TV_QSTR_bytearray,
                         TV_TYPE_FLAG_EQ_ANY_OPERAND | TV_TYPE_FLAG_STACK_SLICE,
                         make_new, bytearray_make_new, print, array_print, unary_op, array_unary_op, binary_op,
                         array_binary_op, subscr, array_subscr, getiter, array_getiter, buffer, array_get_buffer,
                         locals_dict, &tv_obj_bytearray_locals_dict);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_memoryview, TV_QSTR_memoryview,
                         TV_TYPE_FLAG_EQ_ANY_OPERAND | TV_TYPE_FLAG_STACK_SLICE,
                         make_new, memoryview_make_new, unary_op, array_unary_op, binary_op, array_binary_op, subscr,
                         array_subscr, getiter, array_getiter, buffer, array_get_buffer, locals_dict,
                         &tv_obj_memoryview_locals_dict);
