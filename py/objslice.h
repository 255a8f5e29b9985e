// The slice object: three object words (None where omitted) that a
// subscription resolves against a sequence length. The helpers that walk a
// resolved slice over a sequence are in py/sequence.h.
#pragma once

#include "py/obj.h"
#include "py/sequence.h"

struct tv_obj_slice_t {
    tv_obj_base_t base;
    tv_obj_t start;
    tv_obj_t stop;
    tv_obj_t step;
};
static_assert(sizeof(tv_obj_slice_t) == 16);

extern const tv_obj_type_t tv_type_slice;

tv_obj_t tv_obj_new_slice(tv_obj_t start, tv_obj_t stop, tv_obj_t step);
// True when o is a slice (on the heap, or a record the interpreter keeps on
// its own stack).
bool tv_obj_is_slice(tv_obj_t o);
// Resolves the slice against length: defaults, negative values counted from
// the end, clamping. ValueError "slice step cannot be zero".
void tv_obj_slice_indices(tv_obj_t self, size_t length, tv_bound_slice_t *bound);
