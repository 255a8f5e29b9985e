// The collected heap: block accounting, reachability through roots and the
// C stack, finalisers, the mark-stack overflow path, growth into the outer
// heap and return of empty areas, resizing, locks, statistics and the
// Python stack.
#include <map>
#include <vector>

#include <string>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Collects with exactly the given words as extra roots and no C-stack scan,
// so that a test decides precisely what is reachable.
void collect_with_roots(std::vector<void *> roots) {
    // The root record and the used part of the Python stack are marked as well, so an empty vector
    // still keeps what they point to. The words passed here come on top of those, and
    // gc_collect_end has to close what gc_collect_start opened.
    gc_collect_start();
    gc_collect_root(roots.data(), roots.size());
    gc_collect_end();
}

// gc_nbytes gives 0 for anything but the start of a current allocation, so an address inside a
// live block reads as dead too. A freed address that a later allocation takes again reads as live,
// so ask before allocating more.
bool is_live(void *p) {
    return gc_nbytes(p) != 0;
}

// The result is in bytes of whole blocks: one live 40-byte request counts as 48.
size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

// The first area is part of the state record itself, so the count starts from 1 even when the heap
// has not grown.
size_t area_count() {
    size_t n = 0;
    for (tv_state_mem_area_t *a = &TV_STATE_MEM(area); a != nullptr; a = a->next) {
        n++;
    }
    return n;
}

// Finaliser bookkeeping: objects of finalisable_type have a native __del__
// that counts calls per object and can be told to raise or to allocate.
std::map<void *, int> finalised;
// Compared by address in counting_del, so one chosen object raises while the others of the same
// type finish normally.
void *raise_in_finaliser = nullptr;
bool allocate_in_finaliser = false;
bool collect_in_finaliser = false;
// Starts as a value that is neither null nor a block, so a null seen later proves that a finaliser
// ran and its allocation was refused.
void *finaliser_allocation = reinterpret_cast<void *>(1);
std::string console; // what the finaliser path printed

// The call is counted before anything else, because a raise leaves by a non-local jump: an object
// whose finaliser raises must still show up as finalised.
tv_obj_t counting_del(tv_obj_t self) {
    void *obj = tv_obj_to_ptr(self);
    finalised[obj]++;
    if (allocate_in_finaliser) {
        finaliser_allocation = gc_alloc(16, 0);
    }
    if (collect_in_finaliser) {
        gc_collect(); // gc.collect() inside __del__
    }
    if (obj == raise_in_finaliser) {
        tv_raise_ValueError(TV_ERROR_TEXT("division by zero"));
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(counting_del_obj, counting_del);
const tv_rom_map_elem_t finalisable_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___del__), TV_ROM_PTR(&counting_del_obj)},
};
TV_DEFINE_CONST_DICT(finalisable_locals, finalisable_locals_table);
// A finaliser is looked up by name through the locals dictionary of the object's type, so one
// entry for __del__ is all this type needs.
TV_DEFINE_CONST_OBJ_TYPE(finalisable_type, TV_QSTR_object, TV_TYPE_FLAG_NONE, locals_dict, &finalisable_locals);

// The first word must hold the type, since that is where the collector looks for __del__; with a
// zero there it has nothing to call. A failed allocation is passed on as null without being
// written to.
void *new_finalisable(size_t bytes = 16) {
    void *p = gc_alloc(bytes, GC_ALLOC_FLAG_HAS_FINALISER);
    if (p != nullptr) {
        *(const void **)p = &finalisable_type;
    }
    return p;
}

} // namespace

// Adds a clean finaliser record and a captured console to the VM fixture. The map is keyed by
// address, and addresses can recur from one test to the next, so old counts have to go before each
// test.
class GcTest : public TvVmFixture {
protected:
    void SetUp() override {
        TvVmFixture::SetUp();
        finalised.clear();
        raise_in_finaliser = nullptr;
        allocate_in_finaliser = false;
        collect_in_finaliser = false;
        console.clear();
        saved_print_ = tv_plat_print;
        tv_plat_print = tv_test_string_printer(&console);
    }
    // The saved printer goes back first, so whatever the base tear-down prints does not end up in
    // the captured string.
    void TearDown() override {
        tv_plat_print = saved_print_;
        TvVmFixture::TearDown();
    }
    tv_print_t saved_print_;
};
using SmallGcTest = TvHeapFixture<8192>;
using BigGcTest = TvHeapFixture<256 * 1024>;

