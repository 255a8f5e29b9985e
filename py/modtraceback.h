// The traceback module's namespace (py/modtraceback.cpp) and the printing
// it does, which the tests and other native code can call directly.
#pragma once

#include "py/argcheck.h"
#include "py/map.h"

extern const tv_obj_dict_t traceback_module_globals;

// print_exception's work once its arguments are parsed: vals holds, in
// order, the positional exception, value, tb, limit, file (unused here)
// and chain, with value and tb TV_OBJ_ABSENT when not passed.
void traceback_print_exception_to(const tv_print_t *print, const tv_arg_val_t *vals);
