// The sequence helpers shared by list, tuple, str, bytes and arrays: slice
// resolution for walking, slice extraction into a list, repetition with an
// overflow check, lexicographic comparison of bytes and of object words,
// and the index/count searches.
#include "py/sequence.h"

#include <string.h>

#include "py/objint.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/runtime.h"

// The loops in tv_seq_extract_slice rely on these adjusted bounds, so an empty selection must come
// out as empty in both directions.
bool tv_seq_get_fast_slice_indexes(size_t len, tv_obj_t slice, tv_bound_slice_t *bound) {
    tv_obj_slice_indices(slice, len, bound);
    if (bound->step > 0) {
        if (bound->stop < bound->start) {
            // Start 3 and stop 1 become 3 and 3; otherwise the unsigned length stop - start would
            // wrap to a huge count.
            bound->stop = bound->start;
        }
    } else {
        // Reversing five items resolves to start 4, stop -1, step -1; stop becomes 0, so the walk
        // takes items 4 down to 0.
        bound->stop += 1; // an inclusive lower limit from here on
        if (bound->stop > bound->start + 1) {
            // An upward range with a negative step selects nothing: start 1, stop 3 gives stop 4,
            // cut to 2, and a walk from 1 down to 2 never begins.
            bound->stop = bound->start + 1;
        }
    }
    return bound->step == 1;
}

tv_obj_t tv_seq_extract_slice(const tv_obj_t *items, const tv_bound_slice_t *bound) {
    tv_int_t start = bound->start;
    tv_int_t stop = bound->stop;
    tv_int_t step = bound->step;
    if (step == 1) {
        return tv_obj_new_list((size_t)(stop - start), items + start); // one block copy
    }
    tv_obj_t list = tv_obj_new_list(0, nullptr);
    if (step > 0) {
        // The 64-bit index keeps i += step from overflowing when a large step carries it past the
        // last item.
        for (int64_t i = start; i < stop; i += step) {
            tv_obj_list_append(list, items[i]);
        }
    } else {
        for (int64_t i = start; i >= stop; i += step) {
            tv_obj_list_append(list, items[i]);
        }
    }
    return list;
}

size_t tv_seq_multiply_len(size_t item_size, size_t count) {
    size_t bytes;
    // With a 32-bit size_t, 16 bytes times 2**28 is 2**32, which would wrap to 0 and lead to a far
    // too small buffer.
    if (__builtin_mul_overflow(item_size, count, &bytes)) {
        tv_raise_OverflowError_varg(TV_ERROR_TEXT("small int overflow"));
    }
    return bytes;
}

// The caller provides item_size * len * times bytes at dest, not overlapping items; nothing is
// checked here, and zero times writes nothing.
void tv_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t n = item_size * len;
    for (size_t i = 0; i < times; i++) {
        memcpy((byte *)dest + i * n, items, n);
    }
}

// After the swap only EQUAL, MORE and MORE_EQUAL remain: "ab" < "abc" is answered as "abc" > "ab",
// where the common two bytes tie and length 3 beats 2.
bool tv_seq_cmp_bytes(tv_binary_op_t op, const byte *data1, size_t len1, const byte *data2, size_t len2) {
    if (op == TV_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    if (op == TV_BINARY_OP_LESS || op == TV_BINARY_OP_LESS_EQUAL) {
        const byte *td = data1;
        data1 = data2;
        data2 = td;
        size_t tl = len1;
        len1 = len2;
        len2 = tl;
        op = op == TV_BINARY_OP_LESS ? TV_BINARY_OP_MORE : TV_BINARY_OP_MORE_EQUAL;
    }
    size_t min_len = len1 < len2 ? len1 : len2;
    // Empty data may come with a null pointer, which memcmp must not be given even for zero bytes.
    int res = min_len == 0 ? 0 : memcmp(data1, data2, min_len);
    if (op == TV_BINARY_OP_EQUAL) {
        return res == 0;
    }
    if (res != 0) {
        return res > 0;
    }
    if (len1 == len2) {
        // Identical contents satisfy MORE_EQUAL but not MORE.
        return op != TV_BINARY_OP_MORE;
    }
    return len1 > len2;
}

// Lexicographic comparison: LESS and LESS_EQUAL become MORE and MORE_EQUAL
// with the operands swapped; the first unequal pair decides, else the
// lengths do.
bool tv_seq_cmp_objs(tv_binary_op_t op, const tv_obj_t *items1, size_t len1, const tv_obj_t *items2, size_t len2) {
    tv_cstack_check(); // comparing nested sequences recurses through the items
    if (op == TV_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    if (op == TV_BINARY_OP_LESS || op == TV_BINARY_OP_LESS_EQUAL) {
        const tv_obj_t *ti = items1;
        items1 = items2;
        items2 = ti;
        size_t tl = len1;
        len1 = len2;
        len2 = tl;
        op = op == TV_BINARY_OP_LESS ? TV_BINARY_OP_MORE : TV_BINARY_OP_MORE_EQUAL;
    }
    size_t min_len = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < min_len; i++) {
        // Equality is tested first so that the ordering operator runs only on the first differing
        // pair: [1, 5] < [1, 7] ends as 7 > 5.
        if (!tv_obj_equal(items1[i], items2[i])) {
            if (op == TV_BINARY_OP_EQUAL) {
                return false;
            }
            return tv_obj_is_true(tv_binary_op(op, items1[i], items2[i]));
        }
    }
    if (len1 == len2) {
        return op != TV_BINARY_OP_MORE;
    }
    return len1 > len2;
}

tv_obj_t tv_seq_index_obj(const tv_obj_t *items, size_t len, size_t n_args, const tv_obj_t *args) {
    const tv_obj_type_t *type = tv_obj_get_type(args[0]);
    tv_obj_t value = args[1];
    size_t start = 0;
    size_t stop = len;
    if (n_args >= 3) {
        start = tv_get_index(type, len, args[2], true);
        if (n_args >= 4) {
            stop = tv_get_index(type, len, args[3], true);
        }
    }
    for (size_t i = start; i < stop; i++) {
        if (tv_obj_equal(items[i], value)) {
            // The result counts from the beginning of items, not from start.
            return tv_obj_new_int_from_uint(i);
        }
    }
    tv_raise_ValueError(TV_ERROR_TEXT("object not in sequence"));
}

tv_obj_t tv_seq_count_obj(const tv_obj_t *items, size_t len, tv_obj_t value) {
    size_t count = 0;
    for (size_t i = 0; i < len; i++) {
        if (tv_obj_equal(items[i], value)) {
            count++;
        }
    }
    return tv_obj_new_int_from_uint(count);
}