TEST_F(GcTest, allocations_take_whole_sixteen_byte_blocks) {
    // Sizes sit on both sides of block boundaries: 16 bytes fill one block, 17 need two, and 1000
    // / 16 = 62.5 rounds up to 63.
    struct Case {
        size_t bytes;
        size_t blocks;
    } cases[] = {{1, 1}, {15, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {1000, 63}};
    for (const Case &c : cases) {
        uint8_t *p = (uint8_t *)gc_alloc(c.bytes, 0);
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ((uintptr_t)p % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.blocks * 16) << c.bytes;
        // Checks the whole rounded size and not just the requested bytes: a 17-byte request must
        // have all 32 bytes clear.
        for (size_t i = 0; i < c.blocks * 16; i++) {
            ASSERT_EQ(p[i], 0) << "allocations are zero-filled";
        }
        // Dirties the block before it is freed. The heap is empty again on the next turn, so first
        // fit hands out the same start, and stale 0xa5 bytes would show if the allocator did not
        // clear them.
        memset(p, 0xa5, c.bytes);
        gc_free(p);
    }
    // A request for zero bytes yields null and takes no block, which the usage check after it
    // confirms.
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(heap_used(), 0u);
}

TEST_F(GcTest, area_tables_never_overlap_the_pool_whatever_the_bounds) {
    static uint8_t region[4096 + 16] __attribute__((aligned(16)));
    // Tries each misalignment of the start against a 16-byte boundary, with lengths in steps of 7
    // so that the end falls at varying offsets too. The largest end, 15 + 2998, stays within the
    // region.
    for (size_t offset = 0; offset < 16; offset++) {
        for (size_t len = 16; len < 3000; len += 7) {
            gc_init(region + offset, region + offset + len);
            const tv_state_mem_area_t &a = TV_STATE_MEM(area);
            size_t a_bytes = a.gc_alloc_table_byte_len;
            // One bit for each block, rounded up to bytes. An allocation table byte describes 4
            // blocks, so 3 table bytes cover 12 blocks and need 2 bytes here.
            size_t f = (4 * a_bytes + 7) / 8;
            ASSERT_LE(a.gc_collect_table_start + f, a.gc_pool_start) << offset << " " << len;
            ASSERT_EQ((uintptr_t)a.gc_pool_start % 16, 0u);
            // Each table byte stands for 4 blocks of 16 bytes, hence 64 pool bytes; the pool must
            // match its table exactly.
            ASSERT_EQ((size_t)(a.gc_pool_end - a.gc_pool_start), 64 * a_bytes);
            ASSERT_LE(a.gc_pool_end, region + offset + len);
            // At most one table byte is given up to keep the tables apart.
            size_t usable = (((uintptr_t)(region + offset + len) & ~(uintptr_t)15) - (uintptr_t)(region + offset));
            // The guard keeps the unsigned subtraction from wrapping at zero. For 529 usable bytes
            // the result is 528 * 8 / 528 = 8, so a table of 7 bytes would still pass. Adding 1 on
            // the left of the comparison, rather than subtracting on the right, avoids a wrap when
            // the result is 0.
            size_t formula = usable > 0 ? ((usable - 1) * 8) / 528 : 0;
            ASSERT_GE(a_bytes + 1, formula);
        }
    }
    // Give the fixture its own heap back for the tear-down.
    gc_init(heap_, (char *)heap_ + 64 * 1024);
}

TEST_F(GcTest, pointer_to_the_start_keeps_an_allocation_and_interior_pointer_does_not) {
    uint8_t *a = (uint8_t *)gc_alloc(64, 0);
    uint8_t *b = (uint8_t *)gc_alloc(64, 0);
    uint8_t *c = (uint8_t *)gc_alloc(16, 0);
    uint8_t *d = (uint8_t *)gc_alloc(16, 0);
    // c is reachable only through a word stored inside b (traced).
    *(void **)(b + 40) = c;
    // a + 16 is block-aligned but points to the second block of a, while a + 4 and d + 1 are
    // misaligned, so both ways of missing a start are covered. The word at b + 40 lies in the
    // third block of b, which shows that tracing goes past the first block.
    collect_with_roots({a + 16, a + 4, b, d + 1});
    EXPECT_FALSE(is_live(a)) << "interior pointers do not count";
    EXPECT_TRUE(is_live(b));
    EXPECT_TRUE(is_live(c)) << "a start pointer anywhere in a traced allocation counts";
    EXPECT_FALSE(is_live(d));
}

TEST_F(GcTest, untraced_allocation_does_not_keep_what_it_points_to) {
    // Both buffers are roots and hold a pointer in the same slot; only the way they were allocated
    // differs, so that alone decides whether the target survives.
    void **raw = (void **)m_malloc_maybe_without_collect(32);
    void **traced = (void **)m_malloc_maybe(32);
    void *via_raw = gc_alloc(16, 0);
    void *via_traced = gc_alloc(16, 0);
    raw[1] = via_raw;
    traced[1] = via_traced;
    collect_with_roots({raw, traced});
    EXPECT_TRUE(is_live(raw));
    EXPECT_FALSE(is_live(via_raw));
    EXPECT_TRUE(is_live(via_traced));
}

TEST_F(GcTest, root_record_and_python_stack_are_roots) {
    void *in_root = gc_alloc(16, 0);
    void *in_pystack = gc_alloc(16, 0);
    void *unrooted = gc_alloc(16, 0);
    TV_STATE_ROOT(dict_globals) = in_root;
    void **frame = (void **)tv_pystack_alloc(8);
    frame[0] = in_pystack;
    collect_with_roots({});
    EXPECT_TRUE(is_live(in_root));
    EXPECT_TRUE(is_live(in_pystack));
    EXPECT_FALSE(is_live(unrooted));
    // Moves the top of the Python stack back below the frame. The root record must be emptied as
    // well, or in_root would survive the second collection.
    tv_pystack_free(frame);
    TV_STATE_ROOT(dict_globals) = nullptr;
    collect_with_roots({});
    EXPECT_FALSE(is_live(in_root));
    EXPECT_FALSE(is_live(in_pystack)) << "only the used part of the Python stack is scanned";
}

namespace {
// Sized to exactly one block so that a chain of n nodes uses n * 16 bytes. With four-byte pointers
// the fields add up to 4 + 4 + 8 = 16.
struct Node {
    Node *next;
    uint32_t value;
    uint32_t pad[2];
};
static_assert(sizeof(Node) == 16);

// Links each new node in front, so the returned head has value n - 1 and the values fall to 0
// along the chain. Until the caller roots it, the chain hangs on this local alone. Null means the
// heap ran out, and the nodes built so far are left as garbage.
TV_NOINLINE Node *build_chain(size_t n) {
    Node *head = nullptr;
    for (size_t i = 0; i < n; i++) {
        Node *node = (Node *)gc_alloc(sizeof(Node), 0);
        if (node == nullptr) {
            return nullptr;
        }
        node->next = head;
        node->value = (uint32_t)i;
        head = node;
    }
    return head;
}

// Failed requests are ignored, so callers may ask for more than fits in order to fill the heap.
// Keeping it out of line leaves the dropped addresses in a frame that is finished when it returns.
TV_NOINLINE void make_garbage(size_t n, size_t bytes) {
    for (size_t i = 0; i < n; i++) {
        void *p = gc_alloc(bytes, 0);
        if (p != nullptr) {
            memset(p, 0x5a, bytes);
        }
    }
}
} // namespace

TEST_F(BigGcTest, ten_thousand_deep_chain_survives_a_full_collection) {
    Node *head = build_chain(10000);
    ASSERT_NE(head, nullptr);
    // Holds the chain through the root record, so its survival does not depend on what the C stack
    // scan finds.
    TV_STATE_ROOT(dict_locals) = head;
    make_garbage(500, 48);
    // gc_collect scans the C stack too, and an address left over from make_garbage would keep its
    // block and spoil the exact usage check below.
    tv_test_scrub_stack();
    gc_collect();
    size_t n = 0;
    for (Node *p = head; p != nullptr; p = p->next) {
        ASSERT_TRUE(is_live(p));
        ASSERT_EQ(p->value, 9999 - n);
        n++;
    }
    EXPECT_EQ(n, 10000u);
    EXPECT_EQ(heap_used(), 10000u * 16) << "the garbage is reclaimed, the chain is not";
    TV_STATE_ROOT(dict_locals) = nullptr;
}

TEST_F(BigGcTest, chain_held_only_by_the_c_stack_survives) {
    // Volatile makes the compiler keep the head in memory in this frame, where the stack scan can
    // find it; no root is set. The stack is not scrubbed here, so the test makes no claim about
    // exact usage.
    Node *volatile head = build_chain(2000);
    ASSERT_NE(head, nullptr);
    make_garbage(100, 16);
    gc_collect();
    size_t n = 0;
    for (Node *p = head; p != nullptr; p = p->next) {
        ASSERT_TRUE(is_live(p));
        n++;
    }
    EXPECT_EQ(n, 2000u);
}

TEST_F(GcTest, unreachable_objects_are_reclaimed_by_a_full_collection) {
    make_garbage(1000, 40);
    EXPECT_GT(heap_used(), 0u);
    tv_test_scrub_stack();
    gc_collect();
    EXPECT_EQ(heap_used(), 0u);
}

TEST_F(GcTest, wide_structure_that_overflows_the_mark_stack_is_marked_completely) {
    // One array of 300 pointers, each to a node with a child and a
    // grandchild: tracing the array pushes far more than 64 entries.
    const size_t width = 300;
    void **array = (void **)gc_alloc(width * sizeof(void *), 0);
    for (size_t i = 0; i < width; i++) {
        Node *grandchild = (Node *)gc_alloc(sizeof(Node), 0);
        Node *child = (Node *)gc_alloc(sizeof(Node), 0);
        Node *node = (Node *)gc_alloc(sizeof(Node), 0);
        ASSERT_NE(grandchild, nullptr);
        child->next = grandchild;
        node->next = child;
        grandchild->value = (uint32_t)i;
        array[i] = node;
    }
    make_garbage(50, 16);
    // Only the array is passed as a root, so each node, child and grandchild has to be reached by
    // tracing. Entries lost when the mark stack fills would leave some of them dead.
    collect_with_roots({array});
    for (size_t i = 0; i < width; i++) {
        Node *node = (Node *)array[i];
        ASSERT_TRUE(is_live(node)) << i;
        ASSERT_TRUE(is_live(node->next)) << i;
        ASSERT_TRUE(is_live(node->next->next)) << i;
        ASSERT_EQ(node->next->next->value, i);
    }
    // The array plus 300 * 3 one-block nodes, 14400 bytes: nothing reachable was lost, and the 50
    // garbage blocks are gone.
    EXPECT_EQ(heap_used(), gc_nbytes(array) + width * 3 * 16);
}

TEST_F(GcTest, finalisers_run_exactly_once_for_unreachable_objects) {
    void *dead1 = new_finalisable();
    void *dead2 = new_finalisable(40);
    void *alive = new_finalisable();
    void *no_type = gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER); // first word 0: nothing to call
    void *no_del = gc_alloc(16, GC_ALLOC_FLAG_HAS_FINALISER);
    *(const void **)no_del = &tv_type_object; // a type without __del__
    EXPECT_TRUE(gc_has_finaliser(dead1));
    collect_with_roots({alive});
    // A second collection right after the first checks that objects already freed are not
    // finalised again.
    collect_with_roots({alive});
    EXPECT_EQ(finalised[dead1], 1);
    EXPECT_EQ(finalised[dead2], 1);
    // count() is used because operator[] would insert an entry for an object that was never
    // finalised.
    EXPECT_EQ(finalised.count(alive), 0u);
    EXPECT_EQ(finalised.count(no_type), 0u);
    EXPECT_FALSE(is_live(no_type));
    EXPECT_FALSE(is_live(no_del));
    collect_with_roots({});
    EXPECT_EQ(finalised[alive], 1);
    EXPECT_EQ(finalised[dead1], 1);
}

