// The internal type of Ellipsis and NotImplemented: read-only records that
// print as their stored name.
#include "py/obj.h"

#include "py/print.h"

static void singleton_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    const tv_obj_singleton_t *self = tv_obj_to_ptr<const tv_obj_singleton_t>(self_in);
    tv_printf(print, "%q", self->name);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_singleton, TV_QSTR_, TV_TYPE_FLAG_NONE, print, singleton_print);

constinit const tv_obj_singleton_t tv_const_ellipsis_obj = {{&tv_type_singleton}, TV_QSTR_Ellipsis};
constinit const tv_obj_singleton_t tv_const_notimplemented_obj = {{&tv_type_singleton}, TV_QSTR_NotImplemented};
