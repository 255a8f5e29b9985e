// The set and frozenset types over the set table of py/map.h: construction,
// the algebra as operators and methods, subset tests, hashing of frozensets
// and an iterator in the caller's buffer (py/objset.cpp).
#pragma once

#include "py/map.h"

struct tv_obj_set_t {
    tv_obj_base_t base;
    tv_set_t set;
};
static_assert(sizeof(tv_obj_set_t) == 16);

extern const tv_obj_type_t tv_type_set;
extern const tv_obj_type_t tv_type_frozenset;

// A new set of n items (duplicates collapse).
tv_obj_t tv_obj_new_set(size_t n, const tv_obj_t *items);
void tv_obj_set_store(tv_obj_t self, tv_obj_t item);
