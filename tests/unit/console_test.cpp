// The console layer on a fake terminal: LF to CR LF conversion and its
// pieces, the output capture with its truncation line, the standard-stream
// objects (repr, write counts, reads that turn CR into LF, the wrong
// direction refused with EPERM), and input() in both of its forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/objstr.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/sys_stdio.h"
#include "supervisor/background_callback.h"
#include "supervisor/banner.h"
#include "supervisor/status_bar.h"
#include "tests/unit/fake_terminal.h"

namespace {

using ConsoleTest = TvConsoleFixture;

// Where record_piece appends. It is null except while the test of the pieces runs, and
// record_piece uses it without a check, so recording_channel may be installed only while this
// points at a live vector.
std::vector<std::string> *pieces = nullptr;

// Stores each channel write as its own string. term_.out joins the writes together and so cannot
// show where one ended and the next began.
void record_piece(const char *text, size_t len) {
    pieces->emplace_back(text, len);
}

// The fake terminal's own functions with only the write slot replaced, so the console layer still
// sees a connected terminal.
constexpr serial_channel_t recording_channel = {tv_fake_connected, tv_fake_available, tv_fake_read, record_piece,
                                                tv_fake_input_ended, false};

// The rule is per byte: an LF gets a CR unless the byte before it in the same call is already a
// CR. In "\n\n" the second LF follows an LF, so it gets its own CR; in "\r\r\n" the LF already has
// one and the text is unchanged.
TEST_F(ConsoleTest, LineFeedsGetACarriageReturnInFrontOfThemAndNothingElseChanges) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"one\ntwo\n", "one\r\ntwo\r\n"}, {"already\r\nfine\r\n", "already\r\nfine\r\n"}, {"\n", "\r\n"},
        {"\n\n", "\r\n\r\n"},             {"cr\ronly", "cr\ronly"},                       {"", ""},
        {"\r\r\n", "\r\r\n"},
    };
    for (const auto &c : cases) {
        term_.out.clear();
        tv_hal_stdout_tx_strn_cooked(c.in, strlen(c.in));
        EXPECT_EQ(term_.out, c.out) << c.in;
    }
    // A call that starts with LF gets its CR even after a call that ended in CR.
    term_.out.clear();
    tv_hal_stdout_tx_strn_cooked("a\r", 2);
    tv_hal_stdout_tx_strn_cooked("\nb", 2);
    EXPECT_EQ(term_.out, "a\r\r\nb");
}

TEST_F(ConsoleTest, ConvertedTextGoesOutInPiecesThatEndBeforeEachLineFeed) {
    std::vector<std::string> got;
    pieces = &got;
    serial_set_channel(&recording_channel);
    // Ten bytes. The first LF, at index 2, ends the piece "ab"; a CR goes out, and the next piece
    // starts with that LF. The LF at index 6 already has its CR, so it causes no split, and the
    // piece runs on to the last LF, which again gets a separate CR.
    tv_hal_stdout_tx_strn_cooked("ab\ncd\r\nef\n", 10);
    // The fake channel goes back in before pieces becomes null, so no write can reach record_piece
    // without a list.
    serial_set_channel(&tv_fake_channel);
    pieces = nullptr;
    EXPECT_EQ(got, (std::vector<std::string>{"ab", "\r", "\ncd\r\nef", "\r", "\n"}));
}

TEST_F(ConsoleTest, AStoredMessageIsWrittenConvertedAndCaptured) {
    struct {
        vstr_t v;
    } c;
    vstr_init(&c.v, 32);
    // The vstr must be initialised before it becomes the capture, since output is appended to it
    // from here on.
    serial_set_capture(&c.v);
    // The capture holds the same CR LF as the terminal, so this path converts the text before it
    // is captured. The raw calls in the truncation tests below store a bare LF.
    serial_write_compressed(TV_ERROR_TEXT("Code done running.\n"));
    EXPECT_EQ(term_.out, "Code done running.\r\n");
    EXPECT_EQ(std::string(c.v.buf, c.v.len), "Code done running.\r\n");
}

TEST_F(ConsoleTest, WithoutAChannelOutputIsDroppedAndCountedAsWritten) {
    serial_set_channel(nullptr);
    // The full length comes back although nothing is sent, so a caller that checks the count does
    // not take a missing channel for a short write.
    EXPECT_EQ(tv_hal_stdout_tx_strn("lost", 4), 4u);
    EXPECT_EQ(serial_read(), 0xFF);
    EXPECT_EQ(serial_bytes_available(), 0u);
    EXPECT_FALSE(serial_connected());
    // With the channel back, the terminal is still empty: the lost text was dropped, not held for
    // later.
    serial_set_channel(&tv_fake_channel);
    EXPECT_EQ(term_.out, "");
}

