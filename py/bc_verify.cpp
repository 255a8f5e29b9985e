// The stack check of a code block: a worklist over the places a jump can
// land (the leaders) that carries the value-stack depth and the innermost
// open handler block along each straight run of instructions, refusing any
// path that leaves the declared sizes. States are kept only at leaders and
// at SETUP instructions, so the check borrows memory in proportion to the
// jumps of the block, not to its length. The stack effects come from the
// opcode table in py/bc_ops.def (through py/bc.h); only the
// operand-dependent effects are worked out here.
#include "py/bc_verify.h"

#include <string.h>

#include "py/bc.h"
#include "py/malloc.h"
#include "py/misc.h"

// The change in depth of an instruction whose table entry is VAR, worked out
// from its operand the way the interpreter consumes it. Operand values the
// compiler never writes are refused (returned as INT64_MIN).
int64_t tv_bc_variable_effect(uint8_t op, size_t arg, size_t extra, int64_t depth) {
    constexpr int64_t BAD = INT64_MIN;
    switch (op) {
        case TV_BC_MAKE_CLOSURE:
            return 1 - (int64_t)extra;
        case TV_BC_MAKE_CLOSURE_DEFARGS:
            return 1 - (int64_t)extra - 2;
        case TV_BC_BUILD_TUPLE:
        case TV_BC_BUILD_LIST:
        case TV_BC_BUILD_SET:
            return arg > 0xffff ? BAD : 1 - (int64_t)arg;
        case TV_BC_BUILD_SLICE:
            return arg == 2 || arg == 3 ? 1 - (int64_t)arg : BAD;
        case TV_BC_STORE_COMP: {
            // The collection sits arg >> 2 slots below the top.
            size_t kind = arg & 3;
            if (kind > 2 || (int64_t)(arg >> 2) >= depth) {
                return BAD;
            }
            return kind == 1 ? -2 : -1;
        }
        case TV_BC_UNPACK_SEQUENCE:
            return arg > 0xffff ? BAD : (int64_t)arg - 1;
        case TV_BC_UNPACK_EX:
            return arg > 0xffff ? BAD : (int64_t)(arg & 0xff) + (int64_t)(arg >> 8);
        case TV_BC_CALL_FUNCTION:
        case TV_BC_CALL_FUNCTION_VAR_KW:
        case TV_BC_CALL_METHOD:
        case TV_BC_CALL_METHOD_VAR_KW: {
            if (arg > 0xffff) {
                return BAD;
            }
            int64_t n_callee = op == TV_BC_CALL_METHOD || op == TV_BC_CALL_METHOD_VAR_KW ? 2 : 1;
            int64_t var = op == TV_BC_CALL_FUNCTION_VAR_KW || op == TV_BC_CALL_METHOD_VAR_KW ? 1 : 0;
            return 1 - n_callee - ((int64_t)(arg & 0xff) + 2 * (int64_t)(arg >> 8) + var);
        }
        default:
            return BAD;
    }
}

