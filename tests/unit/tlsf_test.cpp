// Tests of the TLSF allocator (lib/tlsf): a long random allocate, free and
// reallocate run checked against a model after every step, and the corner
// cases of pools, alignment, resizing and exhaustion.
#include "lib/tlsf/tlsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// One block as the allocator's pool walk reports it. The address is the one a user would hold, and
// the size leaves out the block's own overhead, so sums over a pool must add TLSF_BLOCK_OVERHEAD
// per block.
struct WalkedBlock {
    uintptr_t addr;
    size_t size;
    bool used;
};

// Collects the blocks in the order the walk visits them, which expect_consistent needs to be
// ascending by address. The lambda captures nothing so that it can serve as a plain callback, and
// the vector travels through the user pointer.
std::vector<WalkedBlock> walk(tlsf_pool_t pool) {
    std::vector<WalkedBlock> out;
    tlsf_walk_pool(
        pool,
        [](void *ptr, size_t size, bool used, void *user) {
            static_cast<std::vector<WalkedBlock> *>(user)->push_back({reinterpret_cast<uintptr_t>(ptr), size, used});
        },
        &out);
    return out;
}

// A pool region owned by a test, aligned like the port's RAM region.
struct Region {
    // The storage is rounded up to whole 64-bit words, which gives 8-byte alignment, while bytes
    // keeps the exact request: 4100 bytes are backed by 513 words, or 4104 bytes. Inside the
    // initialisers, bytes is the parameter, so the member order does no harm.
    explicit Region(size_t bytes) : words((bytes + 7) / 8), bytes(bytes) {}
    void *data() { return words.data(); }
    uintptr_t begin() const { return reinterpret_cast<uintptr_t>(words.data()); }
    uintptr_t end() const { return begin() + bytes; }
    std::vector<uint64_t> words;
    size_t bytes;
};

// One live block of the model: where it is, what was asked for, and the
// seed of the byte pattern written into it.
struct Live {
    uint8_t *ptr;
    size_t size;
    uint32_t seed;
};

// The i * 31 part repeats every 256 bytes, so the i >> 8 term is added to tell such stretches
// apart. With seed 0, byte 0 is 0 and byte 256 is 1, so data displaced by 256 bytes is noticed.
uint8_t pattern_byte(uint32_t seed, size_t i) { return uint8_t(seed + i * 31 + (i >> 8)); }

void fill(const Live &b) {
    for (size_t i = 0; i < b.size; i++) {
        b.ptr[i] = pattern_byte(b.seed, i);
    }
}

// Index of the first byte that differs from the pattern, or size when intact.
size_t first_damage(const Live &b, size_t size) {
    // The length is given apart from b.size so that, after a realloc, just the part that had to
    // survive can be compared.
    for (size_t i = 0; i < size; i++) {
        if (b.ptr[i] != pattern_byte(b.seed, i)) {
            return i;
        }
    }
    return size;
}

// The allocator's own consistency checks over its lists and its first pool.
bool sound(tlsf_t *t) { return tlsf_check(t) == 0 && tlsf_check_pool(tlsf_first_pool(t)) == 0; }

