// The disassembler: prints a code block's signature, prelude, line table and
// instructions by name over any printer (py/print.h), so that the host
// binary's --dis option, the tests and a debugging session all read the same
// listing. It allocates nothing and runs in the firmware as well.
#pragma once

#include "py/emit.h"
#include "py/print.h"

// Prints the listing of one code block of code_len bytes. Operands that name
// qstrs or constants are looked up in consts (which may be null: indices
// are then printed bare).
void tv_disasm_code(const tv_print_t *print, const uint8_t *code, size_t code_len,
                    const tv_module_constants_t *consts);

// Prints rc's code block, then those of its children, depth first.
void tv_disasm_raw_code(const tv_print_t *print, const tv_raw_code_t *rc, const tv_module_constants_t *consts);
