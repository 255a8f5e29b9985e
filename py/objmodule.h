// Module objects and the tables of built-in modules: a module is a record
// over its globals dict; built-in modules are constant records over their
// constant globals tables, listed in two fixed ordered maps (one that files
// cannot shadow and one that files on sys.path can). The import machinery
// that finds and runs module files builds on these.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct tv_obj_module_t {
    tv_obj_base_t base;
    tv_obj_dict_t *globals;
};

extern const tv_obj_type_t tv_type_module;

extern const tv_obj_module_t tv_module_builtins;
extern const tv_obj_module_t tv_module_sys;
// The built-in modules by name; every module with a globals table joins
// these two maps.
extern const tv_obj_dict_t tv_builtin_module_map;
extern const tv_obj_dict_t tv_builtin_extensible_module_map;

// The built-in module of this name from the fixed table (or, when
// extensible, the extensible one), or TV_OBJ_ABSENT.
tv_obj_t tv_module_get_builtin(qstr name, bool extensible);

// Attribute access for modules whose attributes live in state: keys is a
// list of names ending with TV_QSTRnull, values the matching words. A load
// sets dest[0]; a store or delete (dest[0] the store marker) replaces the
// value with dest[1] and marks dest done. Other names leave dest untouched.
void tv_module_generic_attr(qstr attr, tv_obj_t *dest, const qstr *keys, tv_obj_t *values);

// The registered module of this full dotted name, or a new one registered
// in sys.modules with a globals dict holding only __name__.
tv_obj_t tv_obj_new_module(qstr full_name);

// from module import name: the attribute, a method bound to the module.
tv_obj_t tv_import_from(tv_obj_t module, qstr name);
// from module import *: every global whose name does not start with "_"
// is stored in the local namespace.
void tv_import_all(tv_obj_t module);
