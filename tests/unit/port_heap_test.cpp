// Tests of the port heap (supervisor/port_heap.h): the pool's set-up and its
// diagnostics, the fallback to the C heap, routing of frees and reallocs
// between the two heaps, and the used-bytes and largest-free answers.
#include "supervisor/port_heap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/tlsf/tlsf.h"
#include "sim/kernel/debug_log.h"

namespace {

// The tests drive the allocator through its public calls and judge it from outside: by the console
// text, the used-bytes count, the largest free size and the addresses of blocks. The fixture drops
// the pools around each test, so a test that needs one builds it with port_heap_init or
// port_heap_init_region. The used count tells the two heaps apart, since it moves for pool blocks
// and stays put for C-heap ones. fill and intact write and recheck a seeded byte pattern, which
// shows whether data survived a resize or a move. The constant is the main region's size in bytes
// and bounds both the free and the used figures.
constexpr size_t kPoolRegion = 717064;

// Every test starts with no pool and the debug console captured in a pipe.
class PortHeap : public testing::Test {
protected:
    void SetUp() override {
        port_heap_reset_for_tests();
        // Non-blocking, because debug_output reads until the pipe is empty while the write end is
        // still open; a blocking read would hang there.
        ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
        sim_debug_log_set_fd(fds[1]);
    }
    void TearDown() override {
        // The log lets go of the pipe before the write end closes, or a later line could go to a
        // closed descriptor or to a file that has reused its number.
        sim_debug_log_set_fd(-1);
        close(fds[0]);
        close(fds[1]);
        port_heap_reset_for_tests();
    }
    // Drains the pipe, so each call returns only the text logged since the last one, and an empty
    // string if there was none. The loop ends when read gives -1 on the empty pipe.
    std::string debug_output() {
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
            out.append(buf, size_t(n));
        }
        return out;
    }
    // Stays at -1 if pipe2 fails. gtest still runs TearDown then, and closing -1 just returns an
    // error.
    int fds[2] = {-1, -1};
};

// Byte i is seed + 7i modulo 256: seed 1 gives 1, 8, 15, and 4 at i = 37. As 7 is odd, the pattern
// repeats only after 256 bytes, so data shifted by fewer bytes is noticed.
void fill(void *p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; i++) {
        static_cast<uint8_t *>(p)[i] = uint8_t(seed + i * 7);
    }
}

// The pattern does not depend on the length, so a prefix of a longer filled block can be checked
// too. With n = 0 the answer is true.
bool intact(const void *p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; i++) {
        if (static_cast<const uint8_t *>(p)[i] != uint8_t(seed + i * 7)) {
            return false;
        }
    }
    return true;
}

TEST_F(PortHeap, WithoutAPoolEverythingComesFromTheCHeap) {
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
    void *p = port_malloc(100, false);
    ASSERT_NE(p, nullptr);
    fill(p, 100, 1);
    void *q = port_realloc(p, 5000, true);
    ASSERT_NE(q, nullptr);
    // Only the first 100 bytes were written; the rest of the 5000 has no defined content to
    // compare.
    EXPECT_TRUE(intact(q, 100, 1));
    void *z = port_malloc(0, false);
    EXPECT_NE(z, nullptr) << "a zero-size request still gets a block";
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), 0u);
    port_free(q);
    port_free(z);
    port_free(nullptr);
}

TEST_F(PortHeap, InitCreatesThePoolAndSaysWhere) {
    port_heap_init();
    std::string log = debug_output();
    void *begin = nullptr, *end = nullptr;
    int size = 0, used = 0;
    // %n stores the number of characters read so far and is not counted in the result, hence 3 for
    // four conversions. A second log line would leave that number below log.size().
    ASSERT_EQ(sscanf(log.c_str(), "Init heap at %p - %p with size %d\n%n", &begin, &end, &size, &used), 3) << log;
    EXPECT_EQ(size_t(used), log.size()) << "one line only: " << log;
    EXPECT_EQ(size, 717064);
    EXPECT_EQ(static_cast<char *>(end) - static_cast<char *>(begin), 717064);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(begin) % 8, 0u);
    // The allocator's bookkeeping comes out of the region, so no block can be as large as the
    // region. The lower bound leaves at most 27063 of the 717064 bytes for it.
    size_t largest = port_heap_get_largest_free_size();
    EXPECT_GT(largest, 690000u);
    EXPECT_LT(largest, kPoolRegion);
}

