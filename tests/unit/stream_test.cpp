// The generic stream methods over a scripted stream: each read primitive
// call takes the next step of a script (bytes, "nothing now" or an error),
// writes are accepted up to a room limit, and every primitive call is
// logged, so the tests see both what Python gets and how the primitives
// were driven (chunk sizes, EAGAIN handling, character counting).
#include <errno.h>

#include <string>
#include <vector>

#include "extmod/vfs_blockdev_buf.h"
#include "py/stream.h"
#include "tests/unit/vm_run_util.h"

namespace {

// A step with data is eaten from the front by fake_read, so one step can serve several calls,
// while a single call does not run on into the next step. A step with neither data nor error makes
// one read return 0, which the stream methods take as end of stream.
struct step_t {
    std::string data; // bytes to deliver (possibly over several calls)
    int error = 0;    // instead of data: fail with this errno once
};

std::vector<step_t> script;
// Index of the step the next read takes. A test that assigns a new script halfway must also set
// this back to 0; otherwise it may already lie past the new script's end and the first read would
// report end of stream.
size_t script_pos = 0;
// Grows over all scripts of a test, since only SetUp clears it, so the expected list has to cover
// the reads made since the test began.
std::vector<size_t> read_sizes;   // size asked of each read call
std::string written;
// Shrinks with each accepted write, so a test sets it just before the write it wants to cut short.
size_t write_room = 1000;          // bytes the stream still accepts; 0: EAGAIN
int32_t position = 0;
bool is_closed = false;

// Copies at most what the current step still holds, so a request larger than the step comes back
// short and the caller must ask again for the rest. Once the script is used up, further calls keep
// returning 0.
tv_uint_t fake_read(tv_obj_t, void *buf, tv_uint_t size, int *errcode) {
    read_sizes.push_back(size);
    if (script_pos >= script.size()) {
        return 0; // end of stream
    }
    step_t &s = script[script_pos];
    if (s.error != 0) {
        script_pos++;
        *errcode = s.error;
        return TV_STREAM_ERROR;
    }
    size_t n = std::min<size_t>(size, s.data.size());
    memcpy(buf, s.data.data(), n);
    s.data.erase(0, n);
    // The step is left only when its last byte is gone: reading 5 bytes from "ab", "cd", "ef"
    // stops inside the third step and leaves "f" for the next call.
    if (s.data.empty()) {
        script_pos++;
    }
    return n;
}

// Takes what fits in write_room and reports that count; EAGAIN comes only from a call that starts
// with no room. With room 2, writing "xyz" first accepts 2 bytes, and a retry for the last byte
// gets EAGAIN.
tv_uint_t fake_write(tv_obj_t, const void *buf, tv_uint_t size, int *errcode) {
    if (write_room == 0) {
        *errcode = EAGAIN;
        return TV_STREAM_ERROR;
    }
    size_t n = std::min<size_t>(size, write_room);
    written.append(static_cast<const char *>(buf), n);
    write_room -= n;
    return n;
}

// Seek, close and flush are answered here and other requests fail with EINVAL. Seek does not
// refuse a negative result, so the error expected for seek(-1) has to come from the generic seek
// method.
tv_uint_t fake_ioctl(tv_obj_t, tv_uint_t request, uintptr_t arg, int *errcode) {
    if (request == TV_STREAM_SEEK) {
        auto *s = reinterpret_cast<tv_stream_seek_t *>(arg);
        int32_t base = s->whence == 0 ? 0 : s->whence == 1 ? position : 100; // a 100-byte stream
        position = base + s->offset;
        // The new absolute position goes back through the request struct, because the return value
        // only says that the call worked.
        s->offset = position;
        return 0;
    }
    if (request == TV_STREAM_CLOSE) {
        is_closed = true;
        return 0;
    }
    if (request == TV_STREAM_FLUSH) {
        *errcode = EIO; // flushing this stream always fails
        return TV_STREAM_ERROR;
    }
    *errcode = EINVAL;
    return TV_STREAM_ERROR;
}

constinit const tv_stream_p_t bytes_stream_p = {0, fake_read, fake_write, fake_ioctl, 0, 0, 0, 0};
// Same primitives as the binary stream; the 1 in the fifth field is what makes the generic methods
// return str and count characters.
constinit const tv_stream_p_t text_stream_p = {0, fake_read, fake_write, fake_ioctl, 1, 0, 0, 0};
// With null write and ioctl entries, this table lets the tests see how a missing primitive is
// reported.
constinit const tv_stream_p_t readonly_stream_p = {0, fake_read, nullptr, nullptr, 0, 0, 0, 0};

// All three stream types share this table, so even the read-only one has write and close as
// attributes. Calling them gets as far as the generic method, which must then notice the null
// primitive.
constinit const tv_rom_map_elem_t fake_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_read), TV_ROM_PTR(&tv_stream_read_obj)},
    {TV_ROM_QSTR(TV_QSTR_readinto), TV_ROM_PTR(&tv_stream_readinto_obj)},
    {TV_ROM_QSTR(TV_QSTR_readline), TV_ROM_PTR(&tv_stream_unbuffered_readline_obj)},
    {TV_ROM_QSTR(TV_QSTR_readlines), TV_ROM_PTR(&tv_stream_unbuffered_readlines_obj)},
    {TV_ROM_QSTR(TV_QSTR_write), TV_ROM_PTR(&tv_stream_write_obj)},
    {TV_ROM_QSTR(TV_QSTR_seek), TV_ROM_PTR(&tv_stream_seek_obj)},
    {TV_ROM_QSTR(TV_QSTR_tell), TV_ROM_PTR(&tv_stream_tell_obj)},
    {TV_ROM_QSTR(TV_QSTR_flush), TV_ROM_PTR(&tv_stream_flush_obj)},
    {TV_ROM_QSTR(TV_QSTR_close), TV_ROM_PTR(&tv_stream_close_obj)},
    {TV_ROM_QSTR(TV_QSTR___enter__), TV_ROM_PTR(&tv_stream___enter___obj)},
    {TV_ROM_QSTR(TV_QSTR___exit__), TV_ROM_PTR(&tv_stream___exit___obj)},
};
TV_DEFINE_CONST_DICT(fake_locals, fake_locals_table);