TEST_F(GcTest, collecting_from_a_finaliser_does_nothing_and_the_outer_collection_finishes) {
    void *a = new_finalisable();
    void *b = new_finalisable();
    void *kept = gc_alloc(16, 0);
    collect_in_finaliser = true;
    // Each of the two dead objects calls gc_collect while this collection is still running. Had a
    // nested call disturbed it, an object could be finalised twice, kept could be lost or the heap
    // could stay locked.
    collect_with_roots({kept});
    EXPECT_EQ(finalised[a], 1);
    EXPECT_EQ(finalised[b], 1);
    EXPECT_TRUE(is_live(kept));
    EXPECT_FALSE(is_live(a));
    EXPECT_FALSE(gc_is_locked());
}

TEST_F(GcTest, explicit_free_does_not_run_the_finaliser) {
    void *p = new_finalisable();
    gc_free(p);
    // Collecting after the free would reveal a finaliser mark left behind on the released block.
    collect_with_roots({});
    EXPECT_TRUE(finalised.empty());
}

TEST_F(GcTest, finaliser_that_raises_or_allocates_does_not_stop_the_sweep) {
    void *first = new_finalisable();
    void *second = new_finalisable();
    void *third = new_finalisable();
    // The object that raises lies between the other two, so the third count shows that the sweep
    // went on past the exception.
    raise_in_finaliser = second;
    allocate_in_finaliser = true;
    collect_with_roots({});
    EXPECT_EQ(finalised[first], 1);
    EXPECT_EQ(finalised[second], 1);
    EXPECT_EQ(finalised[third], 1);
    EXPECT_EQ(finaliser_allocation, nullptr) << "allocation fails while collecting";
    // Printed on the console; its message could not be allocated while
    // collecting, so the exception has no arguments.
    EXPECT_EQ(console, "ValueError: \n");
    // The handler set up around the finaliser call must be off the chain again, or a later raise
    // would jump into a frame that has ended.
    EXPECT_EQ(TV_STATE_ROOT(nlr_top), nullptr);
    EXPECT_EQ(heap_used(), 0u);
    allocate_in_finaliser = false;
    EXPECT_NE(gc_alloc(16, 0), nullptr) << "the heap works again after the collection";
}

