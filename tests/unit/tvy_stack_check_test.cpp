// The stack check of .tvy code blocks against a reference: the check's walk
// as it was first written, with a state for every byte of code, kept here
// as an oracle (it shares the operand-dependent stack effects). Random blocks of well-formed instructions (every jump lands on an
// instruction start, as the loader's operand walk guarantees) must get the
// same answer from both, for many declared stack and block sizes, so the
// leaner check is exactly as strict.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "py/bc.h"
#include "py/bc_verify.h"
#include "tests/unit/vm_fixture.h"

namespace reference {

constexpr int32_t NO_BLOCK = -1;
constexpr int32_t UNSEEN = -1;

struct verifier_t {
    int32_t *depth;  // per offset: the stack depth on entry, or UNSEEN
    int32_t *block;  // per offset: the innermost open block on entry
    int32_t *outer;  // per SETUP offset: the block around the one it opens
    int32_t *level;  // per SETUP offset: how many blocks are open inside it
    int32_t *work;   // offsets still to be followed
    size_t n_work;
    int64_t max_stack;
    int64_t max_exc;
};

// The depth a block saved when it was opened: its handler is entered one
// above it, and an unwinding jump that leaves it falls back to it. A with
// block saves the depth after __exit__ and self are pushed.
int64_t saved_depth(const verifier_t *v, const uint8_t *ops, int32_t block) {
    return v->depth[block] + (ops[block] == TV_BC_SETUP_WITH ? 1 : 0);
}

int64_t block_level(const verifier_t *v, int32_t block) {
    return block == NO_BLOCK ? 0 : v->level[block];
}

// Carries a state to the instruction at target, which the loader's operand
// walk has already proven to be an instruction start inside the block.
bool reach(verifier_t *v, int64_t target, int64_t depth, int32_t block) {
    if (depth < 0 || depth > v->max_stack) {
        return false;
    }
    if (v->depth[target] == UNSEEN) {
        v->depth[target] = (int32_t)depth;
        v->block[target] = block;
        v->work[v->n_work++] = (int32_t)target;
        return true;
    }
    return v->depth[target] == depth && v->block[target] == block;
}

// Carries a state to the instruction that follows; running off the end of
// the block is refused.
bool fall(verifier_t *v, int64_t next, size_t n_ops, int64_t depth, int32_t block) {
    return next < (int64_t)n_ops && reach(v, next, depth, block);
}

// Follows the instruction at off from the state recorded there.
bool step(verifier_t *v, const uint8_t *ops, size_t n_ops, int32_t off) {
    int64_t d = v->depth[off];
    int32_t blk = v->block[off];
    const uint8_t *ip = ops + off;
    uint8_t op = *ip++;
    tv_bc_format_t format = tv_bc_format(op);
    size_t arg = 0, extra = 0;
    int64_t target = -1;
    switch (format) {
        case TV_BC_FMT_INVALID:
            return false;
        case TV_BC_FMT_NONE:
            break;
        case TV_BC_FMT_QSTR:
        case TV_BC_FMT_UINT:
        case TV_BC_FMT_OBJ:
        case TV_BC_FMT_CHILD:
            arg = tv_decode_uint(&ip);
            break;
        case TV_BC_FMT_SINT:
            tv_decode_sint(&ip);
            break;
        case TV_BC_FMT_CHILD_BYTE:
            arg = tv_decode_uint(&ip);
            extra = *ip++;
            break;
        case TV_BC_FMT_SLABEL:
        case TV_BC_FMT_SLABEL_BYTE:
        case TV_BC_FMT_ULABEL: {
            int offset = tv_decode_label(&ip, format != TV_BC_FMT_ULABEL);
            if (format == TV_BC_FMT_SLABEL_BYTE) {
                extra = *ip++;
            }
            target = (ip - ops) + offset;
            break;
        }
    }
    int64_t next = ip - ops;
    int8_t fixed = tv_bc_table.stack[op];
    int64_t effect = fixed;
    if (fixed == TV_BC_STACK_VAR) {
        effect = tv_bc_variable_effect(op, arg, extra, d);
        if (effect == INT64_MIN) {
            return false;
        }
    }
    if (d < tv_bc_stack_inputs(op, arg, extra, effect)) {
        return false;
    }
    int64_t after = d + effect;
    switch (op) {
        case TV_BC_JUMP:
            return reach(v, target, d, blk);
        case TV_BC_POP_JUMP_IF_TRUE:
        case TV_BC_POP_JUMP_IF_FALSE:
            return reach(v, target, after, blk) && fall(v, next, n_ops, after, blk);
        case TV_BC_JUMP_IF_TRUE_OR_POP:
        case TV_BC_JUMP_IF_FALSE_OR_POP:
            // The jump keeps the value, the fall-through pops it.
            return reach(v, target, d, blk) && fall(v, next, n_ops, after, blk);
        case TV_BC_FOR_ITER:
            // An exhausted iterator drops its four slots and jumps.
            return reach(v, target, d - 4, blk) && fall(v, next, n_ops, after, blk);
        case TV_BC_SETUP_EXCEPT:
        case TV_BC_SETUP_FINALLY:
        case TV_BC_SETUP_WITH: {
            // The handler is entered with one value (the exception, None, or
            // the marker of a pending jump or return) above the depth the
            // block saved, and with the block itself still open.
            int64_t saved = saved_depth(v, ops, off);
            int64_t lvl = block_level(v, blk) + 1;
            if (lvl > v->max_exc) {
                return false;
            }
            v->outer[off] = blk;
            v->level[off] = (int32_t)lvl;
            return reach(v, target, saved + 1, off) && fall(v, next, n_ops, after, off);
        }
        case TV_BC_POP_EXCEPT_JUMP:
            return blk != NO_BLOCK && reach(v, target, d, v->outer[blk]);
        case TV_BC_END_FINALLY:
            // Closes the innermost block; a pending jump it resumes goes to
            // the target its UNWIND_JUMP already reached.
            return blk != NO_BLOCK && fall(v, next, n_ops, after, v->outer[blk]);
        case TV_BC_UNWIND_JUMP: {
            // Leaves (extra & 0x7f) blocks; the stack falls back to the depth
            // the outermost of them saved, and a break out of a for loop
            // then drops the iterator's four slots.
            size_t n = extra & 0x7f;
            int64_t to = d;
            int32_t b = blk;
            for (size_t i = 0; i < n; i++) {
                if (b == NO_BLOCK) {
                    return false;
                }
                to = saved_depth(v, ops, b);
                b = v->outer[b];
            }
            if (extra & 0x80) {
                to -= 4;
            }
            return to <= d && reach(v, target, to, b);
        }
        case TV_BC_WITH_CLEANUP:
            // __exit__ is called with three arguments above the method and
            // self: two slots more than the block holds.
            if (d + 2 > v->max_stack) {
                return false;
            }
            break;
        case TV_BC_RETURN_VALUE:
        case TV_BC_RAISE_LAST:
        case TV_BC_RAISE_OBJ:
        case TV_BC_RAISE_FROM:
            return after >= 0; // nothing follows in this frame
        default:
            break;
    }
    if (after < 0 || after > v->max_stack) {
        return false;
    }
    return fall(v, next, n_ops, after, blk);
}


bool reference_verify(const uint8_t *ops, size_t n_ops, size_t max_stack, size_t max_exc) {
    if (n_ops == 0 || n_ops > INT32_MAX / 2) {
        return false;
    }
    constexpr size_t N_ARRAYS = 5;
    std::vector<int32_t> store(N_ARRAYS * n_ops);
    int32_t *mem = store.data();
    verifier_t v;
    v.depth = mem;
    v.block = mem + n_ops;
    v.outer = mem + 2 * n_ops;
    v.level = mem + 3 * n_ops;
    v.work = mem + 4 * n_ops;
    v.n_work = 0;
    v.max_stack = (int64_t)max_stack;
    v.max_exc = (int64_t)max_exc;
    memset(v.depth, 0xff, n_ops * sizeof(int32_t)); // UNSEEN everywhere
    bool ok = reach(&v, 0, 0, NO_BLOCK);
    while (ok && v.n_work > 0) {
        ok = step(&v, ops, n_ops, v.work[--v.n_work]);
    }
    return ok;
}

} // namespace reference

