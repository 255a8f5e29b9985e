// The USB host's view of the drive as a FUSE file system (see usb_mount.h).
// The launcher's poll loop feeds it the kernel's requests; reads, writes and
// synchronises are queued and carried out in order as block requests to the
// firmware child, whose USB thread answers each (protocol: usb_sim.h and
// docs/ARCHITECTURE.md). Byte ranges that do not cover whole sectors are
// read, patched and written back. fsync, flush and release are the host's
// cache synchronise.
#define FUSE_USE_VERSION 35
#include "sim/launcher/usb_mount.h"

#include <fuse_lowlevel.h>
#include <zephyr/sys/errno_values.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "sim/devices/usb_sim.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

constexpr fuse_ino_t kDiskIno = 2;
constexpr const char kDiskName[] = "disk.img";
// A request waits this long for a firmware that serves a disk (a restart,
// a firmware that has not started USB yet) before it fails with EIO.
constexpr auto kWaitLimit = std::chrono::seconds(30);
// The firmware answers one block request within this time, or the request fails.
constexpr int kAnswerLimitMs = 20000;

enum class Kind { read, write, sync, release };

struct Pending {
    fuse_req_t req;
    Kind kind;
    off_t offset;
    size_t size;
    std::vector<uint8_t> data;
    Clock::time_point since;
};

struct State {
    fuse_session *session = nullptr;
    std::string dir;
    fuse_buf buf{};
    int link = -1;
    bool served = false;        // the child announced a disk and still serves it
    bool ever_served = false;   // disk.img exists once a disk was ever served
    uint64_t disk_bytes = 0;
    timespec mounted_at{};
    std::deque<Pending> queue;
};

State S;

// The attributes of disk.img (kDiskIno) or of the folder (FUSE_ROOT_ID).
struct stat attr_of(fuse_ino_t ino) {
    struct stat st{};
    st.st_ino = ino;
    st.st_uid = getuid();
    st.st_gid = getgid();
    st.st_atim = st.st_mtim = st.st_ctim = S.mounted_at;
    if (ino == kDiskIno) {
        st.st_mode = S_IFREG | 0644;
        st.st_nlink = 1;
        st.st_size = static_cast<off_t>(S.disk_bytes);
        st.st_blksize = sim::kUsbSectorSize;
        st.st_blocks = static_cast<blkcnt_t>(S.disk_bytes / 512);
    } else {
        st.st_mode = S_IFDIR | 0755;
        st.st_nlink = 2;
    }
    return st;
}

// A firmware answer (0 or a negative RTOS errno) as the host's errno.
int host_errno(int32_t result) {
    switch (-result) {
    case 0:
        return 0;
    case RTOS_EROFS:
        return EROFS;
    case RTOS_ENOSPC:
        return ENOSPC;
    default:
        return EIO;
    }
}

void handle_announcement(const sim::UsbLinkHeader &h) {
    if (h.op == sim::kUsbOpAttach) {
        S.served = true;
        S.ever_served = true;
        S.disk_bytes = static_cast<uint64_t>(h.count) * sim::kUsbSectorSize;
    } else if (h.op == sim::kUsbOpDetach) {
        S.served = false;
    }
}

