// The object word: small integers, qstrs, immediates and floats round-trip
// through their encodings, and the word tests tell every kind apart.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "py/obj.h"

namespace {

// Copying the bytes avoids reading a float through an integer pointer, which breaks the aliasing
// rules, and keeps the sign of zero and NaN payloads that a numeric conversion would lose.
uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

float bits_float(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

enum class Kind { SmallInt, Pointer, Qstr, Immediate, Float };

// Classifies a word and checks that the tests do not overlap. The pointer term leaves out small
// integers, so such a word is not counted twice.
Kind kind_of(tv_obj_t w) {
    // Each word must satisfy exactly one test, in the documented order.
    int hits = tv_obj_is_small_int(w) + (!tv_obj_is_small_int(w) && tv_obj_is_obj(w)) + tv_obj_is_qstr(w) +
               tv_obj_is_immediate_obj(w) + tv_obj_is_float(w);
    EXPECT_EQ(hits, 1) << std::hex << w;
    if (tv_obj_is_small_int(w)) {
        return Kind::SmallInt;
    }
    if (tv_obj_is_obj(w)) {
        return Kind::Pointer;
    }
    if (tv_obj_is_qstr(w)) {
        return Kind::Qstr;
    }
    if (tv_obj_is_immediate_obj(w)) {
        return Kind::Immediate;
    }
    // Reached by elimination, so a word that passed no test would also land here; the hit count
    // above is what reports that case.
    return Kind::Float;
}

TEST(ObjWord, SmallIntsRoundTripUpToThe31BitEdges) {
    const tv_int_t values[] = {0, 1, -1, 2, -2, 12345, -12345, TV_SMALL_INT_MAX, TV_SMALL_INT_MIN,
                               TV_SMALL_INT_MAX - 1, TV_SMALL_INT_MIN + 1, 0x20000000, -0x20000000};
    for (tv_int_t v : values) {
        ASSERT_TRUE(tv_small_int_fits(v)) << v;
        tv_obj_t w = tv_obj_new_small_int(v);
        EXPECT_EQ(kind_of(w), Kind::SmallInt) << v;
        EXPECT_EQ(tv_obj_small_int_value(w), v);
    }
    // The value sits above a set low bit, as 2 * v + 1: -1073741824 gives 0x80000001 and
    // 1073741823 gives 0x7fffffff.
    EXPECT_EQ(tv_obj_new_small_int(TV_SMALL_INT_MIN), 0x80000001u);
    EXPECT_EQ(tv_obj_small_int_value(0x80000001u), -1073741824);
    EXPECT_EQ(tv_obj_new_small_int(1073741823), 0x7fffffffu);
}

TEST(ObjWord, IntsPastThe31BitEdgesDoNotFit) {
    // The first two values are one step outside the range, which runs from -0x40000000 to
    // 0x3fffffff.
    const tv_int_t too_big[] = {0x40000000, -0x40000001, INT32_MAX, INT32_MIN, 0x7fff0000, -0x7fff0000};
    for (tv_int_t v : too_big) {
        EXPECT_FALSE(tv_small_int_fits(v)) << v;
    }
    EXPECT_TRUE(tv_small_int_fits_unsigned(0x3fffffffu));
    EXPECT_FALSE(tv_small_int_fits_unsigned(0x40000000u));
    // Read as signed this would be -1, which fits; the unsigned test must still refuse it.
    EXPECT_FALSE(tv_small_int_fits_unsigned(0xffffffffu));
}

TEST(ObjWord, QstrWordsCarryTheirNumberAndAreNotFloats) {
    const qstr qs[] = {0, 1, 23, 115, 216, 217, 1029, 1030, 0x7ffff};
    for (qstr q : qs) {
        tv_obj_t w = tv_obj_new_qstr(q);
        EXPECT_EQ(kind_of(w), Kind::Qstr) << q;
        EXPECT_TRUE(tv_obj_is_qstr_or_immediate(w));
        EXPECT_EQ(tv_obj_qstr_value(w), q);
    }
    EXPECT_EQ(tv_obj_new_qstr(1), 0x16u); // the empty string
}

TEST(ObjWord, ImmediatesHaveTheirFixedWords) {
    // These words end in hex digit e, while the qstr word checked above ends in 6, so the low bits
    // separate the two kinds.
    EXPECT_EQ(tv_const_none, 0x0eu);
    EXPECT_EQ(tv_const_false, 0x1eu);
    EXPECT_EQ(tv_const_true, 0x3eu);
    for (tv_obj_t w : {tv_const_none, tv_const_false, tv_const_true}) {
        EXPECT_EQ(kind_of(w), Kind::Immediate);
    }
    EXPECT_EQ(tv_obj_new_bool(true), tv_const_true);
    EXPECT_EQ(tv_obj_new_bool(false), tv_const_false);
    EXPECT_TRUE(tv_obj_is_bool(tv_const_true));
    EXPECT_FALSE(tv_obj_is_bool(tv_const_none));
}

TEST(ObjWord, AbsentAndMarkerArePointerShapedNonValues) {
    // Both words pass the pointer test but point at no object, so code that may receive them has
    // to compare against them before following the pointer.
    EXPECT_EQ(TV_OBJ_ABSENT, 0u);
    EXPECT_EQ(TV_OBJ_MARKER, 4u);
    EXPECT_TRUE(tv_obj_is_obj(TV_OBJ_ABSENT));
    EXPECT_TRUE(tv_obj_is_obj(TV_OBJ_MARKER));
}

// Floats keep all but the two lowest mantissa bits, which come back as
// copies of mantissa bits 2-3.
float expected_round_trip(float f) {
    uint32_t b = float_bits(f);
    // 0x3f800003 comes back as 0x3f800000, since its bits 2-3 are clear, and 0x3f80000c comes back
    // as 0x3f80000f, since they are set. The largest finite value, 0x7f7fffff, is unchanged.
    return bits_float((b & ~3u) | ((b >> 2) & 3u));
}

TEST(ObjWord, FloatsRoundTripExceptTheTwoLowestMantissaBits) {
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.14159265f, -2.71828f, 1e-38f, 1e-45f,
                            3.4e38f, -3.4e38f, 123456.789f, INFINITY, -INFINITY, bits_float(0x3f800003),
                            bits_float(0x3f80000c), bits_float(0x7f7fffff)};
    for (float f : values) {
        tv_obj_t w = tv_obj_new_float(f);
        EXPECT_EQ(kind_of(w), Kind::Float) << f;
        float back = tv_obj_float_get(w);
        // Compares bit patterns because 0.0f == -0.0f would hide a lost sign.
        EXPECT_EQ(float_bits(back), float_bits(expected_round_trip(f))) << f;
    }
    // -0.0 keeps its sign bit.
    EXPECT_TRUE(signbit(tv_obj_float_get(tv_obj_new_float(-0.0f))));
    // 1.0 has no low mantissa bits to lose: exact.
    EXPECT_EQ(tv_obj_float_get(tv_obj_new_float(1.0f)), 1.0f);
}

TEST(ObjWord, InfinitiesHaveTheirOwnWordsAndStayFloats) {
    EXPECT_EQ(tv_obj_new_float(INFINITY), 0x00000002u);
    EXPECT_TRUE(tv_obj_is_float(0x00000002u));
    EXPECT_EQ(tv_obj_float_get(0x00000002u), INFINITY);
    EXPECT_EQ(tv_obj_float_get(tv_obj_new_float(-INFINITY)), -INFINITY);
}

TEST(ObjWord, EveryNanBecomesTheOneCanonicalWord) {
    // Covers both signs, quiet and signalling NaNs and different payloads. None of that survives:
    // each must give the same word, so NaN words can be compared directly.
    const uint32_t nans[] = {0x7fc00000, 0xffc00000, 0x7f800001, 0xff800001, 0x7fffffff, 0xffffffff, 0x7fa00000};
    for (uint32_t b : nans) {
        float f = bits_float(b);
        ASSERT_TRUE(isnan(f));
        EXPECT_EQ(tv_obj_new_float(f), 0x00400002u) << std::hex << b;
    }
    EXPECT_TRUE(tv_obj_is_float(TV_OBJ_FLOAT_NAN));
    EXPECT_TRUE(isnan(tv_obj_float_get(TV_OBJ_FLOAT_NAN)));
}

TEST(ObjWord, NoFloatWordLooksLikeAQstrOrImmediate) {
    // Walk the float bit patterns in coarse steps plus the edges around the
    // infinities, where float words share the top nine bits with qstrs.
    for (uint64_t b = 0; b <= 0xffffffffull; b += 0x00012345ull) {
        // The loop counter has 64 bits because a 32-bit one would wrap and never pass the end. The
        // step is odd, so the low bits of the patterns vary too, over roughly 57,600 samples.
        tv_obj_t w = tv_obj_new_float(bits_float((uint32_t)b));
        ASSERT_EQ(kind_of(w), Kind::Float) << std::hex << b;
    }
    // Runs from 16 patterns below infinity (0x7f800000) to 16 above it, so it crosses from finite
    // values through infinity into NaNs. Setting the top bit repeats the run for the negative
    // side.
    for (uint32_t b = 0x7f7ffff0; b <= 0x7f800010; b++) {
        ASSERT_EQ(kind_of(tv_obj_new_float(bits_float(b))), Kind::Float) << std::hex << b;
        ASSERT_EQ(kind_of(tv_obj_new_float(bits_float(b | 0x80000000u))), Kind::Float) << std::hex << b;
    }
}

TEST(ObjWord, TypeRecordLayoutCostsTwentyBytesPlusFourPerSlot) {
    // A record with two slots therefore takes 20 + 2 * 4 = 28 bytes. The figures hold where
    // pointers are four bytes wide.
    EXPECT_EQ(sizeof(tv_obj_type_t), 20u);
    EXPECT_EQ(sizeof(tv_type_slot_t), 4u);
}

} // namespace
