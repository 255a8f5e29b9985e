// The bytecode format's encoders and decoders against hand-computed bytes:
// variable-length numbers, the signature and prelude-size words, line-table
// entries and lookups, instruction lengths, and the opcode table itself.
#include <gtest/gtest.h>

#include <random>

#include "tests/unit/emit_test_util.h"

// Pins the byte layouts to literal vectors and then, for most formats, decodes the bytes again and
// checks both the value and how far the read pointer moved. The small static helpers turn the
// encoders' buffer-and-length results into vectors that compare directly. Signed numbers and
// signatures also get round trips over pseudo-random values with fixed seeds, so a failure repeats
// on the next run. The later tests check table lookup, opcode validity, instruction sizes and jump
// operands, which all read bytes that were encoded earlier or written by hand.
static TvBytes encode_uint(size_t v) {
    uint8_t buf[8];
    return TvBytes(buf, buf + tv_encode_uint(buf, v));
}

static TvBytes encode_sint(tv_int_t v) {
    uint8_t buf[8];
    return TvBytes(buf, buf + tv_encode_sint(buf, v));
}

TEST(EmitFormat, unsigned_numbers_are_big_endian_seven_bit_groups) {
    struct Case {
        size_t value;
        TvBytes bytes;
    };
    // The top bit of a byte means that another follows, so 300 = 2 * 128 + 44 becomes 0x82, 0x2c.
    // The pairs 127/128 and 16383/16384 straddle the points where one more byte is needed.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7f}},
        {128, {0x81, 0x00}},
        {300, {0x82, 0x2c}},
        {16383, {0xff, 0x7f}},
        {16384, {0x81, 0x80, 0x00}},
        {0xffffffffu, {0x8f, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(encode_uint(c.value), c.bytes) << c.value;
        // A null buffer asks for the length alone, which must match what a real write produces.
        EXPECT_EQ(tv_encode_uint(nullptr, c.value), c.bytes.size());
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(tv_decode_uint(&p), c.value);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
    }
}

TEST(EmitFormat, signed_numbers_add_a_group_when_bit_6_disagrees_with_the_sign) {
    struct Case {
        tv_int_t value;
        TvBytes bytes;
    };
    // Bit 6 of the first byte is the sign. 64 has that bit set in its only group, so it would read
    // back as -64 without the leading 0x80; -65 likewise needs 0xff in front of 0x3f to stay
    // negative.
    const Case cases[] = {
        {48, {0x30}},
        {63, {0x3f}},
        {64, {0x80, 0x40}},
        {-17, {0x6f}},
        {-64, {0x40}},
        {-65, {0xff, 0x3f}},
        {0, {0x00}},
        {-1, {0x7f}},
        {8191, {0xbf, 0x7f}},
        {8192, {0x80, 0xc0, 0x00}},
        {TV_SMALL_INT_MAX, {0x83, 0xff, 0xff, 0xff, 0x7f}},
        {TV_SMALL_INT_MIN, {0xfc, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(encode_sint(c.value), c.bytes) << c.value;
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(tv_decode_sint(&p), c.value);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; i++) {
        // The masked draw spans 0 to 2^31 - 1, so subtracting 2^30 covers exactly the
        // small-integer range, both ends included.
        tv_int_t v = (tv_int_t)(rng() & 0x7fffffff) - 0x40000000;
        // Shifting by 0 to 30 bits spreads the magnitudes. Unshifted, about seven draws in eight
        // would need five bytes and the short forms would hardly be tried.
        v >>= rng() % 31;
        uint8_t buf[8];
        size_t n = tv_encode_sint(buf, v);
        const uint8_t *p = buf;
        ASSERT_EQ(tv_decode_sint(&p), v);
        ASSERT_EQ((size_t)(p - buf), n);
    }
}

TEST(EmitFormat, signature_interleaves_the_six_numbers_low_bits_first) {
    struct Case {
        tv_bc_signature_t sig;
        TvBytes bytes;
    };
    // The state count is stored less one. The first byte holds four bits of it, one of the
    // exception stack and two of the positional count: 5, 1, 2 gives 0101 1 10, or 0x2e. Each
    // further byte adds two state bits and one bit of each other number, so a single high bit can
    // lengthen the whole word.
    const Case cases[] = {
        {{1, 0, 0, 0, 0, 0}, {0x00}},
        {{6, 1, 0, 2, 0, 0}, {0x2e}},                      // S=5 E=1 P=2: one byte
        {{6, 1, 0x04, 2, 0, 0}, {0xae, 0x80, 0x80, 0x40}}, // F bit 2 needs three more bytes
        {{21, 0, 0x08, 2, 1, 1}, {0xa2, 0x99, 0x80, 0x80, 0x40}},
        {{17, 0, 0, 4, 0, 0}, {0x80, 0x14}}, // S=16: two bits in the second byte; P bit 2 there too
    };
    for (const Case &c : cases) {
        uint8_t buf[32];
        size_t n = tv_encode_signature(buf, &c.sig);
        EXPECT_EQ(TvBytes(buf, buf + n), c.bytes) << "n_state " << c.sig.n_state;
        EXPECT_EQ(tv_encode_signature(nullptr, &c.sig), n);
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; i++) {
        // The state count starts at 1 because zero has no encoding once one is subtracted. The
        // ranges run well past one byte's share of each field, so continuation bytes are exercised
        // too.
        tv_bc_signature_t sig = {1 + rng() % 70000, rng() % 300, rng() % 32, rng() % 300, rng() % 300, 0};
        sig.n_def_pos_args = sig.n_pos_args == 0 ? 0 : rng() % (sig.n_pos_args + 1);
        uint8_t buf[64];
        size_t n = tv_encode_signature(buf, &sig);
        const uint8_t *p = buf;
        tv_bc_signature_t back;
        tv_decode_signature(&p, &back);
        ASSERT_EQ((size_t)(p - buf), n);
        ASSERT_EQ(back.n_state, sig.n_state);
        ASSERT_EQ(back.n_exc_stack, sig.n_exc_stack);
        ASSERT_EQ(back.scope_flags, sig.scope_flags);
        ASSERT_EQ(back.n_pos_args, sig.n_pos_args);
        ASSERT_EQ(back.n_kwonly_args, sig.n_kwonly_args);
        ASSERT_EQ(back.n_def_pos_args, sig.n_def_pos_args);
    }
}

TEST(EmitFormat, prelude_size_interleaves_six_info_bits_and_one_cell_bit) {
    struct Case {
        size_t n_info, n_cell;
        TvBytes bytes;
    };
    // The cell bit is the lowest: 5 and 1 give 5 * 2 + 1 = 0x0b. For 63 and 2 the first byte takes
    // all six info bits and a zero cell bit, and the second carries the remaining cell bit.
    const Case cases[] = {
        {0, 0, {0x00}},
        {5, 1, {0x0b}},
        {64, 0, {0x80, 0x02}},
        {63, 2, {0xfe, 0x01}},
        {0, 3, {0x81, 0x01}},
    };
    for (const Case &c : cases) {
        uint8_t buf[16];
        size_t n = tv_encode_prelude_size(buf, c.n_info, c.n_cell);
        EXPECT_EQ(TvBytes(buf, buf + n), c.bytes) << c.n_info << "/" << c.n_cell;
        const uint8_t *p = buf;
        size_t info, cell;
        tv_decode_prelude_size(&p, &info, &cell);
        EXPECT_EQ(info, c.n_info);
        EXPECT_EQ(cell, c.n_cell);
        EXPECT_EQ((size_t)(p - buf), n);
    }
}

// The encoder subtracts what each entry covers from both counters, so the loop ends when nothing
// is left to advance. Zero bytes and zero lines give an empty table.
static TvBytes line_advance(size_t bytes, size_t lines) {
    TvBytes out;
    while (bytes > 0 || lines > 0) {
        uint8_t buf[2];
        size_t n = tv_encode_line_entry(buf, &bytes, &lines);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

TEST(EmitFormat, line_advances_choose_between_one_and_two_byte_entries) {
    struct Case {
        size_t bytes, lines;
        TvBytes entries;
    };
    // A one-byte entry holds up to 3 lines above 5 bits of byte count, so 5 bytes and 2 lines give
    // 2 * 32 + 5 = 0x45. The two-byte form holds up to 15 bytes and 2047 lines, which is why 15
    // and 16 bytes with 7 lines encode so differently.
    const Case cases[] = {
        {4, 10, {0x84, 0x0a}},             // one two-byte entry
        {40, 1, {0x1f, 0x29}},             // 31 bytes, then 9 bytes and the line
        {5, 2, {0x45}},
        {0, 3000, {0xf0, 0xff, 0xb0, 0xb9}}, // 2047 lines, then 953
        {16, 7, {0x70, 0x60, 0x20}},       // too many bytes for the long form: 3 + 3 + 1 lines
        {15, 7, {0x8f, 0x07}},
        {31, 3, {0x7f}},
        {32, 3, {0x1f, 0x61}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(line_advance(c.bytes, c.lines), c.entries) << c.bytes << " bytes, " << c.lines << " lines";
        size_t offset = 0, line = 1;
        for (const uint8_t *p = c.entries.data(); p < c.entries.data() + c.entries.size();) {
            tv_decode_line_entry(&p, &offset, &line);
        }
        EXPECT_EQ(offset, c.bytes);
        EXPECT_EQ(line, 1 + c.lines);
    }
}

TEST(EmitFormat, line_lookup_finds_the_last_entry_at_or_before_the_offset) {
    // Line 1 at 0, line 11 from offset 4, line 12 from offset 44 (two
    // entries), line 3012 from offset 50 (two entries at one offset).
    TvBytes table;
    for (TvBytes part : {line_advance(4, 10), line_advance(40, 1), line_advance(6, 3000)}) {
        table.insert(table.end(), part.begin(), part.end());
    }
    // Taken only after the table is filled, since an insert may move its storage.
    const uint8_t *b = table.data(), *e = table.data() + table.size();
    struct Case {
        size_t offset, line;
    };
    // Offsets 34 and 43 lie on either side of the split at 35, where the line must not change yet.
    // At 50 both entries must apply: stopping after the first would give 12 + 2047 = 2059. Offset
    // 900 is past the table and keeps the last line.
    const Case cases[] = {{0, 1}, {3, 1}, {4, 11}, {34, 11}, {43, 11}, {44, 12}, {49, 12}, {50, 3012}, {900, 3012}};
    for (const Case &c : cases) {
        EXPECT_EQ(tv_bc_get_line(b, e, c.offset), c.line) << "offset " << c.offset;
    }
    // With no entries the answer is the starting line.
    EXPECT_EQ(tv_bc_get_line(b, b, 10), 1u);
}

TEST(EmitFormat, exactly_the_unassigned_byte_values_are_not_instructions) {
    const int invalid_ranges[][2] = {{0x00, 0x0f}, {0x1d, 0x1f}, {0x38, 0x3f}, {0x41, 0x41}, {0x4c, 0x4f},
                                     {0x60, 0x61}, {0x6a, 0x6f}, {0xd4, 0xd6}, {0xfa, 0xff}};
    bool invalid[256] = {};
    for (const auto &r : invalid_ranges) {
        for (int i = r[0]; i <= r[1]; i++) {
            invalid[i] = true;
        }
    }
    // The counter is an int because a uint8_t would wrap at 255 and never end the loop.
    for (int op = 0; op < 256; op++) {
        EXPECT_EQ(tv_bc_format((uint8_t)op) == TV_BC_FMT_INVALID, invalid[op]) << std::hex << op;
        EXPECT_EQ(tv_bc_opcode_name((uint8_t)op) == nullptr, invalid[op]) << std::hex << op;
    }
    EXPECT_STREQ(tv_bc_opcode_name(0x4b), "FOR_ITER");
    EXPECT_STREQ(tv_bc_opcode_name(0xf9), "BINARY_OP_MULTI");
    EXPECT_STREQ(tv_bc_opcode_name(0x22), "LOAD_CONST_SMALL_INT");
}

TEST(EmitFormat, instruction_lengths_follow_the_operand_form) {
    struct Case {
        TvBytes insn;
    };
    // Each vector is one whole instruction, so its size is the expected answer. For jumps, the top
    // bit of the first operand byte selects the two-byte offset, and the depth byte of UNWIND_JUMP
    // comes after either form.
    const Case cases[] = {
        {{0x59}},                   // POP_TOP
        {{0x11, 0x05}},             // LOAD_NAME, one-byte index
        {{0x11, 0x81, 0x00}},       // two-byte index
        {{0x22, 0x80, 0x40}},       // LOAD_CONST_SMALL_INT 64
        {{0x20, 0x02, 0x03}},       // MAKE_CLOSURE child 2, 3 cells
        {{0x42, 0x40}},             // short JUMP
        {{0x42, 0x80, 0x40}},       // long JUMP
        {{0x40, 0x41, 0x82}},       // short UNWIND_JUMP with its depth byte
        {{0x40, 0xc0, 0x80, 0x01}}, // long UNWIND_JUMP
        {{0x4b, 0x7f}},             // FOR_ITER
        {{0xb3}},                   // LOAD_FAST_MULTI 3
        {{0x05}},                   // not an instruction: one byte
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tv_bc_insn_size(c.insn.data()), c.insn.size()) << std::hex << (int)c.insn[0];
    }
}

TEST(EmitFormat, jump_operands_decode_to_their_biased_offsets) {
    struct Case {
        TvBytes operand;
        bool is_signed;
        int offset;
    };
    // Unlike the variable-length numbers, a long offset has its low seven bits first: 0x80, 0x01
    // is 0 + 1 * 128. Signed operands subtract a bias of 0x40 or 0x4000, so 0xbe, 0x7f is 0x3e +
    // 0x7f * 128 = 0x3fbe, less 0x4000, or -66.
    const Case cases[] = {
        {{0x00}, true, -64},       {{0x7f}, true, 63},         {{0x40}, true, 0},
        {{0x7f}, false, 127},      {{0x80, 0x01}, false, 128}, {{0xff, 0xff}, false, 0x7fff},
        {{0x80, 0x00}, true, -0x4000}, {{0xff, 0xff}, true, 0x3fff}, {{0xbe, 0x7f}, true, -66},
    };
    for (const Case &c : cases) {
        const uint8_t *p = c.operand.data();
        EXPECT_EQ(tv_decode_label(&p, c.is_signed), c.offset);
        EXPECT_EQ(p, c.operand.data() + c.operand.size());
    }
}
