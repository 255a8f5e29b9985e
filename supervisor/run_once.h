// Running one program in one fresh interpreter instance and reducing its run
// result to a process exit status: the core of the host build's --run mode.
// The port supplies the program's bytes and where console output goes.
#pragma once

#include <stddef.h>

// Writes console output bytes (already in their final form).
typedef void (*run_once_write_t)(const char *str, size_t len);

// Runs the len bytes at source as the program called name (its traceback
// and __file__ name), with a heap starting at heap_bytes and a Python stack
// of pystack_bytes (0: the defaults). Every printed byte goes to write, with
// plain LF line ends. Returns 0 after a normal end, the SystemExit value
// (its low byte), or 1 after any other uncaught exception or when there is
// no memory for an instance.
int run_once(const char *name, const char *source, size_t len, size_t heap_bytes, size_t pystack_bytes,
             run_once_write_t write);

// Compiles the program as run_once would, but prints the listing of every
// code block (signature, prelude, line table, instructions) instead of
// running it. Returns 0, or 1 after a compile error (printed as a
// traceback) or when there is no memory for an instance.
int run_once_disassemble(const char *name, const char *source, size_t len, size_t heap_bytes,
                         size_t pystack_bytes, run_once_write_t write);
