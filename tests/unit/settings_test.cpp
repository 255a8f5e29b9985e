// The settings file reader over a real FERROLITE drive on the simulated
// flash: every result code, the quoted and unquoted value rules, the numbers
// and their buffers, the console messages of the typed getters, and the
// object conversions behind supervisor.get_setting and os.getenv.
#include <cmath>
#include <string>

#include "flash_drive_fixture.h"
#include "lib/fatfs/ff.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "supervisor/settings.h"
#include "vm_fixture.h"

namespace {

using namespace flashtest;

// Writes a settings file to a simulated flash drive and reads it back through the getters, from
// the raw text lookup up to typed values and Python objects. Set-up attaches the flash, mounts the
// drive, redirects the platform printer into a string and starts a VM, and tear-down undoes this
// in reverse. A test usually replaces the whole file, calls a getter, then checks the result code,
// the output value and the captured console text. Since the console string accumulates, tests
// clear it between messages.
class Settings : public Drive {
protected:
    // Receives whatever the getters print through the platform printer, so tests can check that a
    // message appeared or that a getter kept silent.
    std::string console;
    tv_print_t saved_plat{};
    void *heap = nullptr;
    void *pystack = nullptr;

    void SetUp() override {
        attach(64);
        ASSERT_TRUE(filesystem_init(true, false));
        // Saved before the redirection below, because the platform printer is global and tear-down
        // has to put the earlier one back.
        saved_plat = tv_plat_print;
        tv_plat_print = tv_test_string_printer(&console);
        // The object getters create str and float objects, so a heap must exist before any test
        // body runs.
        tv_test_vm_init(&heap, &pystack, 32 * 1024, 2048);
    }
    void TearDown() override {
        tv_test_vm_deinit(heap, pystack);
        // The redirected printer writes into the console member, which disappears with the
        // fixture, so it must not stay installed.
        tv_plat_print = saved_plat;
        Drive::TearDown();
    }