// One block request to the child, waiting for its answer. `lost` is set when
// the child went away (the request is then tried again with the next one).
int32_t call(uint8_t op, uint32_t first, uint32_t count, const uint8_t *data, uint8_t *out, bool &lost) {
    sim::UsbLinkHeader h{};
    h.op = op;
    h.first = first;
    h.count = count;
    size_t bytes = static_cast<size_t>(count) * sim::kUsbSectorSize;
    iovec iov[2] = {{&h, sizeof(h)}, {const_cast<uint8_t *>(data), op == sim::kUsbOpWrite ? bytes : 0}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = op == sim::kUsbOpWrite ? 2 : 1;
    if (sendmsg(S.link, &msg, MSG_NOSIGNAL) < 0) {
        lost = true;
        return -RTOS_EIO;
    }
    static std::vector<uint8_t> reply(sizeof(sim::UsbLinkHeader) + sim::kUsbMaxSectors * sim::kUsbSectorSize);
    for (;;) {
        pollfd p{S.link, POLLIN, 0};
        int ready = poll(&p, 1, kAnswerLimitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            // A firmware that does not answer is treated as gone: its link is
            // closed, so a late answer can never be taken for another's.
            lost = true;
            usb_mount_set_link(-1);
            return -RTOS_EIO;
        }
        ssize_t n = recv(S.link, reply.data(), reply.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n < static_cast<ssize_t>(sizeof(sim::UsbLinkHeader))) {
            lost = true;
            S.served = false;
            return -RTOS_EIO;
        }
        sim::UsbLinkHeader r;
        std::memcpy(&r, reply.data(), sizeof(r));
        if (r.op != sim::kUsbOpReply) {
            handle_announcement(r); // the answer to this request still follows
            continue;
        }
        if (op == sim::kUsbOpRead && r.result == 0) {
            if (static_cast<size_t>(n) != sizeof(r) + bytes) {
                return -RTOS_EIO;
            }
            std::memcpy(out, reply.data() + sizeof(r), bytes);
        }
        return r.result;
    }
}

// Reads or writes whole sectors [first, first + count) in link-sized pieces.
int32_t transfer(uint8_t op, uint64_t first, uint64_t count, uint8_t *data, bool &lost) {
    for (uint64_t done = 0; done < count;) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count - done, sim::kUsbMaxSectors));
        int32_t r = call(op, static_cast<uint32_t>(first + done), n, data + done * sim::kUsbSectorSize,
                         data + done * sim::kUsbSectorSize, lost);
        if (r != 0) {
            return r;
        }
        done += n;
    }
    return 0;
}

// Carries out one request; false when the child went away before it was done.
bool execute(Pending &p) {
    bool lost = false;
    const uint64_t ss = sim::kUsbSectorSize;
    if (p.kind == Kind::sync || p.kind == Kind::release) {
        int32_t r = call(sim::kUsbOpSync, 0, 0, nullptr, nullptr, lost);
        if (lost) {
            return false;
        }
        fuse_reply_err(p.req, p.kind == Kind::release ? 0 : host_errno(r));
        return true;
    }
    uint64_t offset = static_cast<uint64_t>(p.offset);
    if (p.kind == Kind::read) {
        // Like a file: a read at the end gives nothing, a read across it is short.
        if (offset >= S.disk_bytes || p.size == 0) {
            fuse_reply_buf(p.req, nullptr, 0);
            return true;
        }
        uint64_t size = std::min<uint64_t>(p.size, S.disk_bytes - offset);
        uint64_t first = offset / ss;
        uint64_t last = (offset + size + ss - 1) / ss;
        std::vector<uint8_t> sectors((last - first) * ss);
        int32_t r = transfer(sim::kUsbOpRead, first, last - first, sectors.data(), lost);
        if (lost) {
            return false;
        }
        if (r != 0) {
            fuse_reply_err(p.req, host_errno(r));
        } else {
            fuse_reply_buf(p.req, reinterpret_cast<const char *>(sectors.data() + (offset - first * ss)), size);
        }
        return true;
    }
    // A write: the disk does not grow.
    if (offset + p.size > S.disk_bytes) {
        fuse_reply_err(p.req, ENOSPC);
        return true;
    }
    if (p.size == 0) {
        fuse_reply_write(p.req, 0);
        return true;
    }
    uint64_t first = offset / ss;
    uint64_t last = (offset + p.size + ss - 1) / ss;
    std::vector<uint8_t> sectors((last - first) * ss);
    int32_t r = 0;
    bool head_partial = offset % ss != 0;
    bool tail_partial = (offset + p.size) % ss != 0;
    if (head_partial) {
        r = transfer(sim::kUsbOpRead, first, 1, sectors.data(), lost);
    }
    if (r == 0 && !lost && tail_partial && (last - 1 != first || !head_partial)) {
        r = transfer(sim::kUsbOpRead, last - 1, 1, sectors.data() + (last - 1 - first) * ss, lost);
    }
    if (r == 0 && !lost) {
        std::memcpy(sectors.data() + (offset - first * ss), p.data.data(), p.size);
        r = transfer(sim::kUsbOpWrite, first, last - first, sectors.data(), lost);
    }
    if (lost) {
        return false;
    }
    if (r != 0) {
        fuse_reply_err(p.req, host_errno(r));
    } else {
        fuse_reply_write(p.req, p.size);
    }
    return true;
}

