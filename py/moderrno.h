// The errno module's namespace (py/moderrno.cpp). The module object that
// wraps it is registered with the other built-in modules.
#pragma once

#include "py/map.h"

extern const tv_obj_dict_t errno_module_globals;
extern const tv_obj_dict_t errno_errorcode_dict;
