// The bytecode emitter: writes a scope's code block (signature, prelude,
// source info with the line-number table, closure section, instructions)
// and keeps the simulated value-stack depth. The compiler walks a scope
// through it once after the scope pass; the emitter records that walk and
// lays the record out itself: jumps start long and shrink pass by pass, a
// jump found short stays short, so the code only ever shrinks and the
// layout repeats until two passes agree. Constant tables are
// py/emitcommon.cpp.
#include <string.h>

#include "py/emit.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objint.h"

emit_t *tv_emit_bc_new(tv_emit_common_t *ec, size_t max_num_labels) {
    emit_t *emit = (emit_t *)m_malloc0(sizeof(emit_t));
    emit->emit_common = ec;
    emit->max_num_labels = max_num_labels;
    if (max_num_labels > 0) {
        emit->label_offsets = (uint32_t *)m_malloc_without_collect(max_num_labels * sizeof(uint32_t));
    }
    return emit;
}

void tv_emit_bc_free(emit_t *emit) {
    m_free(emit->label_offsets);
    m_free(emit->rec);
    m_free(emit->events);
    m_free(emit->jump_info);
    m_free(emit->emit_common->children);
    emit->emit_common->children = nullptr;
    m_free(emit);
}

// The offset of a label not assigned in the stack-size pass.
static constexpr uint32_t TV_EMIT_LABEL_UNASSIGNED = 0xffffffff;

// Event kinds, in the low two bits of an event's second number.
enum : size_t {
    EMIT_EVENT_LABEL = 0, // a label is assigned
    EMIT_EVENT_JUMP = 1,  // a jump to a label; its opcode is in the record
    EMIT_EVENT_LINE = 2,  // the source line advances by the payload
};
static constexpr unsigned EMIT_EVENT_SHIFT = 2;
static constexpr size_t EMIT_EVENT_PAYLOAD_MAX = SIZE_MAX >> EMIT_EVENT_SHIFT;

// ---- The record ----
// The stack-size pass appends to it; both buffers are reused by the next
// scope and grow by doubling.

// Grows a buffer that holds no pointers; the collector never scans it.
static void *emit_grow_raw(void *p, size_t n) {
    return p == nullptr ? m_malloc_without_collect(n) : m_realloc(p, n);
}

static TV_NOINLINE void rec_grow(emit_t *emit, size_t n) {
    size_t alloc = emit->rec_alloc < 256 ? 256 : emit->rec_alloc * 2;
    while (alloc < emit->rec_len + n) {
        alloc *= 2;
    }
    emit->rec = (uint8_t *)emit_grow_raw(emit->rec, alloc);
    emit->rec_alloc = alloc;
}

// Room for n more bytes at the end of the record.
static inline uint8_t *rec_room(emit_t *emit, size_t n) {
    if (TV_UNLIKELY(emit->rec_len + n > emit->rec_alloc)) {
        rec_grow(emit, n);
    }
    uint8_t *p = emit->rec + emit->rec_len;
    emit->rec_len += n;
    return p;
}

static TV_NOINLINE void rec_grow_events(emit_t *emit) {
    size_t alloc = emit->events_alloc < 256 ? 256 : emit->events_alloc * 2;
    emit->events = (uint8_t *)emit_grow_raw(emit->events, alloc);
    emit->events_alloc = alloc;
}

// A variable-length unsigned number; most operands take one or two bytes
// (qstr indices pass 127 in any sizeable module).
static inline size_t emit_encode_uint(uint8_t *buf, size_t v) {
    if (TV_LIKELY(v < 0x80)) {
        buf[0] = (uint8_t)v;
        return 1;
    }
    if (v < 0x4000) {
        buf[0] = (uint8_t)(0x80 | (v >> 7));
        buf[1] = (uint8_t)(v & 0x7f);
        return 2;
    }
    return tv_encode_uint(buf, v);
}

static inline void rec_event(emit_t *emit, size_t kind, size_t payload) {
    TV_ASSERT(payload <= EMIT_EVENT_PAYLOAD_MAX);
    constexpr size_t most = 2 * ((sizeof(size_t) * 8 + 6) / 7); // two numbers
    if (TV_UNLIKELY(emit->events_len + most > emit->events_alloc)) {
        rec_grow_events(emit);
    }
    uint8_t *p = emit->events + emit->events_len;
    size_t n = emit_encode_uint(p, emit->rec_len - emit->events_rec_len);
    n += emit_encode_uint(p + n, (payload << EMIT_EVENT_SHIFT) | kind);
    emit->events_len += n;
    emit->events_rec_len = emit->rec_len;
}

// The bytecode offset the end of the record has in the stack-size pass,
// where every jump is long: two operand bytes beyond what is recorded.
static inline size_t rec_stack_pass_offset(const emit_t *emit) {
    return emit->rec_len - emit->names_len + 2 * emit->n_jumps;
}

// The bytes of the line-table entries that advance (bytes, lines).
static size_t line_entries(uint8_t *out, size_t bytes, size_t lines) {
    if (TV_LIKELY(bytes <= TV_BC_LINE_SHORT_BYTES_MAX && lines <= TV_BC_LINE_SHORT_LINES_MAX)) {
        // the common entry: one byte, as the general loop would write it
        if (out != nullptr) {
            out[0] = (uint8_t)((lines << 5) | bytes);
        }
        return 1;
    }
    size_t n = 0;
    while (bytes > 0 || lines > 0) {
        uint8_t buf[2];
        size_t k = tv_encode_line_entry(buf, &bytes, &lines);
        if (out != nullptr) {
            memcpy(out + n, buf, k);
        }
        n += k;
    }
    return n;
}


