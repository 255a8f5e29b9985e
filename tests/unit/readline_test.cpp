// The line editor on a fake terminal: the exact bytes it writes for typing,
// cursor keys, Home/End/Delete in all their forms, Backspace over
// indentation and UTF-8, the control keys that end a line, Ctrl-L, and the
// history (bytes in, bytes out).
#include <gtest/gtest.h>

#include <string>

#include "shared/readline/readline.h"
#include "tests/unit/fake_terminal.h"

namespace {

// Feeds keystrokes to readline through a fake terminal and compares the return code, the edited
// line and the exact bytes written. The edit helper queues the keys, makes one call of readline
// and packs up the results for the tests. Calls within one test share the history kept in the
// readline_hist root, so the history tests build it with earlier edits and depend on their order.
// The cursor movement function is also called directly, without the editor.
struct edit_result_t {
    int ret;
    std::string line;
    std::string out;
};

class ReadlineTest : public TvConsoleFixture {
protected:
    // Edits one line that starts as `before` with the given keys.
    edit_result_t edit(const std::string &keys, const char *before = "", const char *prompt = ">>> ") {
        // The keys are queued before readline starts, so they have to include whatever ends the
        // line.
        type(keys);
        struct {
            vstr_t line;
        } c;
        vstr_init(&c.line, 32);
        vstr_add_str(&c.line, before);
        // Stays -1 if readline raises before returning, a value that no test expects.
        volatile int ret = -1;
        bool raised = tv_test_raises([&] { ret = readline(&c.line, prompt); });
        EXPECT_FALSE(raised) << keys;
        // Built from buf and len, so the line is taken by its stored length and not up to a NUL.
        edit_result_t r{ret, std::string(c.line.buf, c.line.len), term_.out};
        // Catches an editor that returns early and leaves keys behind.
        EXPECT_EQ(term_.pos, keys.size()) << "every key was read";
        return r;
    }
};

struct key_case_t {
    const char *what;
    // Becomes a std::string up to the first NUL, so a case cannot contain a zero byte.
    const char *keys;
    const char *out; // after the prompt ">>> "
    const char *line;
};

// An insertion in the middle writes the new character and the tail, then steps back over the tail:
// "abc", two lefts and X give two backspaces, "Xbc" and two more backspaces. Some literals are
// split, as in "\x7f" "a\r", because a hex escape takes in all hex digits that follow, and "\x7fa"
// would be read as one escape.
const key_case_t key_cases[] = {
    {"typing and Enter", "abc\r", "abc\r\n", "abc"},
    {"left twice then an insertion redraws the tail", "abc\x1b[D\x1b[DX\r", "abc\b\bXbc\b\b\r\n", "aXbc"},
    {"right moves over the text it writes", "abc\x1b[D\x1b[D\x1b[CX\r", "abc\b\bbXc\b\r\n", "abXc"},
    {"left stops at the start of the line", "a\x1b[D\x1b[DX\r", "a\bXa\b\r\n", "Xa"},
    {"backspace at the end erases to the end of line", "abc\x7f\r", "abc\b\x1b[K\r\n", "ab"},
    {"backspace as Ctrl-H in the middle", "abc\x1b[D\x08\r", "abc\b\b\x1b[Kc\b\r\n", "ac"},
    {"backspace with nothing before the cursor does nothing", "\x7f" "a\r", "a\r\n", "a"},
    {"three typed spaces lose one to backspace", "   \x7f\r", "   \b\x1b[K\r\n", "  "},
    {"four typed spaces lose all four", "    \x7f\r", "    \b\b\b\b\x1b[K\r\n", ""},
    {"Ctrl-A goes home with backspaces up to 4 columns", "abcd\x01X\r", "abcd\b\b\b\bXabcd\b\b\b\b\r\n", "Xabcd"},
    {"Ctrl-A goes home with ESC [ n D beyond 4 columns", "abcde\x01X\r",
     "abcde\x1b[5DXabcde\x1b[5D\r\n", "Xabcde"},
    {"ESC [ H is Home", "abc\x1b[HX\r", "abc\b\b\bXabc\b\b\b\r\n", "Xabc"},
    {"ESC O H is Home", "abc\x1bOHX\r", "abc\b\b\bXabc\b\b\b\r\n", "Xabc"},
    {"ESC [ 1 ~ is Home", "abc\x1b[1~X\r", "abc\b\b\bXabc\b\b\b\r\n", "Xabc"},
    {"ESC [ 7 ~ is Home", "abc\x1b[7~X\r", "abc\b\b\bXabc\b\b\b\r\n", "Xabc"},
    {"Ctrl-E goes to the end by writing over the text", "abc\x01\x05X\r", "abc\b\b\babcX\r\n", "abcX"},
    {"ESC [ F is End", "abc\x01\x1b[FX\r", "abc\b\b\babcX\r\n", "abcX"},
    {"ESC O F is End", "abc\x01\x1bOFX\r", "abc\b\b\babcX\r\n", "abcX"},
    {"ESC [ 4 ~ is End", "abc\x01\x1b[4~X\r", "abc\b\b\babcX\r\n", "abcX"},
    {"ESC [ 8 ~ is End", "abc\x01\x1b[8~X\r", "abc\b\b\babcX\r\n", "abcX"},
    {"Delete removes the character at the cursor", "abc\x1b[D\x1b[D\x1b[3~\r", "abc\b\b\x1b[Kc\b\r\n", "ac"},
    {"Delete at the end does nothing", "ab\x1b[3~\r", "ab\r\n", "ab"},
    {"unknown sequences just end the escape", "a\x1b[E\x1b[G\x1b[2~\x1b[5~\x1b[6~\x1bxb\r", "ab\r\n", "ab"},
    {"Ctrl-D on a non-empty line is ignored", "ab\x04" "c\r", "abc\r\n", "abc"},
    {"other control bytes are ignored", "a\x02\x06\x07\x0a\x0b\x0e\x1f" "b\r", "ab\r\n", "ab"},
    {"Ctrl-L clears the screen and draws the line again", "ab\x1b[D\x0c\r",
     "ab\b\x1b[;H\x1b[2J>>> ab\b\r\n", "ab"},
    {"a two-byte character is echoed when complete", "a\xc3\xa9" "b\r", "a\xc3\xa9" "b\r\n", "a\xc3\xa9" "b"},
    {"backspace deletes a whole multi-byte character", "a\xe2\x82\xac\x7f\r", "a\xe2\x82\xac\b\x1b[K\r\n", "a"},
    {"cursor moves count characters, not bytes", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\x01X\r",
     "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\x1b[5DX"
     "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\x1b[5D\r\n",
     "X\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
    {"a four-byte character is inserted whole", "\xf0\x9f\x98\x80!\r", "\xf0\x9f\x98\x80!\r\n", "\xf0\x9f\x98\x80!"},
    {"Tab after a space inserts four spaces", "x \t\r", "x     \r\n", "x     "},
};

// Finished lines also enter the history, but no case here presses Up or Down, so the cases do not
// depend on their order.
TEST_F(ReadlineTest, KeysEditTheLineAndWriteExactlyTheseBytes) {
    for (const key_case_t &c : key_cases) {
        edit_result_t r = edit(c.keys);
        EXPECT_EQ(r.ret, 0) << c.what;
        EXPECT_EQ(r.out, std::string(">>> ") + c.out) << c.what;
        EXPECT_EQ(r.line, c.line) << c.what;
    }
}

TEST_F(ReadlineTest, ControlKeysOnAnEmptyLineEndItWithTheirCode) {
    // The same codes mean something else once there is text: in the table above 1 is Home, 5 is
    // End and 4 is ignored.
    for (int key = 1; key <= 5; key++) {
        edit_result_t r = edit(std::string(1, (char)key));
        EXPECT_EQ(r.ret, key);
        EXPECT_EQ(r.out, ">>> ");
        EXPECT_EQ(r.line, "");
    }
    // On a continuation line "empty" means nothing typed on this line.
    edit_result_t r = edit("\x04", "x = (\n", "... ");
    EXPECT_EQ(r.ret, 4);
    // The text from the earlier lines is handed back untouched.
    EXPECT_EQ(r.line, "x = (\n");
}

TEST_F(ReadlineTest, CtrlCEndsANonEmptyLineWithThree) {
    edit_result_t r = edit("ab\x03");
    EXPECT_EQ(r.ret, 3);
    // No line end is written after Ctrl-C; that is left to the caller.
    EXPECT_EQ(r.out, ">>> ab");
    EXPECT_EQ(r.line, "ab");
}

TEST_F(ReadlineTest, UpAndDownWalkTheHistoryAndReplaceTheTypedText) {
    edit("abc\r");
    edit("de\r");
    edit_result_t up = edit("\x1b[A\x1b[A\r");
    // The second Up steps back two columns and writes "abc". This covers all of "de", so nothing
    // needs erasing.
    EXPECT_EQ(up.out, ">>> de\b\babc\r\n");
    EXPECT_EQ(up.line, "abc");
    // "abc" is the newest entry now; Down from it shows an empty line.
    edit_result_t down = edit("xy\x1b[A\x1b[B\r");
    // Here the new text is empty, so after three backspaces the rest of the line is erased. The
    // typed "xy" does not come back.
    EXPECT_EQ(down.out, ">>> xy\b\babc\b\b\b\x1b[K\r\n");
    EXPECT_EQ(down.line, "");
}

TEST_F(ReadlineTest, HistoryKeepsEightLinesAndUpStopsAtTheOldest) {
    for (int i = 1; i <= 9; i++) {
        edit("line" + std::to_string(i) + "\r");
    }
    std::string keys;
    // One Up more than the eight stored lines: the eighth reaches "line2" and the ninth stays
    // there.
    for (int i = 0; i < 9; i++) {
        keys += "\x1b[A";
    }
    EXPECT_EQ(edit(keys + "\r").line, "line2"); // line1 was dropped
    EXPECT_EQ(edit("\x1b[B\x1b[B\r").line, ""); // Down from the typed line does nothing
    EXPECT_EQ(edit("\x1b[A\r").line, "line2");      // the recalled line became the newest
}

// The last edit recalls "same" and enters it again, which adds nothing either, so the array still
// has one entry.
TEST_F(ReadlineTest, RepeatedAndEmptyLinesAreNotStored) {
    edit("same\r");
    edit("same\r");
    edit("\r");
    EXPECT_EQ(edit("\x1b[A\x1b[A\r").line, "same");
    // Index 0 is the newest entry, and a null pointer marks an unused slot.
    const char *const *hist = TV_STATE_ROOT(readline_hist);
    ASSERT_NE(hist[0], nullptr);
    EXPECT_STREQ(hist[0], "same");
    EXPECT_EQ(hist[1], nullptr);
}

TEST_F(ReadlineTest, HistoryEntriesSurviveACollection) {
    edit("kept(1)\r");
    // Old copies of the pointer on the stack could otherwise keep the text alive and hide a
    // history that the collector does not see.
    tv_test_scrub_stack();
    gc_collect();
    for (int i = 0; i < 50; i++) {
        tv_obj_new_list(8, nullptr); // reuse whatever the collector freed
    }
    EXPECT_EQ(edit("\x1b[A\r").line, "kept(1)");
}

TEST_F(ReadlineTest, MovingTheCursorBackUsesBackspacesOrTheEscapeForm) {
    const struct {
        unsigned n;
        // The switch comes where the escape form gets shorter: moving 5 columns takes 4 bytes as
        // ESC [ 5 D but 5 as backspaces. For 4 columns both need 4 bytes.
        const char *out;
    } cases[] = {{0, ""}, {1, "\b"}, {4, "\b\b\b\b"}, {5, "\x1b[5D"}, {12, "\x1b[12D"}, {100, "\x1b[100D"}};
    for (const auto &c : cases) {
        // Output piles up in the terminal, so it is emptied before each count.
        term_.out.clear();
        tv_hal_move_cursor_back(c.n);
        EXPECT_EQ(term_.out, c.out) << c.n;
    }
}

} // namespace
