// The REPLs on a fake terminal: friendly-REPL transcripts byte for byte
// (automatic indentation, Ctrl-C, paste mode, errors, results), the raw
// REPL's protocol bytes, raw paste with its window grants, the
// continuation rule and Tab completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "py/malloc.h"
#include "py/repl.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/banner.h"
#include "tests/unit/fake_terminal.h"

namespace {

// Plays whole sessions through the friendly and raw REPLs on a fake terminal and compares their
// output with expected transcripts, then calls the continuation and completion functions directly.
// The friendly and raw helpers queue the keys, run one REPL until it returns, check the greeting
// and hand back what follows it. The keys must therefore end in something that leaves the REPL,
// such as Ctrl-D or SystemExit. Names defined in the main module outlive a REPL run, which the
// completion tests use, and pyexec_mode_kind is global, so the fixture resets it around each test.
class ReplTest : public TvConsoleFixture {
protected:
    void SetUp() override {
        TvConsoleFixture::SetUp();
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    }
    void TearDown() override {
        // Done because a test may leave another mode set, as the Ctrl-A one does.
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        TvConsoleFixture::TearDown();
    }
    // Runs the friendly REPL over the keys; returns its code, and in *out
    // what it wrote after the banner and the first prompt.
    int friendly(const std::string &keys, std::string *out) {
        type(keys);
        // Stays -1 if the REPL lets an exception escape.
        volatile int ret = -1;
        EXPECT_FALSE(tv_test_raises([&] { ret = pyexec_friendly_repl(); }));
        EXPECT_EQ(term_.pos, keys.size()) << "every key was read";
        std::string head = std::string("\r\n") + supervisor_banner() + "\r\n>>> ";
        // EXPECT is used because ASSERT works only in functions returning void. The test goes on
        // after a mismatch, so the next line checks the size before substr, which throws when the
        // start lies past the end.
        EXPECT_EQ(term_.out.substr(0, head.size()), head);
        *out = term_.out.size() >= head.size() ? term_.out.substr(head.size()) : term_.out;
        return ret;
    }
    // The same for the raw REPL; *out is everything after its first ">".
    int raw(const std::string &keys, std::string *out) {
        type(keys);
        volatile int ret = -1;
        EXPECT_FALSE(tv_test_raises([&] { ret = pyexec_raw_repl(); }));
        EXPECT_EQ(term_.pos, keys.size()) << "every key was read";
        // The raw REPL's greeting ends in a bare ">" as its prompt, without the banner.
        std::string head = "raw REPL; CTRL-B to exit\r\n>";
        EXPECT_EQ(term_.out.substr(0, head.size()), head);
        *out = term_.out.size() >= head.size() ? term_.out.substr(head.size()) : term_.out;
        return ret;
    }
    // Runs source in the main module, as typed code would.
    void define(const char *source) {
        struct {
            vstr_t v;
        } c;
        vstr_init(&c.v, 64);
        vstr_add_str(&c.v, source);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(parse_compile_execute(&c.v, TV_PARSE_FILE_INPUT, EXEC_OPT_FROM_VSTR, nullptr), 0) << term_.out;
    }
};

struct transcript_t {
    const char *what;
    const char *keys;
    const char *out;
};

// Each case ends in Ctrl-D on an empty first prompt, which accounts for the closing ">>> \r\n".
// After a colon the editor inserts four spaces. Enter on two blank indented lines drops the
// indentation, and a third Enter on the now empty line runs the statement. Where a typed space
// takes the indentation back, three backspaces leave the cursor in column 1, so the line is "
// pass" with the typed space only.
const transcript_t friendly_cases[] = {
    {"an expression's value is printed", "1+1\r\x04", "1+1\r\n2\r\n>>> \r\n"},
    {"None prints nothing", "None\r\x04", "None\r\n>>> \r\n"},
    {"the last value is kept as _", "6*7\r_\r\x04", "6*7\r\n42\r\n>>> _\r\n42\r\n>>> \r\n"},
    {"an empty line gives a new prompt", "\r\x04", "\r\n>>> \r\n"},
    {"automatic indentation, ended by two blank lines and an empty one",
     "for i in range(3):\rprint(i)\r\r\r\r\x04",
     "for i in range(3):\r\n...     print(i)\r\n...     \r\n...     \r\n... \r\n0\r\n1\r\n2\r\n>>> \r\n"},
    {"one backspace on the blank indented line runs the loop at once", "for i in range(2):\rprint(i)\r\x7f\r\x04",
     "for i in range(2):\r\n...     print(i)\r\n...     \b\b\b\b\x1b[K\r\n0\r\n1\r\n>>> \r\n"},
    {"indentation deepens after a colon", "if 1:\rif 2:\rprint('in')\r\r\r\r\x04",
     "if 1:\r\n...     if 2:\r\n...         print('in')\r\n...         \r\n...         \r\n... \r\nin\r\n>>> \r\n"},
    {"backspace after 8 inserted spaces takes one level back", "if 1:\rif 2:\rx = 1\r\x7fy = 2\r\r\r\ry\r\x04",
     "if 1:\r\n...     if 2:\r\n...         x = 1\r\n...         \b\b\b\b\x1b[Ky = 2\r\n...     \r\n...     \r\n"
     "... \r\n>>> y\r\n2\r\n>>> \r\n"},
    {"Tab right after the indentation turns it off for the statement", "if 1:\r\tpass\r\r\x04",
     "if 1:\r\n...     pass\r\n... \r\n>>> \r\n"},
    {"a space right after the indentation takes it back, as pasted code brings its own",
     "if 1:\r pass\r\r\x04", "if 1:\r\n...     \b\b\b\x1b[Kpass\r\n... \r\n>>> \r\n"},
    {"Ctrl-C abandons the line", "abc\x03\x04", "abc\r\n>>> \r\n"},
    {"Ctrl-C on a continuation line abandons the statement", "for i in x:\r\x03\x04",
     "for i in x:\r\n...     \r\n>>> \r\n"},
    {"Ctrl-D on an empty continuation line runs what was typed", "if 1:\rx = 5\r\x7f\x04x\r\x04",
     "if 1:\r\n...     x = 5\r\n...     \b\b\b\b\x1b[K>>> x\r\n5\r\n>>> \r\n"},
    {"Ctrl-D after automatic indentation is ignored", "if 1:\r\x04pass\r\r\r\x04\x04",
     "if 1:\r\n...     pass\r\n...     \r\n...     \r\n... >>> \r\n"},
    {"a closed bracket ends the statement", "x = (1,\r2)\rx\r\x04", "x = (1,\r\n... 2)\r\n>>> x\r\n(1, 2)\r\n>>> \r\n"},
    {"an unclosed bracket continues", "(1 +\r2)\r\x04", "(1 +\r\n... 2)\r\n3\r\n>>> \r\n"},
    {"a trailing backslash continues", "1 + \\\r2\r\x04", "1 + \\\r\n... 2\r\n3\r\n>>> \r\n"},
    {"an error is printed and the prompt returns", "1/0\r2\r\x04",
     "1/0\r\nTraceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
     "ZeroDivisionError: division by zero\r\n>>> 2\r\n2\r\n>>> \r\n"},
    {"a syntax error is printed and the prompt returns", "x = = 1\r\x04",
     "x = = 1\r\nTraceback (most recent call last):\r\n  File \"<stdin>\", line 1\r\nSyntaxError: invalid syntax\r\n"
     ">>> \r\n"},
    {"paste mode runs the block as a file", "\x05print(1)\rprint(2)\x04\x04",
     "\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== print(1)\r\n=== print(2)\r\n1\r\n2\r\n>>> \r\n"},
    {"paste mode keeps indentation as pasted", "\x05if 1:\r    print('a')\r\x04\x04",
     "\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== if 1:\r\n===     print('a')\r\n=== \r\na\r\n>>> \r\n"},
    {"paste mode names the source <stdin>", "\x05print(__file__)\x04\x04",
     "\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== print(__file__)\r\n<stdin>\r\n>>> \r\n"},
    {"Ctrl-C cancels paste mode", "\x05print(1)\x03\x04",
     "\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== print(1)\r\n>>> \r\n"},
    {"input reads a line with the editor", "x = input('? ')\rhello\rx\r\x04",
     "x = input('? ')\r\n? hello\r\n>>> x\r\n'hello'\r\n>>> \r\n"},
    {"Ctrl-D at input raises EOFError", "input()\r\x04\x04",
     "input()\r\nTraceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\nEOFError: \r\n"
     ">>> \r\n"},
    {"Ctrl-C at input raises KeyboardInterrupt", "input()\rab\x03\x04",
     "input()\r\nabTraceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
     "KeyboardInterrupt: \r\n>>> \r\n"},
};

TEST_F(ReplTest, FriendlyTranscriptsAreByteExact) {
    for (const transcript_t &c : friendly_cases) {
        // Starts the editor afresh for each case. Variables in the main module are not cleared by
        // a run, so the cases assign the names whose values they print.
        readline_init0();
        std::string out;
        EXPECT_EQ(friendly(c.keys, &out), PYEXEC_RESULT_EXIT) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
    }
}

TEST_F(ReplTest, AnExceptionPendingWhileWaitingForAKeyIsPrintedAndThePromptReturns) {
    // Posted before the REPL starts, so it is already pending at the first wait for a key. No code
    // was running, and the output has no traceback.
    tv_sched_keyboard_interrupt();
    std::string out;
    EXPECT_EQ(friendly("7\r\x04", &out), PYEXEC_RESULT_EXIT);
    EXPECT_EQ(out, "\r\nKeyboardInterrupt: \r\n>>> 7\r\n7\r\n>>> \r\n");
}

TEST_F(ReplTest, CtrlBShowsTheBannerAgainAndCtrlASwitchesToRaw) {
    std::string out;
    // The switch to raw mode happens through the mode variable and a plain return of 0, without
    // the exit flag. Running the other REPL is up to the caller.
    EXPECT_EQ(friendly("\x02\x01", &out), 0);
    EXPECT_EQ(out, std::string("\r\n\r\n") + supervisor_banner() + "\r\n>>> \r\n");
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_RAW_REPL);
}