namespace {

using bytes_t = std::vector<uint8_t>;

// The instructions random blocks are mostly made of: those that move the
// stack in every way the check knows, open and close handler blocks, and
// jump; the rest of the opcodes come in now and then.
constexpr uint8_t COMMON_OPS[] = {
    TV_BC_LOAD_CONST_NONE, TV_BC_LOAD_CONST_SMALL_INT, TV_BC_POP_TOP,     TV_BC_DUP_TOP,
    TV_BC_ROT_TWO,         TV_BC_BUILD_TUPLE,          TV_BC_JUMP,        TV_BC_POP_JUMP_IF_FALSE,
    TV_BC_SETUP_EXCEPT,    TV_BC_SETUP_FINALLY,        TV_BC_SETUP_WITH,  TV_BC_END_FINALLY,
    TV_BC_POP_EXCEPT_JUMP, TV_BC_UNWIND_JUMP,          TV_BC_FOR_ITER,    TV_BC_GET_ITER_STACK,
    TV_BC_WITH_CLEANUP,    TV_BC_RETURN_VALUE,
};

struct insn_plan_t {
    uint8_t op;
    bytes_t operand; // everything but a jump offset
    size_t start;
    size_t size;
};

// A random block of n instructions ending in RETURN_VALUE. Jump offsets
// always take the two-byte form so that sizes are known before targets are
// chosen; forward-only jumps pick a later instruction.
bytes_t random_block(std::mt19937 &rng, size_t n) {
    std::vector<uint8_t> all_ops;
    for (int op = 0; op < 256; op++) {
        if (tv_bc_format((uint8_t)op) != TV_BC_FMT_INVALID) {
            all_ops.push_back((uint8_t)op);
        }
    }
    auto pick = [&rng](size_t k) { return (size_t)(rng() % k); };
    std::vector<insn_plan_t> plan(n);
    size_t at = 0;
    for (size_t i = 0; i < n; i++) {
        insn_plan_t &p = plan[i];
        p.op = i + 1 == n ? (uint8_t)TV_BC_RETURN_VALUE
               : pick(4) != 0 ? COMMON_OPS[pick(sizeof(COMMON_OPS))]
                              : all_ops[pick(all_ops.size())];
        tv_bc_format_t f = tv_bc_format(p.op);
        bool is_jump = f == TV_BC_FMT_SLABEL || f == TV_BC_FMT_SLABEL_BYTE || f == TV_BC_FMT_ULABEL;
        if (f == TV_BC_FMT_ULABEL && i + 1 == n) {
            p.op = TV_BC_RETURN_VALUE;
            f = TV_BC_FMT_NONE;
            is_jump = false;
        }
        static constexpr size_t ARGS[] = {0, 1, 2, 3, 4, 5, 0x100, 0x101, 0x20000};
        uint8_t buf[8];
        switch (f) {
            case TV_BC_FMT_QSTR:
            case TV_BC_FMT_UINT:
            case TV_BC_FMT_OBJ:
            case TV_BC_FMT_CHILD:
            case TV_BC_FMT_SINT:
            case TV_BC_FMT_CHILD_BYTE: {
                size_t len = tv_encode_uint(buf, ARGS[pick(TV_ARRAY_SIZE(ARGS))]);
                p.operand.assign(buf, buf + len);
                if (f == TV_BC_FMT_CHILD_BYTE) {
                    p.operand.push_back((uint8_t)pick(4));
                }
                break;
            }
            default:
                break;
        }
        if (f == TV_BC_FMT_SLABEL_BYTE) {
            // Blocks to leave, and now and then the for-loop flag.
            p.operand.push_back((uint8_t)(pick(3) | (pick(3) == 0 ? 0x80 : 0)));
        }
        p.start = at;
        p.size = 1 + p.operand.size() + (is_jump ? 2 : 0);
        at += p.size;
    }
    bytes_t code;
    for (size_t i = 0; i < n; i++) {
        const insn_plan_t &p = plan[i];
        code.push_back(p.op);
        tv_bc_format_t f = tv_bc_format(p.op);
        if (f == TV_BC_FMT_SLABEL || f == TV_BC_FMT_SLABEL_BYTE || f == TV_BC_FMT_ULABEL) {
            size_t after = p.start + p.size; // the offset counts from the end of the instruction
            size_t target = f == TV_BC_FMT_ULABEL ? plan[i + 1 + pick(n - i - 1)].start : plan[pick(n)].start;
            int v = (int)target - (int)after + (f == TV_BC_FMT_ULABEL ? 0 : 0x4000);
            code.push_back((uint8_t)(0x80 | (v & 0x7f)));
            code.push_back((uint8_t)(v >> 7));
        }
        code.insert(code.end(), p.operand.begin(), p.operand.end());
    }
    return code;
}

class TvyStackCheck : public TvVmFixture {};

TEST_F(TvyStackCheck, random_blocks_get_the_reference_answer) {
    std::mt19937 rng(20261220);
    size_t n_accepted = 0, n_refused = 0;
    for (int i = 0; i < 20000; i++) {
        bytes_t code = random_block(rng, 2 + rng() % 40);
        for (size_t max_stack : {0u, 1u, 2u, 4u, 9u}) {
            for (size_t max_exc : {0u, 1u, 3u}) {
                bool want = reference::reference_verify(code.data(), code.size(), max_stack, max_exc);
                bool got = tv_bc_verify_stack(code.data(), code.size(), max_stack, max_exc);
                ASSERT_EQ(got, want) << "block " << i << " max_stack " << max_stack << " max_exc " << max_exc;
                (want ? n_accepted : n_refused)++;
            }
        }
    }
    // Both answers must be common, or the comparison proves little.
    EXPECT_GT(n_accepted, 5000u);
    EXPECT_GT(n_refused, 5000u);
}

TEST_F(TvyStackCheck, an_unwinding_jump_below_the_depth_its_block_saved_is_refused) {
    // Two values, a try block that saves depth 2, both values popped inside
    // it, then a jump out of the block: the stack cannot fall back to a
    // depth above the one it has. Without the pops the same jump is fine.
    const bytes_t popped = {0x51, 0x51, 0x48, 0x07, 0x59, 0x59, 0x40, 0x40, 0x01,
                            0x51, 0x63, 0x59, 0x59, 0x59, 0x51, 0x63};
    const bytes_t kept = {0x51, 0x51, 0x48, 0x07, 0x51, 0x59, 0x40, 0x40, 0x01,
                          0x51, 0x63, 0x59, 0x59, 0x59, 0x51, 0x63};
    EXPECT_FALSE(tv_bc_verify_stack(popped.data(), popped.size(), 4, 1));
    EXPECT_FALSE(reference::reference_verify(popped.data(), popped.size(), 4, 1));
    EXPECT_TRUE(tv_bc_verify_stack(kept.data(), kept.size(), 4, 1));
    EXPECT_TRUE(reference::reference_verify(kept.data(), kept.size(), 4, 1));
}

} // namespace
