// The staticmethod, classmethod and property types: construction and the
// property's getter/setter/deleter copies; the binding rules they stand for
// are applied by attribute lookup (py/runtime_attr.cpp, py/objtype_user.cpp).
#include "py/objmethodwrap.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"

// Builds the wrapper objects that staticmethod, classmethod and property calls return. Each is a
// small record that holds the given functions unchanged; nothing here calls them or binds them to
// an instance. The first two types share one constructor and differ only in the type stored in the
// record. A property holds three entries in a fixed order, and its getter, setter and deleter
// methods all go through one copying helper that swaps a single entry.
static tv_obj_t static_class_method_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 1, 1, false);
    tv_obj_static_class_method_t *o = tv_obj_malloc(tv_obj_static_class_method_t, type);
    o->fun = args[0];
    return tv_obj_from_ptr(o);
}

// Both types have the same layout, so the constructor relies on its type argument to tell them
// apart.
TV_DEFINE_CONST_OBJ_TYPE(tv_type_staticmethod, TV_QSTR_staticmethod, TV_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
TV_DEFINE_CONST_OBJ_TYPE(tv_type_classmethod, TV_QSTR_classmethod, TV_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);

// property(fget=None, fset=None, fdel=None, doc=None); the doc string is
// accepted and not kept.
static tv_obj_t property_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    // The first three rows must stay in the order of proxy, since the values are copied across by
    // index. With property(fset=s) the parsed values are None, s, None, None.
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_fget, TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_fset, TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_fdel, TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_doc, TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all_kw_array(n_args, n_kw, args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_obj_property_t *o = tv_obj_malloc(tv_obj_property_t, type);
    // Stops at 3 because vals[3] is the doc argument, which has no place in the record.
    for (size_t i = 0; i < 3; i++) {
        o->proxy[i] = vals[i].u_obj;
    }
    return tv_obj_from_ptr(o);
}

// getter, setter and deleter each give a new property with one entry
// replaced; the original is left as it was.
static tv_obj_t property_with(tv_obj_t self_in, size_t index, tv_obj_t fun) {
    const tv_obj_property_t *self = tv_obj_to_ptr<const tv_obj_property_t>(self_in);
    // The copy is made with tv_type_property itself, not with the type of the object it was copied
    // from.
    tv_obj_property_t *o = tv_obj_malloc(tv_obj_property_t, &tv_type_property);
    for (size_t i = 0; i < 3; i++) {
        o->proxy[i] = self->proxy[i];
    }
    // Must follow the loop, which would otherwise overwrite the new entry. For a property holding
    // (g, None, None), index 1 with s gives (g, s, None).
    o->proxy[index] = fun;
    return tv_obj_from_ptr(o);
}

static tv_obj_t property_getter(tv_obj_t self, tv_obj_t fun) {
    return property_with(self, 0, fun);
}
static TV_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static tv_obj_t property_setter(tv_obj_t self, tv_obj_t fun) {
    return property_with(self, 1, fun);
}
static TV_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static tv_obj_t property_deleter(tv_obj_t self, tv_obj_t fun) {
    return property_with(self, 2, fun);
}
static TV_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

// Makes the three copying methods reachable by name on a property object, as in @x.setter.
static constinit const tv_rom_map_elem_t property_locals_dict_table[] = {
    {TV_ROM_QSTR(TV_QSTR_getter), TV_ROM_PTR(&property_getter_obj)},
    {TV_ROM_QSTR(TV_QSTR_setter), TV_ROM_PTR(&property_setter_obj)},
    {TV_ROM_QSTR(TV_QSTR_deleter), TV_ROM_PTR(&property_deleter_obj)},
};
static TV_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_property, TV_QSTR_property, TV_TYPE_FLAG_NONE, make_new, property_make_new,
                         locals_dict, &property_locals_dict);
