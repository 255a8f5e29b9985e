// dir and help (py/builtin_help.cpp): the builtins for looking around.
#pragma once

#include "py/objfun.h"

extern const tv_obj_fun_builtin_var_t tv_builtin_dir_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin_help_obj;
