// Loading compiled module files. A .tvy file comes from outside, so the
// loader trusts nothing in it: the file is read into memory first, every
// count and length is checked against the bytes that remain, every qstr
// and object reference against the tables, and every code block is walked
// once to check that its prelude and operands stay inside the block and
// refer only to what exists, before any function is made from it.
#include "py/persistentcode.h"

#include <string.h>

#include "py/bc.h"
#include "py/bc_verify.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objcomplex.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/parsenum_float.h"
#include "py/qstr.h"
#include "py/stream.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

// Nesting bounds for tuples in the object table and for raw codes inside
// raw codes: far beyond what the compiler produces, small enough that a
// hostile file cannot exhaust the C stack.
static constexpr size_t MAX_TUPLE_DEPTH = 32;
static constexpr size_t MAX_CODE_DEPTH = 64;

namespace {

// The file in memory, the read position, and the sizes of the module's
// tables once they are known.
struct loader_t {
    const byte *p;
    const byte *end;
    size_t n_qstr;
    size_t n_obj;
};

struct reader_close_t {
    nlr_jump_callback_node_t node; // first: the callback receives the node
    tv_reader_t reader;
};

void close_reader(void *ctx) {
    reader_close_t *c = static_cast<reader_close_t *>(ctx);
    c->reader.close(c->reader.data);
}

} // namespace

TV_NOINLINE TV_NORETURN static void raise_incompatible() {
    tv_raise_ValueError(TV_ERROR_TEXT("incompatible .tvy file"));
}

static void need(const loader_t *ld, size_t n) {
    if ((size_t)(ld->end - ld->p) < n) {
        raise_incompatible();
    }
}

static byte read_byte(loader_t *ld) {
    need(ld, 1);
    return *ld->p++;
}

// A variable-length unsigned number that must fit a word.
static size_t read_uint(loader_t *ld) {
    size_t v = 0;
    byte b;
    do {
        b = read_byte(ld);
        if (v >> (sizeof(size_t) * 8 - 7) != 0) {
            raise_incompatible();
        }
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    return v;
}

// ---- Header and tables ----

// The header's rules: the other variant's letter has its own message; a
// wrong letter, version, reserved bit, sub-version or integer width is
// incompatible; a well-formed header that declares an architecture names
// native code.
static void check_header(const byte *h) {
    if (h[0] == TV_TVY_OTHER_MAGIC) {
        tv_raise_ValueError(TV_ERROR_TEXT("Tovrik .tvy file; use Ferrolite tvy-cross"));
    }
    uint8_t flags = h[2];
    uint8_t arch = (flags >> 2) & 0x2f;
    bool sub_version_ok = arch == 0 || (flags & 3) == TV_TVY_SUB_VERSION;
    if (h[0] != TV_TVY_MAGIC || h[1] != TV_TVY_VERSION || (flags & 0x40) != 0 || !sub_version_ok ||
        h[3] > TV_TVY_SMALL_INT_BITS) {
        raise_incompatible();
    }
    if (arch != 0) {
        tv_raise_ValueError(TV_ERROR_TEXT("native code in .tvy unsupported"));
    }
}

// One qstr-table entry: an odd number names a fixed qstr, an even one
// gives the length of a text that follows with its terminating zero.
static qstr_short_t load_qstr(loader_t *ld) {
    size_t v = read_uint(ld);
    size_t n = v >> 1;
    if (v & 1) {
        if (n == TV_QSTRnull || n >= tv_qstr_const_pool_static.len) {
            raise_incompatible();
        }
        return (qstr_short_t)n;
    }
    need(ld, n + 1);
    if (n > TV_MAX_QSTR_LEN || ld->p[n] != 0 || !utf8_check(ld->p, n)) {
        raise_incompatible();
    }
    qstr q = qstr_from_strn((const char *)ld->p, n);
    ld->p += n + 1;
    if (q > 0xffff) {
        raise_incompatible(); // the table holds 16-bit numbers
    }
    return (qstr_short_t)q;
}

// The text of a length-prefixed entry; with_nul also consumes the zero that
// must follow it.
static const char *read_text(loader_t *ld, size_t *len, bool with_nul) {
    size_t n = read_uint(ld);
    need(ld, with_nul ? n + 1 : n);
    const char *text = (const char *)ld->p;
    if (with_nul && ld->p[n] != 0) {
        raise_incompatible();
    }
    ld->p += with_nul ? n + 1 : n;
    *len = n;
    return text;
}

// Decimal integer text: an optional minus sign and at least one digit.
static tv_obj_t parse_int_text(const char *text, size_t len) {
    size_t i = len > 0 && text[0] == '-' ? 1 : 0;
    if (i == len) {
        raise_incompatible();
    }
    for (; i < len; i++) {
        if (text[i] < '0' || text[i] > '9') {
            raise_incompatible();
        }
    }
    return tv_parse_num_integer(text, len, 10, nullptr);
}

// Complex text goes through the number parser; its ValueError for bad text
// becomes the loader's own error.
static tv_obj_t parse_complex_text(const char *text, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (text[i] == 0) {
            raise_incompatible();
        }
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_obj_t o = tv_parse_num_decimal(text, len, true, true, nullptr);
        nlr_pop();
        return o;
    }
    if (!tv_obj_exception_match(tv_obj_from_ptr(nlr.ret_val), &tv_type_ValueError)) {
        nlr_jump(nlr.ret_val);
    }
    raise_incompatible();
}

