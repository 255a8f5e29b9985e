// The collections module (py/modcollections.cpp): deque, OrderedDict and
// namedtuple.
#pragma once

#include "py/map.h"

extern const tv_obj_dict_t collections_module_globals;
