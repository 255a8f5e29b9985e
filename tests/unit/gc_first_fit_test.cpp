// The allocator's search hints must never change where an allocation goes:
// a long mixed sequence of allocations, frees, resizes and collections is
// replayed against a plain model of first fit over the block table, and
// every address must be the one the model picks from block 0.
#include <vector>

#include "py/gc.h"
#include "py/state.h"
#include "tests/unit/vm_fixture.h"

namespace {

// The used/free state of every block of the first area, read from its table.
std::vector<bool> read_blocks() {
    const tv_state_mem_area_t &area = TV_STATE_MEM(area);
    std::vector<bool> used(area.gc_alloc_table_byte_len * 4);
    for (size_t b = 0; b < used.size(); b++) {
        used[b] = ((area.gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3) != 0;
    }
    return used;
}

// First fit from block 0: the first block of the first run of n free
// blocks, or SIZE_MAX.
size_t model_first_fit(const std::vector<bool> &used, size_t n) {
    size_t run = 0;
    for (size_t b = 0; b < used.size(); b++) {
        run = used[b] ? 0 : run + 1;
        if (run == n) {
            return b + 1 - n;
        }
    }
    return SIZE_MAX;
}

uint8_t *block_address(size_t b) {
    return TV_STATE_MEM(area).gc_pool_start + b * GC_BLOCK_BYTES;
}

struct Live {
    void *ptr;
    size_t blocks;
};

} // namespace

using FirstFitTest = TvHeapFixture<128 * 1024>;

TEST_F(FirstFitTest, hinted_searches_take_the_same_run_as_first_fit_from_the_start) {
    TV_STATE_MEM(gc_auto_collect_enabled) = 0; // a failed search must not collect behind the model's back
    std::vector<Live> live;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    size_t checked = 0;
    for (int step = 0; step < 6000; step++) {
        std::vector<bool> used = read_blocks();
        uint32_t what = next(10);
        if (what < 6 || live.empty()) {
            // Mostly small requests, now and then a long one (a compiler's
            // tables, a big number's digits), of sizes across every class.
            uint32_t kind = next(16);
            size_t n = kind == 0 ? 1 + next(600) : kind < 3 ? 1 + next(60) : 1 + next(5);
            size_t expect = model_first_fit(used, n);
            if (expect == SIZE_MAX) {
                continue; // would grow the heap: not what this test is about
            }
            void *p = gc_alloc(n * GC_BLOCK_BYTES, 0);
            ASSERT_EQ(p, block_address(expect)) << "step " << step << ", " << n << " blocks";
            live.push_back({p, n});
            checked++;
        } else if (what < 9) {
            size_t k = next((uint32_t)live.size());
            gc_free(live[k].ptr);
            live[k] = live.back();
            live.pop_back();
        } else {
            // Shrink in place, or grow in place when the next blocks are free.
            Live &l = live[next((uint32_t)live.size())];
            size_t n = 1 + next((uint32_t)(l.blocks + 3));
            void *p = gc_realloc(l.ptr, n * GC_BLOCK_BYTES, false);
            if (p != nullptr) {
                ASSERT_EQ(p, l.ptr);
                l.blocks = n;
            }
        }
        if (step % 1500 == 1499) {
            // A collection that keeps every other allocation frees exactly
            // the rest and clears the hints; the searches after it must
            // still agree with the model.
            std::vector<void *> roots, dropped;
            std::vector<Live> kept;
            for (size_t k = 0; k < live.size(); k++) {
                if (k % 2 == 0) {
                    roots.push_back(live[k].ptr);
                    kept.push_back(live[k]);
                } else {
                    dropped.push_back(live[k].ptr);
                }
            }
            gc_collect_start();
            gc_collect_root(roots.data(), roots.size());
            gc_collect_end();
            for (void *p : dropped) {
                ASSERT_EQ(gc_nbytes(p), 0u) << "an unreachable allocation survived";
            }
            for (const Live &l : kept) {
                ASSERT_EQ(gc_nbytes(l.ptr), l.blocks * GC_BLOCK_BYTES) << "a kept allocation changed";
            }
            live = kept;
        }
    }
    EXPECT_GT(checked, 2000u);
    for (const Live &l : live) {
        EXPECT_NE(gc_nbytes(l.ptr), 0u) << "a kept allocation was lost";
    }
}