static void emit_write_bc(emit_t *emit, const uint8_t *src, size_t n) {
    memcpy(rec_room(emit, n), src, n);
}

// True when instructions are to be recorded at all: not in the scope pass,
// not in dead code.
static inline bool emit_live(const emit_t *emit) {
    return emit->pass != TV_PASS_SCOPE && !emit->suppress;
}

static void emit_op(emit_t *emit, uint8_t op) {
    if (emit_live(emit)) {
        *rec_room(emit, 1) = op;
    }
}

static void emit_op_uint(emit_t *emit, uint8_t op, size_t v) {
    if (emit_live(emit)) {
        uint8_t *p = rec_room(emit, 1 + 5);
        p[0] = op;
        emit->rec_len = (size_t)(p - emit->rec) + 1 + emit_encode_uint(p + 1, v);
    }
}

static void emit_op_qstr(emit_t *emit, uint8_t op, qstr qst) {
    if (emit_live(emit)) {
        emit_op_uint(emit, op, tv_emit_common_use_qstr(emit->emit_common, qst));
    }
}

// The next child index, with the child's raw code recorded there.
static size_t emit_child(emit_t *emit, tv_raw_code_t *rc) {
    tv_emit_common_t *ec = emit->emit_common;
    size_t index = ec->ct_cur_child++;
    if (index >= emit->children_alloc) {
        size_t alloc = emit->children_alloc < 8 ? 8 : emit->children_alloc * 2;
        tv_raw_code_t **children = (tv_raw_code_t **)m_malloc(alloc * sizeof(tv_raw_code_t *));
        if (ec->children != nullptr) {
            memcpy(children, ec->children, emit->children_alloc * sizeof(tv_raw_code_t *));
            m_free(ec->children);
        }
        ec->children = children;
        emit->children_alloc = alloc;
    }
    ec->children[index] = rc;
    return index;
}

static void emit_stack(emit_t *emit, int delta) {
    tv_emit_bc_adjust_stack_size(emit, delta);
}

// The stack effect of a fixed-effect opcode, from the opcode table.
static void emit_stack_of(emit_t *emit, uint8_t op) {
    TV_ASSERT(tv_bc_table.stack[op] != TV_BC_STACK_VAR);
    emit_stack(emit, tv_bc_table.stack[op]);
}

static void emit_fixed(emit_t *emit, uint8_t op) {
    emit_stack_of(emit, op);
    emit_op(emit, op);
}

static void emit_fixed_qstr(emit_t *emit, uint8_t op, qstr qst) {
    emit_stack_of(emit, op);
    emit_op_qstr(emit, op, qst);
}

// Records the first operand error of the pass.
static bool emit_operand_error(emit_t *emit, tv_rom_error_text_t msg) {
    if (emit->error == nullptr) {
        emit->error = msg;
    }
    return false;
}

// A jump to label, followed by tail_byte when has_tail: only the opcode
// (and the tail) are recorded; each pass over the record chooses the form.
static void emit_jump(emit_t *emit, uint8_t op, size_t label, bool has_tail, uint8_t tail_byte) {
    if (!emit_live(emit)) {
        return;
    }
    TV_ASSERT(label < emit->max_num_labels);
    rec_event(emit, EMIT_EVENT_JUMP, label);
    uint8_t *p = rec_room(emit, has_tail ? 2 : 1);
    p[0] = op;
    if (has_tail) {
        p[1] = tail_byte;
    }
    // In the stack-size pass the jump is long; the next pass starts from that.
    if (TV_UNLIKELY(emit->n_jumps == emit->jump_info_alloc)) {
        size_t alloc = emit->jump_info_alloc < 16 ? 16 : emit->jump_info_alloc * 2;
        emit->jump_info = (uint32_t *)emit_grow_raw(emit->jump_info, alloc * sizeof(uint32_t));
        emit->jump_info_alloc = alloc;
    }
    emit->n_jumps++;
    emit->jump_info[emit->n_jumps - 1] = ((uint32_t)rec_stack_pass_offset(emit) << 1) | 1;
}

// ---- Laying out the record ----

static bool jump_fits_short(int off, bool is_signed) {
    return is_signed ? (off >= TV_BC_JUMP_SHORT_SIGNED_MIN && off <= TV_BC_JUMP_SHORT_SIGNED_MAX)
                     : (off >= 0 && off <= TV_BC_JUMP_SHORT_UNSIGNED_MAX);
}