TEST_F(ReplTest, SystemExitEndsTheReplWithItsValue) {
    std::string out;
    // The exit value is combined with the flag in one number. No Ctrl-D follows, since the
    // exception itself ends the session.
    EXPECT_EQ(friendly("raise SystemExit(3)\r", &out), PYEXEC_RESULT_EXIT | 3);
    EXPECT_EQ(out, "raise SystemExit(3)\r\n");
}

TEST_F(ReplTest, RawReplAnswersWithTheProtocolBytes) {
    std::string out;
    int ret = raw("print('hi')\x04" "1/0\x04" "\x04", &out);
    EXPECT_EQ(ret, PYEXEC_RESULT_EXIT);
    // An answer is "OK", the program's output, \x04, the error text, \x04 and the next ">". A
    // clean run leaves nothing between the two markers, while 1/0 leaves nothing before the first.
    // The last Ctrl-D finds an empty buffer and leaves the REPL.
    EXPECT_EQ(out, "OKhi\r\n\x04\x04>"
                   "OK\x04Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
                   "ZeroDivisionError: division by zero\r\n\x04>"
                   "OK\r\n");
}

TEST_F(ReplTest, RawReplControlKeys) {
    std::string out;
    // Ctrl-C empties the buffer; Ctrl-A with other bytes starts over.
    EXPECT_EQ(raw("junk\x03print(5)\x04xy\x01\x02", &out), 0);
    // "junk" was dropped, or the first program would not have printed 5. Ctrl-A discards "xy" and
    // prints the greeting again, and Ctrl-B then leaves for the friendly REPL.
    EXPECT_EQ(out, "OK5\r\n\x04\x04>raw REPL; CTRL-B to exit\r\n>\r\n");
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_FRIENDLY_REPL);
    EXPECT_EQ(raw("raise SystemExit\x04", &out), PYEXEC_RESULT_EXIT);
    // Both markers are still sent, but no ">" follows because the REPL has ended.
    EXPECT_EQ(out, "OK\x04\x04");
}