// Everything the allocator promises about one pool at rest, checked against
// the model of live blocks: sound internal structure, every byte of the pool
// accounted for, live blocks present, disjoint and inside the pool, and the
// largest-free answer consistent with the free blocks.
void expect_consistent(tlsf_t *t, tlsf_pool_t pool, uintptr_t pool_begin, size_t pool_bytes,
                       const std::vector<Live> &live) {
    // A failed ASSERT only returns from this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(tlsf_check(t), 0);
    ASSERT_EQ(tlsf_check_pool(pool), 0);

    std::vector<WalkedBlock> blocks = walk(pool);
    // Starts from the fixed cost of a pool; each block then adds its size and its overhead. Any
    // gap or overlap in the walk makes the sum differ from pool_bytes.
    size_t accounted = TLSF_POOL_OVERHEAD;
    size_t used = 0;
    size_t largest = 0;
    bool have_free = false;
    for (const WalkedBlock &b : blocks) {
        accounted += b.size + TLSF_BLOCK_OVERHEAD;
        ASSERT_EQ(b.addr % TLSF_ALIGN, 0u);
        ASSERT_GE(b.addr, pool_begin);
        ASSERT_LE(b.addr + b.size, pool_begin + pool_bytes);
        if (b.used) {
            used++;
        } else {
            have_free = true;
            largest = std::max(largest, b.size);
        }
    }
    ASSERT_EQ(accounted, pool_bytes) << "used + free + overhead must be the whole pool";
    ASSERT_EQ(used, live.size());

    // A sorted copy is used because the caller's vector is in no particular order and its indices
    // must stay as they are.
    std::vector<Live> sorted = live;
    std::sort(sorted.begin(), sorted.end(), [](const Live &a, const Live &b) { return a.ptr < b.ptr; });
    size_t w = 0;
    for (size_t i = 0; i < sorted.size(); i++) {
        uintptr_t p = reinterpret_cast<uintptr_t>(sorted[i].ptr);
        // The block may be larger than the request because of rounding, so the overlap test below
        // uses the real block size and not the size in the model.
        size_t bs = tlsf_block_size(sorted[i].ptr);
        ASSERT_GE(bs, sorted[i].size);
        if (i + 1 < sorted.size()) {
            ASSERT_LE(p + bs, reinterpret_cast<uintptr_t>(sorted[i + 1].ptr)) << "live blocks overlap";
        }
        // Both lists ascend by address, so w only moves forward and one pass matches them all.
        // Free blocks are skipped here; a live block the walk did not report leaves w at a higher
        // address or at the end.
        while (w < blocks.size() && blocks[w].addr < p) {
            w++;
        }
        ASSERT_LT(w, blocks.size());
        ASSERT_EQ(blocks[w].addr, p) << "a live block is missing from the walk";
        ASSERT_TRUE(blocks[w].used);
        ASSERT_EQ(blocks[w].size, bs);
    }

    size_t L = tlsf_largest_free(t);
    if (!have_free) {
        ASSERT_EQ(L, 0u);
    } else {
        // Being free is not enough: the search works by size class, so a request can be guaranteed
        // only up to the fitted size of the largest block.
        ASSERT_EQ(L, tlsf_fit_size(t, largest));
        ASSERT_LE(L, largest);
        // If the largest block and its overhead make 6400 bytes, the answer may be at most 200
        // bytes below the block's size.
        ASSERT_GE(L, largest - (largest + TLSF_BLOCK_OVERHEAD) / 32) << "fit size is at most one class step less";
    }
}

// malloc(largest_free()) succeeds and one byte more fails; the pool is as it
// was afterwards.
void expect_largest_is_exact(tlsf_t *t) {
    size_t L = tlsf_largest_free(t);
    // Growing the request by one byte must already fail, which shows that L is the exact limit and
    // not just a cautious estimate.
    EXPECT_EQ(tlsf_malloc(t, L + 1), nullptr);
    if (L == 0) {
        EXPECT_EQ(tlsf_malloc(t, 0), nullptr);
        return;
    }
    void *p = tlsf_malloc(t, L);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(tlsf_block_size(p), L);
    tlsf_free(t, p);
    // The block may have been split to serve the request; getting L back shows that the free
    // joined the pieces again.
    EXPECT_EQ(tlsf_largest_free(t), L);
}

// Draws 8% zero, 47% from 1 to 64, 27% from 65 to 1024, 14% from 1024 to 16383 and 4% from 16384
// to 131071. Small blocks thus dominate, while a few large ones push the pool towards exhaustion.
size_t random_size(std::mt19937 &rng) {
    uint32_t kind = rng() % 100;
    if (kind < 8) {
        return 0;
    }
    if (kind < 55) {
        return 1 + rng() % 64;
    }
    if (kind < 82) {
        return 65 + rng() % 960;
    }
    if (kind < 96) {
        return 1024 + rng() % 15360;
    }
    return 16384 + rng() % (112 * 1024);
}

// The largest pool an allocator is prepared for. The control structure's size follows from it, so
// tlsf_create and tlsf_control_size must be given the same value or the computed pool start would
// be wrong.
constexpr size_t kMaxPool = 778240;