// Encodes one jump at bytecode offset pos into buf and returns its length.
// A label at or behind the jump has this pass's offset, and the distance to
// it is exact. A label ahead still has the previous pass's offset; the
// bytes between the jump's previous end and it can only shrink, so they
// bound the distance from above and a short decision taken on them stays
// right. A jump once short stays short, so no pass can grow the code, and a
// pass in which nothing moved has written exact offsets. In the stack-size
// pass, which the recording itself makes, every jump was long.
static size_t emit_layout_jump(emit_t *emit, size_t index, uint8_t op, size_t label, bool has_tail, uint8_t tail_byte,
                               size_t pos_u, uint8_t *buf) {
    bool is_signed = tv_bc_jump_is_signed(op);
    int tail = has_tail ? 1 : 0;
    TV_ASSERT(emit->label_offsets[label] != TV_EMIT_LABEL_UNASSIGNED);
    int target = (int)emit->label_offsets[label];
    int pos = (int)pos_u;
    uint32_t info = emit->jump_info[index];
    int estimate = target <= pos ? target - (pos + 2 + tail) : target - (int)(info >> 1);
    bool long_form = (info & 1) && !jump_fits_short(estimate, is_signed);
    size_t n = 0;
    buf[n++] = op;
    if (!long_form) {
        int off = target - (pos + 2 + tail);
        if (!jump_fits_short(off, is_signed)) {
            emit->short_misfit = true; // only a pass in which code still moves can see this
        }
        buf[n++] = (uint8_t)((is_signed ? off + 64 : off) & 0x7f);
    } else {
        int off = target - (pos + 3 + tail);
        int v = is_signed ? off + 0x4000 : off;
        if (v < 0 || v > TV_BC_JUMP_LONG_UNSIGNED_MAX) {
            emit->overflow = true;
            v = 0;
        }
        buf[n++] = (uint8_t)(0x80 | (v & 0x7f));
        buf[n++] = (uint8_t)(v >> 7);
    }
    if (has_tail) {
        buf[n++] = tail_byte;
    }
    emit->jump_info[index] = ((uint32_t)(pos_u + n) << 1) | (long_form ? 1 : 0);
    return n;
}

// One pass over the recorded scope, as the compiler's passes over the tree
// would make it: the signature, the prelude size of the previous pass, the
// names, the line table and the closure section, then the instructions
// with each jump in the form this pass chooses. Sizes are found always;
// the bytes are written when out is given (the emit pass), into a block of
// out_len bytes that holds the previous pass's sizes. As in that pass the
// instructions start where the previous pass ended the source info; a
// pass whose source info grew keeps it inside its own part and reports a
// change. Returns whether the sizes differ from the previous pass.
static bool emit_layout(emit_t *emit, size_t n_cell, const uint8_t *sig, size_t sig_len, uint8_t *out,
                        size_t out_len) {
    scope_t *scope = emit->scope;
    emit->overflow = false;
    emit->short_misfit = false;
    size_t header = sig_len + tv_encode_prelude_size(nullptr, emit->n_info, emit->n_cell);

    uint8_t *ip = nullptr;     // source-info writer
    uint8_t *ip_end = nullptr; // the previous pass's end of the source info
    uint8_t *bp = nullptr;     // instruction writer
    if (out != nullptr) {
        TV_ASSERT(emit->code_info_size + emit->bytecode_size <= out_len);
        TV_UNUSED(out_len);
        ip_end = out + emit->code_info_size;
        bp = ip_end;
        if (header + emit->names_len <= emit->code_info_size) {
            memcpy(out, sig, sig_len);
            tv_encode_prelude_size(out + sig_len, emit->n_info, emit->n_cell);
            memcpy(out + header, emit->rec, emit->names_len);
            ip = out + header + emit->names_len;
        }
    }

    const uint8_t *rec = emit->rec;
    size_t rp = emit->names_len; // read position in the record
    size_t pos = 0;              // bytecode offset
    size_t line_len = 0;
    size_t last_line_pos = 0;
    size_t jump_index = 0;
    const uint8_t *ev = emit->events;
    const uint8_t *ev_end = ev + emit->events_len;
    size_t ev_at = rp; // where in the record the event falls
    while (ev < ev_end) {
        ev_at += tv_decode_uint(&ev);
        size_t what = tv_decode_uint(&ev);
        size_t lit = ev_at - rp;
        if (bp != nullptr) {
            // the code never grows: within the block; most runs are short
            if (lit <= 8) {
                for (size_t k = 0; k < lit; k++) {
                    bp[k] = rec[rp + k];
                }
            } else {
                memcpy(bp, rec + rp, lit);
            }
            bp += lit;
        }
        pos += lit;
        rp += lit;
        size_t payload = what >> EMIT_EVENT_SHIFT;
        switch (what & ((1u << EMIT_EVENT_SHIFT) - 1)) {
            case EMIT_EVENT_LABEL:
                emit->label_offsets[payload] = (uint32_t)pos;
                break;
            case EMIT_EVENT_JUMP: {
                uint8_t op = rec[rp];
                bool has_tail = op == TV_BC_UNWIND_JUMP;
                uint8_t buf[4];
                size_t n =
                    emit_layout_jump(emit, jump_index++, op, payload, has_tail, has_tail ? rec[rp + 1] : 0, pos, buf);
                if (bp != nullptr) {
                    for (size_t k = 0; k < n; k++) {
                        bp[k] = buf[k];
                    }
                    bp += n;
                }
                pos += n;
                rp += has_tail ? 2 : 1;
                break;
            }
            default: { // EMIT_EVENT_LINE
                size_t n = line_entries(nullptr, pos - last_line_pos, payload);
                if (ip != nullptr && ip + n <= ip_end) {
                    line_entries(ip, pos - last_line_pos, payload);
                    ip += n;
                } else {
                    ip = nullptr; // grown: this pass's bytes are not kept
                }
                line_len += n;
                last_line_pos = pos;
                break;
            }
        }
    }
    size_t lit = emit->rec_len - rp;
    if (bp != nullptr) {
        memcpy(bp, rec + rp, lit);
    }
    pos += lit;

    if (ip != nullptr && ip + n_cell <= ip_end) {
        for (size_t i = 0; i < scope->id_info_len; i++) {
            const id_info_t *id = &scope->id_info[i];
            if (id->kind == ID_INFO_KIND_CELL && id->local_num <= 255) {
                *ip++ = (uint8_t)id->local_num;
            }
        }
    }
    size_t n_info = emit->names_len + line_len;
    size_t info_size = header + n_info + n_cell;
    bool changed = info_size != emit->code_info_size || pos != emit->bytecode_size || n_info != emit->n_info ||
                   n_cell != emit->n_cell;
    emit->code_info_size = info_size;
    emit->bytecode_size = pos;
    emit->n_info = n_info;
    emit->n_cell = n_cell;
    return changed;
}

