// The simulated USB device stack: it records what the firmware configures
// (strings, configurations, classes, the class triple, power, callback) so
// tests can check the descriptors, runs the stack's work on its own USB
// thread (a cooperative thread that never holds the interrupt lock), and
// implements the mass-storage class msc_0: the host's block requests become
// calls of the registered disk's operations. A host here is a test calling
// msc_read/msc_write/msc_sync or the launcher over the USB link.
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/errno_values.h>
#include <zephyr/usb/usbd.h>

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "sim/devices/device_state.h"
#include "sim/devices/usb_sim.h"
#include <zephyr/sys/printk.h>
#include "sim/kernel/thread_sim.h"

extern "C" {
// Bounds of the section that USBD_DEFINE_MSC_LUN fills; absent when no unit is defined.
extern const struct usbd_msc_lun *const __start_sim_msc_luns[] __attribute__((weak));
extern const struct usbd_msc_lun *const __stop_sim_msc_luns[] __attribute__((weak));
}

namespace sim {
namespace {

// Names that usbd_register_class accepts. Only msc_0 changes behaviour in this file, the others
// are just recorded.
const char *const kClassNames[] = {"cdc_acm_0", "cdc_acm_1", "msc_0"};

// Everything below is guarded by state_mutex.
std::mutex state_mutex;
UsbRecord record;
usbd_msg_cb_t callback = nullptr;
usbd_context *callback_ctx = nullptr;
// A high-speed controller also accepts full-speed configurations, while a full-speed one refuses
// high-speed calls with -RTOS_ENOTSUP.
enum usbd_speed caps_speed = USBD_SPEED_HS;
bool caps_vbus = false;
std::vector<const usbd_desc_node *> added_descriptors;
// Null means that no disk is served, and block requests then fail with -RTOS_EIO. It points at the
// unit definition's own string, not at a copy.
const char *unit_disk = nullptr; // the served disk's name while the class is active
uint32_t unit_sectors = 0;
// -1 while no launcher is connected; send_link then drops its messages.
int link_fd = -1;
// Keeps reading link_fd and sending on it in one piece. Where both locks are needed, this one is
// taken before state_mutex.
std::mutex link_send_mutex;

// The USB thread runs one job at a time from this queue. It is never
// destroyed: the thread still waits on it while the process exits.
struct JobQueue {
    // Guards the jobs and thread_started, and is released while a job runs so that other threads
    // can queue more.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool thread_started = false;
};
// The pointer is a function-local static, so C++ lets only one of several racing first callers
// create the queue.
JobQueue &job_queue() {
    static JobQueue *queue = new JobQueue;
    return *queue;
}
k_thread usb_thread_record{};
// Each thread has its own copy, and only usb_thread_body sets it, so run_on_usb_thread can tell
// where it was called from.
thread_local bool on_usb_thread = false;

void usb_thread_body() {
    thread_set_current(&usb_thread_record);
    on_usb_thread = true;
    JobQueue &q = job_queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    for (;;) {
        // The condition is tested before sleeping, so a job queued before the thread got here is
        // not missed.
        q.cv.wait(lock, [&] { return !q.jobs.empty(); });
        // The job is moved out while the lock is held, because other callers may change the deque
        // as soon as it is released.
        std::function<void()> job = std::move(q.jobs.front());
        q.jobs.pop_front();
        lock.unlock();
        sched_gate_enter();
        job();
        sched_gate_exit();
        lock.lock();
    }
}

// Runs `job` on the USB thread and waits for it to finish; on the USB
// thread itself (a message callback enabling the device) it runs at once.
void run_on_usb_thread(const std::function<void()> &job) {
    // Queueing here would deadlock: the thread would wait for a job that only it can run.
    if (on_usb_thread) {
        job();
        return;
    }
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;
    JobQueue &q = job_queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // Tested under the queue's lock, so two first callers cannot start two threads.
        if (!q.thread_started) {
            q.thread_started = true;
            std::thread(usb_thread_body).detach();
        }
        // The captures by reference stay valid because the caller does not return before done is
        // set. The notification is sent with done_mutex held; otherwise the caller could wake,
        // return and destroy done_cv while it is still being notified.
        q.jobs.push_back([&] {
            job();
            std::lock_guard<std::mutex> l(done_mutex);
            done = true;
            done_cv.notify_all();
        });
    }
    q.cv.notify_all();
    // Callers must not hold state_mutex here: jobs such as block_request's take it themselves, and
    // both threads would wait forever.
    std::unique_lock<std::mutex> lock(done_mutex);
    done_cv.wait(lock, [&] { return done; });
}

// Any value other than high speed selects the full-speed record, so callers check the speed with
// valid_speed_locked first.
UsbConfigRecord &config_of(enum usbd_speed speed) {
    return speed == USBD_SPEED_HS ? record.high_speed : record.full_speed;
}

// The caller holds state_mutex, since caps_speed is read here.
bool valid_speed_locked(enum usbd_speed speed) {
    return speed == USBD_SPEED_FS || (speed == USBD_SPEED_HS && caps_speed == USBD_SPEED_HS);
}

bool has_class(const UsbConfigRecord &c, const char *name) {
    for (const std::string &n : c.classes) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

void send_link(const UsbLinkHeader &h, const uint8_t *data, size_t size) {
    std::lock_guard<std::mutex> lock(link_send_mutex);
    int fd;
    {
        // state_mutex is held only to copy the descriptor, so a send that blocks does not stall
        // the configuration calls.
        std::lock_guard<std::mutex> l(state_mutex);
        fd = link_fd;
    }
    if (fd < 0) {
        return;
    }
    // iovec has no const form; sendmsg only reads from these buffers.
    iovec iov[2] = {{const_cast<UsbLinkHeader *>(&h), sizeof(h)}, {const_cast<uint8_t *>(data), size}};
    msghdr msg{};
    msg.msg_iov = iov;
    // Header and payload leave as one message: a reply with 2 sectors is 16 + 1024 = 1040 bytes.
    msg.msg_iovlen = size > 0 ? 2 : 1;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
    // process. The error is dropped here; link_body notices the closed link when it receives.
    ssize_t ignored = sendmsg(fd, &msg, MSG_NOSIGNAL);
    (void)ignored;
}

void announce(bool active, uint32_t sectors) {
    UsbLinkHeader h{};
    h.op = active ? kUsbOpAttach : kUsbOpDetach;
    h.count = sectors;
    send_link(h, nullptr, 0);
}

// On the USB thread: finds the first defined unit whose disk is registered,
// initialises it and learns its size. Returns the disk's name, or null.
const char *activate_unit(uint32_t *sectors) {
    // An undefined weak symbol has address zero, so this is the case where the program defines no
    // unit.
    if (__start_sim_msc_luns == nullptr) {
        return nullptr;
    }
    for (const usbd_msc_lun *const *p = __start_sim_msc_luns; p < __stop_sim_msc_luns; p++) {
        const char *name = (*p)->disk;
        if (disk_access_init(name) != 0) {
            continue; // unknown or failing disk
        }
        uint32_t count = 0;
        // The sector count is mandatory because block_request checks ranges against it.
        if (disk_access_ioctl(name, DISK_IOCTL_GET_SECTOR_COUNT, &count) != 0) {
            continue;
        }
        uint32_t size = 0;
        // A disk that cannot report its sector size is still accepted and treated as having
        // 512-byte sectors; only a reported different size rules it out.
        if (disk_access_ioctl(name, DISK_IOCTL_GET_SECTOR_SIZE, &size) == 0 && size != kUsbSectorSize) {
            printk("usb: disk %s has %u-byte sectors; only 512 are served\n", name, static_cast<unsigned>(size));
            continue;
        }
        *sectors = count;
        return name;
    }
    return nullptr;
}

// Switches the served unit on or off. The locals start as null and 0, so switching off, or finding
// no usable disk, clears both fields. Call it without state_mutex, which it takes itself.
void set_active(bool on) {
    const char *disk = nullptr;
    uint32_t sectors = 0;
    if (on) {
        run_on_usb_thread([&] { disk = activate_unit(&sectors); });
    }
    {
        // Name and size change under one lock, so a request never pairs one disk with another's
        // size.
        std::lock_guard<std::mutex> lock(state_mutex);
        unit_disk = disk;
        unit_sectors = sectors;
    }
    // Activation that found no usable disk is announced as a detach with 0 sectors.
    announce(disk != nullptr, sectors);
}

// The host's block request, on the USB thread: checks against the unit's
// size and, for writes, the disk's status first.
int block_request(uint8_t op, uint32_t first, uint32_t count, uint8_t *data) {
    int result = 0;
    run_on_usb_thread([&] {
        const char *name;
        uint32_t sectors;
        {
            // Takes a matching name and size, then releases the lock before the disk operations,
            // which may take long.
            std::lock_guard<std::mutex> lock(state_mutex);
            name = unit_disk;
            sectors = unit_sectors;
        }
        if (name == nullptr) {
            result = -RTOS_EIO;
            return;
        }
        // A sync covers the whole disk, so it is handled before the range check and ignores first
        // and count.
        if (op == kUsbOpSync) {
            result = disk_access_ioctl(name, DISK_IOCTL_CTRL_SYNC, nullptr);
            return;
        }
        // Written as a subtraction because first + count could wrap. With 1000 sectors, first 990
        // and count 20 is refused since 20 > 10; first 1 and count 0xFFFFFFFF is refused too,
        // although its 32-bit sum is 0. Testing first beforehand keeps the subtraction from going
        // below zero.
        if (first > sectors || count > sectors - first) {
            result = -RTOS_EIO; // beyond the end of the medium
            return;
        }
        // An empty request succeeds without touching the disk, but only after the range check:
        // first 1001 on a 1000-sector disk still fails.
        if (count == 0) {
            return;
        }
        if (op == kUsbOpWrite) {
            int status = disk_access_status(name);
            // Missing medium is tested before protection, so a disk reporting both gives
            // -RTOS_EIO.
            if (status & DISK_STATUS_NOMEDIA) {
                result = -RTOS_EIO;
                return;
            }
            if (status & (DISK_STATUS_WR_PROTECT | DISK_STATUS_UNINIT)) {
                result = -RTOS_EROFS;
                return;
            }
            result = disk_access_write(name, data, first, count);
        } else {
            result = disk_access_read(name, data, first, count);
        }
        // Reduces the disk's result to three outcomes: 0, -RTOS_EROFS, which is kept so that the
        // host can tell protection from failure, and -RTOS_EIO for every other error.
        if (result > 0) {
            result = 0;
        } else if (result < 0 && result != -RTOS_EROFS) {
            result = -RTOS_EIO; // the host sees a medium error
        }
    });
    return result;
}

// Thread body for one link: it receives a request, runs it through block_request and replies
// before receiving the next. It closes the descriptor when the link ends.
void link_body(int fd) {
    // Room for the header and the largest payload: 16 + 64 * 512 = 32784 bytes.
    static uint8_t buf[sizeof(UsbLinkHeader) + kUsbMaxSectors * kUsbSectorSize];
    for (;;) {
        // On a seqpacket socket each call returns one whole message, so n is that message's
        // length.
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Both locks are held across the close, in send_link's order, so no sender can be
            // using the descriptor when its number becomes free for reuse.
            std::lock_guard<std::mutex> send_lock(link_send_mutex);
            std::lock_guard<std::mutex> lock(state_mutex);
            // A newer link may have replaced this one, and its descriptor must stay in place.
            if (link_fd == fd) {
                link_fd = -1;
            }
            close(fd);
            return; // the launcher is gone
        }
        // Too short to hold a header, so there is nothing to answer and the message is dropped.
        if (static_cast<size_t>(n) < sizeof(UsbLinkHeader)) {
            continue;
        }
        UsbLinkHeader h;
        std::memcpy(&h, buf, sizeof(h));
        UsbLinkHeader reply{};
        reply.op = kUsbOpReply;
        reply.first = h.first;
        uint8_t *data = buf + sizeof(h);
        size_t bytes = static_cast<size_t>(h.count) * kUsbSectorSize;
        size_t reply_bytes = 0;
        // The count limit keeps a read inside buf. A write must carry exactly the sectors it
        // names: 3 sectors need 16 + 1536 = 1552 bytes, and a shorter message would write stale
        // buffer contents to the disk.
        if (h.count > kUsbMaxSectors || (h.op == kUsbOpWrite && static_cast<size_t>(n) != sizeof(h) + bytes)) {
            reply.result = -RTOS_EINVAL;
        } else if (h.op == kUsbOpRead || h.op == kUsbOpWrite || h.op == kUsbOpSync) {
            reply.result = block_request(h.op, h.first, h.count, data);
            // Only a successful read returns data. block_request put it behind the header in buf,
            // and it is sent from there; other replies are a bare header.
            if (h.op == kUsbOpRead && reply.result == 0) {
                reply.count = h.count;
                reply_bytes = bytes;
            }
        } else {
            reply.result = -RTOS_EINVAL;
        }
        send_link(reply, data, reply_bytes);
    }
}

} // namespace

