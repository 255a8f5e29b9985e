// Tests of the growable byte buffer: it agrees with a plain string model over
// a long random run of edits, grows by its size rule, encodes code points,
// and a fixed buffer or an exhausted heap raises instead of overrunning or
// losing what the buffer already holds.
#include <gtest/gtest.h>

#include <stdint.h>

#include <random>
#include <string>

#include "py/objexcept.h"
#include "py/print.h"
#include "py/vstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

using VstrTest = TvVmFixture;

// Built from pointer and length, so NUL and high bytes are compared too, and the copy stays valid
// when a later edit moves the buffer.
std::string contents(const vstr_t &v) { return std::string(v.buf, v.len); }

// The handler hands back the exception as a plain pointer, which is read here as an object word to
// look up its type. With nothing thrown the result is nullptr, so a comparison with an expected
// type fails instead of following a null pointer.
const tv_obj_type_t *type_of_thrown(void *thrown) {
    return thrown == nullptr ? nullptr : tv_obj_get_type((tv_obj_t)(uintptr_t)thrown);
}

// Encoder for the model, kept separate from the buffer's own so that the two check each other. For
// 0x20AC the three-byte branch gives 0xE0|2, 0x80|0x02, 0x80|0x2C, that is E2 82 AC. It expects
// code points up to 0x10FFFF.
std::string utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += (char)c;
    } else if (c < 0x800) {
        s += (char)(0xC0 | (c >> 6));
        s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += (char)(0xE0 | (c >> 12));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    } else {
        s += (char)(0xF0 | (c >> 18));
        s += (char)(0x80 | ((c >> 12) & 0x3F));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    }
    return s;
}

// Each step applies one edit to the buffer and the same edit to a std::string, then compares the
// two. Positions and counts are in bytes, so an insertion or cut may split an encoded character.
TEST_F(VstrTest, AgreesWithAStringModelOverARandomRunOfEdits) {
    vstr_t v;
    vstr_init(&v, 1);
    std::string model;
    // The fixed seed repeats the same edits on every run, so the step number in a failure message
    // leads back to the same state.
    std::mt19937 rng(12345);
    // The values sit on the edges of the encoded lengths: 0x7F is the last of one byte, 0x7FF and
    // 0x800 lie either side of the step from two to three, 0xFFFF and 0x10000 of the step from
    // three to four.
    const uint32_t chars[] = {'a', 0x7F, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0x10000, 0x10FFFF};
    for (int step = 0; step < 4000; step++) {
        unsigned op = rng() % 9;
        size_t pos = model.empty() ? 0 : rng() % (model.size() + 2); // sometimes past the end
        switch (op) {
            case 0: {
                uint8_t b = (uint8_t)rng();
                vstr_add_byte(&v, b);
                model += (char)b;
                break;
            }
            case 1: {
                uint32_t c = chars[rng() % TV_ARRAY_SIZE(chars)];
                vstr_add_char(&v, c);
                model += utf8(c);
                break;
            }
            case 2: {
                std::string s(rng() % 40, (char)('A' + rng() % 26));
                vstr_add_strn(&v, s.data(), s.size());
                model += s;
                break;
            }
            case 3:
                vstr_add_str(&v, "xyz");
                model += "xyz";
                break;
            case 4: {
                uint8_t b = (uint8_t)rng();
                vstr_ins_byte(&v, pos, b);
                // The buffer is expected to treat a position past the end as an append. The model
                // has to clamp it, because std::string::insert throws there.
                model.insert(std::min(pos, model.size()), 1, (char)b);
                break;
            }
            case 5: {
                uint32_t c = chars[rng() % TV_ARRAY_SIZE(chars)];
                vstr_ins_char(&v, pos, c);
                model.insert(std::min(pos, model.size()), utf8(c));
                break;
            }
            case 6: {
                size_t n = rng() % 8;
                vstr_cut_tail_bytes(&v, n);
                // Cutting the whole length or more empties the buffer; the test also keeps the
                // unsigned subtraction from wrapping.
                model.resize(n >= model.size() ? 0 : model.size() - n);
                break;
            }
            case 7: {
                size_t n = rng() % 12;
                vstr_cut_out_bytes(&v, pos, n);
                // A cut that starts at or past the end changes nothing, while one that runs over
                // the end is shortened to what remains, as erase does.
                if (pos < model.size()) {
                    model.erase(pos, n);
                }
                break;
            }
            case 8: {
                size_t n = rng() % 5;
                // The n bytes count towards the length at once, so they are filled in before the
                // comparison below and before another edit can move the buffer.
                char *p = vstr_add_len(&v, n);
                for (size_t i = 0; i < n; i++) {
                    p[i] = (char)('0' + i);
                    model += (char)('0' + i);
                }
                break;
            }
        }
        ASSERT_LE(v.len, v.alloc);
        ASSERT_EQ(contents(v), model) << "after step " << step << " (op " << op << ")";
    }
    // This comparison stops at the first NUL, which the random bytes may contain; the loop has
    // already compared the full contents.
    EXPECT_STREQ(vstr_null_terminated_str(&v), model.c_str());
    EXPECT_EQ(v.len, model.size()) << "the NUL is not counted";
    vstr_clear(&v);
}

