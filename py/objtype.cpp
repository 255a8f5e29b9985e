// The type `type`, of which every type record is an instance. Here it holds
// what the object layer needs (its name and how a type prints); calling a
// type and attribute lookup on types belong to the class machinery.
#include "py/obj.h"

#include "py/print.h"

static void type_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    const tv_obj_type_t *self = tv_obj_to_ptr<const tv_obj_type_t>(self_in);
    tv_printf(print, "<class '%q'>", (qstr)self->name);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_type, TV_QSTR_type, TV_TYPE_FLAG_NONE, print, type_print);
