// The tuple record and its operations: creation, access, the shared empty
// tuple, printing, and the slots that types built on a tuple (named tuples)
// share: subscription, iteration and the count/index methods.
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
// Frees a tuple at once (one being built and abandoned); never the shared
// empty tuple.
void tv_obj_tuple_del(tv_obj_t self);
// Slots shared with types that store a tuple record (named tuples).
tv_obj_t tv_obj_tuple_subscr(tv_obj_t self, tv_obj_t index, tv_obj_t value);
tv_obj_t tv_obj_tuple_getiter(tv_obj_t self, tv_obj_iter_buf_t *iter_buf);
extern const tv_obj_dict_t tv_obj_tuple_locals_dict;
