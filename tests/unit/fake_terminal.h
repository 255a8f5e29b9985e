// Test support for the console: a fake terminal installed as the console
// channel (the keys a test types in, every byte the firmware writes out),
// and a fixture with a running interpreter whose printers go to it, as the
// REPL's do on the board.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "py/builtin_print.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "supervisor/serial.h"
#include "tests/unit/vm_run_util.h"

struct TvFakeTerminal {
    std::string in;
    size_t pos = 0;
    std::string out;
    int end_polls = 0;
    bool host_edits_lines = false;
};

inline TvFakeTerminal *tv_fake_terminal = nullptr;

inline bool tv_fake_connected() {
    return true;
}
inline size_t tv_fake_available() {
    return tv_fake_terminal->in.size() - tv_fake_terminal->pos;
}
inline int tv_fake_read() {
    return (uint8_t)tv_fake_terminal->in[tv_fake_terminal->pos++];
}
inline void tv_fake_write(const char *text, size_t len) {
    tv_fake_terminal->out.append(text, len);
}
// Input past the typed keys has ended; a REPL that keeps asking after that
// would never stop, so the test binary stops instead.
inline bool tv_fake_input_ended() {
    if (++tv_fake_terminal->end_polls > 100) {
        fprintf(stderr, "fake terminal: the firmware keeps reading past the end of the input; it wrote:\n%s\n",
                tv_fake_terminal->out.c_str());
        abort();
    }
    return true;
}

inline constexpr serial_channel_t tv_fake_channel = {tv_fake_connected, tv_fake_available, tv_fake_read,
                                                     tv_fake_write, tv_fake_input_ended, false};
inline constexpr serial_channel_t tv_fake_line_channel = {tv_fake_connected, tv_fake_available, tv_fake_read,
                                                          tv_fake_write, tv_fake_input_ended, true};

class TvConsoleFixture : public TvVmRunFixture {
protected:
    void SetUp() override {
        TvVmRunFixture::SetUp();
        saved_plat_ = tv_plat_print;
        saved_stdout_ = tv_sys_stdout_print;
        tv_fake_terminal = &term_;
        serial_set_channel(&tv_fake_channel);
        serial_install_printers();
        readline_init0();
    }
    void TearDown() override {
        serial_set_channel(nullptr);
        serial_set_capture(nullptr);
        tv_fake_terminal = nullptr;
        tv_plat_print = saved_plat_;
        tv_sys_stdout_print = saved_stdout_;
        TvVmRunFixture::TearDown();
    }
    // Keys for the firmware to read; clears what it wrote so far.
    void type(const std::string &keys) {
        term_.in = keys;
        term_.pos = 0;
        term_.out.clear();
        term_.end_polls = 0;
    }
    TvFakeTerminal term_;
    tv_print_t saved_plat_{};
    tv_print_t saved_stdout_{};
};