UsbRecord usb_record() {
    std::lock_guard<std::mutex> lock(state_mutex);
    return record;
}

void usb_reset() {
    bool was_active;
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        // Noted under the lock but acted on after it is released, because set_active locks
        // state_mutex again and the mutex is not recursive.
        was_active = unit_disk != nullptr;
        record = UsbRecord{};
        callback = nullptr;
        callback_ctx = nullptr;
        added_descriptors.clear();
        caps_speed = USBD_SPEED_HS;
        caps_vbus = false;
    }
    if (was_active) {
        set_active(false);
    }
}

void usb_set_caps(enum usbd_speed speed, bool detects_vbus) {
    std::lock_guard<std::mutex> lock(state_mutex);
    caps_speed = speed;
    caps_vbus = detects_vbus;
}

void usb_set_vbus(bool present) {
    usbd_msg_cb_t cb;
    usbd_context *ctx;
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        cb = callback;
        ctx = callback_ctx;
    }
    // Without a registered callback the power change is dropped, not kept for later.
    if (cb == nullptr) {
        return;
    }
    usbd_msg msg{present ? USBD_MSG_VBUS_READY : USBD_MSG_VBUS_REMOVED, 0};
    // The callback runs without state_mutex, so it may call usbd_enable or usbd_disable, which
    // lock it. msg can live on this stack because the call waits for the job.
    run_on_usb_thread([&] { cb(ctx, &msg); });
}

