// The wrappers that change how a member found in a type binds:
// staticmethod and classmethod around a function, and property with its
// getter, setter and deleter. Attribute lookup (py/runtime_attr.cpp)
// recognises them by type; py/objmethodwrap.cpp holds the type records.
#pragma once

#include "py/obj.h"

struct tv_obj_static_class_method_t {
    tv_obj_base_t base;
    tv_obj_t fun;
};

// A static or class method as constant data in a type's table: the same two
// words as tv_obj_static_class_method_t, with the function written as a
// pointer so that the record can be constinit.
struct tv_rom_static_class_method_t {
    tv_obj_base_t base;
    tv_rom_obj_t fun;
};
static_assert(sizeof(tv_rom_static_class_method_t) == sizeof(tv_obj_static_class_method_t));
static_assert(__builtin_offsetof(tv_obj_static_class_method_t, fun) ==
              __builtin_offsetof(tv_rom_static_class_method_t, fun));

// proxy[0] getter, proxy[1] setter, proxy[2] deleter: each an object or None.
struct tv_obj_property_t {
    tv_obj_base_t base;
    tv_obj_t proxy[3];
};

extern const tv_obj_type_t tv_type_staticmethod;
extern const tv_obj_type_t tv_type_classmethod;
extern const tv_obj_type_t tv_type_property;
