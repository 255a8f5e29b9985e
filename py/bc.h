// The bytecode format: opcode numbers and operand forms (from py/bc_ops.def),
// the variable-length numbers, jump operands, the code block's signature and
// prelude, and the line-number table. The emitter (py/emitbc.cpp) writes this
// format; the interpreter, the frame builder and the disassembler read it
// through the decoders here and in py/bc.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "py/obj.h"

// ---- Opcodes ----

enum tv_bc_opcode_t : uint8_t {
#define TV_BC_OP(num, name, fmt, stack) TV_BC_##name = num,
#define TV_BC_OP_RANGE(first, last, name, stack) TV_BC_##name = first, TV_BC_##name##_LAST = last,
#include "py/bc_ops.def"
#undef TV_BC_OP
#undef TV_BC_OP_RANGE
};

// Where the one-byte families keep their argument.
inline constexpr int TV_BC_LOAD_CONST_SMALL_INT_MULTI_ZERO = 0x80; // opcode of the value 0
inline constexpr int TV_BC_SMALL_INT_MULTI_MIN = TV_BC_LOAD_CONST_SMALL_INT_MULTI - TV_BC_LOAD_CONST_SMALL_INT_MULTI_ZERO;
inline constexpr int TV_BC_SMALL_INT_MULTI_MAX = TV_BC_LOAD_CONST_SMALL_INT_MULTI_LAST - TV_BC_LOAD_CONST_SMALL_INT_MULTI_ZERO;
inline constexpr size_t TV_BC_FAST_MULTI_NUM = TV_BC_LOAD_FAST_MULTI_LAST - TV_BC_LOAD_FAST_MULTI + 1;
static_assert(TV_BC_SMALL_INT_MULTI_MIN == -16 && TV_BC_SMALL_INT_MULTI_MAX == 47);
static_assert(TV_BC_FAST_MULTI_NUM == 16 && TV_BC_STORE_FAST_MULTI_LAST - TV_BC_STORE_FAST_MULTI + 1 == 16);
static_assert(TV_BC_UNARY_OP_MULTI_LAST - TV_BC_UNARY_OP_MULTI == TV_UNARY_OP_NOT);
static_assert(TV_BC_BINARY_OP_MULTI_LAST - TV_BC_BINARY_OP_MULTI == TV_BINARY_OP_POWER);

// Operand forms. Labels are offsets from the end of the instruction; the
// signed ones (opcodes up to POP_JUMP_IF_FALSE) may point backwards.
enum tv_bc_format_t : uint8_t {
    TV_BC_FMT_INVALID = 0, // not an instruction
    TV_BC_FMT_NONE,        // no operand
    TV_BC_FMT_QSTR,        // variable-length index into the qstr table
    TV_BC_FMT_UINT,        // variable-length unsigned
    TV_BC_FMT_SINT,        // variable-length signed
    TV_BC_FMT_OBJ,         // variable-length index into the object table
    TV_BC_FMT_CHILD,       // variable-length index into the children array
    TV_BC_FMT_CHILD_BYTE,  // child index, then one raw byte
    TV_BC_FMT_SLABEL,      // signed jump offset
    TV_BC_FMT_SLABEL_BYTE, // signed jump offset, then one raw byte
    TV_BC_FMT_ULABEL,      // unsigned forward jump offset
};

// Stack effect of an opcode whose effect depends on its operand.
inline constexpr int8_t TV_BC_STACK_VAR = INT8_MIN;

struct tv_bc_table_t {
    tv_bc_format_t format[256];
    int8_t stack[256];
};

consteval tv_bc_table_t tv_bc_make_table() {
    tv_bc_table_t t{};
    constexpr int8_t VAR = TV_BC_STACK_VAR;
    for (int i = 0; i < 256; i++) {
        t.format[i] = TV_BC_FMT_INVALID;
        t.stack[i] = 0;
    }
#define TV_BC_OP(num, name, fmt, st) \
    t.format[num] = TV_BC_FMT_##fmt; \
    t.stack[num] = (st);
#define TV_BC_OP_RANGE(first, last, name, st) \
    for (int i = first; i <= last; i++) { \
        t.format[i] = TV_BC_FMT_NONE; \
        t.stack[i] = (st); \
    }
#include "py/bc_ops.def"
#undef TV_BC_OP
#undef TV_BC_OP_RANGE
    (void)VAR;
    return t;
}

inline constexpr tv_bc_table_t tv_bc_table = tv_bc_make_table();

TV_ALWAYS_INLINE constexpr tv_bc_format_t tv_bc_format(uint8_t op) {
    return tv_bc_table.format[op];
}
TV_ALWAYS_INLINE constexpr bool tv_bc_is_jump(uint8_t op) {
    tv_bc_format_t f = tv_bc_format(op);
    return f == TV_BC_FMT_SLABEL || f == TV_BC_FMT_SLABEL_BYTE || f == TV_BC_FMT_ULABEL;
}
TV_ALWAYS_INLINE constexpr bool tv_bc_jump_is_signed(uint8_t op) {
    return op <= TV_BC_POP_JUMP_IF_FALSE;
}
static_assert(tv_bc_format(TV_BC_UNWIND_JUMP) == TV_BC_FMT_SLABEL_BYTE && tv_bc_jump_is_signed(TV_BC_UNWIND_JUMP));
static_assert(tv_bc_format(TV_BC_FOR_ITER) == TV_BC_FMT_ULABEL && !tv_bc_jump_is_signed(TV_BC_JUMP_IF_TRUE_OR_POP));
static_assert(tv_bc_format(0x41) == TV_BC_FMT_INVALID && tv_bc_format(0xFA) == TV_BC_FMT_INVALID);