bool msc_active(uint32_t *sector_count) {
    std::lock_guard<std::mutex> lock(state_mutex);
    // The size is optional; it is 0 while no disk is served.
    if (sector_count != nullptr) {
        *sector_count = unit_sectors;
    }
    return unit_disk != nullptr;
}

int msc_read(uint32_t first, uint32_t count, uint8_t *out) { return block_request(kUsbOpRead, first, count, out); }

int msc_write(uint32_t first, uint32_t count, const uint8_t *data) {
    // The shared request path takes a mutable pointer for reads; for a write it only hands the
    // data to disk_access_write.
    return block_request(kUsbOpWrite, first, count, const_cast<uint8_t *>(data));
}

int msc_sync() { return block_request(kUsbOpSync, 0, 0, nullptr); }

void usb_attach_link(int fd) {
    uint32_t sectors;
    bool active;
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        // From here on the link belongs to link_body, which closes fd when the launcher goes.
        link_fd = fd;
        active = unit_disk != nullptr;
        sectors = unit_sectors;
    }
    // A unit activated before the launcher connected had its announcement dropped, so it is
    // repeated. A later activation is announced by set_active.
    if (active) {
        announce(true, sectors);
    }
    std::thread(link_body, fd).detach();
}

} // namespace sim

using sim::record;
using sim::state_mutex;