// How many values an instruction reads from the stack before it pushes its
// results. The table gives only the net change, which for an instruction
// that replaces its operands (LOAD_ATTR, ROT_TWO, a call) says nothing of
// what must already be there; for all others -effect is the answer.
int64_t tv_bc_stack_inputs(uint8_t op, size_t arg, size_t extra, int64_t effect) {
    if (op >= TV_BC_UNARY_OP_MULTI && op <= TV_BC_UNARY_OP_MULTI_LAST) {
        return 1;
    }
    if (op >= TV_BC_BINARY_OP_MULTI && op <= TV_BC_BINARY_OP_MULTI_LAST) {
        return 2;
    }
    switch (op) {
        case TV_BC_LOAD_ATTR:
        case TV_BC_LOAD_METHOD:
        case TV_BC_IMPORT_FROM:
        case TV_BC_DUP_TOP:
        case TV_BC_GET_ITER:
        case TV_BC_GET_ITER_STACK:
        case TV_BC_YIELD_VALUE:
        case TV_BC_SETUP_WITH:
        case TV_BC_JUMP_IF_TRUE_OR_POP:
        case TV_BC_JUMP_IF_FALSE_OR_POP:
        case TV_BC_UNPACK_SEQUENCE:
        case TV_BC_UNPACK_EX:
            return 1;
        case TV_BC_IMPORT_NAME:
        case TV_BC_MAKE_FUNCTION_DEFARGS:
        case TV_BC_LOAD_SUBSCR:
        case TV_BC_DUP_TOP_TWO:
        case TV_BC_ROT_TWO:
        case TV_BC_YIELD_FROM:
            return 2;
        case TV_BC_LOAD_SUPER_METHOD:
        case TV_BC_ROT_THREE:
        case TV_BC_WITH_CLEANUP:
        case TV_BC_STORE_MAP:
            return 3;
        case TV_BC_FOR_ITER:
            return 4; // the iterator's slots
        case TV_BC_MAKE_CLOSURE:
            return (int64_t)extra;
        case TV_BC_MAKE_CLOSURE_DEFARGS:
            return (int64_t)extra + 2;
        case TV_BC_BUILD_TUPLE:
        case TV_BC_BUILD_LIST:
        case TV_BC_BUILD_SET:
        case TV_BC_BUILD_SLICE:
            return (int64_t)arg;
        case TV_BC_CALL_FUNCTION:
        case TV_BC_CALL_FUNCTION_VAR_KW:
        case TV_BC_CALL_METHOD:
        case TV_BC_CALL_METHOD_VAR_KW:
            return 1 - effect; // everything it consumes, for the one result
        default:
            return effect < 0 ? -effect : 0;
    }
}

namespace {

// A handler block is named by the index of the SETUP instruction that opened
// it among the block's SETUP instructions; NO_BLOCK stands for none. Two
// paths that reach one instruction must agree on the depth and on the
// block, and since every block's own outer block and entry depth are fixed
// by the state at its SETUP instruction, agreeing on the innermost block
// means agreeing on all. Only a leader can be reached by two paths: any
// other instruction is reached only from the one before it.
constexpr int32_t NO_BLOCK = -1;
constexpr int32_t UNSEEN = -1;

struct verifier_t {
    int32_t *leader;      // sorted offsets: the first instruction and every jump target
    int32_t *depth;       // per leader: the stack depth on entry, or UNSEEN
    int32_t *block;       // per leader: the innermost open block on entry
    int32_t *work;        // leaders still to be followed
    size_t n_leaders;
    size_t n_work;
    int32_t *setup;       // sorted offsets of the SETUP instructions
    int32_t *setup_depth; // per SETUP: the stack depth on entry
    int32_t *outer;       // per SETUP: the block around the one it opens
    int32_t *level;       // per SETUP: how many blocks are open inside it
    size_t n_setups;
    int64_t max_stack;
    int64_t max_exc;
};

// One decoded instruction.
struct insn_t {
    uint8_t op;
    size_t arg;
    size_t extra;
    int64_t target; // a jump's target, -1 for other instructions
    int64_t next;   // the offset that follows
};

// Reads a variable-length number (big-endian 7-bit groups, bit 7 set on
// all but the last byte) that must end before end.
bool read_uint(const uint8_t **ip, const uint8_t *end, size_t *out) {
    const uint8_t *p = *ip;
    size_t v = 0;
    for (;;) {
        if (p >= end) {
            return false;
        }
        uint8_t b = *p++;
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            break;
        }
    }
    *ip = p;
    *out = v;
    return true;
}