// The buffers of a large scope are not kept for the next one, so that what
// the emitter holds while the rest of the program compiles stays small.
static void emit_release_large_buffers(emit_t *emit) {
    constexpr size_t keep = 2048;
    if (emit->rec_alloc > keep) {
        m_free(emit->rec);
        emit->rec = nullptr;
        emit->rec_alloc = 0;
    }
    if (emit->events_alloc > keep) {
        m_free(emit->events);
        emit->events = nullptr;
        emit->events_alloc = 0;
    }
    if (emit->jump_info_alloc * sizeof(uint32_t) > keep) {
        m_free(emit->jump_info);
        emit->jump_info = nullptr;
        emit->jump_info_alloc = 0;
    }
}

// ---- Passes ----

void tv_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    TV_ASSERT(pass == TV_PASS_SCOPE || pass == TV_PASS_STACK_SIZE);
    emit->pass = pass;
    emit->scope = scope;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->short_misfit = false;
    emit->error = nullptr;
    emit->emit_common->pass = pass;
    if (pass == TV_PASS_SCOPE) {
        emit->last_source_line = SIZE_MAX; // nothing is recorded: keep set_source_line's test false
        return;
    }
    scope->stack_size = 0;
    emit->last_source_line = 1;
    emit->emit_common->ct_cur_child = 0;
    emit->rec_len = 0;
    emit->events_len = 0;
    emit->n_jumps = 0;
    emit->rec_line_len = 0;
    emit->rec_line_pos = 0;
    if (emit->max_num_labels > 0) {
        memset(emit->label_offsets, 0xff, emit->max_num_labels * sizeof(uint32_t)); // all unassigned
    }

    // The simple name and the parameter names in slot order; a slot without
    // a named parameter (a closed-over cell passed as a leading argument) is
    // written as "*".
    tv_emit_common_t *ec = emit->emit_common;
    uint8_t *p = rec_room(emit, 8);
    emit->rec_len = (size_t)(p - emit->rec) + emit_encode_uint(p, tv_emit_common_use_qstr(ec, scope->simple_name));
    size_t n_params = (size_t)scope->num_pos_args + scope->num_kwonly_args;
    for (size_t i = 0; i < n_params; i++) {
        qstr qst = TV_QSTR__0x2a_;
        for (size_t j = 0; j < scope->id_info_len; j++) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        p = rec_room(emit, 8);
        emit->rec_len = (size_t)(p - emit->rec) + emit_encode_uint(p, tv_emit_common_use_qstr(ec, qst));
    }
    emit->names_len = emit->rec_len;
    emit->events_rec_len = emit->rec_len; // the first event counts from the instructions' start
}

