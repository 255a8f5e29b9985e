// Helpers shared by the sequence types (list, tuple, str, bytes, arrays):
// resolving a slice against a length, extracting a slice of object words,
// repetition with an overflow check, lexicographic comparison, and the
// index and count searches. The slice object itself lives in py/objslice.h.
#pragma once

#include "py/obj.h"

// A slice resolved against a length: machine integers.
struct tv_bound_slice_t {
    tv_int_t start;
    tv_int_t stop;
    tv_int_t step;
};

// Resolves slice against len and adjusts the bounds for walking: a positive
// step raises stop to start when below it; a negative step turns stop into
// an inclusive lower limit (stop + 1, at most start + 1). True when the
// step is 1.
bool tv_seq_get_fast_slice_indexes(size_t len, tv_obj_t slice, tv_bound_slice_t *bound);
// A new list of the items a bound from tv_seq_get_fast_slice_indexes selects.
tv_obj_t tv_seq_extract_slice(const tv_obj_t *items, const tv_bound_slice_t *bound);
// item_size * count in bytes, or OverflowError "small int overflow".
size_t tv_seq_multiply_len(size_t item_size, size_t count);
// Writes times copies of the len items of item_size bytes at items to dest.
void tv_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);
bool tv_seq_cmp_bytes(tv_binary_op_t op, const byte *data1, size_t len1, const byte *data2, size_t len2);
bool tv_seq_cmp_objs(tv_binary_op_t op, const tv_obj_t *items1, size_t len1, const tv_obj_t *items2, size_t len2);
// seq.index(value[, start[, stop]]) over items: args[0] is the sequence,
// args[1] the value. ValueError "object not in sequence" when missing.
tv_obj_t tv_seq_index_obj(const tv_obj_t *items, size_t len, size_t n_args, const tv_obj_t *args);
tv_obj_t tv_seq_count_obj(const tv_obj_t *items, size_t len, tv_obj_t value);
