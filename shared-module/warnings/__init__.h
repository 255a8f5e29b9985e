// The warnings filter and warning output behind the warnings module. The
// filter is one byte of the interpreter state (warnings_action).
#pragma once

#include "py/obj.h"

enum warnings_action_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
};

// category is Warning or a subclass (checked by the caller).
void common_hal_warnings_warn(tv_obj_t message, const tv_obj_type_t *category);
void common_hal_warnings_simplefilter(warnings_action_t action);
