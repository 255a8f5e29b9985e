// The input([prompt]) builtin (py/builtin_input.cpp).
#pragma once

#include "py/objfun.h"

extern const tv_obj_fun_builtin_var_t tv_builtin_input_obj;
