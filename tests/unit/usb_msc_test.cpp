// The mass-storage class turns the host's block requests into the registered
// disk's operations on the USB thread (outside interrupt context): reads and
// writes round-trip, a write-protected or locked status refuses writes with
// EROFS and leaves the disk alone, a range beyond the end and a failing disk
// give EIO, the host's synchronise reaches the disk's sync; and the same
// requests arrive over the launcher's USB link.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>
#include <zephyr/sys/errno_values.h>
#include <zephyr/usb/usbd.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "sim/devices/usb_sim.h"
#include "tests/unit/usb_test_disk.h"

namespace {

// Each fixture test starts with a full-speed device configured, initialised and enabled over an
// in-memory TestDisk that the mass-storage class finds by name. Calls such as sim::msc_read play
// the host: the request is served on the USB thread, which calls the disk, and its outcome comes
// back as 0 or a negative errno value. The tests then compare that value with the counters and
// bytes left in the disk object. One test sends the same requests as packets over a socket pair,
// and the last leaves USB out and checks the disk registry alone.
USBD_DEVICE_DEFINE(msc_usbd, DEVICE_DT_GET(DT_NODELABEL(usbhs)), 0x2fe3, 0x0100);
USBD_DESC_CONFIG_DEFINE(msc_cfg_desc, "FS Configuration");
USBD_CONFIGURATION_DEFINE(msc_config, 0x80, 100, &msc_cfg_desc);

constexpr uint32_t kSectors = 128;

class Msc : public ::testing::Test {
protected:
    // The name has to match the one given to USBD_DEFINE_MSC_LUN in usb_stack_test.cpp, or the
    // class would find no disk to serve.
    TestDisk disk{"TESTDISK", kSectors};