    void write_settings(const std::string &text) {
        FIL f;
        // FA_CREATE_ALWAYS truncates an existing file. Each call therefore leaves exactly the
        // given text, with no tail from a longer earlier case.
        ASSERT_EQ(f_open(&filesystem_ferrolite()->fatfs, &f, "/settings.toml", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        UINT done = 0;
        ASSERT_EQ(f_write(&f, text.data(), static_cast<UINT>(text.size()), &done), FR_OK);
        // Closing writes the cached data and the directory entry, so the getters, which open the
        // file anew, see the complete text.
        ASSERT_EQ(f_close(&f), FR_OK);
    }

    // The raw lookup into a fixed buffer large enough for every case here.
    settings_err_t raw(const char *key, std::string *value, bool *quoted) {
        char buf[256];
        // The buffer is copied as a C string whatever the result code, so this helper relies on
        // termination after failed lookups too.
        settings_err_t err = settings_get_buf_terminated(key, buf, sizeof(buf), quoted);
        *value = buf;
        return err;
    }
};

// For a row with an error code, value and quoted only document the situation: the loop compares
// them solely when the expected code is SETTINGS_OK.
struct RawCase {
    const char *file;
    const char *key;
    settings_err_t err;
    const char *value;
    bool quoted;
};

TEST_F(Settings, LookupsFollowTheFileRulesForKeysAndValues) {
    // Each row is a complete file. A key must match as a whole, so FERROLITE_HEAP does not find
    // FERROLITE_HEAP_START_SIZE, and a table header ends the search even when indented. An unknown
    // escape such as \z drops the backslash and keeps the z. Too few hex digits make a bad value,
    // while a surrogate or a code point above 10FFFF is a unicode error.
    const RawCase cases[] = {
        {"FERROLITE_HEAP_START_SIZE = 16384\n", "FERROLITE_HEAP_START_SIZE", SETTINGS_OK, "16384", false},
        {"FERROLITE_HEAP_START_SIZE = 16384\n", "FERROLITE_HEAP", SETTINGS_ERR_NOT_FOUND, "", false},
        {"A=1", "A", SETTINGS_OK, "1", false},
        {"  \tA\t=\t  x y  \t\r\n", "A", SETTINGS_OK, "x y", false},
        {"A = 0x1F   # the mask\n", "A", SETTINGS_OK, "0x1F", false},
        {"# A = 1\n\nB = 2\nA = 3\n", "A", SETTINGS_OK, "3", false},
        {"AB = 1\nA = 2\n", "A", SETTINGS_OK, "2", false},
        {"B = 1\n[table]\nA = 2\n", "A", SETTINGS_ERR_NOT_FOUND, "", false},
        {"B = 1\n  [table]\nA = 2\n", "A", SETTINGS_ERR_NOT_FOUND, "", false},
        {"A = \"x\\ty\"\n", "A", SETTINGS_OK, "x\ty", true},
        {"A = \"\\b\\f\\n\\r\\t\\v\"", "A", SETTINGS_OK, "\b\f\n\r\t\v", true},
        {"A = \"q\\\"q\\\\q\\zq\"\n", "A", SETTINGS_OK, "q\"q\\qzq", true},
        {"A = \"\\u00e9\\U0001F40D\"\n", "A", SETTINGS_OK, "\xc3\xa9\xf0\x9f\x90\x8d", true},
        {"A = \"\\U00110000\"\n", "A", SETTINGS_ERR_UNICODE, "", true},
        {"A = \"\\uD800\"\n", "A", SETTINGS_ERR_UNICODE, "", true},
        {"A = \"\\u00e\"\n", "A", SETTINGS_ERR_BAD_VALUE, "", true},
        {"A = \"x\" y\n", "A", SETTINGS_ERR_BAD_VALUE, "x", true},
        {"A = \"x\"  # fine\n", "A", SETTINGS_OK, "x", true},
        {"A = \"x\"\r\n", "A", SETTINGS_OK, "x", true},
        {"A = \"unterminated\nB = 1\n", "A", SETTINGS_ERR_BAD_VALUE, "unterminated", true},
        {"A = \"ends at backslash\\\n", "A", SETTINGS_ERR_BAD_VALUE, "ends at backslash", true},
        {"A = \"\"\n", "A", SETTINGS_OK, "", true},
        {"A =\nB = 1\n", "A", SETTINGS_ERR_BAD_VALUE, "", false},
        {"A =   ", "A", SETTINGS_ERR_BAD_VALUE, "", false},
        {"A = # nothing\n", "A", SETTINGS_ERR_BAD_VALUE, "", false},
        {"A 1\n", "A", SETTINGS_ERR_NOT_FOUND, "", false},
        {"", "A", SETTINGS_ERR_NOT_FOUND, "", false},
    };
    for (const RawCase &c : cases) {
        write_settings(c.file);
        std::string value;
        // Starts as the opposite of the expected flag, so a lookup that never writes it cannot
        // pass by luck.
        bool quoted = !c.quoted;
        EXPECT_EQ(raw(c.key, &value, &quoted), c.err) << c.file;
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(value, c.value) << c.file;
            EXPECT_EQ(quoted, c.quoted) << c.file;
        }
    }
}

TEST_F(Settings, ANulByteEndsTheSearch) {
    // The explicit length of 13 counts 6 bytes, the NUL and 6 more. Without it the string would
    // end at the NUL, and the line with A would never reach the file.
    write_settings(std::string("B = 1\n\0A = 2\n", 13));
    std::string value;
    bool quoted = false;
    EXPECT_EQ(raw("A", &value, &quoted), SETTINGS_ERR_NOT_FOUND);
    EXPECT_EQ(raw("B", &value, &quoted), SETTINGS_OK);
}

TEST_F(Settings, WithoutTheFileOrTheDriveEveryLookupSaysOpen) {
    // The unlink must succeed without any earlier write, so a freshly initialised drive already
    // holds a settings file.
    ASSERT_EQ(f_unlink(&filesystem_ferrolite()->fatfs, "/settings.toml"), FR_OK);
    tv_int_t i = 7;
    EXPECT_EQ(settings_get_int("A", &i), SETTINGS_ERR_OPEN);
    // The output variable keeps its earlier value when the lookup fails, so a caller can preload a
    // default.
    EXPECT_EQ(i, 7);
    // Takes the drive away altogether. The result code has to be the same as for a missing file.
    filesystem_reset_for_tests();
    char buf[8];
    EXPECT_EQ(settings_get_str("A", buf, sizeof(buf)), SETTINGS_ERR_OPEN);
    EXPECT_EQ(console, "") << "open failures are silent";
}

TEST_F(Settings, FixedBuffersCountWhatDoesNotFitAndStayTerminated) {
    write_settings("A = \"0123456789\"\nB = \"\\u00e9\\u00e9\"\n");
    char buf[8];
    bool quoted = false;
    EXPECT_EQ(settings_get_buf_terminated("A", buf, sizeof(buf), &quoted), SETTINGS_ERR_LENGTH);
    // Eight bytes hold seven characters and the terminator, so the value is cut after the 6 but
    // remains a valid C string.
    EXPECT_STREQ(buf, "0123456");
    // Ten digits plus the terminator, the smallest buffer that takes the value without a length
    // error.
    char exact[11];
    EXPECT_EQ(settings_get_buf_terminated("A", exact, sizeof(exact), &quoted), SETTINGS_OK);
    EXPECT_STREQ(exact, "0123456789");
    // Each accented letter takes two bytes in UTF-8. Beside the terminator only three bytes are
    // free, so the second letter does not fit.
    char small[4];
    EXPECT_EQ(settings_get_buf_terminated("B", small, sizeof(small), &quoted), SETTINGS_ERR_LENGTH)
        << "a multibyte character that does not fit only counts";
    // Two letters of two bytes and the terminator fill this buffer exactly.
    char fits[5];
    EXPECT_EQ(settings_get_buf_terminated("B", fits, sizeof(fits), &quoted), SETTINGS_OK);
    EXPECT_STREQ(fits, "\xc3\xa9\xc3\xa9");
}

struct IntCase {
    const char *value;
    settings_err_t err;
    tv_int_t expected;
};

TEST_F(Settings, IntegersTakeTheirBaseFromTheirPrefix) {
    // A leading 0 selects octal, so 017 is 15 while 08 has an invalid digit. A bare 0x has no
    // digits at all, and 4294967296 is 2^32, too large for a 32-bit integer. The 16-character
    // number fails earlier, on length, and so gets a different code.
    const IntCase cases[] = {
        {"16384", SETTINGS_OK, 16384},
        {"0x1F   # mask", SETTINGS_OK, 31},
        {"017", SETTINGS_OK, 15},
        {"0", SETTINGS_OK, 0},
        {"-12", SETTINGS_OK, -12},
        {"+5", SETTINGS_OK, 5},
        {"08", SETTINGS_ERR_BAD_VALUE, 0},
        {"0x", SETTINGS_ERR_BAD_VALUE, 0},
        {"12abc", SETTINGS_ERR_BAD_VALUE, 0},
        {"1.5", SETTINGS_ERR_BAD_VALUE, 0},
        {"\"12\"", SETTINGS_ERR_BAD_VALUE, 0},
        {"4294967296", SETTINGS_ERR_BAD_VALUE, 0},
        {"1234567890123456", SETTINGS_ERR_LENGTH, 0},
    };
    for (const IntCase &c : cases) {
        write_settings(std::string("N = ") + c.value + "\n");
        // An unlikely start value: after any error v must still be -999, which shows that failures
        // leave the output alone.
        tv_int_t v = -999;
        console.clear();
        EXPECT_EQ(settings_get_int("N", &v), c.err) << c.value;
        EXPECT_EQ(v, c.err == SETTINGS_OK ? c.expected : -999) << c.value;
        if (c.err == SETTINGS_ERR_LENGTH) {
            // A value too long for the getter's own buffer is reported as an internal error,
            // whereas text that does not parse is an invalid format.
            EXPECT_EQ(console, "An error occurred while retrieving 'N':\r\nInternal error\n");
        } else if (c.err == SETTINGS_ERR_BAD_VALUE) {
            EXPECT_EQ(console, "An error occurred while retrieving 'N':\r\nInvalid format\n") << c.value;
        } else {
            EXPECT_EQ(console, "") << c.value;
        }
    }
}

TEST_F(Settings, FloatsAcceptNumbersAndExactlyInfOrNan) {
    struct FloatCase {
        const char *value;
        bool ok;
        float expected;
    };
    // Only the exact lower-case words inf and nan are special, with an optional sign on inf as
    // shown here, so Inf, infinity and nan1 are refused. A quoted number is a string and is
    // refused as well.
    const FloatCase cases[] = {
        {"2.5", true, 2.5f},       {"-1e3", true, -1000.0f}, {"0", true, 0.0f},        {"+inf", true, INFINITY},
        {"-inf", true, -INFINITY}, {"infinity", false, 0},   {"nan1", false, 0},       {"1.5x", false, 0},
        {"\"2.5\"", false, 0},     {"Inf", false, 0},        {".5", true, 0.5f},       {"", false, 0},
    };
    for (const FloatCase &c : cases) {
        write_settings(std::string("F = ") + c.value + "\n");
        tv_float_t v = -7.0f;
        settings_err_t err = settings_get_float("F", &v);
        EXPECT_EQ(err, c.ok ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE) << c.value;
        if (c.ok) {
            EXPECT_EQ(v, c.expected) << c.value;
        }
    }
    // Tested apart from the table because NaN compares unequal to itself, so the EXPECT_EQ of the
    // loop could never accept it.
    write_settings("F = nan\n");
    tv_float_t v = 0;
    EXPECT_EQ(settings_get_float("F", &v), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(v));
}

TEST_F(Settings, StringsMustBeQuotedAndBadEscapesAreReported) {
    write_settings("S = \"hi\"\nU = plain\nE = \"\\U00110000\"\n");
    char buf[16];
    EXPECT_EQ(settings_get_str("S", buf, sizeof(buf)), SETTINGS_OK);
    EXPECT_STREQ(buf, "hi");
    // The text is found, but a string getter insists on quotes, so a plain word counts as a bad
    // value and is reported on the console.
    EXPECT_EQ(settings_get_str("U", buf, sizeof(buf)), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(console, "An error occurred while retrieving 'U':\r\nInvalid format\n");
    console.clear();
    EXPECT_EQ(settings_get_str("E", buf, sizeof(buf)), SETTINGS_ERR_UNICODE);
    EXPECT_EQ(console, "An error occurred while retrieving 'E':\r\nInvalid unicode escape\n");
    console.clear();
    EXPECT_EQ(settings_get_str("MISSING", buf, sizeof(buf)), SETTINGS_ERR_NOT_FOUND);
    // A missing key is an ordinary outcome and prints nothing, unlike a value that is present but
    // malformed.
    EXPECT_EQ(console, "");
}

TEST_F(Settings, ObjectsFollowTheValueKind) {
    // One file with a key for each kind of value, so the lookups below differ only in the key.
    write_settings("I = 42\nQ = \"42\"\nT = true\nF = false\nQT = \"true\"\nUT = True\nX = 1.25\n"
                   "LONG = 1234567890123456\nBAD = hello\nSTR = \"caf\\u00e9\"\n");
    tv_obj_t v = tv_const_none;
    EXPECT_EQ(settings_get_obj("I", &v), SETTINGS_OK);
    EXPECT_EQ(v, tv_obj_new_small_int(42));
    EXPECT_EQ(settings_get_obj("Q", &v), SETTINGS_OK);
    // Quotes decide the type before the content is looked at: the same digits give an int without
    // them and a str with them.
    ASSERT_TRUE(tv_obj_is_str(v));
    EXPECT_EQ(std::string(tv_obj_str_get_str(v)), "42");
    EXPECT_EQ(settings_get_obj("T", &v), SETTINGS_OK);
    EXPECT_EQ(v, tv_const_true);
    EXPECT_EQ(settings_get_obj("F", &v), SETTINGS_OK);
    EXPECT_EQ(v, tv_const_false);
    EXPECT_EQ(settings_get_obj("QT", &v), SETTINGS_OK);
    EXPECT_TRUE(tv_obj_is_str(v)) << "quoted true is a string";
    EXPECT_EQ(settings_get_obj("UT", &v), SETTINGS_ERR_BAD_VALUE) << "only lower-case true is a bool";
    EXPECT_EQ(settings_get_obj("X", &v), SETTINGS_OK);
    EXPECT_EQ(tv_obj_get_float(v), 1.25f);
    EXPECT_EQ(settings_get_obj("LONG", &v), SETTINGS_OK);
    // Failing to fit as an integer is not final here: the conversion goes on to float, while
    // settings_get_int reports a length error for the same text.
    EXPECT_TRUE(tv_obj_is_float(v)) << "16 characters do not fit the integer buffer";
    EXPECT_EQ(settings_get_obj("BAD", &v), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_get_obj("NONE", &v), SETTINGS_ERR_NOT_FOUND);
    EXPECT_EQ(console, "") << "the object getter is silent";

    // The same key gave an int through settings_get_obj. The environment-style getter skips the
    // conversion and always hands back a str when it finds a usable value.
    tv_obj_t s = settings_getenv("I", tv_const_none);
    ASSERT_TRUE(tv_obj_is_str(s));
    EXPECT_EQ(std::string(tv_obj_str_get_str(s)), "42") << "os.getenv gives the text";
    s = settings_getenv("STR", tv_const_none);
    ASSERT_TRUE(tv_obj_is_str(s));
    EXPECT_EQ(std::string(tv_obj_str_get_str(s)), "caf\xc3\xa9");
    // This key does not occur in the file, so the caller's default comes back unchanged.
    EXPECT_EQ(settings_getenv("BAD_ESC", tv_obj_new_small_int(3)), tv_obj_new_small_int(3));
}

TEST_F(Settings, InvalidUtf8NeverBecomesAStr) {
    // The bytes FF and FE cannot occur in UTF-8, and C3 is a lead byte whose continuation is
    // missing. One value is quoted and the other is not, so both paths are covered.
    write_settings("S = \"\xff\xfe\"\nU = \xc3\n");
    tv_obj_t v = tv_const_none;
    EXPECT_EQ(settings_get_obj("S", &v), SETTINGS_ERR_BAD_VALUE);
    // The environment-style getter returns no error code, so unusable text shows up as the
    // default.
    EXPECT_EQ(settings_getenv("U", tv_const_false), tv_const_false);
}

TEST_F(Settings, AValueLongerThanAReadChunkIsReadWhole) {
    std::string big(300, 'x');
    // The comment line of 103 bytes pushes the key away from the start of the file, and the value
    // of 300 characters then runs on well past it.
    write_settings("# " + std::string(100, '#') + "\nK = \"" + big + "\"\n");
    vstr_t vstr;
    // Starts with room for only 8 bytes, so the 300 characters arrive whole only if the buffer
    // grows during the lookup.
    vstr_init(&vstr, 8);
    bool quoted = false;
    EXPECT_EQ(settings_get_vstr("K", &vstr, &quoted), SETTINGS_OK);
    // Built from pointer and length, so a wrong len would show even if the buffer contents were
    // right.
    EXPECT_EQ(std::string(vstr.buf, vstr.len), big);
    EXPECT_TRUE(quoted);
    vstr_clear(&vstr);
}

} // namespace
