// Tests of the compressed message texts: every message of the build decodes
// to its plain text, the decoder follows the canonical code, word and
// reference rules on hand-made tables, and the edge cases of lengths and
// multi-byte characters hold.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "py/errtext.h"
#include "tests/unit/errtext_test_data.h"

namespace {

std::string decoded(tv_rom_error_text_t text) {
    std::vector<char> buf(decompress_length(text) + 8, '\x7f');
    char *r = decompress(text, buf.data());
    EXPECT_EQ(r, buf.data());
    // The decoder writes exactly the text and its NUL, nothing past them.
    size_t n = text->data;
    EXPECT_EQ(buf[n], '\0');
    for (size_t i = n + 1; i < buf.size(); i++) {
        EXPECT_EQ(buf[i], '\x7f') << "byte " << i << " written past the text";
    }
    return std::string(buf.data(), n);
}

TEST(Errtext, EveryMessageOfTheBuildDecodesToItsPlainText) {
    ASSERT_GT(tv_errtext_test_entry_count, 0u);
    for (size_t i = 0; i < tv_errtext_test_entry_count; i++) {
        const tv_errtext_test_entry_t &e = tv_errtext_test_entries[i];
        EXPECT_EQ(e.record->data, e.len);
        EXPECT_EQ(decoded(e.record), std::string(e.plain, e.len)) << "message " << i;
    }
}

TEST(Errtext, TheSameLiteralAlwaysNamesTheSameRecord) {
    tv_rom_error_text_t a = TV_ERROR_TEXT("message seen twice by the generator");
    tv_rom_error_text_t b = TV_ERROR_TEXT("message seen twice by the generator");
    tv_rom_error_text_t c = TV_ERROR_TEXT("message seen twice by the generator!");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(decoded(c), "message seen twice by the generator!");
}

// A message is a constant expression, so tables of messages need no
// start-up code.
constexpr tv_rom_error_text_t constant_messages[] = {
    TV_ERROR_TEXT("first entry of a constant table"),
    TV_ERROR_TEXT("second entry of a constant table"),
};

TEST(Errtext, MessagesCanFillConstantTables) {
    EXPECT_EQ(decoded(constant_messages[0]), "first entry of a constant table");
    EXPECT_EQ(decoded(constant_messages[1]), "second entry of a constant table");
}

TEST(Errtext, EmptyMessageHasLengthZeroAndDecodesToEmptyText) {
    tv_rom_error_text_t t = TV_ERROR_TEXT("");
    EXPECT_EQ(t->data, 0);
    EXPECT_EQ(decompress_length(t), 1u);
    EXPECT_EQ(decoded(t), "");
}

TEST(Errtext, LengthCountsBytesOfMultiByteCharacters) {
    // A Latin-1 character has a symbol of its own; the arrow does not and is
    // carried as escaped raw bytes. Both must come back as their UTF-8 bytes.
    tv_rom_error_text_t t = TV_ERROR_TEXT("caf\xc3\xa9 at 21\xc2\xb0 \xe2\x86\x92 done");
    const char *plain = "caf\xc3\xa9 at 21\xc2\xb0 \xe2\x86\x92 done";
    EXPECT_EQ(t->data, strlen(plain));
    EXPECT_EQ(decompress_length(t), strlen(plain) + 1);
    EXPECT_EQ(decoded(t), plain);
}

TEST(Errtext, FirmwareAsciiMessagesNeedNoEscapedBytes) {
    // The tables are built from the firmware's messages alone; a test's own
    // message may need escapes for characters the firmware never uses.
    for (size_t i = 0; i < tv_errtext_test_entry_count; i++) {
        const tv_errtext_test_entry_t &e = tv_errtext_test_entries[i];
        if (e.test_only) {
            continue;
        }
        bool ascii = true;
        for (size_t k = 0; k < e.len; k++) {
            uint8_t b = (uint8_t)e.plain[k];
            ascii &= b >= 2 && b < 0x80;
        }
        if (ascii) {
            EXPECT_EQ(e.escapes, 0u) << e.plain;
        }
    }
    bool some_escape = false;
    for (size_t i = 0; i < tv_errtext_test_entry_count; i++) {
        some_escape |= tv_errtext_test_entries[i].escapes > 0;
    }
    EXPECT_TRUE(some_escape) << "the arrow of the multi-byte test needs escapes";
}

const tv_errtext_test_entry_t *entry_for(tv_rom_error_text_t t) {
    for (size_t i = 0; i < tv_errtext_test_entry_count; i++) {
        if (tv_errtext_test_entries[i].record == t) {
            return &tv_errtext_test_entries[i];
        }
    }
    return nullptr;
}

TEST(Errtext, InternedStringReferenceExpandsToTheWholeName) {
    // "setdefault" is an interned string of the static pool that no other
    // message uses, so a reference is far cheaper than its ten letters.
    tv_rom_error_text_t t = TV_ERROR_TEXT("no setdefault here, only there");
    const tv_errtext_test_entry_t *e = entry_for(t);
    ASSERT_NE(e, nullptr);
    EXPECT_GE(e->qstr_refs, 1u) << "the name should be carried by a reference";
    EXPECT_EQ(decoded(t), "no setdefault here, only there");
}

TEST(Errtext, LongestPossibleMessageRoundTrips) {
    // 255 bytes, the most a record's length byte can say.
    tv_rom_error_text_t t = TV_ERROR_TEXT(
        "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"
        "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"
        "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"
        "The last 39 bytes make the 255 here: ok");
    EXPECT_EQ(t->data, 255);
    EXPECT_EQ(decompress_length(t), 256u);
    std::string s = decoded(t);
    EXPECT_EQ(s.size(), 255u);
    EXPECT_EQ(s.substr(216), "The last 39 bytes make the 255 here: ok");
}

// Tables made by hand: two 2-bit codes (00 space, 01 'a') and four 3-bit
// codes (100 'b', 101 word 0, 110 word 1, 111 U+00E9). Word 0 is "xy";
// word 1 is word 0 followed by 'z', so decoding it nests.
const uint8_t hand_lengths[13] = {0, 2, 4};
const uint8_t hand_values[] = {' ', 'a', 'b', 128, 129, 0xE9};
const uint8_t hand_words[] = {'x', 'y', 128, 'z'};
const uint8_t hand_wlencount[10] = {2};
const tv_errtext_tables_t hand_tables = {hand_lengths, hand_values, hand_words, hand_wlencount};

// "a xyz é": 01 00 110 00 111 -> 0100 1100 0111 0000.
const compressed_string hand_record = {8, {0x4C, 0x70}};
// "bxy": 100 101 -> 1001 0100.
const compressed_string hand_record2 = {3, {0x94}};
const compressed_string hand_empty = {0, {}};

TEST(Errtext, DecoderFollowsCanonicalCodesWordsAndLatin1Characters) {
    char buf[16];
    EXPECT_STREQ(tv_errtext_decompress_with(hand_tables, &hand_record, buf), "a xyz \xc3\xa9");
    EXPECT_STREQ(tv_errtext_decompress_with(hand_tables, &hand_record2, buf), "bxy");
    memset(buf, 'q', sizeof(buf));
    EXPECT_STREQ(tv_errtext_decompress_with(hand_tables, &hand_empty, buf), "");
    EXPECT_EQ(buf[1], 'q'); // an empty record writes only the NUL
}

// A reference: 2-bit codes 00 space and 01 '(', 3-bit codes 100 for the
// reference symbol and 101 for ')'. "( __xor__)" is 01 00 100, then the
// number 216 in 10 bits (0011011000), then 101.
const uint8_t ref_lengths[13] = {0, 2, 2};
const uint8_t ref_values[] = {' ', '(', 1, ')'};
const uint8_t ref_wlencount[10] = {0};
const tv_errtext_tables_t ref_tables = {ref_lengths, ref_values, hand_words, ref_wlencount};
const compressed_string ref_record = {10, {0x48, 0x6C, 0x50}};

TEST(Errtext, DecoderInsertsTheTextOfAReferencedInternedString) {
    char buf[16];
    EXPECT_STREQ(tv_errtext_decompress_with(ref_tables, &ref_record, buf), "( __xor__)");
}

TEST(Errtext, FirmwareTablesKeepTheirFormat) {
    const tv_errtext_tables_t &t = tv_errtext_tables;
    EXPECT_EQ(t.lengths[0], 0) << "no 1-bit codes";
    unsigned codes = 0;
    // Kraft's inequality: the code lengths describe a prefix code.
    double kraft = 0;
    for (int i = 0; i < 13; i++) {
        codes += t.lengths[i];
        kraft += t.lengths[i] / double(1u << (i + 1));
    }
    EXPECT_LE(kraft, 1.0);
    EXPECT_EQ(codes, tv_errtext_test_stats.codes);
    unsigned words = 0;
    for (int i = 0; i < 10; i++) {
        words += t.wlencount[i];
    }
    EXPECT_EQ(words, tv_errtext_test_stats.words);
    EXPECT_LE(words, 127u) << "word symbols must fit a byte";
    std::set<unsigned> seen;
    for (unsigned i = 0; i < codes; i++) {
        EXPECT_TRUE(seen.insert(t.values[i]).second) << "value " << unsigned(t.values[i]) << " twice";
    }
}

TEST(Errtext, CompressionFiguresOfTheBuild) {
    const tv_errtext_test_stats_t &s = tv_errtext_test_stats;
    printf("messages: %u, text: %u bytes, records: %u bytes, tables: %u bytes "
           "(%u codes, %u words)\n",
           s.messages, s.text_bytes, s.record_bytes, s.table_bytes, s.codes, s.words);
    // Each record costs one length byte; the text itself must shrink.
    EXPECT_LT(s.record_bytes - s.messages, s.text_bytes);
}

} // namespace