TEST_F(ReplTest, RawPasteGrantsAWindowPer128BytesAndRunsTheUpload) {
    std::string code = "s = 0\n";
    // Starts at 6 bytes and grows by 7, so it stops at exactly 300 after 42 additions; the print
    // line makes it 309.
    while (code.size() < 300) {
        code += "s += 1\n";
    }
    code += "print(s)\n";
    std::string out;
    // "\x05" and "A" are separate literals because "\x05A" would be read as one hex escape.
    EXPECT_EQ(raw("\x05" "A\x01" + code + "\x04\x04", &out), PYEXEC_RESULT_EXIT);
    // Takes off the 6-byte first line and the 9-byte last one: (309 - 15) / 7 = 42, the sum the
    // program prints.
    int adds = (int)((code.size() - 6 - 9) / 7);
    // One grant for each full 128 bytes: 309 / 128 = 2.
    size_t grants = code.size() / 128;
    // The reply holds the window size as 0x80 0x00, 128 with the low byte first, and a first
    // grant. The length 5 is given because the zero byte would otherwise end the string.
    EXPECT_EQ(out, std::string("R\x01\x80\x00\x01", 5) + std::string(grants, '\x01') + "\x04" +
                       std::to_string(adds) + "\r\n\x04\x04>OK\r\n");
}