// Decodes the instruction at off. False when it is no instruction or its
// operands or jump target lie outside the n_ops bytes (which the loader's
// operand walk has already ruled out).
bool decode(const uint8_t *ops, size_t n_ops, int64_t off, insn_t *in) {
    const uint8_t *ip = ops + off;
    const uint8_t *end = ops + n_ops;
    in->op = *ip++;
    in->arg = 0;
    in->extra = 0;
    in->target = -1;
    size_t ignored;
    tv_bc_format_t format = tv_bc_format(in->op);
    switch (format) {
        case TV_BC_FMT_INVALID:
            return false;
        case TV_BC_FMT_NONE:
            break;
        case TV_BC_FMT_QSTR:
        case TV_BC_FMT_UINT:
        case TV_BC_FMT_OBJ:
        case TV_BC_FMT_CHILD:
            if (!read_uint(&ip, end, &in->arg)) {
                return false;
            }
            break;
        case TV_BC_FMT_SINT:
            if (!read_uint(&ip, end, &ignored)) {
                return false;
            }
            break;
        case TV_BC_FMT_CHILD_BYTE:
            if (!read_uint(&ip, end, &in->arg) || ip >= end) {
                return false;
            }
            in->extra = *ip++;
            break;
        case TV_BC_FMT_SLABEL:
        case TV_BC_FMT_SLABEL_BYTE:
        case TV_BC_FMT_ULABEL: {
            size_t need = (ip < end && (*ip & 0x80) ? 2 : 1) + (format == TV_BC_FMT_SLABEL_BYTE ? 1 : 0);
            if ((size_t)(end - ip) < need) {
                return false;
            }
            int offset = tv_decode_label(&ip, format != TV_BC_FMT_ULABEL);
            if (format == TV_BC_FMT_SLABEL_BYTE) {
                in->extra = *ip++;
            }
            in->target = (ip - ops) + offset;
            if (in->target < 0 || in->target >= (int64_t)n_ops) {
                return false;
            }
            break;
        }
    }
    in->next = ip - ops;
    return true;
}

// The index of off in the sorted array a of n offsets, or n when absent.
size_t find(const int32_t *a, size_t n, int64_t off) {
    size_t lo = 0, hi = n;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (a[mid] < off) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < n && a[lo] == off ? lo : n;
}

// Sorts a[0..n) in place (heap sort: no recursion, no extra memory).
void sort_offsets(int32_t *a, size_t n) {
    auto sift = [a](size_t root, size_t len) {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= len) {
                return;
            }
            if (child + 1 < len && a[child + 1] > a[child]) {
                child++;
            }
            if (a[root] >= a[child]) {
                return;
            }
            int32_t t = a[root];
            a[root] = a[child];
            a[child] = t;
            root = child;
        }
    };
    for (size_t i = n / 2; i-- > 0;) {
        sift(i, n);
    }
    for (size_t len = n; len > 1; len--) {
        int32_t t = a[0];
        a[0] = a[len - 1];
        a[len - 1] = t;
        sift(0, len - 1);
    }
}

// The depth a block saved when it was opened: its handler is entered one
// above it, and an unwinding jump that leaves it falls back to it. A with
// block saves the depth after __exit__ and self are pushed.
int64_t saved_depth(const verifier_t *v, const uint8_t *ops, int32_t block) {
    return v->setup_depth[block] + (ops[v->setup[block]] == TV_BC_SETUP_WITH ? 1 : 0);
}

int64_t block_level(const verifier_t *v, int32_t block) {
    return block == NO_BLOCK ? 0 : v->level[block];
}

// Carries a state to the leader at target (every jump target is one).
bool reach(verifier_t *v, int64_t target, int64_t depth, int32_t block) {
    if (depth < 0 || depth > v->max_stack) {
        return false;
    }
    size_t i = find(v->leader, v->n_leaders, target);
    TV_ASSERT(i < v->n_leaders);
    if (v->depth[i] == UNSEEN) {
        v->depth[i] = (int32_t)depth;
        v->block[i] = block;
        v->work[v->n_work++] = (int32_t)i;
        return true;
    }
    return v->depth[i] == depth && v->block[i] == block;
}

// What one instruction leaves for the one after it.
enum class step_t : uint8_t { REFUSED, ENDS, FALLS };