void enqueue(fuse_req_t req, Kind kind, off_t offset, size_t size, const char *data) {
    Pending p{req, kind, offset, size, {}, Clock::now()};
    if (data != nullptr) {
        p.data.assign(data, data + size);
    }
    S.queue.push_back(std::move(p));
}

// The file system's operations, called from fuse_session_process_buf.

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
    if (parent != FUSE_ROOT_ID || std::strcmp(name, kDiskName) != 0 || !S.ever_served) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_entry_param e{};
    e.ino = kDiskIno;
    e.attr = attr_of(kDiskIno);
    fuse_reply_entry(req, &e);
}

void op_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *) {
    if (ino == FUSE_ROOT_ID) {
        struct stat st = attr_of(FUSE_ROOT_ID);
        fuse_reply_attr(req, &st, 0);
    } else if (ino == kDiskIno && S.ever_served) {
        struct stat st = attr_of(kDiskIno);
        fuse_reply_attr(req, &st, 0);
    } else {
        fuse_reply_err(req, ENOENT);
    }
}

void op_setattr(fuse_req_t req, fuse_ino_t ino, struct stat *attr, int to_set, fuse_file_info *) {
    if (ino != kDiskIno) {
        fuse_reply_err(req, ino == FUSE_ROOT_ID ? EPERM : ENOENT);
        return;
    }
    if ((to_set & FUSE_SET_ATTR_SIZE) && static_cast<uint64_t>(attr->st_size) != S.disk_bytes) {
        fuse_reply_err(req, EPERM); // a disk's size is fixed
        return;
    }
    // Times and modes are not kept: the file is the disk.
    struct stat st = attr_of(kDiskIno);
    fuse_reply_attr(req, &st, 0);
}

void op_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *) {
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    struct Entry {
        const char *name;
        struct stat st;
    };
    std::vector<Entry> entries = {{".", attr_of(FUSE_ROOT_ID)}, {"..", attr_of(FUSE_ROOT_ID)}};
    if (S.ever_served) {
        entries.push_back({kDiskName, attr_of(kDiskIno)});
    }
    std::vector<char> buf(size);
    size_t used = 0;
    for (size_t i = static_cast<size_t>(off); i < entries.size(); i++) {
        size_t need = fuse_add_direntry(req, buf.data() + used, size - used, entries[i].name, &entries[i].st,
                                        static_cast<off_t>(i + 1));
        if (need > size - used) {
            break;
        }
        used += need;
    }
    fuse_reply_buf(req, buf.data(), used);
}

void op_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi) {
    if (ino == FUSE_ROOT_ID) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    if (ino != kDiskIno || !S.ever_served) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if ((fi->flags & O_TRUNC) && S.disk_bytes != 0) {
        fuse_reply_err(req, EPERM); // a disk cannot be emptied
        return;
    }
    // Every read and write goes to the board: the kernel keeps no copy that
    // could go stale when the firmware changes the drive.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    fuse_reply_open(req, fi);
}

void op_read(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info *) {
    enqueue(req, Kind::read, off, size, nullptr);
}

void op_write(fuse_req_t req, fuse_ino_t, const char *buf, size_t size, off_t off, fuse_file_info *) {
    enqueue(req, Kind::write, off, size, buf);
}

void op_flush(fuse_req_t req, fuse_ino_t, fuse_file_info *) { enqueue(req, Kind::sync, 0, 0, nullptr); }

