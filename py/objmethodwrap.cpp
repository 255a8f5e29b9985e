// The staticmethod, classmethod and property types: construction only; the
// binding rules they stand for are applied by attribute lookup.
#include "py/objmethodwrap.h"

#include "py/argcheck.h"

static tv_obj_t static_class_method_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 1, 1, false);
    tv_obj_static_class_method_t *o = tv_obj_malloc(tv_obj_static_class_method_t, type);
    o->fun = args[0];
    return tv_obj_from_ptr(o);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_staticmethod, TV_QSTR_staticmethod, TV_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
TV_DEFINE_CONST_OBJ_TYPE(tv_type_classmethod, TV_QSTR_classmethod, TV_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);

// property(fget=None, fset=None, fdel=None, doc=None); the doc string is
// accepted and not kept.
static tv_obj_t property_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_fget, TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_fset, TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_fdel, TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_doc, TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all_kw_array(n_args, n_kw, args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_obj_property_t *o = tv_obj_malloc(tv_obj_property_t, type);
    for (size_t i = 0; i < 3; i++) {
        o->proxy[i] = vals[i].u_obj;
    }
    return tv_obj_from_ptr(o);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_property, TV_QSTR_property, TV_TYPE_FLAG_NONE, make_new, property_make_new);