// Uses no fixture, because gc_deinit is itself under test; the set-up and the release of both
// buffers are therefore done by hand.
TEST(GcLifecycle, deinit_runs_every_finaliser_and_gives_back_added_areas) {
    finalised.clear();
    void *heap;
    void *pystack;
    tv_test_outer_heap_largest = 64 * 1024;
    tv_test_vm_init(&heap, &pystack, 4096, 256);
    std::vector<void *> objs;
    void *prev = nullptr;
    for (int i = 0; i < 400; i++) { // a reachable chain larger than the first area
        void **p = (void **)new_finalisable(32);
        ASSERT_NE(p, nullptr);
        p[1] = prev;
        prev = p;
        objs.push_back(p);
        // The newest object becomes the root on every turn and links to the one before it, so the
        // whole chain stays reachable if an allocation collects. The objs vector lives outside the
        // collected heap and keeps nothing alive. In all, 400 * 32 = 12800 bytes go into a
        // 4096-byte heap.
        TV_STATE_ROOT(dict_locals) = p;
    }
    EXPECT_GT(area_count(), 1u);
    EXPECT_TRUE(finalised.empty()) << "nothing was unreachable";
    EXPECT_TRUE(gc_alloc_possible());
    // Finalises reachable objects as well, and reads them to do so, which is why the buffers are
    // freed only afterwards. Added areas go back to the outer heap here; the first area's memory
    // remains the test's to free.
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(tv_test_outer_heap_blocks, 0u);
    EXPECT_EQ(finalised.size(), objs.size());
    for (void *p : objs) {
        EXPECT_EQ(finalised[p], 1);
    }
    free(heap);
    free(pystack);
    // Leaves no pointers into the freed buffers for the next test to find.
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
}

