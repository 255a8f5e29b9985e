// The heap reads its allocation table sixteen blocks at a time when it
// searches for a free run, measures an allocation or the free runs around a
// freed one; marking rejects words by one range check before it looks for
// their area. These tests pin those paths at their edges: runs at every
// offset across table words, tables whose length is not a multiple of four,
// the last block of an area, and words that lie next to or between the
// pools of several areas (first fit across several areas is replayed
// against a model in gc_first_fit_test.cpp).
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

unsigned kind_of(const area_t *a, size_t b) {
    return (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
}

uint8_t *block_address(const area_t *a, size_t b) {
    return a->gc_pool_start + b * GC_BLOCK_BYTES;
}

void collect_with_roots(std::vector<void *> roots) {
    gc_collect_start();
    gc_collect_root(roots.data(), roots.size());
    gc_collect_end();
}

struct Live {
    void *ptr;
    size_t blocks;
};

// A heap whose first area's table is 122 bytes long, 2 more than a
// multiple of four, so its last table word is a partial one.
constexpr size_t kRaggedHeap = 8096;

} // namespace

class GcTableScanTest : public TvHeapFixture<kRaggedHeap> {
protected:
    void SetUp() override {
        TvHeapFixture<kRaggedHeap>::SetUp();
        TV_STATE_MEM(gc_auto_collect_enabled) = 0; // a failed search must not collect behind the model's back
        tv_test_outer_heap_largest = 0;            // and grows only where a test allows it
    }

    // Fills the first area with one-block allocations; returns them by block.
    std::vector<void *> fill_first_area() {
        area_t *a = &TV_STATE_MEM(area);
        std::vector<void *> by_block(a->gc_alloc_table_byte_len * 4, nullptr);
        for (size_t k = 0; k < by_block.size(); k++) { // never more than the area holds
            void *p = gc_alloc(GC_BLOCK_BYTES, 0);
            if (p == nullptr) {
                break;
            }
            size_t b = ((uint8_t *)p - a->gc_pool_start) / GC_BLOCK_BYTES;
            EXPECT_LT(b, by_block.size()) << "an allocation past the area's table";
            if (b >= by_block.size()) {
                break;
            }
            by_block[b] = p;
        }
        EXPECT_EQ(gc_alloc(GC_BLOCK_BYTES, 0), nullptr) << "the area is full";
        return by_block;
    }
};

TEST_F(GcTableScanTest, the_first_area_ends_in_a_partial_table_word) {
    EXPECT_NE(TV_STATE_MEM(area).gc_alloc_table_byte_len % 4, 0u) << "the edge these tests need is not there";
}

TEST_F(GcTableScanTest, a_run_is_found_at_every_offset_across_table_words) {
    area_t *a = &TV_STATE_MEM(area);
    std::vector<void *> by_block = fill_first_area();
    const size_t n_blocks = by_block.size();
    for (size_t n = 1; n <= 20; n++) {
        for (size_t at = 1; at < 40; at++) {
            // A decoy of n-1 free blocks just before the run (one used block
            // between them) that a search must not take.
            std::vector<size_t> freed;
            if (n > 1 && at >= n + 1) {
                for (size_t b = at - n; b < at - 1; b++) {
                    freed.push_back(b);
                }
            }
            for (size_t b = at; b < at + n; b++) {
                freed.push_back(b);
            }
            for (size_t b : freed) {
                if (by_block[b] != nullptr) {
                    gc_free(by_block[b]);
                    by_block[b] = nullptr;
                }
            }
            void *p = gc_alloc(n * GC_BLOCK_BYTES, 0);
            ASSERT_EQ(p, block_address(a, at)) << n << " blocks at block " << at;
            ASSERT_EQ(gc_nbytes(p), n * GC_BLOCK_BYTES);
            gc_free(p);
            // Refill the holes in order; first fit gives them back lowest first.
            for (size_t b = 0; b < n_blocks; b++) {
                if (by_block[b] == nullptr && kind_of(a, b) == 0) {
                    by_block[b] = gc_alloc(GC_BLOCK_BYTES, 0);
                    ASSERT_EQ(by_block[b], block_address(a, b));
                }
            }
        }
    }
}

TEST_F(GcTableScanTest, the_last_blocks_of_an_area_are_used_and_nothing_past_them) {
    area_t *a = &TV_STATE_MEM(area);
    std::vector<void *> by_block = fill_first_area();
    const size_t n_blocks = by_block.size();
    for (size_t k = 1; k <= 9; k++) {
        for (size_t b = n_blocks - k; b < n_blocks; b++) {
            gc_free(by_block[b]);
        }
        EXPECT_EQ(gc_alloc((k + 1) * GC_BLOCK_BYTES, 0), nullptr) << "a run past the end of the table";
        void *p = gc_alloc(k * GC_BLOCK_BYTES, 0);
        ASSERT_EQ(p, block_address(a, n_blocks - k)) << k << " blocks";
        EXPECT_EQ(gc_nbytes(p), k * GC_BLOCK_BYTES) << "the allocation's length stops at the area's end";
        // Growing in place stops at the end too; shrinking gives back the tail.
        EXPECT_EQ(gc_realloc(p, (k + 1) * GC_BLOCK_BYTES, false), nullptr);
        gc_free(p);
        for (size_t b = n_blocks - k; b < n_blocks; b++) {
            by_block[b] = gc_alloc(GC_BLOCK_BYTES, 0);
            ASSERT_EQ(by_block[b], block_address(a, b));
        }
    }
}

