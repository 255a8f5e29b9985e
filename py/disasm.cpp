// The disassembler's listing: a header with the six signature numbers, the
// prelude sizes, name, parameters and cells, the line table as (offset,
// line) pairs, then one line per instruction: its offset, its name from the
// opcode table, and its operands decoded (jump targets as absolute offsets).
#include "py/disasm.h"

#include "py/qstr.h"

// Indexed by an opcode's distance from TV_BC_UNARY_OP_MULTI, so the order must follow the
// TV_UNARY_OP_ numbering. The assertion below checks only the length: two swapped names would
// still compile and mislabel the listing.
static const char *const unary_op_names[] = {"POSITIVE", "NEGATIVE", "INVERT", "NOT"};
static_assert(TV_ARRAY_SIZE(unary_op_names) == TV_UNARY_OP_NOT + 1);

// Same scheme as the unary table, with the distance taken from TV_BC_BINARY_OP_MULTI: distance 0
// prints LESS, distance 2 prints EQUAL. A new operator needs its name inserted at the matching
// position.
static const char *const binary_op_names[] = {
    "LESS", "MORE", "EQUAL", "LESS_EQUAL", "MORE_EQUAL", "NOT_EQUAL", "IN", "IS", "EXCEPTION_MATCH",
    "INPLACE_OR", "INPLACE_XOR", "INPLACE_AND", "INPLACE_LSHIFT", "INPLACE_RSHIFT", "INPLACE_ADD",
    "INPLACE_SUBTRACT", "INPLACE_MULTIPLY", "INPLACE_MAT_MULTIPLY", "INPLACE_FLOOR_DIVIDE",
    "INPLACE_TRUE_DIVIDE", "INPLACE_MODULO", "INPLACE_POWER", "OR", "XOR", "AND", "LSHIFT", "RSHIFT", "ADD",
    "SUBTRACT", "MULTIPLY", "MAT_MULTIPLY", "FLOOR_DIVIDE", "TRUE_DIVIDE", "MODULO", "POWER"};
static_assert(TV_ARRAY_SIZE(binary_op_names) == TV_BINARY_OP_POWER + 1);

// Prints the name when the constants table can resolve the index, and otherwise the bare index, as
// in "qstr#7". This lets code be listed with a null consts or with an index beyond n_qstr.
static void print_qstr_index(const tv_print_t *print, const tv_module_constants_t *consts, size_t index) {
    if (consts != nullptr && index < consts->n_qstr) {
        tv_printf(print, "%q", (qstr)consts->qstr_table[index]);
    } else {
        tv_printf(print, "qstr#%u", (unsigned)index);
    }
}

static void print_header(const tv_print_t *print, const tv_bc_prelude_t *p, const tv_module_constants_t *consts) {
    tv_print_str(print, "code ");
    print_qstr_index(print, consts, p->simple_name);
    tv_print_str(print, "\n");
    tv_printf(print, "  signature: n_state=%u n_exc_stack=%u scope_flags=0x%02x n_pos_args=%u n_kwonly_args=%u n_def_pos_args=%u\n",
              (unsigned)p->sig.n_state, (unsigned)p->sig.n_exc_stack, (unsigned)p->sig.scope_flags,
              (unsigned)p->sig.n_pos_args, (unsigned)p->sig.n_kwonly_args, (unsigned)p->sig.n_def_pos_args);
    tv_printf(print, "  prelude: n_info=%u n_cell=%u\n", (unsigned)p->n_info, (unsigned)p->n_cell);
    tv_print_str(print, "  args:");
    // The names are variable-length integers stored back to back, so they can only be read in
    // sequence; each decode moves this cursor to the next one. Positional names come first, then
    // keyword-only ones.
    const uint8_t *a = p->arg_names;
    for (size_t i = 0; i < p->sig.n_pos_args + p->sig.n_kwonly_args; i++) {
        tv_print_str(print, " ");
        print_qstr_index(print, consts, tv_decode_uint(&a));
    }
    tv_print_str(print, "\n  cells:");
    for (size_t i = 0; i < p->n_cell; i++) {
        // The cell entries are single bytes starting exactly where the line table ends, so
        // line_info_top serves both as the start of this array and as the limit of the loop below.
        tv_printf(print, " %u", (unsigned)p->line_info_top[i]);
    }
    tv_print_str(print, "\n  lines:");
    // Running totals that each table entry updates, so they must keep their values between
    // iterations. Lines count from 1, offsets from 0.
    size_t offset = 0, line = 1;
    for (const uint8_t *l = p->line_info; l < p->line_info_top;) {
        // Moves l past the entry, which is why the loop header has no increment.
        tv_decode_line_entry(&l, &offset, &line);
        tv_printf(print, " %u:%u", (unsigned)offset, (unsigned)line);
    }
    tv_print_str(print, "\n");
}

