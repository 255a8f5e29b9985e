// User classes: the heap type record a class statement builds, the instance
// record with its member map and optional native sub-object, the lookup walk
// through a class and its bases, and the subclass tests behind isinstance
// and issubclass. py/objtype.cpp (the type `type`) calls in here to create
// classes and to store into class dictionaries; py/objsuper.cpp walks bases
// through tv_obj_class_lookup.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"

// An instance of a user class. subobj has one word when the class has a
// native base (list, an exception ...): the native object the native code
// works on, or the placeholder until that object has been built.
struct tv_obj_instance_t {
    tv_obj_base_t base;
    tv_map_t members;
    tv_obj_t subobj[];
};
static_assert(sizeof(void *) == 4 && sizeof(tv_obj_instance_t) == 16);

// One lookup through a class and its bases. obj is the instance (or, with
// is_type, the class first looked up); slot_offset is the byte offset in
// tv_obj_type_t of the slot index that stands for this special method, or
// 0; dest receives the member (converted for binding) or TV_OBJ_MARKER when
// a native base implements the slot.
struct tv_obj_class_lookup_t {
    tv_obj_t obj;
    qstr attr;
    size_t slot_offset;
    tv_obj_t *dest;
    bool is_type;
    // Filled in by the walk for the class lookup cache: whether it passed a
    // native type other than object (whose answer may depend on the
    // instance's native part), and the class and entry where it found attr.
    bool passed_native = false;
    const tv_obj_type_t *found_type = nullptr;
    const tv_map_elem_t *found_elem = nullptr;
};

#define TV_OBJ_TYPE_SLOT_OFFSET(f) offsetof(tv_obj_type_t, TV_SLOT_IDX_##f)

void tv_obj_class_lookup(tv_obj_class_lookup_t *lookup, const tv_obj_type_t *type);
// Looks attr up in the class of the instance self, with a slot offset (0
// for none); dest is cleared first.
void tv_obj_instance_lookup(tv_obj_t self, qstr attr, size_t slot_offset, tv_obj_t *dest);
// Calls the member of a lookup: dest[0] alone, or dest[0] with dest[1] as
// self prepended.
tv_obj_t tv_obj_call_dest(const tv_obj_t *dest, size_t n_args, size_t n_kw, const tv_obj_t *args);
// Turns an unbound member found for obj into the attribute's value: a
// property runs its getter with obj (AttributeError for none), an object
// with __get__ gives member.__get__(obj, cls); anything else stays.
void tv_obj_resolve_accessor(tv_obj_t obj, const tv_obj_type_t *cls, tv_obj_t *dest);

// type(name, bases, dict): bases a tuple, dict a dict or OrderedDict.
tv_obj_t tv_obj_new_type(qstr name, tv_obj_t bases_tuple, tv_obj_t locals_dict);
// Stores (dest[1] a value) and deletes (dest[1] absent) on a class object;
// clears dest[0] on success, leaves it for the caller's error otherwise.
void tv_obj_type_attr_store(const tv_obj_type_t *type, qstr attr, tv_obj_t *dest);

// A fresh instance of cls; *native_base receives the class's native base
// (null without one).
tv_obj_t tv_obj_new_instance(const tv_obj_type_t *cls, const tv_obj_type_t **native_base);
tv_obj_t tv_obj_instance_make_new(const tv_obj_type_t *cls, size_t n_args, size_t n_kw, const tv_obj_t *args);
tv_obj_t tv_obj_instance_call(tv_obj_t self, size_t n_args, size_t n_kw, const tv_obj_t *args);
void tv_obj_instance_attr(tv_obj_t self, qstr attr, tv_obj_t *dest);
tv_obj_t tv_obj_instance_getiter(tv_obj_t self, tv_obj_iter_buf_t *iter_buf);
bool tv_obj_instance_is_callable(tv_obj_t self);

// The number of native bases (types that are neither user classes nor
// `object`) in the whole base tree of type; *last receives the last found.
size_t tv_obj_instance_count_native_bases(const tv_obj_type_t *type, const tv_obj_type_t **last);

// True for an instance of a user class (whose record is tv_obj_instance_t).
bool tv_obj_is_instance(tv_obj_t o);

// obj itself when its type is native_type, its native sub-object when its
// type is a user class deriving from native_type, else TV_OBJ_ABSENT.
tv_obj_t tv_obj_cast_to_native_base(tv_obj_t obj, const tv_obj_type_t *native_type);
// NotImplementedError when native_obj is the placeholder of an instance
// whose native part has not been built yet.
void tv_obj_assert_native_inited(tv_obj_t native_obj);

// object and classinfo are type objects; identity, then the bases depth
// first, left to right.
bool tv_obj_is_subclass_fast(tv_obj_t object, tv_obj_t classinfo);
// True/False; classinfo a type or a tuple of types (TypeError otherwise).
tv_obj_t tv_obj_is_subclass(tv_obj_t object, tv_obj_t classinfo);

// object.__new__ (a static method), object.__setattr__, object.__delattr__:
// members of `object` that work on instances of user classes.
struct tv_rom_static_class_method_t;
extern const tv_rom_static_class_method_t tv_object___new___obj;
extern const tv_obj_fun_builtin_fixed_t tv_object___setattr___obj;
extern const tv_obj_fun_builtin_fixed_t tv_object___delattr___obj;

extern const tv_obj_fun_builtin_fixed_t tv_builtin_isinstance_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_issubclass_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin___build_class___obj;

// ---- super (py/objsuper.cpp) ----

struct tv_obj_super_t {
    tv_obj_base_t base;
    const tv_obj_type_t *type;
    tv_obj_t obj;
};
extern const tv_obj_type_t tv_type_super;
// The fast super().name load: dest[1] the class, dest[2] the instance on
// entry; dest[0..1] the method and self on return (raises when missing).
void tv_load_super_method(qstr attr, tv_obj_t *dest);

// The placeholder a native sub-object holds until built; calling it with
// (instance, args...) builds the native part.
extern const tv_obj_base_t native_base_init_wrapper_obj;