bool tv_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == TV_PASS_SCOPE) {
        return false;
    }
    TV_ASSERT(emit->stack_size == 0);
    scope_t *scope = emit->scope;
    if (scope->stack_size + scope->num_locals > 0xffff) {
        emit_operand_error(emit, TV_ERROR_TEXT("too many stack slots"));
        return false;
    }
    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            if (id->local_num > 255) {
                emit_operand_error(emit, TV_ERROR_TEXT("too many local variables for a closure cell"));
                continue;
            }
            n_cell++;
        }
    }

    // The signature; in the stack-size pass the depth was not known yet.
    tv_bc_signature_t sig;
    sig.n_state = scope->num_locals;
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags & TV_SCOPE_FLAG_PRELUDE_MASK;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    if (sig.n_state == 0) {
        sig.n_state = 1;
    }
    size_t sig_len_stack_pass = tv_encode_signature(nullptr, &sig);
    sig.n_state = scope->stack_size + scope->num_locals;
    if (sig.n_state == 0) {
        sig.n_state = 1;
    }
    uint8_t sig_bytes[32]; // six numbers of at most 16 bits take at most 17 bytes
    TV_ASSERT(tv_encode_signature(nullptr, &sig) <= sizeof(sig_bytes));
    size_t sig_len = tv_encode_signature(sig_bytes, &sig);

    // The sizes of the stack-size pass, found while recording (its prelude
    // size is written for 0 and 0).
    emit->n_info = emit->names_len + emit->rec_line_len;
    emit->n_cell = n_cell;
    emit->code_info_size = sig_len_stack_pass + tv_encode_prelude_size(nullptr, 0, 0) + emit->n_info + n_cell;
    emit->bytecode_size = rec_stack_pass_offset(emit);

    // The code-size pass, then the emit pass until one changes nothing. The
    // block is sized by the code-size pass; a later pass only shrinks the
    // instructions, and the block is trimmed to the final size.
    if (emit->n_jumps > 0) {
        emit_layout(emit, n_cell, sig_bytes, sig_len, nullptr, 0);
    } else {
        // Without jumps nothing moves: the code-size pass differs from the
        // stack-size pass only in its signature and prelude size.
        emit->code_info_size = sig_len + tv_encode_prelude_size(nullptr, emit->n_info, n_cell) + emit->n_info + n_cell;
    }
    size_t code_alloc = emit->code_info_size + emit->bytecode_size;
    uint8_t *code = (uint8_t *)m_malloc_without_collect(code_alloc);
    emit->emit_passes = 0;
    for (;;) {
        bool changed = emit_layout(emit, n_cell, sig_bytes, sig_len, code, code_alloc);
        emit->emit_passes++;
        if (!changed) {
            break;
        }
        TV_ASSERT(emit->emit_passes < 1000);
        size_t need = emit->code_info_size + emit->bytecode_size;
        if (need > code_alloc) {
            // Cannot happen while jumps only shrink; kept sound all the same.
            code = (uint8_t *)m_realloc(code, need);
            code_alloc = need;
        }
    }
    if (emit->overflow || emit->short_misfit) {
        m_free(code);
        tv_raise_RuntimeError(TV_ERROR_TEXT("bytecode overflow"));
    }
    size_t code_len = emit->code_info_size + emit->bytecode_size;
    if (code_len < code_alloc) {
        void *trimmed = m_realloc_maybe(code, code_len, false);
        if (trimmed != nullptr) {
            code = (uint8_t *)trimmed;
        }
    }

    emit_release_large_buffers(emit);
    tv_emit_common_t *ec = emit->emit_common;
    size_t n_children = ec->ct_cur_child;
    tv_raw_code_t **children = nullptr;
    if (n_children > 0) {
        children = (tv_raw_code_t **)m_malloc0(n_children * sizeof(tv_raw_code_t *));
        memcpy(children, ec->children, n_children * sizeof(tv_raw_code_t *));
    }
    tv_emit_glue_assign_bytecode(scope->raw_code, code, code_len, children, n_children, scope->scope_flags);
    return false;
}

void tv_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass == TV_PASS_SCOPE) {
        return;
    }
    TV_ASSERT(delta >= 0 || emit->stack_size >= (size_t)-delta);
    emit->stack_size += (size_t)(ptrdiff_t)delta;
    if (emit->stack_size > emit->scope->stack_size) {
        emit->scope->stack_size = emit->stack_size;
    }
}

// Records a line-table entry when the line moves forward; dead code and
// lines that go back (a loop's test at its bottom) add nothing.
void tv_emit_bc_advance_source_line(emit_t *emit, size_t line) {
    if (!emit_live(emit) || line <= emit->last_source_line) {
        return;
    }
    size_t lines = line - emit->last_source_line;
    rec_event(emit, EMIT_EVENT_LINE, lines);
    emit->last_source_line = line;
    size_t pos = rec_stack_pass_offset(emit);
    emit->rec_line_len += line_entries(nullptr, pos - emit->rec_line_pos, lines);
    emit->rec_line_pos = pos;
}

void tv_emit_bc_label_assign(emit_t *emit, size_t label) {
    if (emit->pass == TV_PASS_SCOPE) {
        return;
    }
    TV_ASSERT(label < emit->max_num_labels);
    TV_ASSERT(emit->label_offsets[label] == TV_EMIT_LABEL_UNASSIGNED);
    emit->suppress = false;
    rec_event(emit, EMIT_EVENT_LABEL, label);
    emit->label_offsets[label] = (uint32_t)rec_stack_pass_offset(emit);
}

// ---- Names ----

// A local's load or store: cells by the DEREF form, the first sixteen
// slots in one byte, the others with an operand.
static void emit_local(emit_t *emit, size_t local_num, int kind, uint8_t multi_op, uint8_t n_op, uint8_t deref_op) {
    emit_stack_of(emit, n_op);
    if (kind == TV_EMIT_IDOP_LOCAL_DEREF) {
        emit_op_uint(emit, deref_op, local_num);
    } else if (local_num < TV_BC_FAST_MULTI_NUM) {
        emit_op(emit, (uint8_t)(multi_op + local_num));
    } else {
        emit_op_uint(emit, n_op, local_num);
    }
}

void tv_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    TV_UNUSED(qst);
    emit_local(emit, local_num, kind, TV_BC_LOAD_FAST_MULTI, TV_BC_LOAD_FAST_N, TV_BC_LOAD_DEREF);
}

void tv_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    TV_UNUSED(qst);
    emit_local(emit, local_num, kind, TV_BC_STORE_FAST_MULTI, TV_BC_STORE_FAST_N, TV_BC_STORE_DEREF);
}

void tv_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    TV_UNUSED(qst);
    emit_op_uint(emit, kind == TV_EMIT_IDOP_LOCAL_DEREF ? TV_BC_DELETE_DEREF : TV_BC_DELETE_FAST, local_num);
}

void tv_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    emit_fixed_qstr(emit, kind == TV_EMIT_IDOP_GLOBAL_GLOBAL ? TV_BC_LOAD_GLOBAL : TV_BC_LOAD_NAME, qst);
}

