// The math module's namespace (py/modmath.cpp): single-precision functions
// and constants. The module object that wraps it is registered with the
// other built-in modules.
#pragma once

#include "py/map.h"

extern const tv_obj_dict_t math_module_globals;
