// The launcher's command line.
#pragma once

#include <cstdint>
#include <string>

namespace launcher {

enum class ConsoleKind { stdio, pty };

struct Options {
    std::string flash_path = "ferrolite-flash.bin";
    bool flash_given = false;
    uint64_t flash_size = 8u << 20;
    bool flash_strict = false;
    ConsoleKind console = ConsoleKind::stdio;
    std::string console_link;
    std::string data_link; // the data port's pty link; empty: the port has no host side
    std::string usb_mount; // the FUSE mount point of disk.img; empty: none
    uint8_t uid[8] = {0xF3, 0x7A, 0x1C, 0x05, 0xE2, 0x40, 0x9B, 0x6D};
    bool uid_given = false;
    std::string log_path;
    std::string gpio_trace_path;
    bool help = false;
    // --run FILE.py: run one program and exit (then heap_bytes and
    // pystack_bytes, 0 for the board's defaults, size its interpreter).
    std::string run_path;
    // --dis FILE.py: as --run, but print the compiled code's listing instead
    // of running it.
    bool disassemble = false;
    uint64_t heap_bytes = 0;
    uint64_t pystack_bytes = 0;
};

// Parses argv into `options`; on a mistake returns false with `error` set.
bool parse_options(int argc, char **argv, Options &options, std::string &error);
// "8M", "512K", "4096": a byte count with an optional K or M suffix (powers of 1024).
bool parse_size(const std::string &text, uint64_t &size);

extern const char kUsage[];

} // namespace launcher