TEST_F(ConsoleTest, DisabledConsoleWritesSkipTheChannelUntilRestored) {
    // The call returns the previous state. Passing that value back restores it, which lets a
    // caller that was itself run with writes disabled leave them disabled.
    bool before = serial_console_write_disable(true);
    EXPECT_FALSE(before);
    serial_write("hidden");
    // Returns true because it reports the state being replaced, not the new one.
    EXPECT_TRUE(serial_console_write_disable(before));
    serial_write("shown");
    EXPECT_EQ(term_.out, "shown");
}

TEST_F(ConsoleTest, TheCaptureKeepsOutputUpTo512BytesAndEndsWithATruncationLine) {
    struct {
        vstr_t v;
    } c;
    vstr_init(&c.v, 32);
    serial_set_capture(&c.v);
    tv_hal_stdout_tx_str("start\n");
    EXPECT_EQ(std::string(c.v.buf, c.v.len), "start\n");
    std::string big(600, 'x');
    // 6 + 600 bytes do not fit in 512. The capture keeps the 6 bytes of "start\n", then 480 of the
    // x bytes, then the 26 bytes of the truncation line, which gives 512.
    tv_hal_stdout_tx_strn(big.data(), big.size());
    EXPECT_EQ(serial_get_capture(), nullptr) << "the capture ended";
    std::string kept(c.v.buf, c.v.len);
    EXPECT_EQ(kept.size(), 512u);
    EXPECT_EQ(kept, "start\n" + std::string(512 - 26 - 6, 'x') + "[truncated due to length]\n");
    EXPECT_EQ(term_.out.size(), 6u + 600u) << "the console got everything";
    // The overflowing write has already detached the vstr, so this text reaches the terminal only
    // and the length stays at 512.
    tv_hal_stdout_tx_str("after");
    EXPECT_EQ(c.v.len, 512u);
}

TEST_F(ConsoleTest, ACaptureThatFitsExactlyIsNotTruncated) {
    struct {
        vstr_t v;
    } c;
    vstr_init(&c.v, 32);
    serial_set_capture(&c.v);
    // 486 bytes is the most that can be stored while the 26 bytes of the truncation line stay
    // reserved. At exactly that size the capture is still active; one more byte adds the line, and
    // that byte itself is not stored.
    std::string fits(512 - 26, 'y');
    tv_hal_stdout_tx_strn(fits.data(), fits.size());
    EXPECT_EQ(serial_get_capture(), &c.v);
    tv_hal_stdout_tx_strn("z", 1);
    EXPECT_EQ(serial_get_capture(), nullptr);
    EXPECT_EQ(std::string(c.v.buf, c.v.len), fits + "[truncated due to length]\n");
}

// Runs code with sys-like names bound in the main module: stdin, stdout and
// stderr are the three standard-stream objects.
std::string run_with_streams(const char *keys, const char *code, int *ret) {
    // The names go into the current globals dict, so the code uses them as plain variables without
    // an import.
    tv_obj_dict_store(tv_obj_from_ptr(tv_globals_get()), tv_obj_new_qstr(qstr_from_str("stdin")),
                      tv_obj_from_ptr(&tv_sys_stdin_obj));
    tv_obj_dict_store(tv_obj_from_ptr(tv_globals_get()), tv_obj_new_qstr(qstr_from_str("stdout")),
                      tv_obj_from_ptr(&tv_sys_stdout_obj));
    tv_obj_dict_store(tv_obj_from_ptr(tv_globals_get()), tv_obj_new_qstr(qstr_from_str("stderr")),
                      tv_obj_from_ptr(&tv_sys_stderr_obj));
    // Input, read position, output and the count of polls at the end of input are all reset, so
    // runs that follow each other in one test do not see each other's leftovers.
    tv_fake_terminal->in = keys;
    tv_fake_terminal->pos = 0;
    tv_fake_terminal->out.clear();
    tv_fake_terminal->end_polls = 0;
    struct {
        vstr_t v;
    } c;
    vstr_init(&c.v, 64);
    vstr_add_str(&c.v, code);
    *ret = parse_compile_execute(&c.v, TV_PARSE_FILE_INPUT, EXEC_OPT_FROM_VSTR, nullptr);
    // This is all that reached the terminal during the run. It includes the report of an uncaught
    // exception, which one test below searches for a type name.
    return tv_fake_terminal->out;
}

// One run: what labels a failure, keys is the typed input with CR as the Enter key, and out is the
// exact terminal output, so its line ends are CR LF.
struct stream_case_t {
    const char *what;
    const char *keys;
    const char *code;
    const char *out;
};