    // The order is fixed: a class needs its speed's configuration to exist, init closes the
    // configuration to further changes, and enable is refused before init. The disk is registered
    // first so that it can be found once the device comes up.
    void SetUp() override {
        sim::usb_reset();
        ASSERT_EQ(disk_access_register(&disk.info), 0);
        ASSERT_EQ(usbd_add_configuration(&msc_usbd, USBD_SPEED_FS, &msc_config), 0);
        ASSERT_EQ(usbd_register_class(&msc_usbd, "msc_0", USBD_SPEED_FS, 1), 0);
        ASSERT_EQ(usbd_init(&msc_usbd), 0);
        ASSERT_EQ(usbd_enable(&msc_usbd), 0);
    }
    // The stack is reset before the disk leaves the registry, so no enabled device is left
    // pointing at a disk about to be destroyed.
    void TearDown() override {
        sim::usb_reset();
        disk_access_unregister(&disk.info);
    }
    static std::vector<uint8_t> pattern(uint32_t sectors, uint8_t seed) {
        std::vector<uint8_t> v(sectors * 512u);
        for (size_t i = 0; i < v.size(); i++) {
            // 7 * 512 is a multiple of 256, so without the i / 512 term every sector would hold
            // the same bytes and swapped sectors would go unnoticed. With seed 0x31 the sectors
            // begin 0x31, 0x32, 0x33.
            v[i] = static_cast<uint8_t>(seed + i * 7 + i / 512);
        }
        return v;
    }
};

TEST_F(Msc, WritesReachTheDiskAndReadBackOnTheUsbThread) {
    uint32_t sectors = 0;
    ASSERT_TRUE(sim::msc_active(&sectors));
    EXPECT_EQ(sectors, kSectors);
    std::vector<uint8_t> out = pattern(3, 0x31);
    // Sectors 125 to 127: the transfer ends exactly at the disk's end.
    ASSERT_EQ(sim::msc_write(kSectors - 3, 3, out.data()), 0);
    // The disk's own bytes are checked too, because a write and a read displaced by the same
    // amount would still round-trip.
    EXPECT_EQ(std::memcmp(disk.data.data() + (kSectors - 3) * 512u, out.data(), out.size()), 0);
    std::vector<uint8_t> in(out.size());
    ASSERT_EQ(sim::msc_read(kSectors - 3, 3, in.data()), 0);
    EXPECT_EQ(in, out);
    EXPECT_NE(disk.last_thread, std::this_thread::get_id());
    EXPECT_FALSE(disk.ran_in_isr);
    EXPECT_FALSE(disk.ran_with_irq_lock);
}

TEST_F(Msc, RequestsWaitWhileAnotherThreadHoldsTheSchedulerLock) {
    std::vector<uint8_t> in(512);
    std::atomic<bool> done{false};
    // Taken before the host thread starts, so its request cannot be served ahead of the check.
    k_sched_lock();
    std::thread host([&] {
        EXPECT_EQ(sim::msc_read(0, 1, in.data()), 0);
        done = true;
    });
    // The USB thread is cooperative: it does not run while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done);
    // The unlock must precede the join: the host thread waits for the USB thread, which waits for
    // this lock.
    k_sched_unlock();
    host.join();
    EXPECT_TRUE(done);
}

TEST_F(Msc, RangesBeyondTheEndFailWithEio) {
    struct Case {
        // The pairs start at the end, cross it by one sector, exceed the whole disk, wrap around,
        // and start past the end with nothing to transfer. In 32 bits 0xFFFFFFFF + 2 gives 1, so a
        // check of the sum alone would let that one through.
        uint32_t first, count;
    } cases[] = {{kSectors, 1}, {kSectors - 1, 2}, {0, kSectors + 1}, {0xFFFFFFFFu, 2}, {kSectors + 5, 0}};
    std::vector<uint8_t> buf((kSectors + 1) * 512u, 0xAB);
    for (const Case &c : cases) {
        EXPECT_EQ(sim::msc_read(c.first, c.count, buf.data()), -RTOS_EIO) << c.first << "+" << c.count;
        EXPECT_EQ(sim::msc_write(c.first, c.count, buf.data()), -RTOS_EIO) << c.first << "+" << c.count;
    }
    EXPECT_EQ(disk.writes, 0);
    EXPECT_EQ(sim::msc_read(kSectors - 1, 1, buf.data()), 0) << "the last sector itself is fine";
}

TEST_F(Msc, StatusDecidesWhetherTheHostMayWrite) {
    struct Case {
        int status;
        int expected;
    } cases[] = {{DISK_STATUS_WR_PROTECT, -RTOS_EROFS},
                 {DISK_STATUS_NOMEDIA, -RTOS_EIO},
                 {DISK_STATUS_UNINIT, -RTOS_EROFS},
                 {DISK_STATUS_OK, 0}};
    for (const Case &c : cases) {
        disk.status = c.status;
        // The status doubles as the seed, so each case writes different bytes and cannot match
        // what another case left.
        std::vector<uint8_t> out = pattern(1, static_cast<uint8_t>(c.status));
        int before = disk.writes;
        EXPECT_EQ(sim::msc_write(5, 1, out.data()), c.expected) << "status " << c.status;
        EXPECT_EQ(disk.writes - before, c.expected == 0 ? 1 : 0) << "status " << c.status;
        // The bytes must match exactly when success was expected; a write that is refused but
        // still lands on the disk fails here.
        EXPECT_EQ(std::memcmp(disk.data.data() + 5 * 512, out.data(), 512) == 0, c.expected == 0);
    }
    disk.status = DISK_STATUS_WR_PROTECT;
    std::vector<uint8_t> in(512);
    EXPECT_EQ(sim::msc_read(5, 1, in.data()), 0) << "a write-protected disk still reads";
}

TEST_F(Msc, DiskFailuresReachTheHostAsEio) {
    // A code other than EIO, so that the translation is visible: the host learns that the disk
    // failed, not why.
    disk.read_result = -RTOS_ETIMEDOUT;
    std::vector<uint8_t> in(512);
    EXPECT_EQ(sim::msc_read(0, 1, in.data()), -RTOS_EIO);
}

TEST_F(Msc, SynchroniseCallsTheDisksSync) {
    EXPECT_EQ(disk.syncs, 0);
    EXPECT_EQ(sim::msc_sync(), 0);
    EXPECT_EQ(sim::msc_sync(), 0);
    // Each request reaches the disk, even with no write in between.
    EXPECT_EQ(disk.syncs, 2);
}

TEST_F(Msc, NothingIsServedWhileTheDeviceIsDisabled) {
    ASSERT_EQ(usbd_disable(&msc_usbd), 0);
    std::vector<uint8_t> buf(512);
    EXPECT_FALSE(sim::msc_active(nullptr));
    EXPECT_EQ(sim::msc_read(0, 1, buf.data()), -RTOS_EIO);
    EXPECT_EQ(sim::msc_write(0, 1, buf.data()), -RTOS_EIO);
    EXPECT_EQ(sim::msc_sync(), -RTOS_EIO);
    EXPECT_EQ(disk.syncs, 0);
}

// Receives one message from the link, waiting at most a few seconds.
ssize_t receive(int fd, void *buf, size_t size) {
    pollfd p{fd, POLLIN, 0};
    // The timeout turns a missing message into -1, which the callers' size checks report instead
    // of hanging.
    if (poll(&p, 1, 5000) != 1) {
        return -1;
    }
    return recv(fd, buf, size, 0);
}

TEST_F(Msc, TheLauncherLinkCarriesAttachAndBlockRequests) {
    int sv[2];
    // SOCK_SEQPACKET keeps message boundaries, so a header and its data travel as one unit. sv[0]
    // is the launcher's end, sv[1] the simulator's.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    sim::usb_attach_link(sv[1]);
    std::vector<uint8_t> msg(sizeof(sim::UsbLinkHeader) + 2 * 512);
    sim::UsbLinkHeader h{};
    ASSERT_EQ(receive(sv[0], &h, sizeof(h)), static_cast<ssize_t>(sizeof(h)));
    EXPECT_EQ(h.op, sim::kUsbOpAttach);
    EXPECT_EQ(h.count, kSectors);

    // A write of two sectors, then reading them back.
    std::vector<uint8_t> out = pattern(2, 9);
    h = {};
    h.op = sim::kUsbOpWrite;
    h.first = 10;
    h.count = 2;
    std::memcpy(msg.data(), &h, sizeof(h));
    std::memcpy(msg.data() + sizeof(h), out.data(), out.size());
    ASSERT_EQ(send(sv[0], msg.data(), msg.size(), 0), static_cast<ssize_t>(msg.size()));
    ASSERT_EQ(receive(sv[0], &h, sizeof(h)), static_cast<ssize_t>(sizeof(h)));
    EXPECT_EQ(h.op, sim::kUsbOpReply);
    EXPECT_EQ(h.result, 0);

    h = {};
    h.op = sim::kUsbOpRead;
    h.first = 10;
    h.count = 2;
    ASSERT_EQ(send(sv[0], &h, sizeof(h), 0), static_cast<ssize_t>(sizeof(h)));
    // A successful read answers with header and data in one message; a write's reply is the header
    // alone.
    ASSERT_EQ(receive(sv[0], msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));
    std::memcpy(&h, msg.data(), sizeof(h));
    EXPECT_EQ(h.result, 0);
    EXPECT_EQ(std::memcmp(msg.data() + sizeof(h), out.data(), out.size()), 0);

    // A write whose data does not match its sector count is refused.
    h = {};
    h.op = sim::kUsbOpWrite;
    h.first = 0;
    h.count = 2;
    std::memcpy(msg.data(), &h, sizeof(h));
    // The header announces two sectors, 1024 bytes, but only 512 follow.
    ASSERT_EQ(send(sv[0], msg.data(), sizeof(h) + 512, 0), static_cast<ssize_t>(sizeof(h) + 512));
    ASSERT_EQ(receive(sv[0], &h, sizeof(h)), static_cast<ssize_t>(sizeof(h)));
    EXPECT_EQ(h.result, -RTOS_EINVAL);

    // Write protection and synchronise over the link.
    disk.status = DISK_STATUS_WR_PROTECT;
    h = {};
    h.op = sim::kUsbOpWrite;
    h.first = 0;
    h.count = 1;
    std::memcpy(msg.data(), &h, sizeof(h));
    // Here the data does match the count, so the refusal can come only from the disk's status.
    ASSERT_EQ(send(sv[0], msg.data(), sizeof(h) + 512, 0), static_cast<ssize_t>(sizeof(h) + 512));
    ASSERT_EQ(receive(sv[0], &h, sizeof(h)), static_cast<ssize_t>(sizeof(h)));
    EXPECT_EQ(h.result, -RTOS_EROFS);
    h = {};
    h.op = sim::kUsbOpSync;
    // The disk is still write-protected, which does not keep the synchronise from reaching it.
    ASSERT_EQ(send(sv[0], &h, sizeof(h), 0), static_cast<ssize_t>(sizeof(h)));
    ASSERT_EQ(receive(sv[0], &h, sizeof(h)), static_cast<ssize_t>(sizeof(h)));
    EXPECT_EQ(h.result, 0);
    EXPECT_EQ(disk.syncs, 1);

    // Disabling the device tells the launcher that no disk is served.
    ASSERT_EQ(usbd_disable(&msc_usbd), 0);
    ASSERT_EQ(receive(sv[0], &h, sizeof(h)), static_cast<ssize_t>(sizeof(h)));
    EXPECT_EQ(h.op, sim::kUsbOpDetach);
    close(sv[0]); // the link thread ends when the launcher's side closes
}

TEST(DiskAccess, RegistrationAndLookupByName) {
    TestDisk a("DISK_A", 8);
    TestDisk b("DISK_A", 8);
    EXPECT_EQ(disk_access_register(&a.info), 0);
    EXPECT_EQ(disk_access_register(&b.info), -RTOS_EINVAL) << "the name is taken";
    disk_info nameless{};
    // With the operations filled in, the missing name is the only reason left to refuse it.
    nameless.ops = &TestDisk::kOps;
    EXPECT_EQ(disk_access_register(&nameless), -RTOS_EINVAL);
    EXPECT_EQ(disk_access_register(nullptr), -RTOS_EINVAL);
    uint32_t count = 0;
    EXPECT_EQ(disk_access_ioctl("DISK_A", DISK_IOCTL_GET_SECTOR_COUNT, &count), 0);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(disk_access_init("DISK_A"), 0);
    EXPECT_EQ(a.inits, 1);
    // Status answers with a DISK_STATUS value, so an unknown name reads as no medium where the
    // other calls return ENODEV.
    EXPECT_EQ(disk_access_status("NOSUCH"), DISK_STATUS_NOMEDIA);
    EXPECT_EQ(disk_access_init("NOSUCH"), -RTOS_ENODEV);
    uint8_t buf[512];
    EXPECT_EQ(disk_access_read("NOSUCH", buf, 0, 1), -RTOS_ENODEV);
    EXPECT_EQ(disk_access_unregister(&a.info), 0);
    EXPECT_EQ(disk_access_unregister(&a.info), -RTOS_EINVAL);
    EXPECT_EQ(disk_access_init("DISK_A"), -RTOS_ENODEV);
}

} // namespace
