// compile, eval, exec, globals and locals (py/builtin_eval.cpp), and the
// code type that compile returns: a record around the module function.
#pragma once

#include "py/objfun.h"

struct tv_obj_code_t {
    tv_obj_base_t base;
    tv_obj_t module_fun;
};

extern const tv_obj_type_t tv_type_code;

extern const tv_obj_fun_builtin_var_t tv_builtin_compile_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin_eval_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin_exec_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_globals_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_locals_obj;
