// The dict object over a hash map (py/map.h holds the record): creation,
// storing, and the type's core slots. The dict's methods and views join it
// with the other containers; the runtime needs a dict now for namespaces,
// type locals and keyword expansion.
#pragma once

#include "py/map.h"

tv_obj_t tv_obj_new_dict(size_t n_args);
// Adds or replaces; returns the dict.
tv_obj_t tv_obj_dict_store(tv_obj_t self, tv_obj_t key, tv_obj_t value);
// The value for key, or TV_OBJ_ABSENT.
tv_obj_t tv_obj_dict_get_maybe(tv_obj_t self, tv_obj_t key);
size_t tv_obj_dict_len(tv_obj_t self);
