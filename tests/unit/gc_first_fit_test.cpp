// The allocator's search hints must never change where an allocation goes:
// a long mixed sequence of allocations, frees, resizes and collections is
// replayed against a plain model of first fit over the block tables of
// every area, and every address must be the one the model picks from block
// 0 of the first area. One heap never grows; another grows to several
// areas, whose hints let searches pass over whole areas.
#include <vector>

#include "py/gc.h"
#include "py/state.h"
#include "tests/unit/vm_fixture.h"

namespace {

typedef tv_state_mem_area_t area_t;

std::vector<area_t *> areas() {
    std::vector<area_t *> list;
    for (area_t *a = &TV_STATE_MEM(area); a != nullptr; a = a->next) {
        list.push_back(a);
    }
    return list;
}

// First fit over every area in list order, each area's count of free
// blocks starting at zero: the address of the first run of n free blocks,
// or null. Blocks are read from the allocation tables.
void *model_first_fit(size_t n) {
    for (area_t *a : areas()) {
        size_t run = 0;
        for (size_t b = 0; b < a->gc_alloc_table_byte_len * 4; b++) {
            bool used = ((a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3) != 0;
            run = used ? 0 : run + 1;
            if (run == n) {
                return a->gc_pool_start + (b + 1 - n) * GC_BLOCK_BYTES;
            }
        }
    }
    return nullptr;
}

struct Live {
    void *ptr;
    size_t blocks;
};

// Replays `steps` random operations from `seed`: mostly small requests and
// now and then a long one (a compiler's tables, a big number's digits) of
// sizes across every class, frees, resizes in place, and every 1500 steps a
// collection that keeps every other allocation. A request nothing fits
// grows the heap while it has fewer than max_areas areas (and must then
// take the new area's first blocks), else it is skipped.
void replay_against_first_fit(uint32_t seed, int steps, size_t long_max, size_t max_areas) {
    TV_STATE_MEM(gc_auto_collect_enabled) = 0; // a failed search must not collect behind the model's back
    std::vector<Live> live;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    size_t checked = 0;
    size_t grown = 0;
    for (int step = 0; step < steps; step++) {
        uint32_t what = next(10);
        if (what < 6 || live.empty()) {
            uint32_t kind = next(16);
            size_t n = kind == 0 ? 1 + next((uint32_t)long_max) : kind < 3 ? 1 + next(60) : 1 + next(5);
            void *expect = model_first_fit(n);
            size_t n_areas = areas().size();
            if (expect == nullptr && n_areas >= max_areas) {
                continue;
            }
            void *p = gc_alloc(n * GC_BLOCK_BYTES, 0);
            if (expect == nullptr) {
                ASSERT_NE(p, nullptr) << "step " << step << ": the heap did not grow";
                ASSERT_EQ(areas().size(), n_areas + 1);
                ASSERT_EQ(p, areas().back()->gc_pool_start) << "step " << step << ", " << n << " blocks";
                grown++;
            } else {
                ASSERT_EQ(p, expect) << "step " << step << ", " << n << " blocks";
                checked++;
            }
            live.push_back({p, n});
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
            // the rest and clears the hints (areas left empty are given
            // back); the searches after it must still agree with the model.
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
    EXPECT_GT(checked, (size_t)steps / 3);
    if (max_areas > 1) {
        EXPECT_GT(grown, 2u) << "the sequence should have used several areas";
    }
    for (const Live &l : live) {
        EXPECT_NE(gc_nbytes(l.ptr), 0u) << "a kept allocation was lost";
    }
}

} // namespace

using FirstFitTest = TvHeapFixture<128 * 1024>;

TEST_F(FirstFitTest, hinted_searches_take_the_same_run_as_first_fit_from_the_start) {
    tv_test_outer_heap_largest = 0; // one area throughout
    replay_against_first_fit(12345, 6000, 600, 1);
}

// The first area's table is 122 bytes, not a multiple of four: its last
// table word is a partial one.
using SmallFirstFitTest = TvHeapFixture<8096>;

TEST_F(SmallFirstFitTest, first_fit_holds_across_several_areas) {
    replay_against_first_fit(2024, 5000, 200, 4);
}