static tv_obj_t load_obj(loader_t *ld, size_t depth) {
    byte kind = read_byte(ld);
    size_t len;
    switch (kind) {
        case TV_TVY_OBJ_NONE:
            return tv_const_none;
        case TV_TVY_OBJ_FALSE:
            return tv_const_false;
        case TV_TVY_OBJ_TRUE:
            return tv_const_true;
        case TV_TVY_OBJ_ELLIPSIS:
            return tv_obj_from_ptr(&tv_const_ellipsis_obj);
        case TV_TVY_OBJ_STR: {
            const char *text = read_text(ld, &len, true);
            if (!utf8_check((const byte *)text, len)) {
                raise_incompatible();
            }
            return tv_obj_new_str(text, len);
        }
        case TV_TVY_OBJ_BYTES: {
            const char *text = read_text(ld, &len, true);
            return tv_obj_new_bytes((const byte *)text, len);
        }
        case TV_TVY_OBJ_INT: {
            const char *text = read_text(ld, &len, false);
            return parse_int_text(text, len);
        }
        case TV_TVY_OBJ_FLOAT: {
            const char *text = read_text(ld, &len, false);
            float f;
            if (memchr(text, 0, len) != nullptr || !tv_parse_float_text_maybe(text, len, &f)) {
                raise_incompatible();
            }
            return tv_obj_new_float(f);
        }
        case TV_TVY_OBJ_COMPLEX: {
            const char *text = read_text(ld, &len, false);
            return parse_complex_text(text, len);
        }
        case TV_TVY_OBJ_TUPLE: {
            size_t n = read_uint(ld);
            if (depth >= MAX_TUPLE_DEPTH || n > (size_t)(ld->end - ld->p)) {
                raise_incompatible(); // every item takes at least a byte
            }
            tv_obj_t tuple = tv_obj_new_tuple(n, nullptr);
            tv_obj_tuple_t *t = tv_obj_to_ptr<tv_obj_tuple_t>(tuple);
            for (size_t i = 0; i < n; i++) {
                t->items[i] = load_obj(ld, depth + 1);
            }
            return tuple;
        }
        default:
            raise_incompatible();
    }
}

// ---- Code blocks ----

