// The sector view handed to Python block devices (extmod/vfs_blockdev_buf.h).
#include "extmod/vfs_blockdev_buf.h"

#include <string.h>

#include "py/objslice.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

// Borrows the sector memory: no copy is made here, so a store through the view changes the
// caller's bytes directly, and the record neither allocates nor frees them.
struct blockdev_buf_t {
    tv_obj_base_t base;
    uint8_t *data;
    size_t len;
};

blockdev_buf_t *as_buf(tv_obj_t o) {
    return tv_obj_to_ptr<blockdev_buf_t>(o);
}

tv_obj_t buf_unary_op(tv_unary_op_t op, tv_obj_t self) {
    switch (op) {
    case TV_UNARY_OP_LEN:
        return tv_obj_new_small_int(static_cast<tv_int_t>(as_buf(self)->len));
    case TV_UNARY_OP_BOOL:
        return tv_obj_new_bool(as_buf(self)->len != 0);
    default:
        return TV_OBJ_ABSENT;
    }
}

// Loads give an int (index) or bytes (slice with step 1); stores take an
// int 0-255 (index) or any buffer of exactly the slice's length.
tv_obj_t buf_subscr(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    blockdev_buf_t *self = as_buf(self_in);
    if (value == TV_OBJ_ABSENT) {
        return TV_OBJ_ABSENT; // no deletion
    }
    if (tv_obj_is_slice(index)) {
        tv_bound_slice_t bound;
        // Only a contiguous range is accepted, so start and stop alone describe it: b[4:8] gives
        // start 4 and n 4.
        if (!tv_seq_get_fast_slice_indexes(self->len, index, &bound)) {
            tv_raise_NotImplementedError(TV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = static_cast<size_t>(bound.start);
        size_t n = static_cast<size_t>(bound.stop - bound.start);
        if (value == TV_OBJ_MARKER) {
            return tv_obj_new_bytes(self->data + start, n);
        }
        tv_buffer_info_t src;
        tv_get_buffer_raise(value, &src, TV_BUFFER_READ);
        // The view has a fixed size and cannot grow or shrink like a real list or bytearray:
        // assigning three bytes to b[0:4] is a ValueError.
        if (src.len != n) {
            tv_raise_ValueError(TV_ERROR_TEXT("lhs and rhs should be compatible"));
        }
        // The source may itself be a buffer over this same sector memory, since buf_get_buffer
        // hands out the raw pointer; memmove keeps overlapping ranges correct.
        memmove(self->data + start, src.buf, n);
        return tv_const_none;
    }
    size_t i = tv_get_index(&tv_type_blockdev_buf, self->len, index, false);
    if (value == TV_OBJ_MARKER) {
        return tv_obj_new_small_int(self->data[i]);
    }
    tv_int_t v = tv_obj_get_int(value);
    if (v < 0 || v > 255) {
        tv_raise_ValueError(TV_ERROR_TEXT("bytes value out of range"));
    }
    self->data[i] = static_cast<uint8_t>(v);
    return tv_const_none;
}

// Read and write requests get the same raw pointer, which is what lets a device's readinto fill
// the sector in place.
int buf_get_buffer(tv_obj_t self_in, tv_buffer_info_t *info, tv_uint_t flags) {
    TV_UNUSED(flags);
    blockdev_buf_t *self = as_buf(self_in);
    info->buf = self->data;
    info->len = self->len;
    info->typecode = 'B';
    return 0;
}

} // namespace

// Python code sees the type name bytearray, although this is a separate type with only the
// operations above.
TV_DEFINE_CONST_OBJ_TYPE(tv_type_blockdev_buf, TV_QSTR_bytearray, TV_TYPE_FLAG_NONE, unary_op, buf_unary_op, subscr,
                         buf_subscr, buffer, buf_get_buffer);

// The length is in bytes, not blocks: python_transfer passes count * block_size, so two 512-byte
// blocks give 1024.
tv_obj_t tv_vfs_blockdev_buf_new(void *data, size_t len) {
    blockdev_buf_t *o = tv_obj_malloc(blockdev_buf_t, &tv_type_blockdev_buf);
    o->data = static_cast<uint8_t *>(data);
    o->len = len;
    return tv_obj_from_ptr(o);
}