void tv_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    emit_fixed_qstr(emit, kind == TV_EMIT_IDOP_GLOBAL_GLOBAL ? TV_BC_STORE_GLOBAL : TV_BC_STORE_NAME, qst);
}

void tv_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    emit_fixed_qstr(emit, kind == TV_EMIT_IDOP_GLOBAL_GLOBAL ? TV_BC_DELETE_GLOBAL : TV_BC_DELETE_NAME, qst);
}

void tv_emit_bc_load_attr(emit_t *emit, qstr qst) {
    emit_fixed_qstr(emit, TV_BC_LOAD_ATTR, qst);
}

void tv_emit_bc_store_attr(emit_t *emit, qstr qst) {
    emit_fixed_qstr(emit, TV_BC_STORE_ATTR, qst);
}

void tv_emit_bc_delete_attr(emit_t *emit, qstr qst) {
    emit_fixed(emit, TV_BC_LOAD_NULL);
    emit_fixed(emit, TV_BC_ROT_TWO);
    emit_fixed_qstr(emit, TV_BC_STORE_ATTR, qst);
}

void tv_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    emit_fixed_qstr(emit, is_super ? TV_BC_LOAD_SUPER_METHOD : TV_BC_LOAD_METHOD, qst);
}

void tv_emit_bc_load_subscr(emit_t *emit) {
    emit_fixed(emit, TV_BC_LOAD_SUBSCR);
}

void tv_emit_bc_store_subscr(emit_t *emit) {
    emit_fixed(emit, TV_BC_STORE_SUBSCR);
}

void tv_emit_bc_delete_subscr(emit_t *emit) {
    emit_fixed(emit, TV_BC_LOAD_NULL);
    emit_fixed(emit, TV_BC_ROT_THREE);
    emit_fixed(emit, TV_BC_STORE_SUBSCR);
}

// ---- Constants ----

void tv_emit_bc_load_const_tok(emit_t *emit, tv_token_kind_t tok) {
    switch (tok) {
        case TV_TOKEN_KW_FALSE:
            emit_fixed(emit, TV_BC_LOAD_CONST_FALSE);
            break;
        case TV_TOKEN_KW_NONE:
            emit_fixed(emit, TV_BC_LOAD_CONST_NONE);
            break;
        case TV_TOKEN_KW_TRUE:
            emit_fixed(emit, TV_BC_LOAD_CONST_TRUE);
            break;
        default:
            TV_ASSERT(tok == TV_TOKEN_ELLIPSIS);
            tv_emit_bc_load_const_obj(emit, tv_obj_from_ptr(&tv_const_ellipsis_obj));
            break;
    }
}

// A machine int beyond the 31 bits of a small integer becomes an int
// constant in the object table.
void tv_emit_bc_load_const_small_int(emit_t *emit, tv_int_t value) {
    if (!tv_small_int_fits(value)) {
        if (emit->pass != TV_PASS_SCOPE) {
            tv_emit_bc_load_const_obj(emit, tv_obj_new_int(value));
        }
        return;
    }
    emit_stack(emit, 1);
    if (!emit_live(emit)) {
        return;
    }
    if (value >= TV_BC_SMALL_INT_MULTI_MIN && value <= TV_BC_SMALL_INT_MULTI_MAX) {
        emit_op(emit, (uint8_t)(TV_BC_LOAD_CONST_SMALL_INT_MULTI_ZERO + value));
    } else {
        uint8_t buf[1 + 8];
        buf[0] = TV_BC_LOAD_CONST_SMALL_INT;
        emit_write_bc(emit, buf, 1 + tv_encode_sint(buf + 1, value));
    }
}

void tv_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    emit_fixed_qstr(emit, TV_BC_LOAD_CONST_STRING, qst);
}

// Words with an instruction of their own (small integers, interned strings,
// None, False, True) never go into the object table.
void tv_emit_bc_load_const_obj(emit_t *emit, tv_obj_t obj) {
    if (tv_obj_is_small_int(obj)) {
        tv_emit_bc_load_const_small_int(emit, tv_obj_small_int_value(obj));
        return;
    }
    if (tv_obj_is_qstr(obj)) {
        tv_emit_bc_load_const_str(emit, tv_obj_qstr_value(obj));
        return;
    }
    if (obj == tv_const_none || obj == tv_const_false || obj == tv_const_true) {
        emit_fixed(emit, obj == tv_const_none ? TV_BC_LOAD_CONST_NONE
                         : obj == tv_const_true ? TV_BC_LOAD_CONST_TRUE
                                                : TV_BC_LOAD_CONST_FALSE);
        return;
    }
    emit_stack_of(emit, TV_BC_LOAD_CONST_OBJ);
    if (emit_live(emit)) {
        emit_op_uint(emit, TV_BC_LOAD_CONST_OBJ, tv_emit_common_use_const_obj(emit->emit_common, obj));
    }
}

void tv_emit_bc_load_null(emit_t *emit) {
    emit_fixed(emit, TV_BC_LOAD_NULL);
}

void tv_emit_bc_load_build_class(emit_t *emit) {
    emit_fixed(emit, TV_BC_LOAD_BUILD_CLASS);
}

void tv_emit_bc_dup_top(emit_t *emit) {
    emit_fixed(emit, TV_BC_DUP_TOP);
}

void tv_emit_bc_dup_top_two(emit_t *emit) {
    emit_fixed(emit, TV_BC_DUP_TOP_TWO);
}

