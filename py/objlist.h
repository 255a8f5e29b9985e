// The list record and the list operations the runtime needs now: creation,
// appending, item access, printing and iteration (sys.path and sys.argv
// are lists, and starred unpacking collects into one). The list's methods
// and slicing join it with the other containers.
#pragma once

#include "py/obj.h"

// Slots from len to alloc hold the absent word.
struct tv_obj_list_t {
    tv_obj_base_t base;
    size_t alloc;
    size_t len;
    tv_obj_t *items;
};
static_assert(sizeof(tv_obj_list_t) == 16, "a list header is one heap block");

extern const tv_obj_type_t tv_type_list;

// A list of n items copied from items (or n None when items is null).
tv_obj_t tv_obj_new_list(size_t n, const tv_obj_t *items);
// Makes an embedded list record (one that is not itself on the heap) empty.
void tv_obj_list_init(tv_obj_list_t *list, size_t alloc);
tv_obj_t tv_obj_list_append(tv_obj_t self, tv_obj_t item);
void tv_obj_list_get(tv_obj_t self, size_t *len, tv_obj_t **items);
