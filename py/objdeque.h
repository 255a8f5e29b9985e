// The deque type (py/objdeque.cpp): a ring of maxlen + 1 slots that drops
// the item at the far end when full, or raises when made with flag bit 0.
#pragma once

#include "py/obj.h"

extern const tv_obj_type_t tv_type_deque;