// One instruction's operands, after its name.
static void print_operands(const tv_print_t *print, const uint8_t *ip, const uint8_t *code_start,
                           const tv_module_constants_t *consts) {
    uint8_t op = *ip;
    const uint8_t *p = ip + 1;
    // The ranges tested from here on pack their operand into the opcode byte itself. Each returns
    // early, so the format switch handles only what is left.
    if (op >= TV_BC_LOAD_CONST_SMALL_INT_MULTI && op <= TV_BC_LOAD_CONST_SMALL_INT_MULTI_LAST) {
        // Subtracting the opcode that stands for zero makes opcodes below it print as negative
        // numbers.
        tv_printf(print, " %d", op - TV_BC_LOAD_CONST_SMALL_INT_MULTI_ZERO);
        return;
    }
    if (op >= TV_BC_LOAD_FAST_MULTI && op <= TV_BC_LOAD_FAST_MULTI_LAST) {
        tv_printf(print, " %d", op - TV_BC_LOAD_FAST_MULTI);
        return;
    }
    if (op >= TV_BC_STORE_FAST_MULTI && op <= TV_BC_STORE_FAST_MULTI_LAST) {
        tv_printf(print, " %d", op - TV_BC_STORE_FAST_MULTI);
        return;
    }
    if (op >= TV_BC_UNARY_OP_MULTI && op <= TV_BC_UNARY_OP_MULTI_LAST) {
        tv_printf(print, " %s", unary_op_names[op - TV_BC_UNARY_OP_MULTI]);
        return;
    }
    if (op >= TV_BC_BINARY_OP_MULTI && op <= TV_BC_BINARY_OP_MULTI_LAST) {
        tv_printf(print, " %s", binary_op_names[op - TV_BC_BINARY_OP_MULTI]);
        return;
    }
    switch (tv_bc_format(op)) {
        case TV_BC_FMT_INVALID:
        case TV_BC_FMT_NONE:
            break;
        case TV_BC_FMT_QSTR:
            tv_print_str(print, " ");
            print_qstr_index(print, consts, tv_decode_uint(&p));
            break;
        case TV_BC_FMT_UINT: {
            size_t v = tv_decode_uint(&p);
            if (op >= TV_BC_CALL_FUNCTION && op <= TV_BC_CALL_METHOD_VAR_KW) {
                // The low eight bits hold the positional count and the rest the keyword count:
                // 0x203 prints n_positional=3 n_keyword=2.
                tv_printf(print, " n_positional=%u n_keyword=%u", (unsigned)(v & 0xff), (unsigned)(v >> 8));
            } else if (op == TV_BC_UNPACK_EX) {
                tv_printf(print, " left=%u right=%u", (unsigned)(v & 0xff), (unsigned)(v >> 8));
            } else if (op == TV_BC_STORE_COMP) {
                static const char *const kinds[] = {"list", "dict", "set", "?"};
                // The low two bits select the kind and the rest is the position: 9 prints "dict at
                // 2". The "?" entry keeps the lookup in bounds when both bits are set.
                tv_printf(print, " %s at %u", kinds[v & 3], (unsigned)(v >> 2));
            } else {
                tv_printf(print, " %u", (unsigned)v);
            }
            break;
        }
        case TV_BC_FMT_SINT:
            tv_printf(print, " %d", (int)tv_decode_sint(&p));
            break;
        case TV_BC_FMT_OBJ: {
            size_t index = tv_decode_uint(&p);
            tv_printf(print, " %u", (unsigned)index);
            // The index is already printed, so an operand that can't be resolved still shows up;
            // the repr is added only for an index within obj_table.
            if (consts != nullptr && index < consts->n_obj) {
                tv_print_str(print, " (");
                tv_obj_print_helper(print, consts->obj_table[index], PRINT_REPR);
                tv_print_str(print, ")");
            }
            break;
        }
        case TV_BC_FMT_CHILD:
            tv_printf(print, " child %u", (unsigned)tv_decode_uint(&p));
            break;
        case TV_BC_FMT_CHILD_BYTE: {
            size_t child = tv_decode_uint(&p);
            // Decoding the child index has left p on the byte that follows it, which is the
            // closed-over count.
            tv_printf(print, " child %u n_closed_over=%u", (unsigned)child, (unsigned)*p);
            break;
        }
        case TV_BC_FMT_SLABEL:
        case TV_BC_FMT_ULABEL:
        case TV_BC_FMT_SLABEL_BYTE: {
            int off = tv_decode_label(&p, tv_bc_jump_is_signed(op));
            uint8_t tail = 0;
            if (tv_bc_format(op) == TV_BC_FMT_SLABEL_BYTE) {
                // Must be consumed before the target is worked out, because jumps are relative to
                // the end of the whole instruction, this byte included. If p ends up 14 bytes past
                // code_start and off is -4, the target printed is 10.
                tail = *p++;
            }
            tv_printf(print, " %d", (int)(p - code_start) + off);
            if (tv_bc_format(op) == TV_BC_FMT_SLABEL_BYTE) {
                // The top bit is a flag and the low seven are the depth: 0x82 prints "depth=2
                // pop_iter".
                tv_printf(print, " depth=%u%s", (unsigned)(tail & 0x7f), (tail & 0x80) ? " pop_iter" : "");
            }
            break;
        }
    }
}

