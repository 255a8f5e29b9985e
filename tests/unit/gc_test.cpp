// The collected heap: block accounting, reachability through roots and the
// C stack, finalisers, the mark-stack overflow path, growth into the outer
// heap and return of empty areas, resizing, locks and the Python stack.
#include <vector>

#include "py/gc.h"
#include "py/malloc.h"
#include "tests/unit/vm_fixture.h"

using GcTest = TvVmFixture;

TEST_F(GcTest, allocations_take_whole_sixteen_byte_blocks) {
    struct Case {
        size_t bytes;
        size_t blocks;
    } cases[] = {{1, 1}, {15, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {1000, 63}};
    for (const Case &c : cases) {
        void *p = gc_alloc(c.bytes, 0);
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ((uintptr_t)p % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.blocks * 16) << c.bytes;
        gc_free(p);
    }
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
}
