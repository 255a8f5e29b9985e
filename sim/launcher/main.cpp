// build/ferrolite: the launcher of the simulated board. It owns what outlives
// a reset (the console terminal or pty, the flash file, the debug log), runs
// the firmware as a child process and starts a fresh child whenever the
// firmware resets or crashes. It has no threads: the child is forked before
// anything else could start one, and one poll loop relays the console and
// data-port bytes and serves the USB host's view of the drive (usb_mount.h).
// docs/ARCHITECTURE.md describes the protocol between the two.
#include <zephyr/app_main.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/launcher/options.h"
#include "sim/launcher/usb_mount.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kLeaveKey = 0x1D; // Ctrl-]
constexpr size_t kBufferLimit = 64 * 1024;

struct Launcher {
    launcher::Options options;
    int log_fd = -1;
    int flash_fd = -1;
    uint64_t flash_size = 0;
    int trace_fd = -1;
    int signal_fd = -1;
    sigset_t old_mask;

    // The console as the host sees it.
    int in_fd = -1;  // keystrokes
    int out_fd = -1; // output
    bool is_pty = false;
    bool stdin_raw = false;
    bool stdin_eof = false;
    bool link_input_closed = false; // --run: the end of stdin was passed on
    termios saved_termios{};
    bool connected = true;

    // The running firmware child.
    pid_t child = -1;
    int link_fd = -1;    // console bytes
    int control_fd = -1; // reset requests
    bool reboot_requested = false;

    std::string to_host;     // output waiting for the console
    std::string to_firmware; // keystrokes waiting for the firmware

    // The second (data) serial port: a pty when --data-link is given; its
    // output is dropped while nobody has the pty open (or there is none).
    int data_master = -1;
    bool data_connected = false;
    int data_fd = -1; // the child's data-port bytes
    std::string data_to_host;
    std::string data_to_firmware;

    // Crash restarts are rate-limited: a crash soon after the previous one
    // doubles the delay before the next start, up to five seconds.
    Clock::time_point last_crash{};
    int crash_delay_ms = 0;
    bool restart_pending = false;
    Clock::time_point restart_at{};

    // --run: the program's text, read before the child starts.
    bool run_mode = false;
    std::string run_source;
};

Launcher L;

// Writes one line to the launcher's stderr and to the debug log.
void report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void report(const char *fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof(line) - 2, fmt, ap);
    va_end(ap);
    if (n < 0) {
        return;
    }
    size_t len = std::min(static_cast<size_t>(n), sizeof(line) - 3);
    // A raw terminal needs CR LF to start a fresh line.
    const char *end = L.stdin_raw ? "\r\n" : "\n";
    std::string text = std::string("ferrolite: ") + std::string(line, len);
    ssize_t ignored = write(STDERR_FILENO, (text + end).data(), text.size() + std::strlen(end));
    if (L.log_fd >= 0) {
        ignored = write(L.log_fd, (text + "\n").data(), text.size() + 1);
    }
    (void)ignored;
}

void log_only(const char *text) {
    if (L.log_fd >= 0) {
        std::string line = std::string("ferrolite: ") + text + "\n";
        ssize_t ignored = write(L.log_fd, line.data(), line.size());
        (void)ignored;
    }
}

void restore_console() {
    if (L.stdin_raw) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &L.saved_termios);
        L.stdin_raw = false;
    }
    if (L.is_pty && !L.options.console_link.empty()) {
        unlink(L.options.console_link.c_str());
    }
    if (L.data_master >= 0 && !L.options.data_link.empty()) {
        unlink(L.options.data_link.c_str());
    }
}

void stop_child() {
    if (L.child > 0) {
        kill(L.child, SIGKILL);
        waitpid(L.child, nullptr, 0);
        L.child = -1;
    }
}

[[noreturn]] void leave(int status) {
    stop_child();
    launcher::usb_mount_stop();
    restore_console();
    _exit(status);
}

// A --run without --flash gets a private drive: an anonymous file that
// disappears with the launcher, so a run never touches ./ferrolite-flash.bin.
bool open_private_flash() {
    L.flash_fd = memfd_create("ferrolite-run-flash", MFD_CLOEXEC);
    if (L.flash_fd < 0) {
        report("cannot create a private flash: %s", strerror(errno));
        return false;
    }
    return true;
}