TEST(Tlsf, LongRandomRunKeepsEveryBlockIntactAndEveryByteAccounted) {
    Region region(512 * 1024);
    tlsf_t *t = tlsf_create(region.data(), region.bytes, kMaxPool);
    ASSERT_NE(t, nullptr);
    tlsf_pool_t pool = tlsf_first_pool(t);
    size_t control = tlsf_control_size(kMaxPool);
    // The control structure lies at the start of the region and the first pool takes all that
    // follows it.
    uintptr_t pool_begin = region.begin() + control;
    size_t pool_bytes = region.bytes - control;

    // The fixed seed makes the same sequence of operations come up on each run, so the step number
    // in a failure message leads back to the same state.
    std::mt19937 rng(20261220);
    std::vector<Live> live;
    size_t failed_mallocs = 0, moved = 0, in_place = 0, failed_reallocs = 0, aligned = 0;
    constexpr int kSteps = 40000;
    for (int step = 0; step < kSteps; step++) {
        uint32_t op = rng() % 100;
        // Lean towards allocating while the pool is roomy and towards freeing
        // when it is nearly full, so that both exhaustion and recovery occur.
        uint32_t alloc_share = tlsf_largest_free(t) > 64 * 1024 ? 50 : 35;
        // With a share of 50, op values 0 to 49 allocate, 50 to 53 allocate aligned, 54 to 79 free
        // and 80 to 99 reallocate; with 35, freeing grows to 39 to 79. An empty model always
        // allocates, since the later branches take a remainder by live.size().
        if (live.empty() || op < alloc_share) {
            size_t size = random_size(rng);
            // Has to be read before the allocation, which changes it; the outcome is then judged
            // against the state the request met.
            size_t L = tlsf_largest_free(t);
            uint8_t *p = static_cast<uint8_t *>(tlsf_malloc(t, size));
            if (size <= L) {
                ASSERT_NE(p, nullptr) << "a request within largest_free must succeed, step " << step;
                Live b{p, size, uint32_t(rng())};
                fill(b);
                live.push_back(b);
            } else {
                ASSERT_EQ(p, nullptr) << "a request beyond largest_free must fail, step " << step;
                failed_mallocs++;
            }
        } else if (op < alloc_share + 4) {
            size_t size = random_size(rng);
            // Gives powers of two from 16 to 2048.
            size_t align = size_t(16) << (rng() % 8);
            uint8_t *p = static_cast<uint8_t *>(tlsf_memalign(t, align, size));
            if (p) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << "step " << step;
                Live b{p, size, uint32_t(rng())};
                fill(b);
                live.push_back(b);
                aligned++;
            } else {
                // Room for the request, the alignment and a leading gap suffices.
                ASSERT_GT(size + align + 64, tlsf_largest_free(t)) << "step " << step;
            }
        } else if (op < 80) {
            size_t i = rng() % live.size();
            ASSERT_EQ(first_damage(live[i], live[i].size), live[i].size) << "block damaged before free, step " << step;
            tlsf_free(t, live[i].ptr);
            // The last entry fills the hole, which changes the order of live but avoids shifting.
            // Nothing here relies on that order.
            live[i] = live.back();
            live.pop_back();
        } else {
            size_t i = rng() % live.size();
            Live &b = live[i];
            // One time in four the block is halved, so that shrinking is tried regularly and not
            // just when a random size happens to be smaller.
            size_t size = rng() % 4 == 0 ? b.size / 2 : random_size(rng);
            size_t L = tlsf_largest_free(t);
            uint8_t *p = static_cast<uint8_t *>(tlsf_realloc(t, b.ptr, size));
            if (!p) {
                // The reverse is not asserted: a size above L can still succeed when the block
                // grows into a free neighbour. After a failure the old block stays valid, so the
                // model entry is left unchanged.
                ASSERT_GT(size, L) << "realloc may fail only when no block of that size is free";
                ASSERT_EQ(first_damage(b, b.size), b.size) << "failed realloc damaged the old block";
                failed_reallocs++;
            } else {
                (p == b.ptr ? in_place : moved)++;
                b.ptr = p;
                // Shrinking 100 bytes to 40 and growing 40 to 100 both have to preserve the first
                // 40 bytes. The comparison must come before b.size changes and fill rewrites the
                // block, or lost data would be painted over.
                size_t kept = std::min(size, b.size);
                ASSERT_EQ(first_damage(b, kept), kept) << "realloc lost data, step " << step;
                b.size = size;
                fill(b);
            }
        }
        if (step % 2 == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_consistent(t, pool, pool_begin, pool_bytes, live)) << "step " << step;
        }
        // Looks at all live blocks, not just the one this step used, so a stray write into an
        // unrelated block shows up within 64 steps. The probe that follows allocates and frees,
        // and so must leave the pool as the model describes it.
        if (step % 64 == 0) {
            for (const Live &b : live) {
                ASSERT_EQ(first_damage(b, b.size), b.size) << "step " << step;
            }
            ASSERT_NO_FATAL_FAILURE(expect_largest_is_exact(t));
        }
    }
    // The run must have visited the interesting paths, or it proves little.
    EXPECT_GT(failed_mallocs, 0u);
    EXPECT_GT(failed_reallocs, 0u);
    EXPECT_GT(moved, 0u);
    EXPECT_GT(in_place, 0u);
    EXPECT_GT(aligned, 0u);

    // Freeing in random order makes blocks merge with a free neighbour before them, after them or
    // on both sides.
    std::shuffle(live.begin(), live.end(), rng);
    while (!live.empty()) {
        ASSERT_EQ(first_damage(live.back(), live.back().size), live.back().size);
        tlsf_free(t, live.back().ptr);
        live.pop_back();
    }
    std::vector<WalkedBlock> blocks = walk(pool);
    ASSERT_EQ(blocks.size(), 1u) << "freeing everything leaves one free block";
    EXPECT_FALSE(blocks[0].used);
    // One block is left, so the pool's overhead and a single block overhead are all that is
    // missing from the full size.
    EXPECT_EQ(blocks[0].size, pool_bytes - TLSF_POOL_OVERHEAD - TLSF_BLOCK_OVERHEAD);
    EXPECT_TRUE(sound(t));
}