TEST_F(PortHeap, RegionsThatCannotHoldAPoolAreSkippedWithTheirReason) {
    // 2048 words of 8 bytes make 16384 bytes, aligned to 8. The third case passes all of them, so
    // there it is the C-heap address inside the range, not the size, that rules the region out.
    static uint64_t region[2048];
    uint8_t *begin = reinterpret_cast<uint8_t *>(region);
    struct Case {
        uint8_t *end;
        uintptr_t c_heap_block;
        const char *message;
    } cases[] = {
        {begin + 1000, 0, "Skipping region because the linker filled it up.\n"},
        {begin, 0, "Skipping region because the linker filled it up.\n"},
        {begin + sizeof(region), reinterpret_cast<uintptr_t>(begin + 4096),
         "Skipping region because Zephyr malloc is within bounds\n"},
    };
    for (const Case &c : cases) {
        port_heap_init_region(begin, c.end, c.c_heap_block);
        EXPECT_EQ(debug_output(), c.message);
        EXPECT_EQ(port_heap_get_largest_free_size(), 65536u) << "no pool";
        void *p = port_malloc(64, false);
        ASSERT_NE(p, nullptr);
        // The region was refused, so the block must lie outside it: below begin, or at or past the
        // exclusive end.
        EXPECT_TRUE(reinterpret_cast<uint8_t *>(p) < begin || reinterpret_cast<uint8_t *>(p) >= c.end);
        port_free(p);
    }
}

TEST_F(PortHeap, UsedBytesFollowPoolBlocksOnly) {
    port_heap_init();
    size_t largest = port_heap_get_largest_free_size();
    void *a = port_malloc(1000, false);
    void *b = port_malloc(0, false);
    ASSERT_TRUE(a && b);
    EXPECT_GE(port_heap_get_tlsf_heap_used(), 1000u);
    size_t used = port_heap_get_tlsf_heap_used();
    void *a2 = port_realloc(a, 3000, false);
    ASSERT_NE(a2, nullptr);
    // A lower bound, since blocks may be larger than asked. Going from 1000 to 3000 bytes must add
    // about 2000 whether the block grew in place or moved; a move must also take the old block off
    // the count.
    EXPECT_GE(port_heap_get_tlsf_heap_used(), used + 2000);
    port_free(b);
    port_free(a2);
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), 0u);
    // The used count would be 0 even if the free space lay in pieces. Getting the first figure
    // back shows that freed blocks were merged again.
    EXPECT_EQ(port_heap_get_largest_free_size(), largest) << "the pool is whole again";
}

TEST_F(PortHeap, AFullPoolFallsBackToTheCHeapAndFreesGoHome) {
    port_heap_init();
    size_t largest = port_heap_get_largest_free_size();
    // The reported largest size must itself be obtainable. It takes nearly the whole region, so
    // the 100000 bytes asked for next cannot fit beside it.
    void *fill_pool = port_malloc(largest, false);
    ASSERT_NE(fill_pool, nullptr);
    size_t used = port_heap_get_tlsf_heap_used();
    EXPECT_GE(used, largest);

    void *from_c = port_malloc(100000, true);
    ASSERT_NE(from_c, nullptr);
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), used) << "a C-heap block is not counted";
    fill(from_c, 100000, 3);
    port_free(from_c);  // must reach free(); the sanitizer build notices otherwise
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), used);
    port_free(fill_pool);
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), 0u);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
}

TEST_F(PortHeap, ReallocMovesBetweenHeapsWithoutLosingData) {
    port_heap_init();
    size_t largest = port_heap_get_largest_free_size();

    // A pool block that cannot grow in the pool (its neighbour is in use and
    // no free block is big enough) moves to the C heap.
    void *p = port_malloc(200, false);
    void *neighbour = port_malloc(200, false);
    ASSERT_TRUE(p && neighbour);
    size_t neighbour_used = tlsf_block_size(neighbour);
    fill(p, 200, 9);
    // The neighbour blocks growth in place, and 4096 bytes more than the largest free size rules
    // out a move within the pool.
    size_t grown = port_heap_get_largest_free_size() + 4096;
    void *big = port_realloc(p, grown, false);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(intact(big, 200, 9));
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), neighbour_used) << "the pool block was given back";

    // A C-heap block stays with the C heap even when the pool has room.
    fill(big, grown, 4);
    void *still_c = port_realloc(big, 300000, false);
    ASSERT_NE(still_c, nullptr);
    EXPECT_TRUE(intact(still_c, 300000, 4));
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), neighbour_used);
    void *tiny = port_realloc(still_c, 0, false);
    EXPECT_NE(tiny, nullptr) << "realloc to 0 keeps a block rather than freeing it";
    port_free(tiny);
    port_free(neighbour);

    // A pool block whose neighbour is free grows in place, even past the
    // largest free size.
    void *first = port_malloc(100, false);
    ASSERT_NE(first, nullptr);
    fill(first, 100, 6);
    // The block holds only about 100 bytes, so growing 1000 past the reported figure works in
    // place only if the free neighbour is really larger than that figure.
    size_t past_largest = port_heap_get_largest_free_size() + 1000;
    void *first_grown = port_realloc(first, past_largest, false);
    EXPECT_EQ(first_grown, first);
    EXPECT_TRUE(intact(first_grown, 100, 6));
    EXPECT_GE(port_heap_get_tlsf_heap_used(), past_largest);
    port_free(first_grown);

    // realloc of null allocates from the pool; realloc to 0 of a pool block keeps it.
    void *q = port_realloc(nullptr, 64, false);
    ASSERT_NE(q, nullptr);
    EXPECT_GT(port_heap_get_tlsf_heap_used(), 0u);
    void *q0 = port_realloc(q, 0, false);
    EXPECT_EQ(q0, q);
    port_free(q0);
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), 0u);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
}

