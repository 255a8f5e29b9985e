// Encoders and decoders of the bytecode format that the emitter, the frame
// builder, the interpreter and the disassembler share: variable-length
// numbers, the signature and prelude-size words, the prelude as a whole,
// instruction lengths and the line-number table. The format itself is
// described in py/bc.h and py/bc_ops.def.
#include "py/bc.h"

// Opcode names, from the same description as the numbers.
struct tv_bc_names_t {
    const char *name[256];
};

static consteval tv_bc_names_t tv_bc_make_names() {
    tv_bc_names_t t{};
    for (int i = 0; i < 256; i++) {
        t.name[i] = nullptr;
    }
#define TV_BC_OP(num, nm, fmt, st) t.name[num] = #nm;
#define TV_BC_OP_RANGE(first, last, nm, st) \
    for (int i = first; i <= last; i++) { \
        t.name[i] = #nm; \
    }
#include "py/bc_ops.def"
#undef TV_BC_OP
#undef TV_BC_OP_RANGE
    return t;
}

static constexpr tv_bc_names_t tv_bc_names = tv_bc_make_names();

const char *tv_bc_opcode_name(uint8_t op) {
    return tv_bc_names.name[op];
}

size_t tv_encode_uint(uint8_t *buf, size_t val) {
    uint8_t tmp[(sizeof(size_t) * 8 + 6) / 7];
    size_t n = 0;
    do {
        tmp[n++] = val & 0x7f;
        val >>= 7;
    } while (val != 0);
    if (buf != nullptr) {
        for (size_t i = 0; i < n; i++) {
            buf[i] = tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
        }
    }
    return n;
}

// Groups are taken from the low end while the rest is not a plain sign
// extension of the last group taken; the last group's bit 6 then carries
// the sign for the decoder.
size_t tv_encode_sint(uint8_t *buf, tv_int_t val) {
    uint8_t tmp[(sizeof(tv_int_t) * 8 + 6) / 7 + 1];
    size_t n = 0;
    for (;;) {
        uint8_t group = (uint8_t)(val & 0x7f);
        tmp[n++] = group;
        val >>= 7; // arithmetic: keeps the sign
        if ((val == 0 && !(group & 0x40)) || (val == -1 && (group & 0x40))) {
            break;
        }
    }
    if (buf != nullptr) {
        for (size_t i = 0; i < n; i++) {
            buf[i] = tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
        }
    }
    return n;
}

size_t tv_bc_insn_size(const uint8_t *ip) {
    const uint8_t *p = ip + 1;
    switch (tv_bc_format(*ip)) {
        case TV_BC_FMT_INVALID:
        case TV_BC_FMT_NONE:
            break;
        case TV_BC_FMT_QSTR:
        case TV_BC_FMT_UINT:
        case TV_BC_FMT_SINT:
        case TV_BC_FMT_OBJ:
        case TV_BC_FMT_CHILD:
            tv_decode_uint(&p); // the signed form has the same byte structure
            break;
        case TV_BC_FMT_CHILD_BYTE:
            tv_decode_uint(&p);
            p += 1;
            break;
        case TV_BC_FMT_SLABEL:
        case TV_BC_FMT_ULABEL:
            tv_decode_label(&p, false);
            break;
        case TV_BC_FMT_SLABEL_BYTE:
            tv_decode_label(&p, false);
            p += 1;
            break;
    }
    return (size_t)(p - ip);
}

