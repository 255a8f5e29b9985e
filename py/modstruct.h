// The struct module's namespace (py/modstruct.cpp): calcsize, pack,
// pack_into, unpack and unpack_from. The module object that wraps it is
// registered with the other built-in modules.
#pragma once

#include "py/map.h"

extern const tv_obj_dict_t struct_module_globals;
