// The base type `object`: calling it with no arguments gives a bare
// instance with nothing but its type. The methods of its locals dictionary
// (__init__, __new__, __setattr__, __delattr__) need function objects and
// user classes and are added with them.
#include "py/obj.h"

#include "py/argcheck.h"

static tv_obj_t object_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 0, false);
    tv_obj_object_t *o = tv_obj_malloc(tv_obj_object_t, &tv_type_object);
    return tv_obj_from_ptr(o);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_object, TV_QSTR_object, TV_TYPE_FLAG_NONE, make_new, object_make_new);
