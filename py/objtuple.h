// The tuple record and the few tuple operations the object layer and the
// exceptions need now: creation, access, the shared empty tuple and repr
// printing. The tuple type's full behaviour (comparison, hashing, slicing,
// iteration) joins it with the other containers.
#pragma once

#include "py/obj.h"

struct tv_obj_tuple_t {
    tv_obj_base_t base;
    size_t len;
    tv_obj_t items[];
};
static_assert(sizeof(tv_obj_tuple_t) == 8);

extern const tv_obj_type_t tv_type_tuple;
extern const tv_obj_tuple_t tv_const_empty_tuple_obj;

// A new tuple of n items copied from items (or all None when items is
// null); the empty tuple for n = 0. Raises MemoryError.
tv_obj_t tv_obj_new_tuple(size_t n, const tv_obj_t *items);
// The same, but null instead of raising.
tv_obj_tuple_t *tv_obj_new_tuple_maybe(size_t n, const tv_obj_t *items);
void tv_obj_tuple_get(tv_obj_t self, size_t *len, tv_obj_t **items);
void tv_obj_tuple_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind);