void tv_disasm_code(const tv_print_t *print, const uint8_t *code, size_t code_len,
                    const tv_module_constants_t *consts) {
    tv_bc_prelude_t prelude;
    tv_bc_decode_prelude(code, &prelude);
    print_header(print, &prelude, consts);
    // Offsets count from the first opcode, not from the start of the prelude. print_operands gets
    // the same base, so a printed jump target can be looked up directly in the left-hand column.
    const uint8_t *start = prelude.opcodes;
    const uint8_t *end = code + code_len;
    for (const uint8_t *ip = start; ip < end;) {
        size_t size = tv_bc_insn_size(ip);
        // Operands are decoded only once the whole instruction is known to fit; a cut-off one ends
        // the listing, since there is no later boundary to resume from.
        if ((size_t)(end - ip) < size) {
            tv_printf(print, "  %04u (truncated)\n", (unsigned)(ip - start));
            break;
        }
        const char *name = tv_bc_opcode_name(*ip);
        if (name == nullptr) {
            tv_printf(print, "  %04u (not an opcode: 0x%02x)\n", (unsigned)(ip - start), *ip);
        } else {
            tv_printf(print, "  %04u %s", (unsigned)(ip - start), name);
            print_operands(print, ip, start, consts);
            tv_print_str(print, "\n");
        }
        ip += size;
    }
}

// Lists a code object and then its children, depth first, so each parent appears before the
// functions nested in it. All levels share one constants table. A non-bytecode object gets a
// single line and its children are not visited.
void tv_disasm_raw_code(const tv_print_t *print, const tv_raw_code_t *rc, const tv_module_constants_t *consts) {
    if (rc->kind != TV_CODE_BYTECODE) {
        tv_print_str(print, "code (not bytecode)\n");
        return;
    }
    tv_disasm_code(print, rc->fun_data, rc->fun_data_len, consts);
    for (size_t i = 0; i < rc->n_children; i++) {
        // Null child slots are skipped without leaving a mark in the listing.
        if (rc->children[i] != nullptr) {
            tv_disasm_raw_code(print, rc->children[i], consts);
        }
    }
}