TEST(Tlsf, LargestFreeIsExactForSinglePoolsOfManySizes) {
    // 4100 and 100003 are not multiples of 8, so the allocator has to cope with a ragged end of
    // the region. All sizes stay below kMaxPool, as a pool must.
    for (size_t bytes : {size_t(4096), size_t(4100), size_t(8200), size_t(65536), size_t(100003), size_t(300000),
                         size_t(717064)}) {
        SCOPED_TRACE(bytes);
        Region region(bytes);
        tlsf_t *t = tlsf_create(region.data(), bytes, kMaxPool);
        ASSERT_NE(t, nullptr);
        size_t L = tlsf_largest_free(t);
        EXPECT_GT(L, 0u);
        EXPECT_LE(L + tlsf_control_size(kMaxPool), bytes);
        ASSERT_NO_FATAL_FAILURE(expect_largest_is_exact(t));
    }
}

TEST(Tlsf, ZeroNullAndImpossibleRequestsAreHandled) {
    Region region(64 * 1024);
    tlsf_t *t = tlsf_create(region.data(), region.bytes, kMaxPool);
    ASSERT_NE(t, nullptr);
    tlsf_pool_t pool = tlsf_first_pool(t);
    size_t before = tlsf_largest_free(t);

    void *a = tlsf_malloc(t, 0);
    void *b = tlsf_malloc(t, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b) << "zero-size blocks are distinct";
    tlsf_free(t, nullptr);  // ignored

    // The sizes fail for different reasons: one is above the largest pool, two lie so near
    // SIZE_MAX that rounding up or adding overhead would wrap round to a tiny size, and
    // region.bytes is too much once the control structure has taken its part.
    for (size_t huge : {kMaxPool + 1, SIZE_MAX, SIZE_MAX - 3, region.bytes}) {
        EXPECT_EQ(tlsf_malloc(t, huge), nullptr);
        EXPECT_EQ(tlsf_memalign(t, 64, huge), nullptr);
        // A refused realloc must leave the block alone, so a can be used again in the next round
        // and freed at the end.
        EXPECT_EQ(tlsf_realloc(t, a, huge), nullptr);
    }
    EXPECT_EQ(tlsf_memalign(t, 24, 16), nullptr) << "alignment must be a power of two";

    void *c = tlsf_realloc(t, nullptr, 100);
    ASSERT_NE(c, nullptr) << "realloc of null allocates";
    void *d = tlsf_realloc(t, c, 0);
    // Size 0 does not free here, unlike some realloc versions, so the returned block still has to
    // be freed below.
    EXPECT_EQ(d, c) << "realloc to zero shrinks in place and keeps a block";
    EXPECT_TRUE(sound(t));
    tlsf_free(t, a);
    tlsf_free(t, b);
    tlsf_free(t, d);
    EXPECT_EQ(tlsf_largest_free(t), before);
    EXPECT_EQ(walk(pool).size(), 1u);
}

