// What the Python programs cannot reach of array, bytearray and memoryview:
// storage that moves under a live view, a bytearray over memory it does not
// own, the memoryview offset limit, and the half-precision conversion over
// every binary16 pattern.
#include <math.h>
#include <string.h>

#include "py/binary.h"
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "tests/unit/obj_test_util.h"
#include "tests/unit/vm_run_util.h"

namespace {

using ArrayStorage = TvVmRunFixture;

tv_obj_t I(tv_int_t v) {
    return tv_obj_new_small_int(v);
}

tv_obj_t item(tv_obj_t seq, tv_int_t i) {
    return tv_obj_subscr(seq, I(i), TV_OBJ_MARKER);
}

void *items_of(tv_obj_t a) {
    return tv_obj_to_ptr<tv_obj_array_t>(a)->items;
}

TEST_F(ArrayStorage, AViewOfStorageThatMovedKeepsItAliveAndWritesOnlyThere) {
    volatile tv_obj_t ba = tv_obj_new_bytearray(8, "abcdefgh");
    // A block right behind the storage stops it growing in place.
    volatile tv_obj_t blocker = tv_obj_new_bytearray(8, "zzzzzzzz");
    volatile tv_obj_t view = tv_call_function_1(tv_obj_from_ptr(&tv_type_memoryview), ba);
    void *old_items = items_of(ba);
    array_extend(ba, tv_obj_new_bytes_of_zeros(4096));
    ASSERT_NE(items_of(ba), old_items) << "the storage grew in place; this test needs it to move";
    tv_test_scrub_stack();
    gc_collect();
    // The old block is still allocated: the view holds its start.
    EXPECT_GE(gc_nbytes(old_items), 8u);
    tv_obj_subscr(view, I(0), I('Z'));
    EXPECT_EQ(item(view, 0), I('Z'));
    EXPECT_EQ(item(ba, 0), I('a')) << "the bytearray's new storage must not see the old view's write";
    EXPECT_EQ(tv_obj_get_int(tv_obj_len(ba)), 8 + 4096);
    EXPECT_EQ(item(blocker, 0), I('z'));
}

TEST_F(ArrayStorage, AnAppendThatMovesTheItemsLeavesTheOldBlockToTheCollector) {
    volatile tv_obj_t ba = tv_obj_new_bytearray(3, "abc");
    volatile tv_obj_t blocker = tv_obj_new_bytearray(8, "zzzzzzzz");
    void *old_items = items_of(ba);
    size_t old_size = gc_nbytes(old_items);
    ASSERT_GT(old_size, 0u);
    for (int i = 0; i < 40; i++) {
        array_append(ba, I('0' + i % 10));
    }
    ASSERT_NE(items_of(ba), old_items);
    // Not freed at once: the block is still allocated until a collection
    // finds nothing that points at it.
    EXPECT_EQ(gc_nbytes(old_items), old_size);
    EXPECT_EQ(item(ba, 0), I('a'));
    EXPECT_EQ(item(ba, 42), I('9'));
    EXPECT_EQ(item(blocker, 7), I('z'));
}

TEST_F(ArrayStorage, ABytearrayOverOutsideMemoryNeverResizes) {
    static unsigned char frame[6] = {1, 2, 3, 4, 5, 6};
    volatile tv_obj_t ba = tv_obj_new_bytearray_by_ref(sizeof(frame), frame);
    struct Case {
        const char *what;
        void (*run)(tv_obj_t);
    };
    const Case resizes[] = {
        {"append", [](tv_obj_t b) { array_append(b, I(7)); }},
        {"extend", [](tv_obj_t b) { array_extend(b, tv_obj_new_bytes((const byte *)"xy", 2)); }},
        {"growing slice store",
         [](tv_obj_t b) {
             tv_obj_subscr(b, tv_obj_new_slice(I(0), I(1), tv_const_none), tv_obj_new_bytes((const byte *)"xy", 2));
         }},
        {"shrinking slice store",
         [](tv_obj_t b) {
             tv_obj_subscr(b, tv_obj_new_slice(I(0), I(2), tv_const_none), tv_obj_new_bytes((const byte *)"x", 1));
         }},
        {"slice delete",
         [](tv_obj_t b) { tv_obj_subscr(b, tv_obj_new_slice(I(0), I(2), tv_const_none), TV_OBJ_ABSENT); }},
        {"in-place repeat", [](tv_obj_t b) { tv_binary_op(TV_BINARY_OP_INPLACE_MULTIPLY, b, I(2)); }},
    };
    for (const Case &c : resizes) {
        TvRaised r = tv_test_catch([&] { c.run(ba); });
        EXPECT_TRUE(r.raised) << c.what;
        EXPECT_EQ(r.type, &tv_type_ValueError) << c.what;
        EXPECT_EQ(r.message, "can't resize a bytearray over fixed memory") << c.what;
        EXPECT_EQ(tv_obj_get_int(tv_obj_len(ba)), 6) << c.what;
        EXPECT_EQ(items_of(ba), (void *)frame) << c.what;
    }
    // Stores that keep the length write straight into the outside memory.
    tv_obj_subscr(ba, I(0), I(9));
    tv_obj_subscr(ba, tv_obj_new_slice(I(4), I(6), tv_const_none), tv_obj_new_bytes((const byte *)"xy", 2));
    const unsigned char expected[6] = {9, 2, 3, 4, 'x', 'y'};
    EXPECT_EQ(memcmp(frame, expected, 6), 0);
}

TEST_F(ArrayStorage, AMemoryviewOffsetBeyondTwentyFourBitsRaises) {
    static unsigned char probe[1];
    // The view is never read: slicing only computes the new offset.
    tv_obj_t view = tv_obj_new_memoryview('B', 0x1000010, probe);
    tv_obj_t ok = tv_obj_subscr(view, tv_obj_new_slice(I(0xffffff), tv_const_none, tv_const_none), TV_OBJ_MARKER);
    EXPECT_EQ(tv_obj_get_int(tv_obj_len(ok)), 0x11);
    TvRaised r = tv_test_catch(
        [&] { tv_obj_subscr(ok, tv_obj_new_slice(I(1), tv_const_none, tv_const_none), TV_OBJ_MARKER); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.type, &tv_type_OverflowError);
    EXPECT_EQ(r.message, "memoryview offset too large");
}

// ---- Half precision ----

uint32_t bits_of(float f) {
    return __builtin_bit_cast(uint32_t, f);
}

TEST(HalfFloat, EveryBinary16PatternSurvivesTheTripThroughSinglePrecision) {
    for (uint32_t h = 0; h < 0x10000; h++) {
        bool nan = (h & 0x7c00) == 0x7c00 && (h & 0x3ff) != 0;
        uint32_t single = tv_binary_half_to_float((uint16_t)h);
        float f = __builtin_bit_cast(float, single);
        if (nan) {
            EXPECT_TRUE(isnan(f)) << std::hex << h;
            // A NaN stays a NaN of the same sign (made quiet) on the way back.
            uint16_t back = tv_binary_float_to_half(single);
            EXPECT_EQ(back & 0xfe00, (h & 0x8000) | 0x7e00) << std::hex << h;
            continue;
        }
        EXPECT_EQ(tv_binary_float_to_half(single), h) << std::hex << h;
        // The value is the binary16 one: sign * mantissa * 2^exponent.
        uint32_t e = (h >> 10) & 0x1f, m = h & 0x3ff;
        double expect = e == 31 ? INFINITY : e == 0 ? ldexp(m, -24) : ldexp(m | 0x400, (int)e - 25);
        if (h & 0x8000) {
            expect = -expect;
        }
        EXPECT_EQ((double)f, expect) << std::hex << h;
    }
}

TEST(HalfFloat, SinglePrecisionValuesRoundHalfUpAndSaturate) {
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {65504.0f, 0x7bff},                  // the largest binary16
        {65519.0f, 0x7bff},                  // below the halfway point to 65536
        {65520.0f, 0x7c00},                  // the halfway point rounds up and overflows to infinity
        {1e6f, 0x7c00},
        {-1e6f, 0xfc00},
        {1.0f + 0x1p-11f, 0x3c01},           // exactly half a unit: rounds up
        {1.0f + 0x1p-12f, 0x3c00},           // less than half: rounds down
        {2.0f - 0x1p-12f, 0x4000},           // the carry out of the mantissa raises the exponent
        {0x1p-14f, 0x0400},                  // the smallest normal
        {0x1p-24f, 0x0001},                  // the smallest subnormal
        {0x1p-25f, 0x0001},                  // half of it rounds up
        {0x1p-26f, 0x0000},                  // single exponent 101, a quarter: rounds to zero
        {0x1p-27f, 0x0000},                  // single exponent 100 and below: zero
        {-0x1p-30f, 0x8000},                 // signed zero
        {3.0f * 0x1p-16f, 0x0300},           // a subnormal with two bits
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {__builtin_bit_cast(float, 0x00000001u), 0x0000}, // a single-precision subnormal
        {INFINITY, 0x7c00},
        {-INFINITY, 0xfc00},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tv_binary_float_to_half(bits_of(c.value)), c.half) << c.value;
    }
    // A NaN whose payload lies below the ten kept bits is still a NaN.
    uint16_t h = tv_binary_float_to_half(0x7f800001u);
    EXPECT_EQ(h & 0x7c00, 0x7c00);
    EXPECT_NE(h & 0x3ff, 0);
}

} // namespace
