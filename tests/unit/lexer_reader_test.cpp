// The lexer's direct reading of bytes a reader holds in memory, checked
// against the same sources read one byte per call: the token stream (kinds,
// texts, lines, columns) must be the same whether the bytes come from the
// memory reader, from the file reader's small buffer (so that names,
// strings, comments and line ends are cut at every buffer boundary), or
// through a reader that hands nothing over. Also the hand-over primitive.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "bench/program_text.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "tests/unit/lexer_cpython_cases.h"
#include "tests/unit/runtime_test_util.h"

namespace {

using LexerReaderTest = TvRuntimeFixture;

// A reader over memory that gives one byte per call and keeps no buffer
// the lexer could take: every byte goes through readbyte.
struct OneByteReader {
    const uint8_t *cur;
    const uint8_t *end;
    int closes;
};

unichar one_byte_readbyte(void *data) {
    OneByteReader *r = static_cast<OneByteReader *>(data);
    return r->cur < r->end ? *r->cur++ : TV_READER_EOF;
}

void one_byte_close(void *data) {
    static_cast<OneByteReader *>(data)->closes++;
}

// The file reader (py/reader_file.cpp) over an in-memory byte stream, with
// a buffer of bufsize bytes; set up as tv_reader_new_file does after its
// open, but with the first fill left to the first read.
void file_reader_close(void *data) {
    m_free(data);
}

tv_reader_t file_reader_over(const std::string &src, size_t bufsize) {
    tv_obj_t bytes = tv_obj_new_bytes((const byte *)src.data(), src.size());
    tv_obj_t file = tv_call_function_1(tv_obj_from_ptr(&tv_type_bytesio), bytes);
    tv_reader_vfs_t *rd = static_cast<tv_reader_vfs_t *>(m_malloc(sizeof(tv_reader_vfs_t) + bufsize));
    rd->file = file;
    rd->bufsize = (uint8_t)bufsize;
    rd->buflen = (uint8_t)bufsize;  // "full and used up": the first read fills
    rd->bufpos = (uint8_t)bufsize;
    return tv_reader_t{rd, tv_reader_vfs_readbyte, file_reader_close};
}

// Every token as KIND:text@line:column, or the way lexing ended early.
std::string lex_all(tv_reader_t reader, size_t limit) {
    std::string out;
    bool raised = tv_test_raises([&] {
        tv_lexer_t *lex = tv_lexer_new(0, reader);
        for (size_t n = 0; n < limit; ++n) {
            out += std::to_string(lex->tok_kind) + ":" + std::string(lex->vstr.buf, lex->vstr.len) + "@" +
                   std::to_string(lex->tok_line) + ":" + std::to_string(lex->tok_column) + " ";
            if (lex->tok_kind == TV_TOKEN_END) {
                break;
            }
            tv_lexer_to_next(lex);
        }
        tv_lexer_free(lex);
    });
    if (raised) {
        out += "<raised>";
    }
    return out;
}

std::string lex_one_byte(const std::string &src) {
    OneByteReader r{(const uint8_t *)src.data(), (const uint8_t *)src.data() + src.size(), 0};
    return lex_all(tv_reader_t{&r, one_byte_readbyte, one_byte_close}, 4 * src.size() + 64);
}

std::string lex_memory(const std::string &src) {
    tv_reader_t reader;
    tv_reader_new_mem(&reader, (const uint8_t *)src.data(), src.size(), 0);
    return lex_all(reader, 4 * src.size() + 64);
}

std::string lex_file(const std::string &src, size_t bufsize) {
    std::string out;
    bool raised = tv_test_raises([&] { out = lex_all(file_reader_over(src, bufsize), 4 * src.size() + 64); });
    EXPECT_FALSE(raised);
    return out;
}

// The sources every reader is tried on: long and short runs of each kind
// the lexer scans in bulk, with tabs, carriage returns and the end of the
// input next to them, f-strings (whose arguments are fed back through the
// lexer), and a block of ordinary code.
std::vector<std::string> corpus() {
    std::vector<std::string> v;
    for (const LexerCpythonCase &c : lexer_cpython_cases) {
        v.push_back(c.source);
    }
    const std::string long_name(300, 'n');
    const char *own[] = {
        "a_rather_long_identifier_name_here = another_long_identifier_name_too\n",
        "x=1\r\ny=2\rz=3\r\n\r\n  w=4\r",
        "if a:\r\n\tb = 'text\\twith\\nescapes'\r\n        c = \"\"\"doc\r\nstring\"\"\"\r\n",
        "# a comment that runs for quite a few bytes, past any small buffer\n"
        "x = 1  # and a trailing comment with a\ttab in it\n#\n#\r\n#last",
        "s = 'plain text long enough to cross several reader buffers of nine bytes'\n",
        "f'{name!r:>{width}} and {value=} then {{literal}} {obj.attr[3]}' 'joined {x}'\n",
        "\v\f x \v= \f1\n    \n\t\n        y\n",
        "abc", "ab", "a", "a ", " a", "abc\r", "abc\r\n", "ab\rc", "'abc", "#abc", "   ", "\t",
        "name\\\n  continued = 1\n",
        "b'bytes \\x41\\u0041' rb'raw\\n' br\"x\" u'u' r'\\'' '\\\n'\n",
        "x = 0x_FF + 1_000.5j + .5e-3 + 7E+2\n",
        "\xc3\xa9t\xc3\xa9 = '\xe2\x82\xac'\n",
    };
    for (const char *s : own) {
        v.push_back(s);
    }
    v.push_back(long_name + " = " + long_name + "\n");
    v.push_back("'" + long_name + "'\n#" + long_name);
    v.push_back(fl_bench_program(fl_bench_block, 60));
    return v;
}

TEST_F(LexerReaderTest, TakingTheBufferGivesTheRestAndCountsItAsRead) {
    static const uint8_t data[] = {'a', 'b', 'c', 'd'};
    tv_reader_t reader;
    tv_reader_new_mem(&reader, data, sizeof data, 0);
    EXPECT_EQ(reader.readbyte(reader.data), (unichar)'a');
    const uint8_t *bytes = nullptr;
    ASSERT_EQ(tv_reader_take_buffered(&reader, &bytes), 3u);
    EXPECT_EQ(bytes, data + 1);
    EXPECT_EQ(reader.readbyte(reader.data), TV_READER_EOF);
    EXPECT_EQ(tv_reader_take_buffered(&reader, &bytes), 0u);
    reader.close(reader.data);

    OneByteReader r{data, data + sizeof data, 0};
    tv_reader_t plain{&r, one_byte_readbyte, one_byte_close};
    EXPECT_EQ(tv_reader_take_buffered(&plain, &bytes), 0u);  // nothing to hand over
    EXPECT_EQ(plain.readbyte(plain.data), (unichar)'a');

    std::string src = "0123456789abcdefghij";  // two fills of 9 bytes and a short one
    tv_reader_t file = file_reader_over(src, 9);
    std::string got;
    for (unichar c; (c = file.readbyte(file.data)) != TV_READER_EOF;) {
        got += (char)c;
        size_t n = tv_reader_take_buffered(&file, &bytes);
        EXPECT_LE(n, 8u);
        got.append((const char *)bytes, n);
    }
    EXPECT_EQ(got, src);
    EXPECT_EQ(file.readbyte(file.data), TV_READER_EOF);
    file.close(file.data);
}

TEST_F(LexerReaderTest, EveryReaderGivesTheTokensOfOneByteReading) {
    for (const std::string &src : corpus()) {
        std::string want = lex_one_byte(src);
        ASSERT_EQ(lex_memory(src), want) << src;
        for (size_t bufsize : {9, 10, 11, 13, 16, 64, 255}) {
            ASSERT_EQ(lex_file(src, bufsize), want) << "buffer " << bufsize << ": " << src;
        }
    }
}

TEST_F(LexerReaderTest, RandomSourcesGiveTheSameTokensFromEveryReader) {
    // Bytes that start, continue and end the runs read in bulk, the line
    // ends and the characters with their own rules.
    static const char alphabet[] = "abcxyz_09 \t\v\r\n#'\"\\{}()=.fbr\x80\xff";
    std::mt19937 rng(4242);
    for (int round = 0; round < 1500; ++round) {
        size_t len = rng() % 60;
        std::string src;
        for (size_t i = 0; i < len; ++i) {
            src += alphabet[rng() % (sizeof alphabet - 1)];
        }
        if (src.find("\\N") != std::string::npos) {
            continue;  // raises at once, from every reader alike; covered elsewhere
        }
        std::string want = lex_one_byte(src);
        ASSERT_EQ(lex_memory(src), want) << src;
        ASSERT_EQ(lex_file(src, 9 + rng() % 8), want) << src;
    }
}

TEST_F(LexerReaderTest, ALexerOverAOneByteReaderClosesItOnce) {
    std::string src = "x = 1\n";
    OneByteReader r{(const uint8_t *)src.data(), (const uint8_t *)src.data() + src.size(), 0};
    std::string tokens = lex_all(tv_reader_t{&r, one_byte_readbyte, one_byte_close}, 100);
    EXPECT_EQ(r.closes, 1);
    EXPECT_EQ(tokens, lex_memory(src));
}

}  // namespace