// A variable-length number inside a code block, which must end before end.
static size_t block_uint(const byte **ip, const byte *end) {
    const byte *p = *ip;
    size_t v = 0;
    byte b;
    do {
        if (p >= end || v >> (sizeof(size_t) * 8 - 7) != 0) {
            raise_incompatible();
        }
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ip = p;
    return v;
}

// Skips a run of bytes that ends with one whose bit 7 is clear.
static void block_skip_varlen(const byte **ip, const byte *end) {
    const byte *p = *ip;
    while (p < end && (*p & 0x80)) {
        p++;
    }
    if (p >= end) {
        raise_incompatible();
    }
    *ip = p + 1;
}

// One walk over the instructions from ops to end, checking each operand.
// In the first walk (check_jumps false) the start of every instruction is
// marked in starts; in the second each jump's target must be such a start.
// Returns the last instruction's opcode; *n_slots grows to cover every
// local or cell slot an instruction names.
static byte walk_instructions(const loader_t *ld, const byte *ops, const byte *end, size_t n_state,
                              size_t n_children, byte *starts, bool check_jumps, size_t *n_slots) {
    byte op = 0;
    for (const byte *ip = ops; ip < end;) {
        if (!check_jumps) {
            size_t at = (size_t)(ip - ops);
            starts[at / 8] |= (byte)(1 << (at % 8));
        }
        op = *ip++;
        tv_bc_format_t format = tv_bc_format(op);
        switch (format) {
            case TV_BC_FMT_INVALID:
                raise_incompatible();
            case TV_BC_FMT_NONE:
                if (op >= TV_BC_LOAD_FAST_MULTI && op < TV_BC_LOAD_FAST_MULTI + TV_BC_FAST_MULTI_NUM &&
                    (size_t)(op - TV_BC_LOAD_FAST_MULTI) >= n_state) {
                    raise_incompatible();
                }
                if (op >= TV_BC_STORE_FAST_MULTI && op <= TV_BC_STORE_FAST_MULTI_LAST &&
                    (size_t)(op - TV_BC_STORE_FAST_MULTI) >= n_state) {
                    raise_incompatible();
                }
                if (op >= TV_BC_LOAD_FAST_MULTI && op <= TV_BC_LOAD_FAST_MULTI_LAST &&
                    (size_t)(op - TV_BC_LOAD_FAST_MULTI) + 1 > *n_slots) {
                    *n_slots = (size_t)(op - TV_BC_LOAD_FAST_MULTI) + 1;
                }
                if (op >= TV_BC_STORE_FAST_MULTI && op <= TV_BC_STORE_FAST_MULTI_LAST &&
                    (size_t)(op - TV_BC_STORE_FAST_MULTI) + 1 > *n_slots) {
                    *n_slots = (size_t)(op - TV_BC_STORE_FAST_MULTI) + 1;
                }
                break;
            case TV_BC_FMT_QSTR:
                if (block_uint(&ip, end) >= ld->n_qstr) {
                    raise_incompatible();
                }
                break;
            case TV_BC_FMT_OBJ:
                if (block_uint(&ip, end) >= ld->n_obj) {
                    raise_incompatible();
                }
                break;
            case TV_BC_FMT_CHILD:
            case TV_BC_FMT_CHILD_BYTE:
                if (block_uint(&ip, end) >= n_children) {
                    raise_incompatible();
                }
                if (format == TV_BC_FMT_CHILD_BYTE) {
                    if (ip >= end) {
                        raise_incompatible();
                    }
                    ip++;
                }
                break;
            case TV_BC_FMT_UINT: {
                size_t v = block_uint(&ip, end);
                bool names_slot = op == TV_BC_LOAD_FAST_N || op == TV_BC_STORE_FAST_N || op == TV_BC_DELETE_FAST ||
                                  op == TV_BC_LOAD_DEREF || op == TV_BC_STORE_DEREF || op == TV_BC_DELETE_DEREF;
                if (names_slot && v >= n_state) {
                    raise_incompatible();
                }
                if (names_slot && v + 1 > *n_slots) {
                    *n_slots = v + 1;
                }
                break;
            }
            case TV_BC_FMT_SINT:
                block_skip_varlen(&ip, end);
                break;
            case TV_BC_FMT_SLABEL:
            case TV_BC_FMT_SLABEL_BYTE:
            case TV_BC_FMT_ULABEL: {
                if (ip >= end || ((*ip & 0x80) && ip + 1 >= end)) {
                    raise_incompatible();
                }
                int offset = tv_decode_label(&ip, format != TV_BC_FMT_ULABEL);
                if (format == TV_BC_FMT_SLABEL_BYTE) {
                    if (ip >= end) {
                        raise_incompatible();
                    }
                    ip++;
                }
                // The target is relative to the end of the jump instruction.
                ptrdiff_t target = (ip - ops) + offset;
                if (target < 0 || target >= end - ops) {
                    raise_incompatible();
                }
                if (check_jumps && !(starts[target / 8] & (1 << (target % 8)))) {
                    raise_incompatible();
                }
                break;
            }
        }
    }
    return op;
}

// Walks the prelude and every instruction of a code block. Everything an
// operand names must exist: qstr and object indices in the module's
// tables, children in this code's children array, locals and cells in the
// frame, jump targets inside the instructions. Returns the scope flags the
// signature holds.
static uint16_t check_code_block(const loader_t *ld, const byte *code, size_t len, size_t n_children) {
    const byte *end = code + len;
    const byte *p = code;
    block_skip_varlen(&p, end); // the signature
    block_skip_varlen(&p, end); // the prelude size
    // Both variable-length fields end inside the block, so the decoders
    // cannot run past it.
    const byte *q = code;
    tv_bc_signature_t sig;
    tv_decode_signature(&q, &sig);
    size_t n_info, n_cell;
    tv_decode_prelude_size(&q, &n_info, &n_cell);
    size_t n_state = sig.n_state;
    size_t n_args = sig.n_pos_args + sig.n_kwonly_args;
    size_t n_arg_slots = n_args + ((sig.scope_flags & TV_SCOPE_FLAG_VARARGS) != 0) +
                         ((sig.scope_flags & TV_SCOPE_FLAG_VARKEYWORDS) != 0);
    if (n_info > (size_t)(end - p) || n_cell > (size_t)(end - p) - n_info ||
        sig.n_def_pos_args > sig.n_pos_args || n_arg_slots > n_state || sig.n_exc_stack > 0xffff ||
        n_state > 0xffff) {
        raise_incompatible();
    }
    const byte *info = p;
    const byte *info_end = p + n_info;
    for (size_t i = 0; i < 1 + n_args; i++) {
        if (block_uint(&info, info_end) >= ld->n_qstr) {
            raise_incompatible();
        }
    }
    // Locals fill the frame from its top down, the value stack from its
    // bottom up; the slots no local uses are what the stack may have.
    size_t n_slots = n_arg_slots;
    const byte *cells = info_end;
    for (size_t i = 0; i < n_cell; i++) {
        if (cells[i] >= n_state) {
            raise_incompatible();
        }
        if ((size_t)cells[i] + 1 > n_slots) {
            n_slots = (size_t)cells[i] + 1;
        }
    }
    const byte *ops = info_end + n_cell;
    if (ops >= end) {
        raise_incompatible(); // no instructions at all
    }
    // Two walks: the first marks where each instruction starts, the second
    // checks that every jump lands on one of them.
    size_t n_ops = (size_t)(end - ops);
    byte *starts = (byte *)m_malloc_helper((n_ops + 7) / 8, M_ALLOC_RAISE);
    memset(starts, 0, (n_ops + 7) / 8);
    byte last_op = walk_instructions(ld, ops, end, n_state, n_children, starts, false, &n_slots);
    walk_instructions(ld, ops, end, n_state, n_children, starts, true, &n_slots);
    m_free(starts);
    // Every path must keep the value stack between its bottom and the
    // lowest local, and the handler blocks within the declared count.
    if (!tv_bc_verify_stack(ops, n_ops, n_state - n_slots, sig.n_exc_stack)) {
        raise_incompatible();
    }
    // Execution must not run off the end of the block.
    if (last_op != TV_BC_RETURN_VALUE && last_op != TV_BC_JUMP && last_op != TV_BC_RAISE_LAST &&
        last_op != TV_BC_RAISE_OBJ && last_op != TV_BC_RAISE_FROM) {
        raise_incompatible();
    }
    return (uint16_t)(sig.scope_flags & TV_SCOPE_FLAG_PRELUDE_MASK);
}

static tv_raw_code_t *load_raw_code(loader_t *ld, size_t depth) {
    if (depth >= MAX_CODE_DEPTH) {
        raise_incompatible();
    }
    tv_cstack_check();
    size_t kind_len = read_uint(ld);
    if ((kind_len & 3) != 0) {
        raise_incompatible(); // only bytecode
    }
    bool has_children = (kind_len & 4) != 0;
    size_t len = kind_len >> 3;
    need(ld, len);
    if (len < 2) {
        raise_incompatible(); // a signature and a prelude size at the least
    }
    byte *code = (byte *)m_malloc_helper(len, M_ALLOC_RAISE);
    memcpy(code, ld->p, len);
    ld->p += len;
    size_t n_children = 0;
    tv_raw_code_t **children = nullptr;
    if (has_children) {
        n_children = read_uint(ld);
        if (n_children > 0xffff || n_children > (size_t)(ld->end - ld->p)) {
            raise_incompatible(); // every child takes at least a byte
        }
        children = (tv_raw_code_t **)m_malloc0(n_children * sizeof(tv_raw_code_t *) + (n_children == 0));
        for (size_t i = 0; i < n_children; i++) {
            children[i] = load_raw_code(ld, depth + 1);
        }
    }
    uint16_t scope_flags = check_code_block(ld, code, len, n_children);
    tv_raw_code_t *rc = tv_emit_glue_new_raw_code();
    tv_emit_glue_assign_bytecode(rc, code, len, children, n_children, scope_flags);
    return rc;
}

// ---- Entry points ----

void tv_raw_code_load(tv_reader_t reader, tv_compiled_module_t *cm) {
    reader_close_t closer;
    closer.reader = reader;
    nlr_push_jump_callback(&closer.node, close_reader);

    // The whole file first, so that every length can be judged against
    // what remains of it.
    vstr_t file;
    vstr_init(&file, 64);
    for (unichar c; (c = reader.readbyte(reader.data)) != TV_READER_EOF;) {
        vstr_add_byte(&file, (uint8_t)c);
    }
    loader_t ld = {(const byte *)file.buf, (const byte *)file.buf + file.len, 0, 0};
    need(&ld, 4);
    check_header(ld.p);
    ld.p += 4;

    size_t n_qstr = read_uint(&ld);
    size_t n_obj = read_uint(&ld);
    size_t remaining = (size_t)(ld.end - ld.p);
    if (n_qstr == 0 || n_qstr > remaining || n_obj > remaining - n_qstr) {
        raise_incompatible(); // each entry takes at least one byte; entry 0 names the source
    }
    // One block: the qstr table rounded up to whole words, then the objects.
    size_t qstr_bytes = (n_qstr * sizeof(qstr_short_t) + sizeof(tv_obj_t) - 1) & ~(sizeof(tv_obj_t) - 1);
    byte *tables = (byte *)m_malloc0(qstr_bytes + n_obj * sizeof(tv_obj_t));
    qstr_short_t *qstr_table = (qstr_short_t *)tables;
    tv_obj_t *obj_table = (tv_obj_t *)(tables + qstr_bytes);
    tv_module_constants_t *consts = &cm->context->constants;
    consts->qstr_table = qstr_table;
    consts->obj_table = obj_table;
    consts->n_qstr = 0;
    consts->n_obj = 0;
    for (size_t i = 0; i < n_qstr; i++) {
        qstr_table[i] = load_qstr(&ld);
    }
    for (size_t i = 0; i < n_obj; i++) {
        obj_table[i] = load_obj(&ld, 0);
    }
    ld.n_qstr = n_qstr;
    ld.n_obj = n_obj;
    const tv_raw_code_t *rc = load_raw_code(&ld, 0);
    if (ld.p != ld.end) {
        raise_incompatible(); // bytes after the last raw code
    }
    consts->n_qstr = n_qstr;
    consts->n_obj = n_obj;
    cm->rc = rc;
    vstr_clear(&file);
    nlr_pop_jump_callback(true);
}

void tv_raw_code_load_file(qstr filename, tv_compiled_module_t *cm) {
    tv_reader_t reader;
    tv_reader_new_file(&reader, filename);
    tv_raw_code_load(reader, cm);
}
