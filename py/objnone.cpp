// The type of None: it prints as "None" ("null" in JSON) and has no other
// behaviour. None itself is the immediate word tv_const_none.
#include "py/obj.h"

#include "py/print.h"

static void none_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    tv_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_NoneType, TV_QSTR_NoneType, TV_TYPE_FLAG_JSON, print, none_print);
