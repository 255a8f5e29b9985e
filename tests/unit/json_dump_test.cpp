// json.dump onto a stream that logs every write call: the text is the one
// json.dumps gives, it arrives in pieces gathered in a 64-byte buffer instead
// of one write per token, and a value that cannot be written still leaves
// everything printed before it on the stream.
#include <errno.h>

#include <string>
#include <vector>

#include "py/stream.h"
#include "tests/unit/vm_run_util.h"

namespace {

std::vector<std::string> writes; // one entry per write call, in order
size_t write_room = 100000;      // bytes the stream still accepts; then EIO

tv_uint_t log_write(tv_obj_t, const void *buf, tv_uint_t size, int *errcode) {
    if (write_room == 0) {
        *errcode = EIO;
        return TV_STREAM_ERROR;
    }
    size_t n = size < write_room ? size : write_room;
    writes.emplace_back(static_cast<const char *>(buf), n);
    write_room -= n;
    return n;
}

constinit const tv_stream_p_t log_stream_p = {0, nullptr, log_write, nullptr, 1, 0, 0, 0};
TV_DEFINE_CONST_OBJ_TYPE(log_stream_type, TV_QSTR_TextIOWrapper, TV_TYPE_FLAG_NONE, protocol, &log_stream_p);
constinit tv_obj_base_t log_stream = {&log_stream_type}; // static: never collected

class JsonDump : public TvVmRunFixture {
protected:
    void SetUp() override {
        TvVmRunFixture::SetUp();
        writes.clear();
        write_room = 100000;
    }

    std::string go(const std::string &src) {
        return run("import json\n" + src, {{"s", tv_obj_from_ptr(&log_stream)}});
    }

    std::string all_written() const {
        std::string all;
        for (const std::string &w : writes) {
            all += w;
        }
        return all;
    }
};

TEST_F(JsonDump, the_stream_gets_the_dumps_text_in_few_large_pieces) {
    const char *const values[] = {
        "[1, 2.5, None, True, 'x\\ny']",
        "{'a': [1, {'b': (2, 3)}], 'key ' * 3: 'v' * 200, 'n': -7}",
        "[list(range(i)) for i in range(12)]",
        "'s' * 63",
        "'s' * 64",
        "[]",
    };
    for (const char *value : values) {
        for (const char *seps : {"None", "(',', ':')"}) {
            writes.clear();
            std::string src = std::string("v = ") + value + "\nseps = " + seps +
                              "\nprint(json.dump(v, s, separators=seps))\nprint(json.dumps(v, separators=seps))\n";
            std::string out = go(src);
            ASSERT_EQ(out.substr(0, 5), "None\n") << out;
            std::string want = out.substr(5, out.size() - 6);
            EXPECT_EQ(all_written(), want) << value;
            // The buffer goes on only when the next piece does not fit it,
            // so any two writes in a row carry more than 64 bytes.
            for (size_t i = 0; i + 1 < writes.size(); i++) {
                EXPECT_GT(writes[i].size() + writes[i + 1].size(), 64u) << value << " write " << i;
            }
            EXPECT_LE(writes.size(), 2 * (want.size() / 64) + 1) << value;
        }
    }
}

TEST_F(JsonDump, a_value_that_cannot_be_written_leaves_what_came_before_it) {
    std::string out = go("try:\n    json.dump([1, 'two', {'k': 3}, object()], s)\nexcept TypeError as e:\n    print(e)\n");
    EXPECT_EQ(out, "can't convert object to json\n");
    EXPECT_EQ(all_written(), "[1, \"two\", {\"k\": 3}, ");
    EXPECT_EQ(writes.size(), 1u);
}

TEST_F(JsonDump, a_stream_that_fails_raises_oserror) {
    write_room = 10;
    std::string out = go("try:\n    json.dump(['a' * 20, 'b' * 100], s)\nexcept OSError as e:\n    print('OSError', e.errno)\n");
    EXPECT_EQ(out, "OSError 5\n");
    EXPECT_EQ(all_written(), "[\"aaaaaaaa");
}

} // namespace
