// The iterator types that wrap other iterables: enumerate, filter, map, zip
// and reversed, one per file (py/objenumerate.cpp ...). Each is its own
// iterator and is built on the heap by calling the type.
#pragma once

#include "py/obj.h"

extern const tv_obj_type_t tv_type_enumerate;
extern const tv_obj_type_t tv_type_filter;
extern const tv_obj_type_t tv_type_map;
extern const tv_obj_type_t tv_type_zip;
extern const tv_obj_type_t tv_type_reversed;