TEST_F(VstrTest, GrowsToTheUsedLengthRoundedDownToEightPlus24) {
    vstr_t v;
    vstr_init(&v, 4);
    EXPECT_EQ(v.alloc, 4u);
    vstr_add_strn(&v, "abcd", 4);
    EXPECT_EQ(v.alloc, 4u) << "an exact fit does not grow";
    vstr_add_byte(&v, 'e');
    // Five bytes are needed: 5 rounds down to 0, plus 24 gives 24.
    EXPECT_EQ(v.alloc, (5u & ~7u) + 24);
    vstr_add_strn(&v, "fghijklmnopqrstuvwxy", 20); // len 25 > 24
    // 25 rounds down to 24, plus 24 gives 48.
    EXPECT_EQ(v.alloc, (25u & ~7u) + 24);
    EXPECT_EQ(contents(v), "abcdefghijklmnopqrstuvwxy");
    vstr_clear(&v);
}

TEST_F(VstrTest, InitialisationForms) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u) << "at least one byte";
    EXPECT_EQ(v.len, 0u);
    EXPECT_FALSE(v.fixed_buf);
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
    EXPECT_EQ(v.alloc, 0u);
    vstr_add_str(&v, "again"); // a cleared buffer can be used again
    EXPECT_EQ(contents(v), "again");
    vstr_clear(&v);

    vstr_init_len(&v, 10);
    EXPECT_EQ(v.len, 10u);
    EXPECT_GE(v.alloc, 10u);
    vstr_clear(&v);

    vstr_t *h = vstr_new(3);
    vstr_add_str(h, "on the heap");
    EXPECT_EQ(contents(*h), "on the heap");
    vstr_free(h);
    vstr_free(nullptr);
}

TEST_F(VstrTest, ExtendGrowsTheAllocationByExactlyTheSizeAsked) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_str(&v, "abc");
    char *room = vstr_extend(&v, 100);
    EXPECT_EQ(v.alloc, 108u);
    // The returned room starts at the old allocation's end, 8, not at the text's end, 3, and the
    // length is left alone.
    EXPECT_EQ(room, v.buf + 8);
    EXPECT_EQ(contents(v), "abc");
    vstr_clear(&v);
}

TEST_F(VstrTest, SelfAppendSurvivesTheBufferMoving) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "abcd");
    for (int i = 0; i < 6; i++) {
        // The length doubles each round, from 4 to 256, so growth must not leave the copy reading
        // from the old address.
        vstr_add_strn(&v, v.buf, v.len); // the source lies in the buffer that grows
    }
    std::string want = "abcd";
    for (int i = 0; i < 6; i++) {
        want += want;
    }
    EXPECT_EQ(contents(v), want);
    vstr_clear(&v);
}