bool open_flash() {
    if (L.run_mode && !L.options.flash_given) {
        if (!open_private_flash()) {
            return false;
        }
    } else {
        L.flash_fd = open(L.options.flash_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (L.flash_fd < 0) {
        report("cannot open flash file %s: %s", L.options.flash_path.c_str(), strerror(errno));
        return false;
    }
    }
    if (flock(L.flash_fd, LOCK_EX | LOCK_NB) != 0) {
        report("flash file %s is in use by another ferrolite", L.options.flash_path.c_str());
        return false;
    }
    struct stat st;
    fstat(L.flash_fd, &st);
    if (st.st_size == 0) {
        // A new flash comes erased.
        std::vector<char> erased(64 * 1024, static_cast<char>(0xFF));
        for (uint64_t done = 0; done < L.options.flash_size; done += erased.size()) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(erased.size(), L.options.flash_size - done));
            if (pwrite(L.flash_fd, erased.data(), n, static_cast<off_t>(done)) != static_cast<ssize_t>(n)) {
                report("cannot write flash file %s: %s", L.options.flash_path.c_str(), strerror(errno));
                return false;
            }
        }
        L.flash_size = L.options.flash_size;
    } else if (st.st_size % 4096 != 0) {
        report("flash file %s: its size %lld is not a multiple of 4096 bytes", L.options.flash_path.c_str(),
               static_cast<long long>(st.st_size));
        return false;
    } else {
        L.flash_size = static_cast<uint64_t>(st.st_size);
    }
    return true;
}

// Creates a pty, sets it raw and then (so a client never sees a cooked
// terminal) makes the symlink `link` to it, when given. Returns the
// non-blocking master, or -1 after reporting why.
int open_raw_pty(const std::string &link, const char *what, std::string &slave_name) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        report("cannot create a pty for the %s: %s", what, strerror(errno));
        return -1;
    }
    slave_name = ptsname(master);
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) {
        report("cannot open the pty %s: %s", slave_name.c_str(), strerror(errno));
        return -1;
    }
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!link.empty()) {
        struct stat st;
        if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            unlink(link.c_str()); // a stale link of an earlier run
        }
        if (symlink(slave_name.c_str(), link.c_str()) != 0) {
            report("cannot create the %s link %s: %s", what, link.c_str(), strerror(errno));
            return -1;
        }
    }
    return master;
}

bool open_console() {
    if (L.options.console == launcher::ConsoleKind::stdio) {
        L.in_fd = STDIN_FILENO;
        L.out_fd = STDOUT_FILENO;
        // A --run keeps the terminal as it is: the program reads lines, and
        // Ctrl-C at the terminal stops the launcher as it stops any command.
        if (!L.run_mode && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &L.saved_termios) == 0) {
            termios raw = L.saved_termios;
            cfmakeraw(&raw);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
            L.stdin_raw = true;
        }
        return true;
    }
    std::string slave_name;
    int master = open_raw_pty(L.options.console_link, "console", slave_name);
    if (master < 0) {
        return false;
    }
    L.in_fd = L.out_fd = master;
    L.is_pty = true;
    L.connected = false;
    report("console on %s", slave_name.c_str());
    return true;
}

bool open_data_port() {
    if (L.options.data_link.empty()) {
        return true;
    }
    std::string slave_name;
    L.data_master = open_raw_pty(L.options.data_link, "data port", slave_name);
    if (L.data_master < 0) {
        return false;
    }
    log_only(("data port on " + slave_name).c_str());
    return true;
}

// The child's entry in run mode: the program the launcher read.
fl_run_request run_request;
int run_entry() { return fl_app_run(&run_request); }

// Reads the --run program; a file that cannot be read ends the launcher
// with status 2 before any board starts.
bool read_run_source() {
    std::ifstream in(L.options.run_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ferrolite: cannot read %s: %s\n", L.options.run_path.c_str(), strerror(errno));
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        std::fprintf(stderr, "ferrolite: cannot read %s\n", L.options.run_path.c_str());
        return false;
    }
    L.run_source = text.str();
    run_request.name = L.options.run_path.c_str();
    run_request.source = L.run_source.data();
    run_request.source_len = L.run_source.size();
    run_request.heap_bytes = static_cast<size_t>(L.options.heap_bytes);
    run_request.pystack_bytes = static_cast<size_t>(L.options.pystack_bytes);
    run_request.disassemble = L.options.disassemble;
    return true;
}