TV_DEFINE_CONST_OBJ_TYPE(fake_bytes_stream_type, TV_QSTR_FileIO, TV_TYPE_FLAG_ITER_STREAM, iternext,
                         tv_stream_unbuffered_iter, protocol, &bytes_stream_p, locals_dict, &fake_locals);
TV_DEFINE_CONST_OBJ_TYPE(fake_text_stream_type, TV_QSTR_TextIOWrapper, TV_TYPE_FLAG_ITER_STREAM, iternext,
                         tv_stream_unbuffered_iter, protocol, &text_stream_p, locals_dict, &fake_locals);
TV_DEFINE_CONST_OBJ_TYPE(fake_readonly_stream_type, TV_QSTR_FileIO, TV_TYPE_FLAG_NONE, protocol,
                         &readonly_stream_p, locals_dict, &fake_locals);

// Static objects: the collector never frees them, whatever the test does.
constinit tv_obj_base_t bytes_stream = {&fake_bytes_stream_type};
constinit tv_obj_base_t text_stream = {&fake_text_stream_type};
constinit tv_obj_base_t readonly_stream = {&fake_readonly_stream_type};

class StreamTest : public TvVmRunFixture {
protected:
    void SetUp() override {
        TvVmRunFixture::SetUp();
        // The stream state is global and outlives each test, so what one test left behind has to
        // be cleared before the next.
        script.clear();
        script_pos = 0;
        read_sizes.clear();
        written.clear();
        write_room = 1000;
        position = 0;
        is_closed = false;
    }

    // Runs Python source with the three streams bound to b, t and ro and returns what it printed.
    // Stream state is not reset here, so a second go in the same test continues where the first
    // stopped.
    std::string go(const std::string &src) {
        return run(src, {{"b", tv_obj_from_ptr(&bytes_stream)},
                         {"t", tv_obj_from_ptr(&text_stream)},
                         {"ro", tv_obj_from_ptr(&readonly_stream)}});
    }
};

TEST_F(StreamTest, ReadAllGrowsInChunksOf256Bytes) {
    script = {{std::string(600, 'a')}};
    EXPECT_EQ(go("print(len(b.read()))\n"), "600\n");
    // The first three reads return 256, 256 and 88 bytes. The buffer then has 768 bytes with 600
    // used, so the last request is for the remaining 168 and finds the end.
    EXPECT_EQ(read_sizes, (std::vector<size_t>{256, 256, 256, 168}));
}

