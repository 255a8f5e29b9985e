// Import: the runtime's entry for the import statement and the built-in
// default __import__, which resolves relative names, walks a dotted name
// one component at a time through sys.modules and the tables of built-in
// modules, and gives the top or the innermost module.
#pragma once

#include "py/obj.h"

struct tv_obj_fun_builtin_var_t;

// import name: the override's __import__ when one is stored in builtins,
// else the default, called with (name, globals, None, fromlist, level).
tv_obj_t tv_import_name(qstr name, tv_obj_t fromlist, tv_obj_t level);

// __import__(name, globals=None, locals=None, fromlist=None, level=0).
tv_obj_t tv_builtin___import___default(size_t n_args, const tv_obj_t *args);
extern const tv_obj_fun_builtin_var_t tv_builtin___import___obj;