TEST(GcLifecycle, allocating_without_a_heap_enters_safe_mode) {
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
    EXPECT_FALSE(gc_alloc_possible());
    // The death test runs the call in a child process, so the test program itself carries on.
    EXPECT_DEATH(gc_alloc(16, 0), "safe mode requested: reason 3");
}

TEST_F(SmallGcTest, heap_grows_into_the_outer_heap_and_gives_empty_areas_back) {
    ASSERT_EQ(area_count(), 1u);
    Node *head = build_chain(1500); // 24 KiB of live nodes in an 8 KiB heap
    ASSERT_NE(head, nullptr);
    TV_STATE_ROOT(dict_locals) = head;
    EXPECT_GT(area_count(), 1u);
    EXPECT_GT(tv_test_outer_heap_blocks, 0u);
    size_t n = 0;
    for (Node *p = head; p != nullptr; p = p->next) {
        ASSERT_EQ(p->value, 1499 - n);
        n++;
    }
    EXPECT_EQ(n, 1500u);
    // Growth doubles the heap: each new area is at least as large as all the
    // areas before it (unless the outer heap cuts it).
    size_t total = 0;
    for (tv_state_mem_area_t *a = &TV_STATE_MEM(area); a != nullptr; a = a->next) {
        size_t blocks = a->gc_alloc_table_byte_len * 4;
        // The first area has nothing before it to compare with, and the last may have been cut
        // short by the outer heap, so only the areas between them are checked. The comparison
        // tolerates a shortfall of 8 blocks.
        if (a != &TV_STATE_MEM(area) && a->next != nullptr) {
            EXPECT_GE(blocks + 8, total);
        }
        total += blocks;
    }
    TV_STATE_ROOT(dict_locals) = nullptr;
    // The local has to be cleared along with the root, since the stack scan would otherwise still
    // find the chain.
    head = nullptr;
    tv_test_scrub_stack();
    gc_collect();
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(tv_test_outer_heap_blocks, 0u);
    EXPECT_EQ(heap_used(), 0u);
}