namespace {

sim_device_state usb_controller_state{SimDeviceKind::usb, {true}, nullptr};
// Only its address is used: it gives the device a non-null api pointer, which marks it as having a
// driver.
const int usb_api_tag = 0;

// Configuration calls are refused once the device is built.
int check_configurable(struct usbd_context *ctx) {
    // The caller holds state_mutex, as this both reads and updates the record.
    if (ctx == nullptr) {
        return -RTOS_EINVAL;
    }
    record.defined = true;
    // The ids are copied on each call, even one refused as busy, so the record follows the context
    // used last.
    record.vid = ctx->vid;
    record.pid = ctx->pid;
    return record.initialized ? -RTOS_EBUSY : 0;
}

} // namespace

const struct device sim_device_usbhs = {"usbhs", &usb_api_tag, &usb_controller_state};

int usbd_add_descriptor(struct usbd_context *uds_ctx, struct usbd_desc_node *dn) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (int err = check_configurable(uds_ctx); err != 0) {
        return err;
    }
    if (dn == nullptr) {
        return -RTOS_EINVAL;
    }
    // Duplicates are found by node address, not by content: two nodes with the same text are both
    // recorded.
    for (const usbd_desc_node *d : sim::added_descriptors) {
        if (d == dn) {
            return -RTOS_EALREADY;
        }
    }
    switch (dn->utype) {
    case USBD_DUT_STRING_LANG:
        record.has_language = true;
        record.language = dn->lang;
        break;
    case USBD_DUT_STRING_MANUFACTURER:
        // A node without text is recorded as "manufacturer=" with nothing after it.
        record.strings.push_back(std::string("manufacturer=") + (dn->text ? dn->text : ""));
        break;
    case USBD_DUT_STRING_PRODUCT:
        record.strings.push_back(std::string("product=") + (dn->text ? dn->text : ""));
        break;
    case USBD_DUT_STRING_CONFIG:
        record.strings.push_back(std::string("config=") + (dn->text ? dn->text : ""));
        break;
    default:
        // Returning here leaves the unsupported node out of added_descriptors.
        return -RTOS_EINVAL;
    }
    sim::added_descriptors.push_back(dn);
    return 0;
}