// Follows the instruction in at off, entered with depth d and block *blk:
// carries states to its jump targets and, when it falls through, leaves the
// depth and block for the next instruction in *d_next and *blk.
step_t step(verifier_t *v, const uint8_t *ops, int64_t off, const insn_t &in, int64_t d, int32_t *blk,
            int64_t *d_next) {
    uint8_t op = in.op;
    size_t arg = in.arg, extra = in.extra;
    int64_t target = in.target;
    int8_t fixed = tv_bc_table.stack[op];
    int64_t effect = fixed;
    if (fixed == TV_BC_STACK_VAR) {
        effect = tv_bc_variable_effect(op, arg, extra, d);
        if (effect == INT64_MIN) {
            return step_t::REFUSED;
        }
    }
    if (d < tv_bc_stack_inputs(op, arg, extra, effect)) {
        return step_t::REFUSED;
    }
    auto ends = [](bool ok) { return ok ? step_t::ENDS : step_t::REFUSED; };
    int64_t after = d + effect;
    *d_next = after;
    switch (op) {
        case TV_BC_JUMP:
            return ends(reach(v, target, d, *blk));
        case TV_BC_POP_JUMP_IF_TRUE:
        case TV_BC_POP_JUMP_IF_FALSE:
            return reach(v, target, after, *blk) ? step_t::FALLS : step_t::REFUSED;
        case TV_BC_JUMP_IF_TRUE_OR_POP:
        case TV_BC_JUMP_IF_FALSE_OR_POP:
            // The jump keeps the value, the fall-through pops it.
            return reach(v, target, d, *blk) ? step_t::FALLS : step_t::REFUSED;
        case TV_BC_FOR_ITER:
            // An exhausted iterator drops its four slots and jumps.
            return reach(v, target, d - 4, *blk) ? step_t::FALLS : step_t::REFUSED;
        case TV_BC_SETUP_EXCEPT:
        case TV_BC_SETUP_FINALLY:
        case TV_BC_SETUP_WITH: {
            // The handler is entered with one value (the exception, None, or
            // the marker of a pending jump or return) above the depth the
            // block saved, and with the block itself still open.
            size_t s = find(v->setup, v->n_setups, off);
            TV_ASSERT(s < v->n_setups);
            int64_t lvl = block_level(v, *blk) + 1;
            if (lvl > v->max_exc) {
                return step_t::REFUSED;
            }
            v->setup_depth[s] = (int32_t)d;
            v->outer[s] = *blk;
            v->level[s] = (int32_t)lvl;
            int64_t saved = saved_depth(v, ops, (int32_t)s);
            *blk = (int32_t)s;
            return reach(v, target, saved + 1, *blk) ? step_t::FALLS : step_t::REFUSED;
        }
        case TV_BC_POP_EXCEPT_JUMP:
            return ends(*blk != NO_BLOCK && reach(v, target, d, v->outer[*blk]));
        case TV_BC_END_FINALLY:
            // Closes the innermost block; a pending jump it resumes goes to
            // the target its UNWIND_JUMP already reached.
            if (*blk == NO_BLOCK) {
                return step_t::REFUSED;
            }
            *blk = v->outer[*blk];
            return step_t::FALLS;
        case TV_BC_UNWIND_JUMP: {
            // Leaves (extra & 0x7f) blocks; the stack falls back to the depth
            // the outermost of them saved, and a break out of a for loop
            // then drops the iterator's four slots.
            size_t n = extra & 0x7f;
            int64_t to = d;
            int32_t b = *blk;
            for (size_t i = 0; i < n; i++) {
                if (b == NO_BLOCK) {
                    return step_t::REFUSED;
                }
                to = saved_depth(v, ops, b);
                b = v->outer[b];
            }
            if (extra & 0x80) {
                to -= 4;
            }
            return ends(to <= d && reach(v, target, to, b));
        }
        case TV_BC_WITH_CLEANUP:
            // __exit__ is called with three arguments above the method and
            // self: two slots more than the block holds.
            if (d + 2 > v->max_stack) {
                return step_t::REFUSED;
            }
            break;
        case TV_BC_RETURN_VALUE:
        case TV_BC_RAISE_LAST:
        case TV_BC_RAISE_OBJ:
        case TV_BC_RAISE_FROM:
            return ends(after >= 0); // nothing follows in this frame
        default:
            break;
    }
    if (after < 0 || after > v->max_stack) {
        return step_t::REFUSED;
    }
    return step_t::FALLS;
}