TEST_F(SmallGcTest, added_area_whose_only_survivor_is_its_first_block_stays) {
    make_garbage(1, 7000); // fill most of the first area
    void *big = nullptr;
    // With collection on, the 7000 bytes of garbage could be reclaimed and the request would then
    // fit in the first area, leaving no second one to test.
    TV_STATE_MEM(gc_auto_collect_enabled) = 0; // grow instead of collecting
    big = gc_alloc(4000, 0);
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(area_count(), 2u);
    tv_state_mem_area_t *added = TV_STATE_MEM(area).next;
    ASSERT_EQ((uint8_t *)big, added->gc_pool_start) << "the new area's first block";
    // The survivor starts at block 0 of the added area, an index that must not be mistaken for an
    // empty area. Once the root is dropped, the same area has to be given back.
    collect_with_roots({big});
    EXPECT_EQ(area_count(), 2u);
    EXPECT_TRUE(is_live(big));
    collect_with_roots({});
    EXPECT_EQ(area_count(), 1u);
}

TEST_F(SmallGcTest, disabled_auto_collection_grows_once_then_fails_without_collecting) {
    TV_STATE_MEM(gc_auto_collect_enabled) = 0;
    tv_test_outer_heap_largest = 0; // the outer heap refuses to grow
    // Asks for 16000 bytes from an 8192-byte heap; the requests that no longer fit simply fail,
    // which leaves the area full.
    make_garbage(1000, 16);
    size_t used = heap_used();
    EXPECT_GT(used, 7000u);
    EXPECT_EQ(gc_alloc(4096, 0), nullptr);
    EXPECT_EQ(heap_used(), used) << "no collection ran";
    EXPECT_EQ(area_count(), 1u);
    // Growth is tried once per failing allocation when the outer heap allows.
    tv_test_outer_heap_largest = 64 * 1024;
    void *p = gc_alloc(4096, 0);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(area_count(), 2u);
    // The old usage plus exactly 256 blocks: the garbage is still there, so room came from growth
    // and not from a collection.
    EXPECT_EQ(heap_used(), used + 4096);
    // With collection enabled again, the garbage goes.
    TV_STATE_MEM(gc_auto_collect_enabled) = 1;
    tv_test_scrub_stack();
    gc_collect();
    // Compares with less than the old usage rather than with zero, because p is still a local and
    // the stack scan may keep its 4096 bytes.
    EXPECT_LT(heap_used(), used);
}

TEST_F(SmallGcTest, allocation_failure_collects_before_growing) {
    tv_test_outer_heap_largest = 0;
    // 32000 bytes pass through an 8192-byte heap that cannot grow, so collections have to free the
    // earlier blocks along the way.
    make_garbage(2000, 16); // more than fits: collections make room
    EXPECT_EQ(area_count(), 1u);
    EXPECT_NE(gc_alloc(16, 0), nullptr);
}

TEST_F(GcTest, realloc_keeps_data_in_place_or_when_moving) {
    uint8_t *p = (uint8_t *)gc_alloc(32, 0);
    for (int i = 0; i < 32; i++) {
        p[i] = (uint8_t)i;
    }
    // Grows in place: the blocks after it are free.
    uint8_t *q = (uint8_t *)gc_realloc(p, 64, false);
    EXPECT_EQ(q, p);
    EXPECT_EQ(gc_nbytes(q), 64u);
    for (int i = 32; i < 64; i++) {
        ASSERT_EQ(q[i], 0) << "added bytes are zeroed";
    }
    // Blocked by a neighbour: only a move can grow it.
    void *neighbour = gc_alloc(16, 0);
    // Makes sure the neighbour really sits right behind the four blocks of p; otherwise the
    // refusal below would prove nothing.
    ASSERT_EQ((uint8_t *)neighbour, p + 64);
    EXPECT_EQ(gc_realloc(p, 128, false), nullptr);
    EXPECT_EQ(gc_nbytes(p), 64u) << "a refused resize changes nothing";
    uint8_t *moved = (uint8_t *)gc_realloc(p, 128, true);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    EXPECT_FALSE(is_live(p));
    for (int i = 0; i < 32; i++) {
        ASSERT_EQ(moved[i], i);
    }
    // Shrinking frees the tail and keeps the start.
    EXPECT_EQ(gc_realloc(moved, 20, false), moved);
    // 20 bytes round up to two blocks, and so do 17, so the next call has nothing to give back.
    EXPECT_EQ(gc_nbytes(moved), 32u);
    EXPECT_EQ(gc_realloc(moved, 17, false), moved) << "same block count";
    EXPECT_EQ(moved[5], 5);
    // Resizing to zero frees the allocation and returns null, so null does not mean failure here.
    // A null pointer going in, as below, acts as a plain allocation.
    EXPECT_EQ(gc_realloc(moved, 0, true), nullptr);
    EXPECT_FALSE(is_live(moved));
    void *fresh = gc_realloc(nullptr, 24, true);
    EXPECT_EQ(gc_nbytes(fresh), 32u);
}