// Counts are of what the program passed in, not of what reached the terminal: 'x\ny' reports 3,
// though its LF goes out as two bytes. On the input side the conversion is the reverse, and a last
// line without a line end is returned as it is, like 'c' after "a\rb\rc".
const stream_case_t stream_cases[] = {
    {"repr names the type and the file number", "", "print(repr(stdin), repr(stdout), repr(stderr))",
     "<io.TextIOWrapper 0> <io.TextIOWrapper 1> <io.TextIOWrapper 2>\r\n"},
    {"write returns the count and converts line ends", "", "n = stdout.write('x\\ny')\nprint()\nprint(n)",
     "x\r\ny\r\n3\r\n"},
    {"stderr writes too", "", "print(stderr.write(b'err\\n'))", "err\r\n4\r\n"},
    {"read takes exactly the bytes asked for, CR as LF", "ab\rcd", "print(repr(stdin.read(3)))\nprint(repr(stdin.read(2)))",
     "'ab\\n'\r\n'cd'\r\n"},
    {"readline stops after the line end", "one\rtwo\r", "print(repr(stdin.readline()))\nprint(repr(stdin.readline()))",
     "'one\\n'\r\n'two\\n'\r\n"},
    {"readlines and iteration read to the end of input", "a\rb\rc",
     "print(stdin.readlines())", "['a\\n', 'b\\n', 'c']\r\n"},
    {"iteration gives the lines", "x\ry\r", "for l in stdin:\n    print(repr(l))", "'x\\n'\r\n'y\\n'\r\n"},
    {"a read at the end of input gives what there was", "", "print(repr(stdin.read(5)))", "''\r\n"},
    {"writing to stdin is refused", "", "try:\n    stdin.write('x')\nexcept OSError as e:\n    print(e.errno)",
     "1\r\n"},
    {"reading from stdout is refused", "", "try:\n    stdout.read(1)\nexcept OSError as e:\n    print(e.errno)",
     "1\r\n"},
    {"close and enter give the stream, exit gives None", "",
     "print(stdout.close() is stdout)\nwith stdout as s:\n    print(s is stdout)\nprint(stdout.__exit__(None, None, None))",
     "True\r\nTrue\r\nNone\r\n"},
};

TEST_F(ConsoleTest, StandardStreamsReadAndWriteTheConsole) {
    for (const stream_case_t &c : stream_cases) {
        int ret;
        std::string out = run_with_streams(c.keys, c.code, &ret);
        // The output is part of the message because an uncaught exception shows up there.
        EXPECT_EQ(ret, 0) << c.what << ": " << out;
        EXPECT_EQ(out, c.out) << c.what;
    }
}

TEST_F(ConsoleTest, InputFromAHostThatEditsLinesReadsPlainLinesAndEndsWithEofError) {
    serial_set_channel(&tv_fake_line_channel);
    int ret;
    // The three input() calls end in different ways: the first at the LF, the second at the end of
    // the input after "second", and the third has nothing left to read and raises.
    std::string out = run_with_streams("first\nsecond",
                                       "print(input('? '))\nprint(input())\ntry:\n    input()\nexcept EOFError:\n"
                                       "    print('EOF')",
                                       &ret);
    EXPECT_EQ(ret, 0) << out;
    EXPECT_EQ(out, "? first\r\nsecond\r\nEOF\r\n") << "no echo: the host shows what it typed";
}

TEST_F(ConsoleTest, ReadingPastTheEndOfInputRaisesEofError) {
    int ret;
    std::string out = run_with_streams("", "input()", &ret);
    // Nothing in the code catches the exception, so the run reports it in its result and prints it
    // to the terminal.
    EXPECT_EQ(ret, PYEXEC_RESULT_EXCEPTION);
    EXPECT_NE(out.find("EOFError"), std::string::npos) << out;
}

TEST_F(ConsoleTest, PollAnswersReadOnlyWhenAByteIsWaiting) {
    type("");
    // The extra bit 4 is asked for together with reading and is not reported back, with or without
    // a waiting byte. A caller sees only SERIAL_POLL_READ.
    EXPECT_EQ(tv_hal_stdio_poll(SERIAL_POLL_READ | 4), 0u);
    type("k");
    EXPECT_EQ(tv_hal_stdio_poll(SERIAL_POLL_READ | 4), (uintptr_t)SERIAL_POLL_READ);
    EXPECT_EQ(tv_hal_stdio_poll(4), 0u);
    int err = 0;
    EXPECT_EQ(sys_stdio_ioctl(tv_obj_from_ptr(&tv_sys_stdin_obj), TV_STREAM_POLL, SERIAL_POLL_READ, &err),
              (uintptr_t)SERIAL_POLL_READ);
    // A request the stream does not know returns TV_STREAM_ERROR and leaves the reason in err.
    EXPECT_EQ(sys_stdio_ioctl(tv_obj_from_ptr(&tv_sys_stdin_obj), 99, 0, &err), TV_STREAM_ERROR);
    EXPECT_EQ(err, 22);
}

