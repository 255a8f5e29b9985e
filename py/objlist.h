// The list record and its operations: creation and growth (doubling on
// append, exact size + 4 on extend by a list, halving on pop), the item and
// slice subscription, the methods, and the sort (py/objlist_sort.cpp).
// Sequence helpers shared with tuples and strings are in py/sequence.h.
#pragma once

#include "py/map.h"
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
// Stores value at an integer index (normalised, IndexError outside).
void tv_obj_list_store(tv_obj_t self, tv_obj_t index, tv_obj_t value);
// Sets the length word only (the caller has filled or cleared the slots).
void tv_obj_list_set_len(tv_obj_t self, size_t len);
// Removes and returns the item at index (an object, -1 for the last).
tv_obj_t tv_obj_list_pop(tv_obj_t self, tv_obj_t index);
void tv_obj_list_insert(tv_obj_t self, tv_obj_t index, tv_obj_t item);
void tv_obj_list_remove(tv_obj_t self, tv_obj_t value);
void tv_obj_list_clear(tv_obj_t self);
// Appends every item of iterable (a list's items in one block copy).
void tv_obj_list_extend(tv_obj_t self, tv_obj_t iterable);
// The method sort(*, key=None, reverse=False); args[0] is the list.
tv_obj_t tv_obj_list_sort(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args);
tv_obj_t tv_obj_list_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args);

// The in-place quicksort over head..tail (inclusive) behind sort: not
// stable; key_fn (None or absent for the items themselves) is called anew
// for each comparison; less_result is true for ascending order.
void tv_quicksort(tv_obj_t *head, tv_obj_t *tail, tv_obj_t key_fn, tv_obj_t less_result);
// Sorts an array of small ints ascending (descending when reversed). The
// list sort uses it when there is no key function and every item is a small
// int, where it gives the same list as the quicksort.
void tv_sort_small_ints(tv_obj_t *items, size_t len, bool reverse);