TEST_F(GcTest, moving_realloc_keeps_the_finaliser_and_trace_settings) {
    void *raw = gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    void *fin = new_finalisable();
    // The three one-block allocations lie in a row: fin blocks raw and this one blocks fin, so
    // neither can grow to the seven blocks that 100 bytes need without moving.
    gc_alloc(16, 0); // neighbours force moves
    void *raw2 = gc_realloc(raw, 100, true);
    void *fin2 = gc_realloc(fin, 100, true);
    ASSERT_NE(raw2, raw);
    ASSERT_NE(fin2, fin);
    EXPECT_TRUE(gc_has_finaliser(fin2));
    EXPECT_FALSE(gc_has_finaliser(raw2));
    void *target = gc_alloc(16, 0);
    ((void **)raw2)[2] = target;
    // Both moved buffers are roots, so target could survive only if raw2 were scanned.
    collect_with_roots({raw2, fin2});
    EXPECT_FALSE(is_live(target)) << "the moved raw buffer is still untraced";
    EXPECT_EQ(finalised.count(fin2), 0u);
    EXPECT_EQ(finalised.count(fin), 0u) << "the old copy was freed, not finalised";
}

TEST_F(GcTest, locks_make_allocation_fail_and_free_a_no_op) {
    void *p = gc_alloc(16, 0);
    gc_lock();
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_realloc(p, 64, true), nullptr);
    // Has no effect while the heap is locked, so p stays allocated and the later gc_free, after
    // both unlocks, is the one that releases it.
    gc_free(p);
    EXPECT_TRUE(is_live(p));
    gc_unlock();
    EXPECT_EQ(gc_alloc(16, 0), nullptr) << "locks nest";
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    gc_free(p);
    EXPECT_FALSE(is_live(p));
}

TEST_F(GcTest, ptr_on_heap_covers_exactly_the_pools) {
    uint8_t *p = (uint8_t *)gc_alloc(16, 0);
    int local = 0;
    EXPECT_TRUE(gc_ptr_on_heap(p));
    // Any byte inside the pool counts, aligned or not. The end address is excluded, and so is the
    // allocation table, though it shares the heap's buffer with the pool.
    EXPECT_TRUE(gc_ptr_on_heap(p + 7));
    EXPECT_TRUE(gc_ptr_on_heap(TV_STATE_MEM(area).gc_pool_end - 1));
    EXPECT_FALSE(gc_ptr_on_heap(TV_STATE_MEM(area).gc_pool_end));
    EXPECT_FALSE(gc_ptr_on_heap(TV_STATE_MEM(area).gc_alloc_table_start));
    EXPECT_FALSE(gc_ptr_on_heap(&local));
    EXPECT_FALSE(gc_ptr_on_heap(nullptr));
}

TEST_F(GcTest, info_reports_blocks_runs_and_outer_heap_room) {
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.total, (size_t)(TV_STATE_MEM(area).gc_pool_end - TV_STATE_MEM(area).gc_pool_start));
    EXPECT_EQ(info.used, 0u);
    EXPECT_EQ(info.free, info.total);
    // The run lengths in this record are counted in blocks, while total, used and free are in
    // bytes, hence the factor of 16.
    EXPECT_EQ(info.max_free * 16, info.total);
    EXPECT_EQ(info.max_new_split, 64u * 1024);
    void *a = gc_alloc(16, 0);
    void *b = gc_alloc(32, 0);
    void *c = gc_alloc(80, 0);
    gc_alloc(16, 0);
    gc_free(b);
    // The blocks are a at 0, b at 1 to 2, c at 3 to 7 and the last one at 8. Freeing b and c joins
    // blocks 1 to 7, but the longest free run is still the one from block 9 to the end.
    gc_free(c); // a free run of 7 blocks between a and the last one
    gc_info(&info);
    EXPECT_EQ(info.used, 32u);
    EXPECT_EQ(info.free, info.total - 32);
    EXPECT_EQ(info.num_1block, 2u);
    EXPECT_EQ(info.num_2block, 0u);
    EXPECT_EQ(info.max_block, 1u);
    EXPECT_EQ(info.max_free * 16, info.total - 9 * 16);
    EXPECT_TRUE(is_live(a));
}