void tv_emit_bc_pop_top(emit_t *emit) {
    emit_fixed(emit, TV_BC_POP_TOP);
}

void tv_emit_bc_rot_two(emit_t *emit) {
    emit_fixed(emit, TV_BC_ROT_TWO);
}

void tv_emit_bc_rot_three(emit_t *emit) {
    emit_fixed(emit, TV_BC_ROT_THREE);
}

// ---- Jumps and blocks ----

void tv_emit_bc_jump(emit_t *emit, size_t label) {
    emit_jump(emit, TV_BC_JUMP, label, false, 0);
    emit->suppress = emit->pass != TV_PASS_SCOPE;
}

void tv_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    uint8_t op = cond ? TV_BC_POP_JUMP_IF_TRUE : TV_BC_POP_JUMP_IF_FALSE;
    emit_stack_of(emit, op);
    emit_jump(emit, op, label, false, 0);
}

void tv_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    uint8_t op = cond ? TV_BC_JUMP_IF_TRUE_OR_POP : TV_BC_JUMP_IF_FALSE_OR_POP;
    emit_stack_of(emit, op);
    emit_jump(emit, op, label, false, 0);
}

// With no handler block to leave, a break out of a for loop drops the
// iterator's four slots itself and jumps. The depth shares its byte with
// the iterator flag, so it is at most 127.
bool tv_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    bool from_for = (label & TV_EMIT_BREAK_FROM_FOR) != 0;
    label &= ~TV_EMIT_BREAK_FROM_FOR;
    if (except_depth == 0) {
        if (from_for) {
            for (int i = 0; i < 4; i++) {
                emit_op(emit, TV_BC_POP_TOP); // the stack depth after the jump is the loop's
            }
        }
        tv_emit_bc_jump(emit, label);
        return true;
    }
    if (except_depth > 0x7f) {
        return emit_operand_error(emit, TV_ERROR_TEXT("too many nested blocks"));
    }
    emit_jump(emit, TV_BC_UNWIND_JUMP, label, true, (uint8_t)(except_depth | (from_for ? 0x80 : 0)));
    emit->suppress = emit->pass != TV_PASS_SCOPE;
    return true;
}

void tv_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    uint8_t op = kind == TV_EMIT_SETUP_BLOCK_WITH     ? TV_BC_SETUP_WITH
                 : kind == TV_EMIT_SETUP_BLOCK_EXCEPT ? TV_BC_SETUP_EXCEPT
                                                      : TV_BC_SETUP_FINALLY;
    emit_stack_of(emit, op);
    emit_jump(emit, op, label, false, 0);
}

// The block's normal end pushes None; the handler at label is entered with
// None or the exception there. WITH_CLEANUP calls __exit__ with three
// arguments above the method and self, two slots more than the block holds.
void tv_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    emit_fixed(emit, TV_BC_LOAD_CONST_NONE);
    tv_emit_bc_label_assign(emit, label);
    emit_stack(emit, 2);
    emit_op(emit, TV_BC_WITH_CLEANUP);
    emit_stack(emit, tv_bc_table.stack[TV_BC_WITH_CLEANUP] - 2);
}

void tv_emit_bc_end_finally(emit_t *emit) {
    emit_fixed(emit, TV_BC_END_FINALLY);
}

void tv_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    emit_fixed(emit, use_stack ? TV_BC_GET_ITER_STACK : TV_BC_GET_ITER);
}

void tv_emit_bc_for_iter(emit_t *emit, size_t label) {
    emit_stack_of(emit, TV_BC_FOR_ITER);
    emit_jump(emit, TV_BC_FOR_ITER, label, false, 0);
}

void tv_emit_bc_for_iter_end(emit_t *emit) {
    emit_stack(emit, -4);
}

void tv_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    emit_jump(emit, TV_BC_POP_EXCEPT_JUMP, label, false, 0);
    emit->suppress = emit->pass != TV_PASS_SCOPE;
}

void tv_emit_bc_start_except_handler(emit_t *emit) {
    emit_stack(emit, 1);
}

void tv_emit_bc_end_except_handler(emit_t *emit) {
    emit_fixed(emit, TV_BC_END_FINALLY);
}

// ---- Operators and building ----

void tv_emit_bc_unary_op(emit_t *emit, tv_unary_op_t op) {
    TV_ASSERT(op <= TV_UNARY_OP_NOT);
    emit_fixed(emit, (uint8_t)(TV_BC_UNARY_OP_MULTI + (int)op));
}

void tv_emit_bc_binary_op(emit_t *emit, tv_binary_op_t op) {
    bool invert = false;
    if (op == TV_BINARY_OP_NOT_IN) {
        op = TV_BINARY_OP_IN;
        invert = true;
    } else if (op == TV_BINARY_OP_IS_NOT) {
        op = TV_BINARY_OP_IS;
        invert = true;
    }
    TV_ASSERT(op <= TV_BINARY_OP_POWER);
    emit_fixed(emit, (uint8_t)(TV_BC_BINARY_OP_MULTI + (int)op));
    if (invert) {
        emit_fixed(emit, (uint8_t)(TV_BC_UNARY_OP_MULTI + (int)TV_UNARY_OP_NOT));
    }
}

