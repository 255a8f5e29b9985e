// Enum members with a numeric value: an enum type is an ordinary type whose
// locals dictionary maps member names to fl_enum_obj_t records. Shared by
// supervisor.RunReason, microcontroller.RunMode and the other enum types.
#pragma once

#include <stdint.h>

#include "py/obj.h"
#include "py/print.h"

struct fl_enum_obj_t {
    tv_obj_base_t base;
    int16_t value;
    int16_t name; // the member's qstr
};

// The first member of `type` (in locals-dictionary order) with `value`, or None.
tv_obj_t fl_enum_find(const tv_obj_type_t *type, int value);
// obj's value after checking that it is a member of `type` (TypeError otherwise).
int fl_enum_value(const tv_obj_type_t *type, tv_obj_t obj, qstr arg_name);
// "module.Type.MEMBER".
void fl_enum_obj_print_helper(qstr module, const tv_print_t *print, tv_obj_t obj);

#define FL_ENUM_MEMBER(type, member_name, member_value) \
    {{&(type)}, (int16_t)(member_value), (int16_t)TV_QSTR_##member_name}