void op_fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info *) { enqueue(req, Kind::sync, 0, 0, nullptr); }

void op_release(fuse_req_t req, fuse_ino_t, fuse_file_info *) { enqueue(req, Kind::release, 0, 0, nullptr); }

const fuse_lowlevel_ops kOps = [] {
    fuse_lowlevel_ops ops{};
    ops.lookup = op_lookup;
    ops.getattr = op_getattr;
    ops.setattr = op_setattr;
    ops.readdir = op_readdir;
    ops.open = op_open;
    ops.read = op_read;
    ops.write = op_write;
    ops.flush = op_flush;
    ops.fsync = op_fsync;
    ops.release = op_release;
    return ops;
}();

} // namespace

bool usb_mount_start(const std::string &dir, std::string &error) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        error = "--usb-mount needs /dev/fuse, which this machine does not offer (" + std::string(strerror(errno)) +
                "); the USB drive cannot be shown at " + dir;
        return false;
    }
    static char arg0[] = "ferrolite";
    static char *argv[] = {arg0, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    S.session = fuse_session_new(&args, &kOps, sizeof(kOps), nullptr);
    if (S.session == nullptr) {
        error = "--usb-mount: cannot create the FUSE session";
        return false;
    }
    if (fuse_session_mount(S.session, dir.c_str()) != 0) {
        fuse_session_destroy(S.session);
        S.session = nullptr;
        error = "--usb-mount: cannot mount a file system at " + dir;
        return false;
    }
    S.dir = dir;
    clock_gettime(CLOCK_REALTIME, &S.mounted_at);
    return true;
}

void usb_mount_stop() {
    if (S.session == nullptr) {
        return;
    }
    fuse_session_unmount(S.session);
    fuse_session_destroy(S.session);
    S.session = nullptr;
    free(S.buf.mem);
    S.buf = fuse_buf{};
}

bool usb_mount_active() { return S.session != nullptr; }

int usb_mount_fuse_fd() { return S.session != nullptr ? fuse_session_fd(S.session) : -1; }

void usb_mount_fuse_readable() {
    if (S.session == nullptr) {
        return;
    }
    int n = fuse_session_receive_buf(S.session, &S.buf);
    if (n == -EINTR || n == -EAGAIN) {
        return;
    }
    if (n <= 0) {
        // Unmounted from outside (fusermount3 -u): there is nothing left to serve.
        fuse_session_destroy(S.session);
        S.session = nullptr;
        return;
    }
    fuse_session_process_buf(S.session, &S.buf);
}

void usb_mount_set_link(int fd) {
    if (S.link >= 0 && S.link != fd) {
        close(S.link);
    }
    S.link = fd;
    S.served = false;
}

int usb_mount_link_fd() { return S.link; }

void usb_mount_link_readable() {
    sim::UsbLinkHeader h;
    for (;;) {
        ssize_t n = recv(S.link, &h, sizeof(h), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        if (n < static_cast<ssize_t>(sizeof(h))) {
            S.served = false; // the child's end closed: it is ending
            return;
        }
        handle_announcement(h);
    }
}

int usb_mount_work() {
    while (S.served && S.link >= 0 && !S.queue.empty()) {
        if (!execute(S.queue.front())) {
            break; // the child went away; the request waits for the next one
        }
        S.queue.pop_front();
    }
    // Requests that waited too long for a disk fail.
    Clock::time_point now = Clock::now();
    int timeout = -1;
    for (auto it = S.queue.begin(); it != S.queue.end();) {
        if (now - it->since >= kWaitLimit) {
            if (it->kind == Kind::release) {
                fuse_reply_err(it->req, 0);
            } else {
                fuse_reply_err(it->req, EIO);
            }
            it = S.queue.erase(it);
            continue;
        }
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(it->since + kWaitLimit - now)
                                        .count()) + 1;
        timeout = timeout < 0 ? left : std::min(timeout, left);
        ++it;
    }
    return timeout;
}

} // namespace launcher