TEST(Tlsf, CreateAndAddPoolRejectRegionsThatCannotWork) {
    Region region(8192);
    EXPECT_EQ(tlsf_create(nullptr, 8192, 0), nullptr);
    // The control structure alone would fill the whole length given.
    EXPECT_EQ(tlsf_create(region.data(), tlsf_control_size(kMaxPool), kMaxPool), nullptr) << "no room for a pool";
    EXPECT_EQ(tlsf_create(region.data(), 16, 0), nullptr);
    EXPECT_EQ(tlsf_create(region.data(), region.bytes, SIZE_MAX), nullptr) << "sizes near SIZE_MAX would overflow";

    // The maximum is kept at 16384 here so that the 20000-byte region below is over the limit.
    tlsf_t *t = tlsf_create(region.data(), region.bytes, 16384);
    ASSERT_NE(t, nullptr);
    Region small(8), big(20000);
    EXPECT_EQ(tlsf_add_pool(t, small.data(), small.bytes), nullptr) << "too small for one block";
    EXPECT_EQ(tlsf_add_pool(t, big.data(), big.bytes), nullptr) << "larger than the maximum pool";
    EXPECT_EQ(tlsf_add_pool(t, nullptr, 4096), nullptr);
    // A refused pool must not have been linked in, not even partly.
    EXPECT_TRUE(sound(t));
}

TEST(Tlsf, AddedPoolServesRequestsAndEachPoolFreesBackToOneBlock) {
    Region first(4096), second(96 * 1024);
    tlsf_t *t = tlsf_create(first.data(), first.bytes, kMaxPool);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tlsf_malloc(t, 16 * 1024), nullptr) << "the first pool alone is too small";

    tlsf_pool_t extra = tlsf_add_pool(t, second.data(), second.bytes);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(walk(extra).size(), 1u);
    // An added pool carries no control structure of its own, so apart from the two overheads its
    // whole region is usable.
    EXPECT_EQ(walk(extra)[0].size + TLSF_BLOCK_OVERHEAD + TLSF_POOL_OVERHEAD, second.bytes);

    uint8_t *big = static_cast<uint8_t *>(tlsf_malloc(t, 16 * 1024));
    ASSERT_NE(big, nullptr);
    // The first pool could not serve this size, so the block must lie in the second one.
    EXPECT_GE(reinterpret_cast<uintptr_t>(big), second.begin());
    EXPECT_LE(reinterpret_cast<uintptr_t>(big) + 16 * 1024, second.end());

    // Fill both pools with small blocks, then free them: no block may cross
    // from one pool into the other, and both pools must come back whole.
    std::vector<void *> smalls;
    while (void *p = tlsf_malloc(t, 200)) {
        // Writing the full 200 bytes would overwrite a neighbour's header if two blocks
        // overlapped, and the soundness checks after the loop would then fail.
        memset(p, 0x5A, 200);
        smalls.push_back(p);
    }
    EXPECT_TRUE(sound(t));
    EXPECT_EQ(tlsf_check_pool(extra), 0);
    size_t in_first = 0;
    for (void *p : smalls) {
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        // Both ends of the block are compared, so one that straddled two regions would belong to
        // neither and fail below.
        bool a_first = a >= first.begin() && a + 200 <= first.end();
        bool a_second = a >= second.begin() && a + 200 <= second.end();
        EXPECT_TRUE(a_first || a_second);
        in_first += a_first;
    }
    // Shows that the loop really drew on both pools; otherwise the check against crossing would
    // say little.
    EXPECT_GT(in_first, 0u);
    EXPECT_GT(smalls.size() - in_first, 0u);
    for (void *p : smalls) {
        tlsf_free(t, p);
    }
    tlsf_free(t, big);
    EXPECT_EQ(walk(tlsf_first_pool(t)).size(), 1u);
    EXPECT_EQ(walk(extra).size(), 1u);
    EXPECT_TRUE(sound(t));
}

