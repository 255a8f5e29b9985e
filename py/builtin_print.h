// The print builtin and the printer it writes to. Until the standard-stream
// objects exist, print writes to tv_sys_stdout_print, which the interpreter
// instance routes to the console output (see supervisor/interp_instance.h).
#pragma once

#include "py/objfun.h"
#include "py/print.h"

extern const tv_obj_fun_builtin_var_t tv_builtin_print_obj;
// __repl_print__(value): the REPL's display of an expression's value.
extern const tv_obj_fun_builtin_fixed_t tv_builtin___repl_print___obj;

// Where print's text goes; its print_strn discards until an instance sets it.
extern tv_print_t tv_sys_stdout_print;
