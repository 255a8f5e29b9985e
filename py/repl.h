// What the friendly REPL asks of the interpreter: whether the statement
// typed so far needs another line, and Tab completion of the name before
// the cursor from the interned names of the current pools.
#pragma once

#include <stddef.h>

#include "py/objfun.h"
#include "py/print.h"

// True when text (the statement so far, lines separated by "\n") is not
// complete: an open bracket or triple-quoted string, a trailing backslash,
// or a compound statement not yet ended by an empty line.
bool tv_repl_continue_with_input(const char *text);

// Completes the dotted name that ends text[0 .. len). Returns 0 (nothing to
// add), -1 (several candidates were printed to print, one "\n" before them
// and one after), or n > 0: the n bytes at *completion are to be inserted.
int tv_repl_autocomplete(const char *text, size_t len, const tv_print_t *print, const char **completion);

// __repl_print__(value), called by code compiled in REPL mode for each
// expression statement: writes the value's repr and "\n" to sys.stdout and
// keeps the value as `_` in the builtins overrides (None prints nothing).
extern const tv_obj_fun_builtin_fixed_t tv_builtin___repl_print___obj;