TEST_F(GcTableScanTest, allocation_lengths_are_exact_across_table_words) {
    // Allocations of every length from 1 to 24 blocks side by side, so that
    // heads and tails meet at every position of a table word.
    std::vector<Live> live;
    for (size_t n = 1; n <= 24; n++) {
        void *p = gc_alloc(n * GC_BLOCK_BYTES - 3, 0);
        ASSERT_NE(p, nullptr);
        live.push_back({p, n});
    }
    for (const Live &l : live) {
        EXPECT_EQ(gc_nbytes(l.ptr), l.blocks * GC_BLOCK_BYTES);
        if (l.blocks > 1) {
            EXPECT_EQ(gc_nbytes((uint8_t *)l.ptr + GC_BLOCK_BYTES), 0u) << "a tail is not an allocation";
        }
    }
    // Freeing every other one frees exactly its blocks.
    for (size_t i = 0; i < live.size(); i += 2) {
        gc_free(live[i].ptr);
    }
    for (size_t i = 1; i < live.size(); i += 2) {
        EXPECT_EQ(gc_nbytes(live[i].ptr), live[i].blocks * GC_BLOCK_BYTES);
    }
}

TEST_F(GcTableScanTest, marking_takes_exact_starts_in_any_area_and_nothing_beside_the_pools) {
    tv_test_outer_heap_largest = 64 * 1024;
    // Three areas: fill the first, then two requests too big for what is left.
    while (gc_alloc(GC_BLOCK_BYTES, GC_ALLOC_FLAG_DO_NOT_COLLECT) != nullptr && areas().size() == 1) {
    }
    void **in_second = (void **)gc_alloc(6000, 0);
    ASSERT_NE(in_second, nullptr);
    void **in_third = (void **)gc_alloc(12000, 0);
    ASSERT_NE(in_third, nullptr);
    std::vector<area_t *> list = areas();
    ASSERT_EQ(list.size(), 3u);
    ASSERT_EQ((uint8_t *)in_third, list[2]->gc_pool_start);

    area_t *second = list[1];
    area_t *third = list[2];
    void **dropped = (void **)gc_alloc(GC_BLOCK_BYTES, 0); // lands after in_second
    ASSERT_TRUE((uint8_t *)dropped >= second->gc_pool_start && (uint8_t *)dropped < second->gc_pool_end);

    // The first area's filling was garbage: its blocks come back, and the
    // next allocations land there, pointed at from the third area.
    collect_with_roots({in_second, in_third, dropped});
    void **child_in_first = (void **)gc_alloc(32, 0);
    ASSERT_TRUE((uint8_t *)child_in_first >= list[0]->gc_pool_start &&
                (uint8_t *)child_in_first < list[0]->gc_pool_end);
    void **grandchild = (void **)gc_alloc(48, 0);
    void **interior_only = (void **)gc_alloc(48, 0);
    void **untraced_target = (void **)gc_alloc(16, 0);
    void **raw = (void **)gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    ASSERT_TRUE(grandchild && interior_only && untraced_target && raw);

    in_third[0] = child_in_first;                        // third -> first
    child_in_first[1] = grandchild;                      // first -> wherever it landed
    in_third[5] = (uint8_t *)interior_only + 16;         // an interior pointer keeps nothing
    in_third[6] = (uint8_t *)interior_only + 1;          // nor does a misaligned one
    in_third[7] = second->gc_pool_end;                   // the end of a pool is no block
    in_third[8] = third->gc_pool_start - GC_BLOCK_BYTES; // nor the byte range before one
    in_third[9] = raw;
    raw[0] = untraced_target; // raw data is never scanned

    collect_with_roots({in_third, in_second});
    EXPECT_NE(gc_nbytes(in_third), 0u);
    EXPECT_NE(gc_nbytes(in_second), 0u);
    EXPECT_NE(gc_nbytes(child_in_first), 0u);
    EXPECT_NE(gc_nbytes(grandchild), 0u);
    EXPECT_NE(gc_nbytes(raw), 0u);
    EXPECT_EQ(gc_nbytes(interior_only), 0u);
    EXPECT_EQ(gc_nbytes(untraced_target), 0u);
    EXPECT_EQ(gc_nbytes(dropped), 0u) << "dropped from the roots";

    // A pointer to the very last block of an area keeps that block.
    std::vector<void *> fill;
    void *p;
    while ((p = gc_alloc(GC_BLOCK_BYTES, GC_ALLOC_FLAG_DO_NOT_COLLECT)) != nullptr) {
        fill.push_back(p);
        if ((uint8_t *)p == block_address(second, second->gc_alloc_table_byte_len * 4 - 1)) {
            break;
        }
    }
    ASSERT_NE(p, nullptr);
    in_second[0] = p;
    collect_with_roots({in_third, in_second});
    EXPECT_NE(gc_nbytes(p), 0u);
}