TEST_F(GcTest, first_fit_reuses_the_lowest_hole) {
    void *a = gc_alloc(16, 0);
    void *b = gc_alloc(48, 0);
    void *c = gc_alloc(16, 0);
    gc_free(b);
    // b covered blocks 1 to 3. This request takes block 1, the next takes 2 and 3, and the one
    // after that has to go past c to block 5.
    EXPECT_EQ(gc_alloc(16, 0), b) << "a one-block request takes the hole";
    void *d = gc_alloc(32, 0);
    EXPECT_EQ((uint8_t *)d, (uint8_t *)b + 16) << "the rest of the hole fits two blocks";
    EXPECT_EQ((uint8_t *)gc_alloc(16, 0), (uint8_t *)c + 16);
    EXPECT_TRUE(is_live(a));
}

TEST_F(GcTest, python_stack_rounds_to_eight_and_refuses_overflow_without_change) {
    uint8_t *start = TV_STATE_THREAD(pystack_start);
    void *a = tv_pystack_alloc(1);
    EXPECT_EQ(a, start);
    EXPECT_EQ(tv_pystack_usage(), 8u);
    void *b = tv_pystack_alloc(16);
    EXPECT_EQ(b, start + 8);
    EXPECT_EQ(tv_pystack_usage(), 24u);
    EXPECT_TRUE(tv_test_raises([] { tv_pystack_alloc(2048); }));
    EXPECT_EQ(tv_pystack_usage(), 24u);
    // 2025 bytes round up to 2032, which is 8 more than the 2024 left. Asking for exactly 2024
    // fits and fills the stack.
    EXPECT_TRUE(tv_test_raises([] { tv_pystack_alloc(2048 - 24 + 1); }));
    EXPECT_FALSE(tv_test_raises([] { tv_pystack_alloc(2048 - 24); }));
    EXPECT_EQ(tv_pystack_usage(), 2048u);
    // Freeing b also drops everything allocated above it, the 2024-byte piece included, so usage
    // returns to the 8 bytes of a.
    tv_pystack_free(b);
    EXPECT_EQ(tv_pystack_usage(), 8u);
    tv_pystack_free(a);
    EXPECT_EQ(tv_pystack_usage(), 0u);
}

TEST_F(SmallGcTest, moving_realloc_that_needs_a_collection_keeps_the_old_data) {
    tv_test_outer_heap_largest = 0; // room only by collecting
    uint8_t *p = (uint8_t *)gc_alloc(64, 0);
    TV_STATE_ROOT(dict_locals) = p; // the buffer is reachable; the garbage is not
    for (int i = 0; i < 64; i++) {
        p[i] = (uint8_t)(i * 7);
    }
    gc_alloc(16, 0); // a neighbour, so that growing in place is impossible
    // Collection is off while the heap fills, so the garbage piles up and is still there for the
    // realloc to reclaim.
    TV_STATE_MEM(gc_auto_collect_enabled) = 0;
    make_garbage(1000, 16); // fill the rest of the heap
    ASSERT_EQ(gc_alloc(2000, 0), nullptr) << "full without a collection";
    TV_STATE_MEM(gc_auto_collect_enabled) = 1;
    tv_test_scrub_stack();
    // The collection happens inside this call, before the old bytes have been copied, so p must be
    // reachable at that point; the root set above guarantees it.
    uint8_t *moved = (uint8_t *)gc_realloc(p, 2000, true);
    ASSERT_NE(moved, nullptr);
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(moved[i], (uint8_t)(i * 7)) << i;
    }
    EXPECT_FALSE(is_live(p)) << "the old allocation was freed after the copy";
    // The 125 blocks of the new buffer take 2000 bytes; the limit leaves room for the neighbour
    // and a few blocks that stale stack words may keep.
    EXPECT_LT(heap_used(), 4096u) << "the realloc collected the garbage to make room";
    TV_STATE_ROOT(dict_locals) = nullptr;
}