TEST_F(StreamTest, ReadWithoutSizeHandlesNothingNowAndErrors) {
    // The first EAGAIN ends the first read, which already holds "abc"; the second meets a read
    // that has nothing yet and turns into None.
    script = {{"abc"}, {"", EAGAIN}, {"", EAGAIN}};
    EXPECT_EQ(go("print(b.read())\nprint(b.read())\n"), "b'abc'\nNone\n");
    script = {{"", EAGAIN}};
    script_pos = 0;
    EXPECT_EQ(go("print(b.read(-1))\n"), "None\n");
    // Unlike EAGAIN, a real error is raised even though "ab" has already arrived. EIO is errno 5.
    script = {{"ab"}, {"", EIO}};
    script_pos = 0;
    EXPECT_EQ(go("try:\n    b.read()\nexcept OSError as e:\n    print(e.args)\n"), "(5,)\n");
}

TEST_F(StreamTest, SizedBinaryReadKeepsReadingUntilSizeEndOrNothingNow) {
    script = {{"ab"}, {"cd"}, {"ef"}};
    EXPECT_EQ(go("print(b.read(5))\nprint(b.read(5))\nprint(b.read(5))\n"), "b'abcde'\nb'f'\nb''\n");
    script = {{"ab"}, {"", EAGAIN}, {"", EAGAIN}};
    script_pos = 0;
    // EAGAIN after some bytes ends the transfer with them; with none, None.
    EXPECT_EQ(go("print(b.read(5))\nprint(b.read(5))\n"), "b'ab'\nNone\n");
}

TEST_F(StreamTest, TextReadCountsCharactersNotBytes) {
    script = {{"\xc3\xa9x"}};
    EXPECT_EQ(go("print(repr(t.read(1)))\nprint(repr(t.read(1)))\n"), "'\xc3\xa9'\n'x'\n");
    EXPECT_EQ(read_sizes, (std::vector<size_t>{1, 1, 1})) << "one byte, then the byte it lacked, then 'x'";
    // The four characters a, euro sign, b and emoji take 1, 3, 1 and 4 bytes, so read(4) must
    // consume 9 bytes across two steps and leave just "z".
    script = {{"a\xe2\x82\xac"}, {"b\xf0\x9f\x98\x80z"}};
    script_pos = 0;
    EXPECT_EQ(go("print(len(t.read(4)), t.read(9))\n"), "4 z\n");
}

TEST_F(StreamTest, TextReadOfInvalidUtf8RaisesInsteadOfMakingABadStr) {
    // 0xff cannot occur in UTF-8, and the 0x80 further down is a continuation byte without a lead
    // byte, so both read and readline are shown to validate.
    script = {{"a\xff"}};
    EXPECT_EQ(go("try:\n    t.read()\nexcept UnicodeError:\n    print('refused')\n"), "refused\n");
    script = {{"ok\x80\n"}};
    script_pos = 0;
    EXPECT_EQ(go("try:\n    t.readline()\nexcept UnicodeError:\n    print('refused')\n"), "refused\n");
}

TEST_F(StreamTest, TextReadWithNothingNowGivesWhatCameOrNone) {
    script = {{"", EAGAIN}};
    EXPECT_EQ(go("print(t.read(3))\n"), "None\n");
    script = {{"ab"}, {"", EAGAIN}};
    script_pos = 0;
    EXPECT_EQ(go("print(t.read(3))\n"), "ab\n");
}

TEST_F(StreamTest, ReadlineStopsAtNewlineLimitEndOrNothingNow) {
    script = {{"abcdefg\nhi\n"}};
    EXPECT_EQ(go("print(b.readline(3))\nprint(b.readline())\nprint(b.readline())\nprint(b.readline())\n"),
              "b'abc'\nb'defg\\n'\nb'hi\\n'\nb''\n");
    script = {{"", EAGAIN}};
    script_pos = 0;
    EXPECT_EQ(go("print(b.readline())\n"), "None\n");
    // The second line ends at EAGAIN and is kept as "y"; the call after it finds the script used
    // up, and that empty line ends readlines.
    script = {{"x\ny"}, {"", EAGAIN}};
    script_pos = 0;
    EXPECT_EQ(go("print(b.readlines())\n"), "[b'x\\n', b'y']\n");
}

TEST_F(StreamTest, IterationYieldsLinesUntilTheFirstEmptyRead) {
    script = {{"one\ntwo\n"}, {"three"}};
    EXPECT_EQ(go("for line in t:\n    print(repr(line))\n"), "'one\\n'\n'two\\n'\n'three'\n");
}