TEST_F(VstrTest, FixedBufferFillsExactlyThenRaisesRuntimeErrorKeepingItsText) {
    char buf[8];
    static vstr_t v; // read after the jump
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    vstr_add_str(&v, "12345678");
    EXPECT_EQ(contents(v), "12345678");
    void *thrown = nullptr;
    EXPECT_TRUE(tv_test_raises([&] { vstr_add_byte(&v, '9'); }, &thrown));
    EXPECT_EQ(type_of_thrown(thrown), &tv_type_RuntimeError);
    EXPECT_EQ(contents(v), "12345678");
    // All eight bytes hold text, so there is no room for the terminator.
    EXPECT_TRUE(tv_test_raises([&] { vstr_null_terminated_str(&v); }, &thrown));
    EXPECT_TRUE(tv_test_raises([&] { vstr_extend(&v, 1); }, &thrown));
    EXPECT_EQ(type_of_thrown(thrown), &tv_type_RuntimeError);
    vstr_clear(&v);
    EXPECT_EQ(v.buf, buf) << "a fixed buffer is the caller's and stays";
    EXPECT_EQ(v.len, 0u);
}

TEST_F(VstrTest, FormattingIntoAFixedBufferThatBecomesTooSmallRaises) {
    char buf[16];
    static vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    tv_print_t print = {&v, vstr_print_strn};
    tv_printf(&print, "%d-%s", 42, "ok");
    EXPECT_EQ(contents(v), "42-ok");
    void *thrown = nullptr;
    // The padded field needs 20 bytes after the 5 already written, more than the 16 available.
    EXPECT_TRUE(tv_test_raises([&] { tv_printf(&print, "%20s", "wide"); }, &thrown));
    EXPECT_EQ(type_of_thrown(thrown), &tv_type_RuntimeError);
}

TEST_F(VstrTest, PrinterOverAVstrCollectsTheOutput) {
    vstr_t v;
    tv_print_t print;
    // Starting at two bytes makes the buffer grow while the printer is writing to it.
    vstr_init_print(&v, 2, &print);
    for (int i = 0; i < 100; i++) {
        tv_printf(&print, "%d,", i);
    }
    std::string want;
    for (int i = 0; i < 100; i++) {
        want += std::to_string(i) + ",";
    }
    EXPECT_EQ(contents(v), want);
    vstr_clear(&v);
}

TEST_F(VstrTest, ExhaustedHeapRaisesMemoryErrorAndKeepsTheText) {
    // Set in the test body because SetUp puts the cap back to 64 KiB. The request below is larger
    // than the fixture's whole heap, so collecting cannot satisfy it either.
    tv_test_outer_heap_largest = 0; // the heap may not grow
    static vstr_t v;
    vstr_init(&v, 16);
    vstr_add_str(&v, "kept");
    void *thrown = nullptr;
    EXPECT_TRUE(tv_test_raises([&] { vstr_ensure_extra(&v, 1024 * 1024); }, &thrown));
    EXPECT_EQ(type_of_thrown(thrown), &tv_type_MemoryError);
    EXPECT_EQ(contents(v), "kept");
    // A size whose sum with the length wraps around a word must not wrap.
    EXPECT_TRUE(tv_test_raises([&] { vstr_ensure_extra(&v, SIZE_MAX - 2); }, &thrown));
    // With length 4 the sum would wrap to 1 and seem to fit in the 16 bytes allocated.
    EXPECT_EQ(type_of_thrown(thrown), &tv_type_MemoryError);
    // Here the size is added to the allocation instead, where 16 would wrap to 13.
    EXPECT_TRUE(tv_test_raises([&] { vstr_extend(&v, SIZE_MAX - 2); }, &thrown));
    EXPECT_EQ(contents(v), "kept");
    // The text becomes 15 bytes, which fits the 16 already held, so this append needs no memory
    // from the heap.
    vstr_add_str(&v, " and usable"); // the run goes on
    EXPECT_EQ(contents(v), "kept and usable");
    vstr_clear(&v);
}

} // namespace