int usbd_add_configuration(struct usbd_context *uds_ctx, enum usbd_speed speed, struct usbd_config_node *cfg) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (int err = check_configurable(uds_ctx); err != 0) {
        return err;
    }
    if (cfg == nullptr || !sim::valid_speed_locked(speed)) {
        return cfg == nullptr ? -RTOS_EINVAL : -RTOS_ENOTSUP;
    }
    sim::UsbConfigRecord &c = sim::config_of(speed);
    // Each speed holds one configuration, so a second one is refused and the first stays
    // unchanged.
    if (c.added) {
        return -RTOS_EALREADY;
    }
    c.added = true;
    c.attributes = cfg->attributes;
    c.max_power = cfg->max_power;
    c.description = cfg->desc != nullptr && cfg->desc->text != nullptr ? cfg->desc->text : "";
    return 0;
}

int usbd_register_class(struct usbd_context *uds_ctx, const char *name, enum usbd_speed speed, uint8_t cfg) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (int err = check_configurable(uds_ctx); err != 0) {
        return err;
    }
    if (name == nullptr) {
        return -RTOS_EINVAL;
    }
    bool known = false;
    for (const char *n : sim::kClassNames) {
        known = known || std::strcmp(n, name) == 0;
    }
    if (!known) {
        return -RTOS_ENOENT;
    }
    if (!sim::valid_speed_locked(speed)) {
        return -RTOS_ENOTSUP;
    }
    sim::UsbConfigRecord &c = sim::config_of(speed);
    // The configuration for this speed must be added before its classes.
    if (!c.added || cfg != 1) {
        return -RTOS_ENODEV; // only configuration 1 exists
    }
    // Duplicates are checked per speed, so msc_0 can be registered once for full speed and once
    // for high speed.
    if (sim::has_class(c, name)) {
        return -RTOS_EALREADY;
    }
    c.classes.push_back(name);
    return 0;
}

