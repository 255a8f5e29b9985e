// The stack check of a code block's instructions: a walk over every path
// that proves the value stack and the handler-block stack stay within the
// sizes the prelude declares. The .tvy loader (py/persistentcode.cpp) runs it
// on each block after its operand checks, so it may assume well-formed
// instructions whose jumps land on instruction starts.
#pragma once

#include <cstddef>
#include <cstdint>

// Follows every path from the first instruction at ops through the n_ops
// bytes of instructions, tracking the value-stack depth and the open handler
// blocks. Returns false when a depth goes below zero, passes max_stack
// (value slots) or max_exc (handler blocks), or when two paths reach one
// instruction with different depths or blocks. The work is linear in n_ops
// (times the at most 127 blocks an unwinding jump names) plus a binary
// search per jump; the memory it borrows is 16 bytes per jump and per SETUP
// instruction.
bool tv_bc_verify_stack(const uint8_t *ops, size_t n_ops, size_t max_stack, size_t max_exc);

// The stack effect of an instruction whose table entry is VAR, worked out
// from its operands as the interpreter consumes them (INT64_MIN for operand
// values the compiler never writes), and how many values any instruction
// reads from the stack before it pushes its results, given its net effect.
int64_t tv_bc_variable_effect(uint8_t op, size_t arg, size_t extra, int64_t depth);
int64_t tv_bc_stack_inputs(uint8_t op, size_t arg, size_t extra, int64_t effect);