// Follows the straight run of instructions from leader li until one ends
// the run or falls into the next leader.
bool follow(verifier_t *v, const uint8_t *ops, size_t n_ops, size_t li) {
    int64_t off = v->leader[li];
    int64_t d = v->depth[li];
    int32_t blk = v->block[li];
    size_t next_leader = li + 1;
    for (;;) {
        insn_t in;
        if (!decode(ops, n_ops, off, &in)) {
            return false;
        }
        int64_t d_next;
        step_t r = step(v, ops, off, in, d, &blk, &d_next);
        if (r != step_t::FALLS) {
            return r == step_t::ENDS;
        }
        // Running off the end of the block is refused.
        if (in.next >= (int64_t)n_ops) {
            return false;
        }
        while (next_leader < v->n_leaders && v->leader[next_leader] < in.next) {
            next_leader++;
        }
        if (next_leader < v->n_leaders && v->leader[next_leader] == in.next) {
            return reach(v, in.next, d_next, blk);
        }
        if (d_next < 0 || d_next > v->max_stack) {
            return false;
        }
        off = in.next;
        d = d_next;
    }
}

} // namespace

bool tv_bc_verify_stack(const uint8_t *ops, size_t n_ops, size_t max_stack, size_t max_exc) {
    if (n_ops == 0 || n_ops > INT32_MAX / 2) {
        return false;
    }
    // First walk: count the jumps and SETUP instructions. An instruction that
    // does not decode is refused only if a path reaches it, as before.
    size_t n_jumps = 0, n_setups = 0;
    for (int64_t off = 0; off < (int64_t)n_ops;) {
        insn_t in;
        if (!decode(ops, n_ops, off, &in)) {
            off++;
            continue;
        }
        n_jumps += in.target >= 0;
        n_setups += in.op == TV_BC_SETUP_EXCEPT || in.op == TV_BC_SETUP_FINALLY || in.op == TV_BC_SETUP_WITH;
        off = in.next;
    }
    size_t n_leaders = n_jumps + 1;
    size_t n_words = 4 * n_leaders + 4 * n_setups;
    int32_t *mem = (int32_t *)m_malloc_helper(n_words * sizeof(int32_t), M_ALLOC_RAISE);
    verifier_t v;
    v.leader = mem;
    v.depth = mem + n_leaders;
    v.block = mem + 2 * n_leaders;
    v.work = mem + 3 * n_leaders;
    v.setup = mem + 4 * n_leaders;
    v.setup_depth = v.setup + n_setups;
    v.outer = v.setup + 2 * n_setups;
    v.level = v.setup + 3 * n_setups;
    v.n_work = 0;
    v.max_stack = (int64_t)max_stack;
    v.max_exc = (int64_t)max_exc;
    // Second walk: the leaders (the first instruction and every target) and
    // the SETUP offsets, which come out in order.
    size_t nl = 0, ns = 0;
    v.leader[nl++] = 0;
    for (int64_t off = 0; off < (int64_t)n_ops;) {
        insn_t in;
        if (!decode(ops, n_ops, off, &in)) {
            off++;
            continue;
        }
        if (in.target >= 0) {
            v.leader[nl++] = (int32_t)in.target;
        }
        if (in.op == TV_BC_SETUP_EXCEPT || in.op == TV_BC_SETUP_FINALLY || in.op == TV_BC_SETUP_WITH) {
            v.setup[ns++] = (int32_t)off;
        }
        off = in.next;
    }
    sort_offsets(v.leader, nl);
    size_t unique = 0;
    for (size_t i = 0; i < nl; i++) {
        if (unique == 0 || v.leader[i] != v.leader[unique - 1]) {
            v.leader[unique++] = v.leader[i];
        }
    }
    v.n_leaders = unique;
    v.n_setups = ns;
    memset(v.depth, 0xff, unique * sizeof(int32_t)); // UNSEEN everywhere
    bool ok = reach(&v, 0, 0, NO_BLOCK);
    while (ok && v.n_work > 0) {
        ok = follow(&v, ops, n_ops, (size_t)v.work[--v.n_work]);
    }
    m_free(mem);
    return ok;
}
