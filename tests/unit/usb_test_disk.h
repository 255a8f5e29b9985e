// A RAM disk for the USB tests, registered with the disk-access layer: its
// status, failures and the threads its operations ran on are set and seen
// by the test.
#pragma once

#include <zephyr/kernel.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/errno_values.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "sim/kernel/kernel_core.h"

// Serves sector reads and writes from a zero-filled vector with 512-byte sectors. The disk
// operations are static and receive just a disk_info pointer, so the constructor enters that
// record in a shared table, of() finds the owning object through it, and the destructor frees the
// slot. A test steers the disk through status and read_result and afterwards looks at the counters
// and the noted context.
struct TestDisk {
    explicit TestDisk(const char *name, uint32_t sectors) : data(sectors * 512u, 0) {
        info.name = name;
        info.ops = &kOps;
        for (auto &slot : owners()) {
            if (slot.first == nullptr) {
                slot = {&info, this};
                break;
            }
        }
    }
    ~TestDisk() {
        for (auto &slot : owners()) {
            if (slot.first == &info) {
                slot = {nullptr, nullptr};
            }
        }
    }
    disk_info info{};
    std::vector<uint8_t> data;
    std::atomic<int> status{DISK_STATUS_OK};
    std::atomic<int> read_result{0};
    std::atomic<int> writes{0};
    std::atomic<int> syncs{0};
    std::atomic<int> inits{0};
    std::atomic<bool> ran_in_isr{false};
    std::atomic<bool> ran_with_irq_lock{false};
    std::thread::id last_thread;

    // Which TestDisk a disk record belongs to.
    static std::pair<disk_info *, TestDisk *> (&owners())[4] {
        // A null first pointer marks a free slot. There are four, so at most four disks may be
        // alive at once.
        static std::pair<disk_info *, TestDisk *> table[4];
        return table;
    }
    // The operations use the result without testing it, so they must be given the record of a
    // living TestDisk.
    static TestDisk *of(disk_info *d) {
        for (auto &slot : owners()) {
            if (slot.first == d) {
                return slot.second;
            }
        }
        return nullptr;
    }
    void note_context() {
        // Both flags stay set once raised, so one call in a wrong context remains visible after
        // later calls; last_thread holds the latest caller.
        ran_in_isr = ran_in_isr || k_is_in_isr();
        ran_with_irq_lock = ran_with_irq_lock || sim::irq_depth() != 0;
        last_thread = std::this_thread::get_id();
    }
    static int init(disk_info *d) {
        of(d)->inits++;
        return 0;
    }
    static int get_status(disk_info *d) { return of(d)->status.load(); }
    static int read(disk_info *d, uint8_t *buf, uint32_t first, uint32_t count) {
        TestDisk *t = of(d);
        t->note_context();
        // A failure set by the test returns before the copy and leaves buf untouched.
        if (t->read_result != 0) {
            return t->read_result;
        }
        // Sector numbers become byte offsets here: first = 2 starts at byte 1024.
        std::memcpy(buf, t->data.data() + first * 512u, count * 512u);
        return 0;
    }
    static int write(disk_info *d, const uint8_t *buf, uint32_t first, uint32_t count) {
        TestDisk *t = of(d);
        t->note_context();
        t->writes++;
        std::memcpy(t->data.data() + first * 512u, buf, count * 512u);
        return 0;
    }
    static int ioctl(disk_info *d, uint8_t cmd, void *buf) {
        TestDisk *t = of(d);
        switch (cmd) {
        case DISK_IOCTL_GET_SECTOR_COUNT:
            *static_cast<uint32_t *>(buf) = static_cast<uint32_t>(t->data.size() / 512);
            return 0;
        case DISK_IOCTL_GET_SECTOR_SIZE:
            *static_cast<uint32_t *>(buf) = 512;
            return 0;
        case DISK_IOCTL_CTRL_SYNC:
            // Written data is already in the vector, so a sync has nothing to do but be counted.
            t->syncs++;
            return 0;
        default:
            return -RTOS_ENOTSUP;
        }
    }
    static constexpr disk_operations kOps = {init, get_status, read, write, ioctl};
};
