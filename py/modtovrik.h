// The namespaces of the two smallest built-in modules: tovrik (const) in
// py/modtovrik.cpp and __future__ (annotations) in py/modfuture.cpp.
#pragma once

#include "py/map.h"

extern const tv_obj_dict_t tovrik_module_globals;
extern const tv_obj_dict_t future_module_globals;