TEST_F(StreamTest, WriteRangesAndNothingAccepted) {
    // With three arguments the last two are start and length, so (1, 3) writes "ell" and a start
    // of 9 is past the end and writes nothing. With two, the second is a length: 3 writes "hel",
    // and -1 means the whole buffer.
    EXPECT_EQ(go("print(b.write(b'hello', 1, 3))\nprint(b.write(b'hello', 9, 3))\nprint(b.write(b'hello', 3))\n"
                 "print(b.write(b'hi', -1))\n"),
              "3\n0\n3\n2\n");
    EXPECT_EQ(written, "ellhelhi");
    write_room = 0;
    EXPECT_EQ(go("print(b.write(b'x'))\n"), "None\n");
    write_room = 2;
    EXPECT_EQ(go("print(b.write(b'xyz'))\n"), "2\n") << "a partial write before EAGAIN is a success";
    EXPECT_EQ(go("try:\n    b.write(5)\nexcept TypeError:\n    print('no buffer')\n"), "no buffer\n");
}

TEST_F(StreamTest, ReadintoFillsAWritableBufferUpToItsLimit) {
    script = {{"abcdef"}};
    // The buffer object covers the four dots but not the terminating zero. A limit of 3 must leave
    // the last dot in place, giving "abc.".
    char cbuf[5] = "....";
    tv_obj_t result = TV_OBJ_ABSENT;
    EXPECT_FALSE(tv_test_raises([&] {
        tv_obj_t buf = tv_vfs_blockdev_buf_new(cbuf, 4);
        tv_obj_t args[3] = {tv_obj_from_ptr(&bytes_stream), buf, tv_obj_new_small_int(3)};
        result = tv_call_function_n_kw(tv_obj_from_ptr(&tv_stream_readinto_obj), 3, 0, args);
    }));
    EXPECT_EQ(result, tv_obj_new_small_int(3));
    EXPECT_STREQ(cbuf, "abc.");
    EXPECT_EQ(go("try:\n    b.readinto(b'..')\nexcept TypeError:\n    print('read-only buffer refused')\n"),
              "read-only buffer refused\n");
}

TEST_F(StreamTest, SeekTellAndTheirErrors) {
    // The end is at 100, so seek(-1, 2) gives 99 and seek(-4, 1) moves from there to 95. Errno 22
    // is EINVAL.
    EXPECT_EQ(go("print(b.seek(10))\nprint(b.tell())\nprint(b.seek(-1, 2))\nprint(b.seek(-4, 1))\n"
                 "try:\n    b.seek(-1)\nexcept OSError as e:\n    print(e.args)\n"),
              "10\n10\n99\n95\n(22,)\n");
}

TEST_F(StreamTest, FlushCloseAndContextManager) {
    // The failing flush also shows that a primitive's errno, here EIO, reaches Python. Leaving the
    // with block must close the stream, which is_closed records.
    EXPECT_EQ(go("try:\n    b.flush()\nexcept OSError as e:\n    print(e.args)\n"
                 "with b as f:\n    print(f is b)\n"),
              "(5,)\nTrue\n");
    EXPECT_TRUE(is_closed);
}

TEST_F(StreamTest, GetStreamRaiseChecksTheNeededPrimitives) {
    EXPECT_EQ(tv_get_stream(tv_obj_new_small_int(1)), nullptr);
    void *thrown = nullptr;
    EXPECT_FALSE(tv_test_raises([] { tv_get_stream_raise(tv_obj_from_ptr(&readonly_stream), TV_STREAM_OP_READ); }));
    // Each missing primitive is asked for by itself, so that one check cannot hide the absence of
    // the other.
    for (int needed : {TV_STREAM_OP_WRITE, TV_STREAM_OP_IOCTL}) {
        ASSERT_TRUE(tv_test_raises([&] { tv_get_stream_raise(tv_obj_from_ptr(&readonly_stream), needed); }, &thrown));
        EXPECT_EQ(tv_obj_get_type(tv_obj_from_ptr(thrown)), &tv_type_OSError);
    }
    ASSERT_TRUE(tv_test_raises([] { tv_get_stream_raise(tv_const_none, TV_STREAM_OP_READ); }, &thrown));
    EXPECT_EQ(go("try:\n    ro.close()\nexcept OSError as e:\n    print(e)\n"), "stream operation not supported\n");
}

TEST_F(StreamTest, WriteAdaptorWritesAWholePrinterText) {
    EXPECT_FALSE(tv_test_raises([] {
        // The printer may pass the text on in several pieces; fake_write appends them, so the test
        // depends on the joined text and not on how it was split.
        tv_print_t print = {&bytes_stream, tv_stream_write_adaptor};
        tv_printf(&print, "%d-%s", 42, "x");
    }));
    EXPECT_EQ(written, "42-x");
}

} // namespace