void tv_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    static constexpr uint8_t ops[] = {TV_BC_BUILD_TUPLE, TV_BC_BUILD_LIST, TV_BC_BUILD_MAP, TV_BC_BUILD_SET,
                                      TV_BC_BUILD_SLICE};
    TV_ASSERT(kind >= 0 && (size_t)kind < TV_ARRAY_SIZE(ops));
    TV_ASSERT(kind != TV_EMIT_BUILD_SLICE || n_args == 2 || n_args == 3);
    emit_stack(emit, kind == TV_EMIT_BUILD_MAP ? 1 : 1 - (int)n_args);
    emit_op_uint(emit, ops[kind], n_args);
}

void tv_emit_bc_store_map(emit_t *emit) {
    emit_fixed(emit, TV_BC_STORE_MAP);
}

void tv_emit_bc_store_comp(emit_t *emit, int kind, size_t collection_stack_index) {
    TV_ASSERT(kind >= 0 && kind <= 2);
    emit_stack(emit, kind == 1 ? -2 : -1);
    emit_op_uint(emit, TV_BC_STORE_COMP, (collection_stack_index << 2) | (size_t)kind);
}

void tv_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    emit_stack(emit, -1 + (int)n_args);
    emit_op_uint(emit, TV_BC_UNPACK_SEQUENCE, n_args);
}

bool tv_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    emit_stack(emit, -1 + (int)(n_left + n_right + 1));
    if (n_left > 0xff) {
        return emit_operand_error(emit, TV_ERROR_TEXT("too many targets before *x"));
    }
    emit_op_uint(emit, TV_BC_UNPACK_EX, n_left | (n_right << 8));
    return true;
}

// ---- Functions and calls ----

void tv_emit_bc_make_function(emit_t *emit, tv_raw_code_t *rc, size_t n_pos_defaults, size_t n_kw_defaults) {
    uint8_t op = (n_pos_defaults | n_kw_defaults) != 0 ? TV_BC_MAKE_FUNCTION_DEFARGS : TV_BC_MAKE_FUNCTION;
    emit_stack_of(emit, op);
    if (emit_live(emit)) {
        emit_op_uint(emit, op, emit_child(emit, rc));
    }
}

bool tv_emit_bc_make_closure(emit_t *emit, tv_raw_code_t *rc, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    bool defargs = (n_pos_defaults | n_kw_defaults) != 0;
    emit_stack(emit, 1 - (int)n_closed_over - (defargs ? 2 : 0));
    if (n_closed_over > 0xff) {
        return emit_operand_error(emit, TV_ERROR_TEXT("too many closed-over variables"));
    }
    if (emit_live(emit)) {
        uint8_t buf[1 + 8 + 1];
        buf[0] = defargs ? TV_BC_MAKE_CLOSURE_DEFARGS : TV_BC_MAKE_CLOSURE;
        size_t n = 1 + tv_encode_uint(buf + 1, emit_child(emit, rc));
        buf[n++] = (uint8_t)n_closed_over;
        emit_write_bc(emit, buf, n);
    }
    return true;
}

// The operand packs both counts into one byte each; the callee slot (two for
// a method) and the arguments become the one result.
static bool emit_call(emit_t *emit, uint8_t op, size_t n_positional, size_t n_keyword, size_t star_flags,
                      int n_callee) {
    bool var = star_flags != 0;
    emit_stack(emit, 1 - n_callee - (int)(n_positional + 2 * n_keyword + (var ? 1 : 0)));
    if (n_positional > 0xff || n_keyword > 0xff) {
        return emit_operand_error(emit, TV_ERROR_TEXT("too many args"));
    }
    emit_op_uint(emit, var ? (uint8_t)(op + 1) : op, n_positional | (n_keyword << 8));
    return true;
}

bool tv_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags) {
    static_assert(TV_BC_CALL_FUNCTION_VAR_KW == TV_BC_CALL_FUNCTION + 1);
    return emit_call(emit, TV_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags, 1);
}

bool tv_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags) {
    static_assert(TV_BC_CALL_METHOD_VAR_KW == TV_BC_CALL_METHOD + 1);
    return emit_call(emit, TV_BC_CALL_METHOD, n_positional, n_keyword, star_flags, 2);
}

void tv_emit_bc_return_value(emit_t *emit) {
    emit_fixed(emit, TV_BC_RETURN_VALUE);
    emit->suppress = emit->pass != TV_PASS_SCOPE;
}

void tv_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    TV_ASSERT(n_args <= 2);
    static_assert(TV_BC_RAISE_OBJ == TV_BC_RAISE_LAST + 1 && TV_BC_RAISE_FROM == TV_BC_RAISE_LAST + 2);
    emit_fixed(emit, (uint8_t)(TV_BC_RAISE_LAST + n_args));
    emit->suppress = emit->pass != TV_PASS_SCOPE;
}

void tv_emit_bc_yield(emit_t *emit, int kind) {
    emit_fixed(emit, kind == TV_EMIT_YIELD_FROM ? TV_BC_YIELD_FROM : TV_BC_YIELD_VALUE);
}

void tv_emit_bc_import_name(emit_t *emit, qstr qst) {
    emit_fixed_qstr(emit, TV_BC_IMPORT_NAME, qst);
}

void tv_emit_bc_import_from(emit_t *emit, qstr qst) {
    emit_fixed_qstr(emit, TV_BC_IMPORT_FROM, qst);
}

void tv_emit_bc_import_star(emit_t *emit) {
    emit_fixed(emit, TV_BC_IMPORT_STAR);
}
