// Compiling and running source inside a running program (eval, exec,
// compile, import of a source module), and calling a module function with
// other namespaces in place. Both restore the caller's namespaces on every
// path out, including a raise.
#pragma once

#include "py/lexer.h"
#include "py/obj.h"
#include "py/parse.h"

// With null globals: parses and compiles the lexer's source and returns
// the module function (bound to the current globals). Otherwise the
// function is compiled and called with globals and locals as the current
// namespaces, and its result returned. The lexer is consumed either way.
tv_obj_t tv_parse_compile_execute(tv_lexer_t *lex, tv_parse_input_kind_t input_kind, tv_obj_dict_t *globals,
                                  tv_obj_dict_t *locals);

// Calls fun with no arguments while globals and locals are the current
// namespaces.
tv_obj_t tv_call_in_namespaces(tv_obj_t fun, tv_obj_dict_t *globals, tv_obj_dict_t *locals);