// The first byte carries four bits of S, one of E and two of P; each further
// byte one bit of F, two of S, and one each of K, P, E and D, until every
// number is used up.
size_t tv_encode_signature(uint8_t *buf, const tv_bc_signature_t *sig) {
    TV_ASSERT(sig->n_state >= 1);
    size_t S = sig->n_state - 1, E = sig->n_exc_stack, F = sig->scope_flags, P = sig->n_pos_args;
    size_t K = sig->n_kwonly_args, D = sig->n_def_pos_args;
    size_t n = 0;
    uint8_t z = (uint8_t)(((S & 0xf) << 3) | ((E & 1) << 2) | (P & 3));
    S >>= 4;
    E >>= 1;
    P >>= 2;
    while (S | E | F | P | K | D) {
        if (buf != nullptr) {
            buf[n] = z | 0x80;
        }
        n++;
        z = (uint8_t)(((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((P & 1) << 2) | ((E & 1) << 1) | (D & 1));
        F >>= 1;
        S >>= 2;
        K >>= 1;
        P >>= 1;
        E >>= 1;
        D >>= 1;
    }
    if (buf != nullptr) {
        buf[n] = z;
    }
    return n + 1;
}

void tv_decode_signature(const uint8_t **ptr, tv_bc_signature_t *sig) {
    const uint8_t *p = *ptr;
    uint8_t z = *p++;
    size_t S = (z >> 3) & 0xf, E = (z >> 2) & 1, F = 0, P = z & 3, K = 0, D = 0;
    unsigned s_shift = 4, e_shift = 1, p_shift = 2, one_shift = 0;
    while (z & 0x80) {
        z = *p++;
        F |= (size_t)((z >> 6) & 1) << one_shift;
        S |= (size_t)((z >> 4) & 3) << s_shift;
        K |= (size_t)((z >> 3) & 1) << one_shift;
        P |= (size_t)((z >> 2) & 1) << p_shift;
        E |= (size_t)((z >> 1) & 1) << e_shift;
        D |= (size_t)(z & 1) << one_shift;
        one_shift += 1;
        s_shift += 2;
        p_shift += 1;
        e_shift += 1;
    }
    *ptr = p;
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->scope_flags = F;
    sig->n_pos_args = P;
    sig->n_kwonly_args = K;
    sig->n_def_pos_args = D;
}

size_t tv_encode_prelude_size(uint8_t *buf, size_t n_info, size_t n_cell) {
    size_t n = 0;
    for (;;) {
        uint8_t z = (uint8_t)(((n_info & 0x3f) << 1) | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        bool more = (n_info | n_cell) != 0;
        if (buf != nullptr) {
            buf[n] = z | (more ? 0x80 : 0);
        }
        n++;
        if (!more) {
            return n;
        }
    }
}

void tv_decode_prelude_size(const uint8_t **ptr, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ptr;
    size_t info = 0, cell = 0;
    unsigned shift = 0;
    uint8_t z;
    do {
        z = *p++;
        info |= (size_t)((z >> 1) & 0x3f) << (6 * shift);
        cell |= (size_t)(z & 1) << shift;
        shift++;
    } while (z & 0x80);
    *ptr = p;
    *n_info = info;
    *n_cell = cell;
}

void tv_bc_decode_prelude(const uint8_t *code, tv_bc_prelude_t *prelude) {
    const uint8_t *p = code;
    tv_decode_signature(&p, &prelude->sig);
    tv_decode_prelude_size(&p, &prelude->n_info, &prelude->n_cell);
    const uint8_t *info = p;
    prelude->simple_name = tv_decode_uint(&p);
    prelude->arg_names = p;
    for (size_t i = 0; i < prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; i++) {
        tv_decode_uint(&p);
    }
    prelude->line_info = p;
    prelude->line_info_top = info + prelude->n_info;
    prelude->opcodes = prelude->line_info_top + prelude->n_cell;
}

// While the lines outrun what one-byte entries carry and the bytes fit the
// two-byte form, that form takes all the bytes; otherwise a one-byte entry
// takes up to 31 bytes (and lines only once the bytes fit one entry).
size_t tv_encode_line_entry(uint8_t *buf, size_t *bytes, size_t *lines) {
    size_t b = *bytes, l = *lines;
    if (l >= 7 && b <= TV_BC_LINE_LONG_BYTES_MAX) {
        if (l > TV_BC_LINE_LONG_LINES_MAX) {
            l = TV_BC_LINE_LONG_LINES_MAX;
        }
        buf[0] = (uint8_t)(0x80 | ((l >> 8) << 4) | b);
        buf[1] = (uint8_t)(l & 0xff);
        *bytes = 0;
        *lines -= l;
        return 2;
    }
    if (b > TV_BC_LINE_SHORT_BYTES_MAX) {
        b = TV_BC_LINE_SHORT_BYTES_MAX;
        l = 0;
    } else if (l > TV_BC_LINE_SHORT_LINES_MAX) {
        l = TV_BC_LINE_SHORT_LINES_MAX;
    }
    buf[0] = (uint8_t)((l << 5) | b);
    *bytes -= b;
    *lines -= l;
    return 1;
}

void tv_decode_line_entry(const uint8_t **ptr, size_t *bc_offset, size_t *line) {
    const uint8_t *p = *ptr;
    uint8_t z = *p++;
    if (z & 0x80) {
        *bc_offset += z & 0xf;
        *line += ((size_t)((z >> 4) & 7) << 8) | *p++;
    } else {
        *bc_offset += z & 0x1f;
        *line += z >> 5;
    }
    *ptr = p;
}

size_t tv_bc_get_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset) {
    size_t offset = 0, line = 1;
    const uint8_t *p = line_info;
    while (p < line_info_top) {
        size_t next_offset = offset, next_line = line;
        tv_decode_line_entry(&p, &next_offset, &next_line);
        if (next_offset > bc_offset) {
            break;
        }
        offset = next_offset;
        line = next_line;
    }
    return line;
}