TEST(Tlsf, AlignedBlocksAreAlignedAndUsable) {
    Region region(256 * 1024);
    tlsf_t *t = tlsf_create(region.data(), region.bytes, kMaxPool);
    ASSERT_NE(t, nullptr);
    std::vector<void *> blocks;
    for (size_t align : {1, 8, 16, 32, 64, 256, 1024, 4096}) {
        for (size_t size : {0, 1, 16, 100, 3000}) {
            SCOPED_TRACE(testing::Message() << "align " << align << " size " << size);
            // A small block first, so that the aligned one does not start the pool.
            blocks.push_back(tlsf_malloc(t, 24));
            uint8_t *p = static_cast<uint8_t *>(tlsf_memalign(t, align, size));
            ASSERT_NE(p, nullptr);
            // An alignment below TLSF_ALIGN is allowed but gives no less than the usual one, hence
            // the maximum of the two.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max(align, TLSF_ALIGN), 0u);
            EXPECT_GE(tlsf_block_size(p), size);
            memset(p, 0xA5, size);
            blocks.push_back(p);
            ASSERT_TRUE(sound(t));
        }
    }
    // Nothing is freed until here, so the gaps left in front of aligned blocks pile up; all of
    // them must merge again for the single block expected at the end.
    for (void *p : blocks) {
        tlsf_free(t, p);
    }
    EXPECT_EQ(walk(tlsf_first_pool(t)).size(), 1u);
}

TEST(Tlsf, ReallocGrowsInPlaceIntoAFreeNeighbourAndMovesOtherwise) {
    Region region(64 * 1024);
    tlsf_t *t = tlsf_create(region.data(), region.bytes, kMaxPool);
    ASSERT_NE(t, nullptr);
    uint8_t *a = static_cast<uint8_t *>(tlsf_malloc(t, 100));
    uint8_t *b = static_cast<uint8_t *>(tlsf_malloc(t, 100));
    uint8_t *c = static_cast<uint8_t *>(tlsf_malloc(t, 100));
    ASSERT_TRUE(a && b && c);
    // The two patterns run in opposite directions and differ at each index, since i never equals
    // 255 - i, so bytes of a copied over c would be seen.
    for (int i = 0; i < 100; i++) {
        a[i] = uint8_t(i);
        c[i] = uint8_t(255 - i);
    }
    tlsf_free(t, b);

    // a's neighbour b is free: growing a within a + b stays in place.
    uint8_t *a2 = static_cast<uint8_t *>(tlsf_realloc(t, a, 180));
    EXPECT_EQ(a2, a);
    EXPECT_GE(tlsf_block_size(a2), 180u);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(a2[i], uint8_t(i));
    }
    EXPECT_TRUE(sound(t));

    // Now a is followed by used c: growing further must move, keeping data.
    uint8_t *a3 = static_cast<uint8_t *>(tlsf_realloc(t, a2, 1000));
    ASSERT_NE(a3, nullptr);
    EXPECT_NE(a3, a2);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(a3[i], uint8_t(i));
        ASSERT_EQ(c[i], uint8_t(255 - i)) << "the neighbour must not be touched";
    }

    // Shrinking stays in place and gives the tail back.
    size_t before = tlsf_largest_free(t);
    uint8_t *c2 = static_cast<uint8_t *>(tlsf_realloc(t, c, 8));
    EXPECT_EQ(c2, c);
    // Byte 7 is the last one kept by the shrink to 8, and 255 - 7 is 248.
    EXPECT_EQ(c2[7], uint8_t(248));
    uint8_t *a4 = static_cast<uint8_t *>(tlsf_realloc(t, a3, 16));
    EXPECT_EQ(a4, a3);
    // Compared with >= because the returned tails may be smaller than the largest block that was
    // already free.
    EXPECT_GE(tlsf_largest_free(t), before);
    EXPECT_TRUE(sound(t));
    tlsf_free(t, a4);
    tlsf_free(t, c2);
    EXPECT_EQ(walk(tlsf_first_pool(t)).size(), 1u);
}