TEST_F(ReplTest, RawPasteIsRefusedForAnUnknownVariantAndDrainsAFailedUpload) {
    std::string out;
    EXPECT_EQ(raw("\x05" "B\x01\x04", &out), PYEXEC_RESULT_EXIT);
    // A zero after "R" refuses the request, and the prompt returns at once. The \x04 that follows
    // is then an ordinary Ctrl-D, answered with "OK" and the exit.
    EXPECT_EQ(out, std::string("R\x00>OK\r\n", 7));
    // An indentation error stops the compiler at once; the rest of the
    // upload is drained, not taken as raw-REPL input.
    EXPECT_EQ(raw("\x05" "A\x01  x = 1\nprint('not run')\n\x04\x04", &out), PYEXEC_RESULT_EXIT);
    std::string head("R\x01\x80\x00\x01\x04\x04Traceback (most recent call last):\r\n", 41);
    EXPECT_EQ(out.substr(0, head.size()), head);
    // The ">" directly after the error and the "OK" of the final Ctrl-D show that no leftover
    // upload was taken as a program.
    EXPECT_NE(out.find("IndentationError: unexpected indent\r\n\x04>OK\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("not run"), std::string::npos);
}

TEST_F(ReplTest, CtrlCDuringARawPasteRaisesKeyboardInterrupt) {
    std::string out;
    EXPECT_EQ(raw("\x05" "A\x01print(1)\n\x03\x04", &out), PYEXEC_RESULT_EXIT);
    // The first \x04 acknowledges the end of the upload and the second closes the program's
    // output. That output is empty, as print(1) never ran.
    EXPECT_EQ(out, std::string("R\x01\x80\x00\x01\x04\x04", 7) +
                       "KeyboardInterrupt: \r\n\x04>OK\r\n"); // its traceback was cleared
}

// Most of the heap is taken (by a block the test keeps on its stack, where
// the collector sees it) and no growth allowed, so that 200 KB cannot fit.

TEST_F(ReplTest, AnUploadTooLargeForTheHeapIsReportedBetweenTheMarkersAndTheReplGoesOn) {
    tv_test_outer_heap_largest = 0;
    // The volatile pointer and its use after the run keep the block's address on the stack, so a
    // collection during the session cannot free it.
    void *volatile heap_hog = m_malloc(420 * 1024);
    std::string big(200 * 1024, 'x');
    std::string out;
    EXPECT_EQ(raw(big + "\x04print(7)\x04\x04", &out), PYEXEC_RESULT_EXIT);
    EXPECT_NE(heap_hog, nullptr);
    // No output came before the first marker, so the search for the second one starts at index 3.
    ASSERT_EQ(out.substr(0, 3), "OK\x04");
    size_t end = out.find('\x04', 3);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(out.substr(3, end - 3).find("MemoryError"), std::string::npos) << out.substr(0, 300);
    // The next program runs normally, so the oversized buffer did not leave the REPL short of
    // memory.
    EXPECT_EQ(out.substr(end), "\x04>OK7\r\n\x04\x04>OK\r\n");
}

TEST_F(ReplTest, APastedBlockTooLargeForTheHeapIsReportedAndThePromptReturns) {
    tv_test_outer_heap_largest = 0;
    void *volatile heap_hog = m_malloc(420 * 1024);
    std::string big(200 * 1024, 'y');
    std::string out;
    EXPECT_EQ(friendly("\x05" + big + "\x04" + "1+1\r\x04", &out), PYEXEC_RESULT_EXIT);
    EXPECT_NE(heap_hog, nullptr);
    // The echo stops where the heap ran out; the rest of the block is
    // drained and the error reported after the block's end.
    size_t report = out.find("MemoryError");
    ASSERT_NE(report, std::string::npos) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    // Counts the echoed characters before the report. The block consists of "y" alone and the
    // paste-mode greeting has none, so this is the length of the echo.
    size_t echoed = (size_t)std::count(out.begin(), out.begin() + (long)report, 'y');
    // The echo has to stop more than 1000 bytes before the end of the 204800, which shows that the
    // heap ran out during the paste.
    EXPECT_LT(echoed, big.size() - 1000);
    // Starts with the last word of the error message, which leaves the number of bytes before it
    // open.
    std::string tail = "bytes\r\n>>> 1+1\r\n2\r\n>>> \r\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

struct continue_case_t {
    const char *text;
    bool more;
};

// A compound statement or decorator goes on until the text ends in a newline, which an empty line
// adds. Open brackets, open triple quotes and a trailing backslash also ask for more, but an
// unclosed single quote does not. Keywords count as whole words only, so "ifx" and "iffy" are
// complete. In '''a\''' the backslash escapes the first closing quote, and the two left over do
// not end the string.
const continue_case_t continue_cases[] = {
    {"", false},
    {"x = 1", false},
    {"if x:", true},
    {"if x:\n    y", true},
    {"if x:\n    y\n", false},
    {"x = (", true},
    {"x = [1,\n2", true},
    {"x = {", true},
    {"x = ()", false},
    {"s = '''abc", true},
    {"s = \"\"\"abc", true},
    {"s = '''a'''", false},
    {"s = 'abc", false},
    {"s = '(' ", false},
    {"s = \"'''\"", false},
    {"s = 'a\\'b'", false},
    {"s = '''a\\'''", true},
    {"x = 1 + \\", true},
    {"ifx = 1", false},
    {"iffy", false},
    {"@dec", true},
    {"class A:", true},
    {"async def f():", true},
    {"while True:", true},
    {"try:", true},
    {"with x:", true},
    {"def f():", true},
    {"for x in y:", true},
    {"for x in y:\n", false},
};

TEST_F(ReplTest, ContinuationFollowsQuotesBracketsAndCompoundStatements) {
    for (const continue_case_t &c : continue_cases) {
        EXPECT_EQ(tv_repl_continue_with_input(c.text), c.more) << c.text;
    }
}

// A positive ret is the number of characters to insert, 0 means no completion, and -1 means that
// the candidates were printed instead.
struct complete_result_t {
    int ret;
    std::string inserted;
    std::string printed;
};

complete_result_t complete(const std::string &text) {
    complete_result_t r;
    const char *completion = nullptr;
    // The printer writes into r.printed, so r has to exist before it and outlive the call.
    tv_print_t print = tv_test_string_printer(&r.printed);
    r.ret = tv_repl_autocomplete(text.data(), text.size(), &print, &completion);
    if (r.ret > 0) {
        // The completion is taken by its length and is not assumed to end there with a NUL.
        r.inserted.assign(completion, (size_t)r.ret);
    }
    return r;
}

TEST_F(ReplTest, TabCompletesNamesOfTheMainModuleAndTheirAttributes) {
    define("aaa_one = 1\naaa_two = 2\nzzab1 = 0\nzzab2 = 0\nclass Kls:\n    def method_x(self): pass\n");
    complete_result_t one = complete("aaa_o");
    EXPECT_EQ(one.ret, 2);
    // Only the missing part is returned: "aaa_o" plus "ne".
    EXPECT_EQ(one.inserted, "ne");
    complete_result_t common = complete("zz");
    // zzab1 and zzab2 both match, so the part they share is inserted and nothing has to be listed.
    EXPECT_EQ(common.inserted, "ab");
    complete_result_t two = complete("x = aaa_");
    // Both names part right after "aaa_", so there is nothing to insert and they are listed. The
    // "x = " in front is not part of the word being completed.
    EXPECT_EQ(two.ret, -1);
    // The first name is padded to 16 columns.
    EXPECT_EQ(two.printed, "\naaa_one         aaa_two\n");
    EXPECT_EQ(complete("Kls.meth").inserted, "od_x");
    EXPECT_EQ(complete("nosuch_name.x").ret, 0);
    EXPECT_EQ(complete("aaa_one.").ret, -1); // the int's methods are listed
    EXPECT_EQ(complete("qqqq").ret, 0);
}

TEST_F(ReplTest, TabCompletesImportAndListsBuiltInModules) {
    for (const char *typed : {"i", "im", "impo", "import"}) {
        complete_result_t r = complete(typed);
        // The completion includes the space after the keyword, so even the full word "import"
        // still gains one character.
        EXPECT_EQ(std::string(typed) + r.inserted, "import ") << typed;
    }
    complete_result_t list = complete("import ");
    EXPECT_EQ(list.ret, -1);
    EXPECT_NE(list.printed.find("gc"), std::string::npos) << list.printed;
    EXPECT_NE(list.printed.find("builtins"), std::string::npos) << list.printed;
    EXPECT_EQ(complete("import buil").inserted, "tins");
}

TEST_F(ReplTest, TabInTheEditorInsertsTheCompletionOrRedrawsAfterAList) {
    define("aaa_one = 1\naaa_two = 2\n");
    std::string out;
    EXPECT_EQ(friendly("aaa_o\t\r\x04", &out), PYEXEC_RESULT_EXIT);
    // The completed name is run like typed text and prints its value, 1.
    EXPECT_EQ(out, "aaa_one\r\n1\r\n>>> \r\n");
    EXPECT_EQ(friendly("aaa_\t\x03\x04", &out), PYEXEC_RESULT_EXIT);
    // After the list the prompt and the typed "aaa_" are drawn again, so editing could go on.
    // Ctrl-C then drops the line, and Ctrl-D leaves from the fresh prompt.
    EXPECT_EQ(out, "aaa_\r\naaa_one         aaa_two\r\n>>> aaa_\r\n>>> \r\n");
}

} // namespace