// Forks the firmware child. The child never returns from here: it runs the
// board and exits with the firmware's result.
bool start_child() {
    int link[2];
    int control[2];
    int data[2];
    int usb[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0 || pipe2(control, O_CLOEXEC) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, data) != 0 ||
        (launcher::usb_mount_active() && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, usb) != 0)) {
        report("cannot create the firmware's channels: %s", strerror(errno));
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        report("cannot start the firmware: %s", strerror(errno));
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // the firmware dies with the launcher
        if (getppid() != parent) {
            _exit(1);
        }
        sigprocmask(SIG_SETMASK, &L.old_mask, nullptr);
        close(link[0]);
        close(control[0]);
        close(data[0]);
        if (usb[0] >= 0) {
            close(usb[0]);
        }
        close(L.signal_fd);
        if (L.is_pty) {
            close(L.in_fd);
        }
        if (L.data_master >= 0) {
            close(L.data_master);
        }
        if (launcher::usb_mount_fuse_fd() >= 0) {
            close(launcher::usb_mount_fuse_fd()); // only the launcher serves the mount
        }
        sim::BootConfig config;
        config.console_fd = link[1];
        config.data_fd = data[1];
        config.usb_fd = usb[1];
        config.control_fd = control[1];
        config.flash_fd = L.flash_fd;
        config.flash_size = L.flash_size;
        config.flash_strict = L.options.flash_strict;
        std::memcpy(config.uid, L.options.uid, sizeof(config.uid));
        config.has_uid = true;
        config.log_fd = L.log_fd;
        config.gpio_trace_fd = L.trace_fd;
        int result = sim::board_run(config, L.run_mode ? run_entry : fl_app_main);
        _exit(result & 0xff);
    }
    close(link[1]);
    close(control[1]);
    close(data[1]);
    if (usb[1] >= 0) {
        close(usb[1]);
    }
    launcher::usb_mount_set_link(usb[0]);
    fcntl(data[0], F_SETFL, fcntl(data[0], F_GETFL) | O_NONBLOCK);
    L.data_fd = data[0];
    fcntl(link[0], F_SETFL, fcntl(link[0], F_GETFL) | O_NONBLOCK);
    fcntl(control[0], F_SETFL, fcntl(control[0], F_GETFL) | O_NONBLOCK);
    L.child = pid;
    L.link_fd = link[0];
    L.control_fd = control[0];
    L.reboot_requested = false;
    char text[64];
    std::snprintf(text, sizeof(text), "firmware started (pid %d)", static_cast<int>(pid));
    log_only(text);
    return true;
}

void read_control() {
    char buf[16];
    ssize_t n;
    while ((n = read(L.control_fd, buf, sizeof(buf))) > 0) {
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == sim::kControlReboot) {
                L.reboot_requested = true;
            }
        }
    }
}

void read_link() {
    char buf[16 * 1024];
    while (L.to_host.size() < kBufferLimit) {
        ssize_t n = read(L.link_fd, buf, sizeof(buf));
        if (n <= 0) {
            return;
        }
        if (L.connected) {
            L.to_host.append(buf, static_cast<size_t>(n));
        } // else nobody is listening: the bytes are dropped, the board never waits
    }
}

// The child has ended: pass on what it still sent, then decide whether and
// when the next one starts.
void write_pending(int fd, std::string &pending);