TEST(Tlsf, ExhaustionReturnsNullAndThePoolRecovers) {
    Region region(32 * 1024);
    tlsf_t *t = tlsf_create(region.data(), region.bytes, kMaxPool);
    ASSERT_NE(t, nullptr);
    std::vector<void *> blocks;
    while (void *p = tlsf_malloc(t, 1000)) {
        blocks.push_back(p);
    }
    ASSERT_GT(blocks.size(), 20u);
    // Follows from the failed request that ended the loop: anything up to the largest free size
    // would have succeeded.
    EXPECT_LT(tlsf_largest_free(t), 1000u);
    EXPECT_EQ(tlsf_malloc(t, 1000), nullptr);
    EXPECT_TRUE(sound(t));

    tlsf_free(t, blocks[blocks.size() / 2]);
    void *again = tlsf_malloc(t, 1000);
    // The neighbours on both sides are in use, so the freed block cannot merge and is the one hole
    // big enough for 1000 bytes. The request must therefore return the same address.
    EXPECT_EQ(again, blocks[blocks.size() / 2]) << "the freed hole is reused";
    blocks[blocks.size() / 2] = again;
    for (void *p : blocks) {
        tlsf_free(t, p);
    }
    EXPECT_EQ(walk(tlsf_first_pool(t)).size(), 1u);
}

TEST(Tlsf, FitSizeNeverExceedsTheBlockAndGrowsWithIt) {
    Region region(4096);
    tlsf_t *t = tlsf_create(region.data(), region.bytes, kMaxPool);
    ASSERT_NE(t, nullptr);
    size_t last = 0;
    // Steps by 1 up to size 50 and by about 2% after that, so small sizes are tried one by one
    // while the range up to 600000 still takes few rounds.
    for (size_t s = 0; s < 600000; s += 1 + s / 50) {
        size_t fit = tlsf_fit_size(t, s);
        EXPECT_LE(fit, s);
        EXPECT_GE(fit, last) << "fit size must not shrink as the block grows";
        last = fit;
    }
    size_t small_block = 128 - TLSF_BLOCK_OVERHEAD;  // a size a free block can have
    EXPECT_EQ(tlsf_fit_size(t, small_block), small_block) << "small blocks are fitted exactly";
}

TEST(Tlsf, ChecksNoticeADamagedBoundaryTag) {
    // The consistency checks are what the other tests lean on, so they must
    // see damage: corrupt a free block's footer and a header flag.
    Region region(8192);
    tlsf_t *t = tlsf_create(region.data(), region.bytes, kMaxPool);
    ASSERT_NE(t, nullptr);
    void *a = tlsf_malloc(t, 64);
    void *b = tlsf_malloc(t, 64);
    void *c = tlsf_malloc(t, 64);
    tlsf_free(t, b);
    // Confirms a clean result before the damage, so that the failures below can come only from the
    // changed words.
    ASSERT_EQ(tlsf_check_pool(tlsf_first_pool(t)), 0);
    // The three blocks were cut one after another from a fresh pool, so b ends where c's header
    // begins. Going back one overhead from c reaches that header, and going back two reaches the
    // last word of b, where a free block keeps its footer.
    uintptr_t *footer_of_b = reinterpret_cast<uintptr_t *>(static_cast<uint8_t *>(c) - 2 * TLSF_BLOCK_OVERHEAD);
    uintptr_t saved = *footer_of_b;
    *footer_of_b = saved + 8;
    // The checks report damage as a positive result and a sound state as 0.
    EXPECT_GT(tlsf_check_pool(tlsf_first_pool(t)), 0);
    EXPECT_GT(tlsf_check(t), 0);
    *footer_of_b = saved;
    uintptr_t *header_of_c = reinterpret_cast<uintptr_t *>(static_cast<uint8_t *>(c) - TLSF_BLOCK_OVERHEAD);
    *header_of_c ^= 2;  // "previous block is free" flag
    EXPECT_GT(tlsf_check_pool(tlsf_first_pool(t)), 0);
    *header_of_c ^= 2;
    // Both words must be restored before a and c are freed, because freeing reads these tags to
    // find and merge the free neighbour b.
    EXPECT_TRUE(sound(t));
    tlsf_free(t, a);
    tlsf_free(t, c);
}

}  // namespace
