// The base type `object`: calling it with no arguments gives a bare
// instance with nothing but its type, and its locals dictionary holds
// __init__, which does nothing, and __new__, __setattr__ and __delattr__,
// which work on instances of user classes (py/objtype_user.cpp).
#include "py/obj.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmethodwrap.h"
#include "py/objtype_user.h"

static tv_obj_t object_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 0, false);
    tv_obj_object_t *o = tv_obj_malloc(tv_obj_object_t, &tv_type_object);
    return tv_obj_from_ptr(o);
}

static tv_obj_t object___init__(tv_obj_t self) {
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

static constinit const tv_rom_map_elem_t object_locals_dict_table[] = {
    {TV_ROM_QSTR(TV_QSTR___delattr__), TV_ROM_PTR(&tv_object___delattr___obj)},
    {TV_ROM_QSTR(TV_QSTR___init__), TV_ROM_PTR(&object___init___obj)},
    {TV_ROM_QSTR(TV_QSTR___new__), TV_ROM_PTR(&tv_object___new___obj)},
    {TV_ROM_QSTR(TV_QSTR___setattr__), TV_ROM_PTR(&tv_object___setattr___obj)},
};
static TV_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_object, TV_QSTR_object, TV_TYPE_FLAG_NONE, make_new, object_make_new, locals_dict,
                         &object_locals_dict);
