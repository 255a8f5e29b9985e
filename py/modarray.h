// The array module's namespace (py/modarray.cpp), which binds only the type
// array of py/objarray.cpp.
#pragma once

#include "py/map.h"

extern const tv_obj_dict_t array_module_globals;