TEST_F(ConsoleTest, ThePendingInterruptIsRaisedByTheInputWaitAndDisarmedAfterARun) {
    tv_sched_keyboard_interrupt();
    EXPECT_TRUE(tv_hal_is_interrupted());
    // A byte is ready, so the read could succeed at once; that it raises shows the interrupt is
    // looked at before the input.
    type("x");
    void *thrown = nullptr;
    EXPECT_TRUE(tv_test_raises([] { tv_hal_stdin_rx_chr(); }, &thrown));
    EXPECT_TRUE(tv_obj_exception_match(tv_obj_from_ptr(thrown), &tv_type_KeyboardInterrupt));
    // Raising consumes the pending interrupt, so one request gives one exception.
    EXPECT_FALSE(tv_hal_is_interrupted());
    EXPECT_EQ(term_.pos, 0u) << "the byte is still there for the next read";
    int ret;
    run_with_streams("", "x = 1", &ret);
    EXPECT_EQ(tv_hal_get_interrupt_char(), -1);
}

} // namespace

namespace {

// A status callback writes its text itself instead of returning it. The status bar calls it at the
// place where "Done" otherwise stands.
void status_running_code_py() {
    serial_write("code.py");
}

TEST_F(ConsoleTest, TheStatusLineIsATerminalTitleWithTheStatusAndVersion) {
    supervisor_status_bar_init();
    supervisor_status_bar_update();
    EXPECT_EQ(term_.out, "\x1b]0;\xf0\x9f\x90\x8d" "Done | " SUPERVISOR_VERSION "\x1b\\");
    term_.out.clear();
    supervisor_status_bar_set_execution_status(status_running_code_py);
    supervisor_status_bar_update();
    supervisor_status_bar_set_execution_status(nullptr);
    EXPECT_EQ(term_.out, "\x1b]0;\xf0\x9f\x90\x8d" "code.py | " SUPERVISOR_VERSION "\x1b\\");
}

TEST_F(ConsoleTest, TheStatusLineNeverReachesTheCapture) {
    struct {
        vstr_t v;
    } c;
    vstr_init(&c.v, 32);
    // The capture is in place before the first status write, so any status byte would show in its
    // length. The check that the terminal is not empty proves that a line was really written.
    serial_set_capture(&c.v);
    supervisor_status_bar_init();
    supervisor_status_bar_update();
    EXPECT_EQ(c.v.len, 0u);
    EXPECT_FALSE(term_.out.empty());
}

TEST_F(ConsoleTest, TurningTheConsoleSideOffClearsTheTitleAndStopsWritingIt) {
    supervisor_status_bar_init();
    supervisor_status_bar_update();
    term_.out.clear();
    supervisor_status_bar_set_console(false);
    // A title sequence with no text between its start and its end, which is how a terminal title
    // is emptied.
    EXPECT_EQ(term_.out, "\x1b]0;\x1b\\");
    term_.out.clear();
    supervisor_status_bar_update();
    EXPECT_EQ(term_.out, "");
    // Turning the side on draws the title at once, without a call to update.
    supervisor_status_bar_set_console(true);
    EXPECT_EQ(term_.out, "\x1b]0;\xf0\x9f\x90\x8d" "Done | " SUPERVISOR_VERSION "\x1b\\");
}

TEST_F(ConsoleTest, WhileSuspendedTheLineWaitsForTheDeferredUpdate) {
    supervisor_status_bar_init();
    supervisor_status_bar_suspend();
    supervisor_status_bar_update();
    supervisor_status_bar_clear();
    // Running the callbacks here shows that the suspended calls leave no work behind that would
    // write before the resume.
    background_callback_run_all();
    EXPECT_EQ(term_.out, "");
    supervisor_status_bar_resume();
    background_callback_run_all();
    // One title only, although both an update and a clear were asked for during the suspension.
    EXPECT_EQ(term_.out, "\x1b]0;\xf0\x9f\x90\x8d" "Done | " SUPERVISOR_VERSION "\x1b\\");
    term_.out.clear();
    supervisor_status_bar_request_update(false); // nothing changed
    background_callback_run_all();
    EXPECT_EQ(term_.out, "");
}

} // namespace
