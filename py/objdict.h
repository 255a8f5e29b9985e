// The dict object over a hash map (py/map.h holds the record) and the
// OrderedDict that shares its slots over an insertion-ordered map:
// creation, storing and lookup, update, the methods, and the three views
// (py/objdict_views.cpp) that iterate the table slot by slot.
#pragma once

#include "py/map.h"

extern const tv_obj_type_t tv_type_ordereddict;
extern const tv_obj_type_t tv_type_dict_view;

enum tv_dict_view_kind_t : uint32_t {
    TV_DICT_VIEW_ITEMS = 0,
    TV_DICT_VIEW_KEYS = 1,
    TV_DICT_VIEW_VALUES = 2,
};

struct tv_obj_dict_view_t {
    tv_obj_base_t base;
    tv_obj_t dict;
    tv_dict_view_kind_t kind;
};

tv_obj_t tv_obj_new_dict(size_t n_args);
void tv_obj_dict_init(tv_obj_dict_t *dict, size_t n);
// Adds or replaces; returns the dict.
tv_obj_t tv_obj_dict_store(tv_obj_t self, tv_obj_t key, tv_obj_t value);
// The value for key, or TV_OBJ_ABSENT.
tv_obj_t tv_obj_dict_get_maybe(tv_obj_t self, tv_obj_t key);
// The value for key; KeyError with the key when missing.
tv_obj_t tv_obj_dict_get(tv_obj_t self, tv_obj_t key);
// Removes key; KeyError with the key when missing.
tv_obj_t tv_obj_dict_delete(tv_obj_t self, tv_obj_t key);
size_t tv_obj_dict_len(tv_obj_t self);
// A dict of the same type, table size and flags (not the fixed flag).
tv_obj_t tv_obj_dict_copy(tv_obj_t self);
// True when o's type constructs with the dict constructor (dict, OrderedDict).
bool tv_obj_is_dict_or_ordereddict(tv_obj_t o);
// TypeError (no message) for a read-only dict.
void tv_ensure_not_fixed(const tv_obj_dict_t *dict);
// The view or the dict's iterator in the caller's buffer (null: on the heap).
tv_obj_t tv_obj_dict_view_getiter(tv_obj_t dict, tv_dict_view_kind_t kind, tv_obj_iter_buf_t *iter_buf);
tv_obj_t tv_obj_new_dict_view(tv_obj_t dict, tv_dict_view_kind_t kind);
