// Parsing of the launcher's command line. Every mistake is a clear usage
// error naming the option; nothing is guessed.
#include "sim/launcher/options.h"

#include <cctype>
#include <cstring>

namespace launcher {

// Walks argv once from left to right and writes each value straight into the caller's Options,
// then checks the combinations that involve more than one option, so options may come in any
// order. The number and hex parsers only report success or failure, and the loop words the error
// with the option's name. After a false return the Options may be partly filled and must not be
// used. The usage text repeats defaults held in Options, such as the 8M flash size, so the two
// must change together.
const char kUsage[] =
    "usage: ferrolite [OPTIONS]\n"
    "       ferrolite --run FILE.py [--heap BYTES] [--pystack BYTES] [--flash FILE] [--log FILE]\n"
    "  --flash FILE          the board's NOR flash file (default ./ferrolite-flash.bin), created erased\n"
    "  --flash-size BYTES    size of a new flash file (default 8M; K and M suffixes; whole 4 KiB pages)\n"
    "  --flash-strict        refuse (and log) programming of flash bytes that are not erased\n"
    "  --console stdio|pty   the USB console: this terminal (default; Ctrl-] leaves) or a pseudo-terminal\n"
    "  --console-link PATH   with pty: a symlink at PATH to the console's pty\n"
    "  --data-link PATH      a symlink at PATH to the pty of the second (data) USB serial port\n"
    "  --usb-mount DIR       the USB host's view of the drive: DIR/disk.img (needs /dev/fuse)\n"
    "  --uid HEX             the processor's 8-byte unique identifier (16 hex digits)\n"
    "  --log FILE            the RTOS debug console\n"
    "  --gpio-trace FILE     every change of a pin's level, one line each\n"
    "  --run FILE.py         run one program in a fresh interpreter and exit with its status\n"
    "  --dis FILE.py         compile one program and print its bytecode listing instead of running it\n"
    "  --heap BYTES          with --run: the collected heap's first area (default 8192; K and M suffixes)\n"
    "  --pystack BYTES       with --run: the Python stack (default 2048; K and M suffixes)\n"
    "  --help                this text\n";

// Writes size only on success, so a failed parse leaves the caller's value alone. The first
// character must be a digit, which rejects an empty string, signs, leading spaces and a bare "K".
bool parse_size(const std::string &text, uint64_t &size) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); i++) {
        // Tested before the multiplication, because unsigned overflow would wrap silently. The
        // bound allows for the largest digit, 9, whatever the next digit is.
        if (value > (UINT64_MAX - 9) / 10) {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    uint64_t scale = 1;
    if (i < text.size()) {
        char suffix = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        // The suffix must be the last character, so "8MB" and "8M " fail, while "8m" passes
        // because of toupper.
        if (i + 1 != text.size() || (suffix != 'K' && suffix != 'M')) {
            return false;
        }
        scale = suffix == 'K' ? 1024 : 1024 * 1024;
    }
    // Dividing the limit keeps the test itself from overflowing. For "8M", 8 * 1048576 gives
    // 8388608.
    if (value > UINT64_MAX / scale) {
        return false;
    }
    size = value * scale;
    return true;
}

namespace {

// Digit pairs fill uid in text order, so a leading "F3" makes uid[0] 15 * 16 + 3 = 243. Bytes
// before a bad digit are already overwritten when this returns false.
bool parse_uid(const std::string &text, uint8_t uid[8]) {
    if (text.size() != 16) {
        return false;
    }
    for (size_t i = 0; i < 8; i++) {
        unsigned byte = 0;
        for (size_t j = 0; j < 2; j++) {
            // The cast matters because the cctype functions are undefined for negative char
            // values. Lower-casing first lets one formula serve both cases: 'f' - 'a' + 10 = 15.
            int c = std::tolower(static_cast<unsigned char>(text[2 * i + j]));
            if (!std::isxdigit(c)) {
                return false;
            }
            byte = byte * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : c - 'a' + 10);
        }
        uid[i] = static_cast<uint8_t>(byte);
    }
    return true;
}

} // namespace

bool parse_options(int argc, char **argv, Options &options, std::string &error) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it. The next
        // argument is taken as it stands, even if it looks like an option: "--log --help" logs to
        // a file named "--help".
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        // Parsing goes on after this, so a later mistake still makes the whole call fail.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--flash") {
            if (!value(options.flash_path)) {
                return false;
            }
            options.flash_given = true;
        } else if (arg == "--flash-size") {
            if (!value(v)) {
                return false;
            }
            // Zero needs its own test because 0 % 4096 is 0. "12K" (12288) passes, while "10K"
            // (10240) leaves 2048 and fails.
            if (!parse_size(v, options.flash_size) || options.flash_size == 0 || options.flash_size % 4096 != 0) {
                error = "--flash-size: '" + v + "' is not a positive multiple of 4096 bytes (K and M suffixes allowed)";
                return false;
            }
        } else if (arg == "--flash-strict") {
            options.flash_strict = true;
        } else if (arg == "--console") {
            if (!value(v)) {
                return false;
            }
            if (v == "stdio") {
                options.console = ConsoleKind::stdio;
            } else if (v == "pty") {
                options.console = ConsoleKind::pty;
            } else {
                error = "--console: '" + v + "' is neither stdio nor pty";
                return false;
            }
        } else if (arg == "--console-link") {
            if (!value(options.console_link)) {
                return false;
            }
        } else if (arg == "--data-link") {
            if (!value(options.data_link)) {
                return false;
            }
        } else if (arg == "--usb-mount") {
            if (!value(options.usb_mount)) {
                return false;
            }
        } else if (arg == "--uid") {
            if (!value(v)) {
                return false;
            }
            if (!parse_uid(v, options.uid)) {
                error = "--uid: '" + v + "' is not 16 hexadecimal digits";
                return false;
            }
            options.uid_given = true;
        } else if (arg == "--log") {
            if (!value(options.log_path)) {
                return false;
            }
        } else if (arg == "--gpio-trace") {
            if (!value(options.gpio_trace_path)) {
                return false;
            }
        } else if (arg == "--run" || arg == "--dis") {
            if (!value(options.run_path)) {
                return false;
            }
            // Both options share run_path, so the last one given decides file and mode together,
            // and the checks on run_path below cover --dis too.
            options.disassemble = arg == "--dis";
        } else if (arg == "--heap" || arg == "--pystack") {
            if (!value(v)) {
                return false;
            }
            // The lower limit of 256 also keeps 0 out of these fields, so a nonzero value later
            // means the option was given.
            uint64_t &size = arg == "--heap" ? options.heap_bytes : options.pystack_bytes;
            // Word-aligned, at least a few blocks, and addressable on a 32-bit board.
            if (!parse_size(v, size) || size < 256 || size > (256u << 20) || size % 4 != 0) {
                error = arg + ": '" + v + "' is not a multiple of 4 bytes between 256 and 256M (K and M suffixes allowed)";
                return false;
            }
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    if (!options.console_link.empty() && options.console != ConsoleKind::pty) {
        error = "--console-link needs --console pty";
        return false;
    }
    if (options.run_path.empty() && (options.heap_bytes != 0 || options.pystack_bytes != 0)) {
        error = "--heap and --pystack need --run";
        return false;
    }
    if (!options.run_path.empty() && options.console != ConsoleKind::stdio) {
        error = "--run uses stdin and stdout; --console pty does not apply";
        return false;
    }
    return true;
}

} // namespace launcher