int usbd_device_set_code_triple(struct usbd_context *uds_ctx, enum usbd_speed speed, uint8_t base_class,
                                uint8_t subclass, uint8_t protocol) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (int err = check_configurable(uds_ctx); err != 0) {
        return err;
    }
    // The configuration need not have been added yet, and a repeated call replaces the earlier
    // triple.
    if (!sim::valid_speed_locked(speed)) {
        return -RTOS_ENOTSUP;
    }
    sim::UsbConfigRecord &c = sim::config_of(speed);
    c.triple_set = true;
    c.base_class = base_class;
    c.subclass = subclass;
    c.protocol = protocol;
    return 0;
}

int usbd_self_powered(struct usbd_context *uds_ctx, bool status) {
    std::lock_guard<std::mutex> lock(state_mutex);
    // Does not go through check_configurable, so the power status can still change after
    // usbd_init.
    if (uds_ctx == nullptr) {
        return -RTOS_EINVAL;
    }
    record.self_powered_set = true;
    record.self_powered = status;
    return 0;
}

int usbd_msg_register_cb(struct usbd_context *uds_ctx, usbd_msg_cb_t cb) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (int err = check_configurable(uds_ctx); err != 0) {
        return err;
    }
    // A null callback is accepted and removes the earlier one. The context is stored with it, to
    // be passed back on each message.
    sim::callback = cb;
    sim::callback_ctx = uds_ctx;
    record.has_callback = cb != nullptr;
    return 0;
}

int usbd_init(struct usbd_context *uds_ctx) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (int err = check_configurable(uds_ctx); err != 0) {
        // For this call, "already built" means a repeated init, so the busy code is translated.
        return err == -RTOS_EBUSY ? -RTOS_EALREADY : err;
    }
    if (!record.full_speed.added && !record.high_speed.added) {
        return -RTOS_EINVAL; // a device needs a configuration
    }
    record.initialized = true;
    return 0;
}

int usbd_enable(struct usbd_context *uds_ctx) {
    bool serve;
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        if (uds_ctx == nullptr) {
            return -RTOS_EINVAL;
        }
        if (!record.initialized) {
            return -RTOS_EPERM;
        }
        if (record.enabled) {
            return -RTOS_EALREADY;
        }
        // Set before the lock is released, so a second caller gets -RTOS_EALREADY instead of
        // activating the unit again.
        record.enabled = true;
        serve = sim::has_class(record.full_speed, "msc_0") || sim::has_class(record.high_speed, "msc_0");
    }
    if (serve) {
        // Runs outside the lock, as set_active and its job need state_mutex. Its outcome is not
        // returned: enabling gives 0 even if no disk could be served, and msc_active tells the
        // difference.
        sim::set_active(true);
    }
    return 0;
}

int usbd_disable(struct usbd_context *uds_ctx) {
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        if (uds_ctx == nullptr) {
            return -RTOS_EINVAL;
        }
        if (!record.enabled) {
            return -RTOS_EALREADY;
        }
        record.enabled = false;
    }
    // Called even if no disk was being served, so a connected launcher gets a detach message
    // either way.
    sim::set_active(false);
    return 0;
}

enum usbd_speed usbd_caps_speed(struct usbd_context *uds_ctx) {
    (void)uds_ctx;
    std::lock_guard<std::mutex> lock(state_mutex);
    return sim::caps_speed;
}

bool usbd_can_detect_vbus(struct usbd_context *uds_ctx) {
    (void)uds_ctx;
    std::lock_guard<std::mutex> lock(state_mutex);
    return sim::caps_vbus;
}
