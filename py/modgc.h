// The gc module's namespace (py/modgc.cpp): control of the collected heap
// from Python. The module object that wraps it is registered with the
// other built-in modules.
#pragma once

#include "py/map.h"

extern const tv_obj_dict_t gc_module_globals;