void child_ended(int status) {
    read_control();
    if (L.connected) {
        // Everything the firmware sent before it ended still reaches the host.
        fcntl(L.link_fd, F_SETFL, fcntl(L.link_fd, F_GETFL) & ~O_NONBLOCK);
        char buf[16 * 1024];
        ssize_t n;
        while ((n = read(L.link_fd, buf, sizeof(buf))) > 0) {
            L.to_host.append(buf, static_cast<size_t>(n));
        }
    }
    close(L.link_fd);
    close(L.control_fd);
    L.link_fd = L.control_fd = -1;
    L.child = -1;
    L.to_firmware.clear(); // keystrokes for the old firmware; the new one starts afresh
    if (L.data_fd >= 0) {
        char buf[16 * 1024];
        ssize_t n;
        while (L.data_connected && (n = read(L.data_fd, buf, sizeof(buf))) > 0) {
            L.data_to_host.append(buf, static_cast<size_t>(n));
        }
        close(L.data_fd);
        L.data_fd = -1;
    }
    L.data_to_firmware.clear();
    launcher::usb_mount_set_link(-1); // block requests wait for the next child's disk

    if (L.run_mode && WIFSIGNALED(status)) {
        // One program, one instance: a crash ends the run instead of restarting.
        int sig = WTERMSIG(status);
        const char *abbrev = sigabbrev_np(sig);
        report("firmware killed by signal SIG%s (%s) during --run", abbrev ? abbrev : "?", strsignal(sig));
        L.to_firmware.clear();
        while (!L.to_host.empty()) {
            write_pending(L.out_fd, L.to_host);
        }
        leave(128 + sig);
    }
    if (L.reboot_requested && !L.run_mode) {
        log_only("firmware reset (warm reboot); starting it again");
        L.restart_pending = true;
        L.restart_at = Clock::now();
        return;
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        const char *abbrev = sigabbrev_np(sig);
        Clock::time_point now = Clock::now();
        bool soon = L.last_crash != Clock::time_point{} && now - L.last_crash < std::chrono::seconds(5);
        L.crash_delay_ms = soon ? std::min(L.crash_delay_ms == 0 ? 250 : L.crash_delay_ms * 2, 5000) : 0;
        L.last_crash = now;
        report("firmware killed by signal SIG%s (%s); restarting%s", abbrev ? abbrev : "?", strsignal(sig),
               L.crash_delay_ms ? (" in " + std::to_string(L.crash_delay_ms) + " ms").c_str() : "");
        L.restart_pending = true;
        L.restart_at = now + std::chrono::milliseconds(L.crash_delay_ms);
        return;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    char text[64];
    std::snprintf(text, sizeof(text), "firmware stopped with status %d", code);
    log_only(text);
    // Let the last output reach a stdio console before leaving.
    while (!L.to_host.empty() && L.connected) {
        ssize_t n = write(L.out_fd, L.to_host.data(), L.to_host.size());
        if (n <= 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        if (n > 0) {
            L.to_host.erase(0, static_cast<size_t>(n));
        } else {
            pollfd p{L.out_fd, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
    leave(code);
}

void handle_signals() {
    signalfd_siginfo info;
    while (read(L.signal_fd, &info, sizeof(info)) == sizeof(info)) {
        if (info.ssi_signo == SIGCHLD) {
            int status;
            pid_t pid;
            while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
                if (pid == L.child) {
                    child_ended(status);
                }
            }
        } else {
            leave(128 + static_cast<int>(info.ssi_signo));
        }
    }
}

// Whether a client has the pty open: without one, the master reports a hang-up.
void check_connection() {
    if (!L.is_pty) {
        return;
    }
    pollfd p{L.in_fd, 0, 0};
    poll(&p, 1, 0);
    bool now = (p.revents & POLLHUP) == 0;
    if (L.connected && !now) {
        L.to_host.clear(); // nobody to read it
        tcflush(L.in_fd, TCOFLUSH);
    }
    L.connected = now;
}

void read_console();

// Without a client the master reports a hang-up at once, so it is not
// polled; keystrokes the last client sent before it left are picked up here.
void drain_departed_client() {
    if (L.is_pty && !L.connected && L.child > 0 && L.to_firmware.size() < kBufferLimit) {
        read_console();
    }
}

void read_console() {
    char buf[4096];
    ssize_t n = read(L.in_fd, buf, sizeof(buf));
    if (n == 0 && !L.is_pty) {
        L.stdin_eof = true;
        return;
    }
    if (n <= 0) {
        return;
    }
    size_t len = static_cast<size_t>(n);
    if (!L.is_pty && !L.run_mode) {
        const void *leave_key = std::memchr(buf, kLeaveKey, len);
        if (leave_key != nullptr) {
            log_only("Ctrl-] pressed: leaving");
            leave(0);
        }
    }
    L.to_firmware.append(buf, len);
}

void write_pending(int fd, std::string &pending) {
    ssize_t n = write(fd, pending.data(), pending.size());
    if (n > 0) {
        pending.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        pending.clear(); // the reader is gone (a closed pipe, a vanished client): drop, never spin
        if (fd == L.out_fd && !L.is_pty) {
            L.connected = false; // stdout is gone for good
        }
    }
}

// The data port's client is connected while it has the pty open; output for
// nobody is dropped, keystrokes a departing client left behind still count.
void check_data_connection() {
    if (L.data_master < 0) {
        return;
    }
    pollfd p{L.data_master, 0, 0};
    poll(&p, 1, 0);
    bool now = (p.revents & POLLHUP) == 0;
    if (L.data_connected && !now) {
        L.data_to_host.clear();
        tcflush(L.data_master, TCOFLUSH);
    }
    L.data_connected = now;
    if (!now && L.data_fd >= 0 && L.data_to_firmware.size() < kBufferLimit) {
        char buf[4096];
        ssize_t n = read(L.data_master, buf, sizeof(buf));
        if (n > 0) {
            L.data_to_firmware.append(buf, static_cast<size_t>(n));
        }
    }
}

void read_data_link() {
    char buf[16 * 1024];
    while (L.data_to_host.size() < kBufferLimit) {
        ssize_t n = read(L.data_fd, buf, sizeof(buf));
        if (n <= 0) {
            return;
        }
        if (L.data_connected) {
            L.data_to_host.append(buf, static_cast<size_t>(n));
        }
    }
}

void read_data_host() {
    char buf[4096];
    ssize_t n = read(L.data_master, buf, sizeof(buf));
    if (n > 0) {
        L.data_to_firmware.append(buf, static_cast<size_t>(n));
    }
}

// In run mode the end of stdin is the end of the console's input: once
// every byte before it has reached the link, the link's sending side is
// shut, which the firmware sees as the console's input ending.
void pass_on_stdin_end() {
    if (L.run_mode && L.stdin_eof && !L.link_input_closed && L.child > 0 && L.link_fd >= 0 &&
        L.to_firmware.empty()) {
        shutdown(L.link_fd, SHUT_WR);
        L.link_input_closed = true;
    }
}

[[noreturn]] void run() {
    for (;;) {
        pass_on_stdin_end();
        check_connection();
        check_data_connection();
        drain_departed_client();
        int usb_timeout = launcher::usb_mount_work();
        if (L.restart_pending && Clock::now() >= L.restart_at) {
            L.restart_pending = false;
            if (!start_child()) {
                leave(1);
            }
        }
        pollfd fds[10];
        int n = 0;
        fds[n++] = {L.signal_fd, POLLIN, 0};
        int console_slot = -1;
        int link_slot = -1;
        int control_slot = -1;
        short console_events = 0;
        bool console_open = L.is_pty ? L.connected : !L.stdin_eof;
        if (console_open && L.child > 0 && L.to_firmware.size() < kBufferLimit) {
            console_events |= POLLIN;
        }
        if (L.connected && !L.to_host.empty()) {
            console_events |= POLLOUT;
        }
        if (L.is_pty && console_events != 0) {
            console_slot = n;
            fds[n++] = {L.in_fd, console_events, 0};
        } else if (!L.is_pty) {
            if (console_events & POLLIN) {
                console_slot = n;
                fds[n++] = {L.in_fd, POLLIN, 0};
            }
            if (console_events & POLLOUT) {
                fds[n++] = {L.out_fd, POLLOUT, 0};
            }
        }
        if (L.child > 0) {
            short link_events = static_cast<short>((L.to_host.size() < kBufferLimit ? POLLIN : 0) |
                                                   (!L.to_firmware.empty() ? POLLOUT : 0));
            if (link_events != 0) {
                link_slot = n;
                fds[n++] = {L.link_fd, link_events, 0};
            }
        }
        if (L.child > 0) {
            control_slot = n;
            fds[n++] = {L.control_fd, POLLIN, 0};
        }
        int data_slot = -1;
        int data_host_slot = -1;
        if (L.data_fd >= 0) {
            short events = static_cast<short>((L.data_to_host.size() < kBufferLimit ? POLLIN : 0) |
                                              (!L.data_to_firmware.empty() ? POLLOUT : 0));
            if (events != 0) {
                data_slot = n;
                fds[n++] = {L.data_fd, events, 0};
            }
        }
        if (L.data_master >= 0 && L.data_connected) {
            short events = static_cast<short>(
                (L.data_fd >= 0 && L.data_to_firmware.size() < kBufferLimit ? POLLIN : 0) |
                (!L.data_to_host.empty() ? POLLOUT : 0));
            if (events != 0) {
                data_host_slot = n;
                fds[n++] = {L.data_master, events, 0};
            }
        }
        int fuse_slot = -1;
        int usb_slot = -1;
        if (launcher::usb_mount_fuse_fd() >= 0) {
            fuse_slot = n;
            fds[n++] = {launcher::usb_mount_fuse_fd(), POLLIN, 0};
        }
        if (launcher::usb_mount_link_fd() >= 0) {
            usb_slot = n;
            fds[n++] = {launcher::usb_mount_link_fd(), POLLIN, 0};
        }
        int timeout = usb_timeout;
        if (L.data_master >= 0 && !L.data_connected) {
            timeout = timeout < 0 ? 20 : std::min(timeout, 20); // look for a data-port client now and then
        }
        if (L.is_pty && !L.connected) {
            timeout = timeout < 0 ? 20 : std::min(timeout, 20); // look for a client now and then
        }
        if (L.restart_pending) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(L.restart_at - Clock::now()).count();
            timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(wait, timeout < 0 ? wait : timeout)));
        }
        if (poll(fds, static_cast<nfds_t>(n), timeout) < 0) {
            continue;
        }
        for (int i = 0; i < n; i++) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == L.signal_fd) {
                handle_signals();
                break; // the child may have gone: rebuild the set
            }
            if (i == link_slot) {
                if (fds[i].revents & (POLLIN | POLLHUP)) {
                    read_link();
                }
                if ((fds[i].revents & POLLOUT) && L.link_fd >= 0) {
                    write_pending(L.link_fd, L.to_firmware);
                }
            } else if (i == control_slot) {
                read_control();
            } else if (i == data_slot) {
                if (fds[i].revents & (POLLIN | POLLHUP)) {
                    read_data_link();
                }
                if ((fds[i].revents & POLLOUT) && L.data_fd >= 0) {
                    write_pending(L.data_fd, L.data_to_firmware);
                }
            } else if (i == data_host_slot) {
                if (fds[i].revents & POLLIN) {
                    read_data_host();
                }
                if (fds[i].revents & POLLOUT) {
                    write_pending(L.data_master, L.data_to_host);
                }
            } else if (i == fuse_slot) {
                launcher::usb_mount_fuse_readable();
            } else if (i == usb_slot) {
                launcher::usb_mount_link_readable();
            } else if (fds[i].fd == L.in_fd && i == console_slot) {
                // A pipe whose writer has gone reports only a hang-up: the
                // read then sees its end.
                if ((fds[i].revents & POLLIN) || (!L.is_pty && (fds[i].revents & (POLLHUP | POLLERR)))) {
                    read_console();
                }
                if (L.is_pty && (fds[i].revents & POLLOUT)) {
                    write_pending(L.out_fd, L.to_host);
                }
            } else if (fds[i].fd == L.out_fd) {
                write_pending(L.out_fd, L.to_host);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    std::string error;
    if (!launcher::parse_options(argc, argv, L.options, error)) {
        std::fprintf(stderr, "ferrolite: %s\n%s", error.c_str(), launcher::kUsage);
        return 2;
    }
    if (L.options.help) {
        std::fputs(launcher::kUsage, stdout);
        return 0;
    }
    L.run_mode = !L.options.run_path.empty();
    if (L.run_mode && !read_run_source()) {
        return 2;
    }
    if (!L.options.log_path.empty()) {
        L.log_fd = open(L.options.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (L.log_fd < 0) {
            std::fprintf(stderr, "ferrolite: cannot open log %s: %s\n", L.options.log_path.c_str(), strerror(errno));
            return 1;
        }
    }
    if (!L.options.gpio_trace_path.empty()) {
        L.trace_fd = open(L.options.gpio_trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (L.trace_fd < 0) {
            std::fprintf(stderr, "ferrolite: cannot open %s: %s\n", L.options.gpio_trace_path.c_str(), strerror(errno));
            return 1;
        }
    }
    if (!open_flash()) {
        return 1;
    }
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&mask, sig);
    }
    sigprocmask(SIG_BLOCK, &mask, &L.old_mask);
    L.signal_fd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);
    if (!open_console() || !open_data_port()) {
        leave(1);
    }
    if (!L.options.usb_mount.empty()) {
        std::string error;
        if (!launcher::usb_mount_start(L.options.usb_mount, error)) {
            report("%s", error.c_str());
            leave(1);
        }
        log_only(("USB drive view mounted at " + L.options.usb_mount).c_str());
    }
    if (!start_child()) {
        leave(1);
    }
    run();
}
