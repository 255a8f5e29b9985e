// The range type (py/objrange.cpp): an immutable arithmetic sequence of
// machine integers with its own iterator.
#pragma once

#include "py/obj.h"

extern const tv_obj_type_t tv_type_range;
