// The launcher's command line: sizes with suffixes, the identifier, and clear
// errors for everything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/launcher/options.h"

namespace {

// Builds an argv as main would get it, with the program name first. args is taken by value so that
// the pointers refer to writable strings that last through the call. No null pointer closes the
// list, so the parser has to go by the count.
bool parse(std::vector<std::string> args, launcher::Options &options, std::string &error) {
    std::vector<char *> argv;
    static char name[] = "ferrolite";
    argv.push_back(name);
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    return launcher::parse_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

// K and M multiply by 1024 and 1024 * 1024 in either case, so 64K is 65536. A suffix is one
// letter, needs digits before it and must end the text. The 20-digit number is above the largest
// uint64_t, 18446744073709551615, and must be refused rather than wrapped.
TEST(LauncherOptions, SizesTakeKAndMSuffixes) {
    struct Case {
        const char *text;
        bool ok;
        uint64_t size;
    } cases[] = {
        {"4096", true, 4096}, {"64K", true, 65536}, {"8M", true, 8u << 20}, {"2m", true, 2u << 20},
        {"", false, 0},       {"K", false, 0},      {"12Q", false, 0},      {"1MB", false, 0},
        {"-4", false, 0},     {"99999999999999999999", false, 0},
    };
    for (const Case &c : cases) {
        uint64_t size = 0;
        EXPECT_EQ(launcher::parse_size(c.text, size), c.ok) << c.text;
        // The size is compared only after success; a refused text makes no promise about it.
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.text;
        }
    }
}

TEST(LauncherOptions, AcceptsTheBoardsOptions) {
    launcher::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--flash", "f.bin", "--flash-size", "1M", "--console", "pty", "--console-link", "/tmp/x",
                       "--uid", "0123456789abcdef", "--log", "log.txt", "--flash-strict", "--data-link", "/tmp/d",
                       "--usb-mount", "/tmp/m"},
                      o, error))
        << error;
    EXPECT_EQ(o.flash_path, "f.bin");
    EXPECT_EQ(o.flash_size, 1u << 20);
    EXPECT_EQ(o.console, launcher::ConsoleKind::pty);
    EXPECT_EQ(o.console_link, "/tmp/x");
    // Each pair of digits becomes one byte in the order written, so 01 lands in uid[0] and ef in
    // uid[7].
    EXPECT_EQ(o.uid[0], 0x01);
    EXPECT_EQ(o.uid[7], 0xef);
    EXPECT_EQ(o.log_path, "log.txt");
    EXPECT_TRUE(o.flash_strict);
    EXPECT_EQ(o.data_link, "/tmp/d");
    EXPECT_EQ(o.usb_mount, "/tmp/m");
}

TEST(LauncherOptions, RunTakesAProgramAndItsMemorySizes) {
    launcher::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--run", "prog.py", "--heap", "16K", "--pystack", "4096"}, o, error)) << error;
    EXPECT_EQ(o.run_path, "prog.py");
    EXPECT_EQ(o.heap_bytes, 16384u);
    EXPECT_EQ(o.pystack_bytes, 4096u);
    // flash_given records whether --flash was on the command line, so a run with a flash image can
    // be told from one without.
    EXPECT_FALSE(o.flash_given);

    // A fresh Options, so that the zeros below cannot be left over from the first parse.
    launcher::Options d;
    ASSERT_TRUE(parse({"--run", "prog.py", "--flash", "f.bin"}, d, error)) << error;
    EXPECT_EQ(d.heap_bytes, 0u) << "0 stands for the board's default";
    EXPECT_EQ(d.pystack_bytes, 0u);
    EXPECT_TRUE(d.flash_given);
}

// Covers missing values, unknown names, values out of range and options that do not go together.
// Only a part of each message is compared, so the wording around it can change. "zz23456789abcdef"
// has the right length and fails on its digits alone, while "12" fails on its length.
TEST(LauncherOptions, MistakesAreClearErrors) {
    struct Case {
        std::vector<std::string> args;
        const char *message_part;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--run"}, "needs a value"},
        {{"--heap", "8K"}, "need --run"},
        {{"--run", "x.py", "--heap", "12Q"}, "--heap"},
        {{"--run", "x.py", "--pystack", "100"}, "between 256 and 256M"},
        {{"--run", "x.py", "--console", "pty"}, "does not apply"},
        {{"--flash"}, "needs a value"},
        {{"--flash-size", "1000"}, "multiple of 4096"},
        {{"--console", "serial"}, "neither stdio nor pty"},
        {{"--uid", "12"}, "16 hexadecimal digits"},
        {{"--uid", "zz23456789abcdef"}, "16 hexadecimal digits"},
        {{"--console-link", "/tmp/x"}, "needs --console pty"},
        {{"--usb-mount"}, "needs a value"},
        {{"--data-link"}, "needs a value"},
    };
    for (const Case &c : cases) {
        // Options and error are new for each case, so a message from an earlier one cannot satisfy
        // the search.
        launcher::Options o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.args[0];
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

} // namespace
