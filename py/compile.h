// The compiler's entry point: turns one parse tree (py/parse.h) into the
// raw codes (py/emit.h) of a module and everything defined in it, with the
// module's shared constant tables. Scope analysis lives in py/scope.cpp,
// the passes and definitions in py/compile.cpp, statements in
// py/compile_stmt.cpp and expressions in py/compile_expr.cpp.
#pragma once

#include "py/emit.h"
#include "py/objmodule.h"
#include "py/parse.h"

// What the functions of one module refer to: the module object (its globals)
// and the constant tables their operands index.
struct tv_module_context_t {
    tv_obj_module_t module;
    tv_module_constants_t constants;
};

// Compiles the tree and returns the module's raw code; the constant tables
// go into *constants. is_repl makes module-level expression statements
// print their value. The tree is cleared in every case. A compile error
// raises SyntaxError with one traceback entry (source file, line, name of
// the scope being compiled); memory exhaustion raises MemoryError, a jump
// that cannot be encoded RuntimeError "bytecode overflow", and source nested
// deeper than the C stack allows RuntimeError "maximum recursion depth
// exceeded".
tv_raw_code_t *tv_compile_to_raw_code(tv_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      tv_module_constants_t *constants);

// As tv_compile_to_raw_code, with the tables going into a new module
// context on the heap whose module's globals are the current global
// dictionary; the function for the module code is made from the returned
// raw code and *context_out.
tv_raw_code_t *tv_compile_to_context(tv_parse_tree_t *tree, qstr source_file, bool is_repl,
                                     tv_module_context_t **context_out);

// The function for the module code, bound to a new module context over the
// current global dictionary; raises as tv_compile_to_raw_code.
tv_obj_t tv_compile(tv_parse_tree_t *tree, qstr source_file, bool is_repl);