TEST_F(PortHeap, RepeatedInitKeepsThePoolAndAnotherRegionBecomesASecondPool) {
    port_heap_init();
    void *p = port_malloc(5000, false);
    ASSERT_NE(p, nullptr);
    fill(p, 5000, 5);
    size_t largest = port_heap_get_largest_free_size();
    // Throws away the first init's line, so that the next check sees only what the second init
    // prints.
    debug_output();

    port_heap_init();  // the same region again: nothing may change
    EXPECT_EQ(debug_output(), "");
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
    EXPECT_TRUE(intact(p, 5000, 5));

    std::vector<uint64_t> extra(64 * 1024 / 8);
    uint8_t *begin = reinterpret_cast<uint8_t *>(extra.data());
    uint8_t *end = begin + extra.size() * 8;
    port_heap_init_region(begin, end, 0);
    EXPECT_EQ(debug_output().rfind("Init heap at ", 0), 0u);

    // Exhaust the main pool so that the next blocks come from the second one.
    void *hog = port_malloc(port_heap_get_largest_free_size(), false);
    ASSERT_NE(hog, nullptr);
    void *second = port_malloc(30000, false);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(static_cast<uint8_t *>(second) >= begin && static_cast<uint8_t *>(second) < end)
        << "the largest free block is the second pool's";
    size_t used = port_heap_get_tlsf_heap_used();
    size_t second_size = tlsf_block_size(second);
    EXPECT_GE(second_size, 30000u);
    port_free(second);
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), used - second_size) << "freed into its pool";
    port_free(hog);
    port_free(p);
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), 0u);
    // TearDown also resets, but it runs after this body has returned and the vector's memory is
    // gone, while the second pool still lies in it.
    port_heap_reset_for_tests();  // before `extra` goes away
}

TEST_F(PortHeap, RandomTrafficAcrossBothHeapsKeepsDataAndAccounts) {
    port_heap_init();
    size_t largest = port_heap_get_largest_free_size();
    struct Held {
        void *ptr;
        size_t size;
        uint8_t seed;
    };
    std::vector<Held> held;
    // The fixed seed and plain remainders give the same sequence of operations on every run, so a
    // reported step can be reproduced.
    std::mt19937 rng(7);
    size_t from_pool = 0, from_c_heap = 0;
    for (int step = 0; step < 3000; step++) {
        uint32_t op = rng() % 10;
        // One size in eight is 20000 to 139999 bytes, the others 0 to 1999, zero included. The
        // average is about 10900, so some 66 average blocks fill the pool, and allocations (4 in
        // 10) outnumber frees (3 in 10).
        size_t size = rng() % 8 == 0 ? 20000 + rng() % 120000 : rng() % 2000;
        if (held.empty() || op < 4) {
            size_t used_before = port_heap_get_tlsf_heap_used();
            void *p = port_malloc(size, rng() % 2);
            ASSERT_NE(p, nullptr);
            (port_heap_get_tlsf_heap_used() > used_before ? from_pool : from_c_heap)++;
            Held h{p, size, uint8_t(rng())};
            fill(p, size, h.seed);
            held.push_back(h);
        } else if (op < 7) {
            size_t i = rng() % held.size();
            ASSERT_TRUE(intact(held[i].ptr, held[i].size, held[i].seed)) << "step " << step;
            port_free(held[i].ptr);
            // The last entry takes the freed one's place, which avoids shifting the rest; order
            // does not matter here. If i is the last entry, it is copied onto itself and then
            // dropped.
            held[i] = held.back();
            held.pop_back();
        } else {
            Held &h = held[rng() % held.size()];
            void *p = port_realloc(h.ptr, size, false);
            ASSERT_NE(p, nullptr);
            // Only the smaller of the two sizes is sure to survive: growing 1500 to 20000 checks
            // 1500 bytes, shrinking back checks the new size. The refill below then covers the
            // added bytes.
            ASSERT_TRUE(intact(p, std::min(size, h.size), h.seed)) << "step " << step;
            h.ptr = p;
            h.size = size;
            fill(p, size, h.seed);
        }
        ASSERT_LE(port_heap_get_tlsf_heap_used(), kPoolRegion);
    }
    EXPECT_GT(from_pool, 0u);
    EXPECT_GT(from_c_heap, 0u) << "the run should overflow the pool now and then";
    for (const Held &h : held) {
        ASSERT_TRUE(intact(h.ptr, h.size, h.seed));
        port_free(h.ptr);
    }
    EXPECT_EQ(port_heap_get_tlsf_heap_used(), 0u);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
}

}  // namespace