// The name of an opcode without its prefix ("LOAD_FAST_MULTI"), or null for
// a byte that is no instruction (py/bc.cpp).
const char *tv_bc_opcode_name(uint8_t op);

// ---- Variable-length numbers ----

// Big-endian 7-bit groups, bit 7 set on every byte but the last. The
// encoders write into buf when it is non-null and return the length.
size_t tv_encode_uint(uint8_t *buf, size_t val);
size_t tv_encode_sint(uint8_t *buf, tv_int_t val);

TV_ALWAYS_INLINE size_t tv_decode_uint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    size_t v = 0;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ptr = p;
    return v;
}

TV_ALWAYS_INLINE tv_int_t tv_decode_sint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    tv_uint_t v = (*p & 0x40) ? ~(tv_uint_t)0 : 0; // sign of the first group
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ptr = p;
    return (tv_int_t)v;
}

// ---- Jump operands ----

// Short form: one byte with bit 7 clear, signed offsets biased by 64.
// Long form: bit 7 set and the low 7 bits, then the next 8 bits; signed
// offsets biased by 0x4000.
inline constexpr int TV_BC_JUMP_SHORT_SIGNED_MIN = -64;
inline constexpr int TV_BC_JUMP_SHORT_SIGNED_MAX = 63;
inline constexpr int TV_BC_JUMP_SHORT_UNSIGNED_MAX = 127;
inline constexpr int TV_BC_JUMP_LONG_SIGNED_MIN = -0x4000;
inline constexpr int TV_BC_JUMP_LONG_SIGNED_MAX = 0x3fff;
inline constexpr int TV_BC_JUMP_LONG_UNSIGNED_MAX = 0x7fff;

// Reads a jump operand and returns the offset it holds.
TV_ALWAYS_INLINE int tv_decode_label(const uint8_t **ptr, bool is_signed) {
    const uint8_t *p = *ptr;
    int v = *p++;
    int bias = 64;
    if (v & 0x80) {
        v = (v & 0x7f) | (*p++ << 7);
        bias = 0x4000;
    }
    *ptr = p;
    return is_signed ? v - bias : v;
}

// The length in bytes of the instruction at ip (1 for a byte that is no
// instruction, so that a reader always advances).
size_t tv_bc_insn_size(const uint8_t *ip);

// ---- The code block's prelude ----

// The six numbers of the signature.
struct tv_bc_signature_t {
    size_t n_state;
    size_t n_exc_stack;
    size_t scope_flags;
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// Writes the signature into buf (when non-null) and returns its length;
// sig->n_state must be at least 1.
size_t tv_encode_signature(uint8_t *buf, const tv_bc_signature_t *sig);
// Reads the signature at *ptr and advances past it.
void tv_decode_signature(const uint8_t **ptr, tv_bc_signature_t *sig);

// The prelude-size pair: n_info and n_cell.
size_t tv_encode_prelude_size(uint8_t *buf, size_t n_info, size_t n_cell);
void tv_decode_prelude_size(const uint8_t **ptr, size_t *n_info, size_t *n_cell);

// Everything the prelude of a code block says, with pointers into it.
struct tv_bc_prelude_t {
    tv_bc_signature_t sig;
    size_t n_info;
    size_t n_cell;
    size_t simple_name;          // qstr-table index of the code's name
    const uint8_t *arg_names;    // n_pos_args + n_kwonly_args qstr-table indices
    const uint8_t *line_info;    // the line-number table ...
    const uint8_t *line_info_top; // ... ending here, where the closure section starts
    const uint8_t *opcodes;      // the first instruction
};

void tv_bc_decode_prelude(const uint8_t *code, tv_bc_prelude_t *prelude);

// ---- Line-number table ----

// One entry advances the (bytecode offset, line) pair: 0LLBBBBB, or
// 1LLLBBBB LLLLLLLL with the eleven line bits high first.
inline constexpr size_t TV_BC_LINE_SHORT_BYTES_MAX = 31;
inline constexpr size_t TV_BC_LINE_SHORT_LINES_MAX = 3;
inline constexpr size_t TV_BC_LINE_LONG_BYTES_MAX = 15;
inline constexpr size_t TV_BC_LINE_LONG_LINES_MAX = 2047;

// Writes into buf (two bytes at most) the next entry of an advance by
// (*bytes, *lines), takes what it covers off both and returns its length.
// Callers repeat it until both are zero.
size_t tv_encode_line_entry(uint8_t *buf, size_t *bytes, size_t *lines);
// Reads one entry, adding its advance to *bc_offset and *line.
void tv_decode_line_entry(const uint8_t **ptr, size_t *bc_offset, size_t *line);
// The source line of the instruction at bytecode offset bc_offset: the line
// of the last entry that starts at or before it (1 before any entry).
size_t tv_bc_get_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset);
