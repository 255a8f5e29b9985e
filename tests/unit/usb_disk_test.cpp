// The drive's mass-storage backend, reached by name through the disk-access
// layer as the USB stack reaches it: the status answers that decide who may
// write, the lock, reads against the drive's size, the FAT library's window
// kept equal to what the host wrote, failures passed to the host, and the
// synchronise that turns a change of file-system content into a reload.
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/errno_values.h>

#include <cstring>
#include <vector>

#include "flash_drive_fixture.h"
#include "lib/fatfs/ff.h"
#include "ports/zephyr-fl/supervisor/usb_disk.h"
#include "py/state.h"
#include "supervisor/shared/reload.h"

namespace {

using namespace flashtest;

constexpr const char *kDisk = "FERROLITE";

class UsbDisk : public Drive {
protected:
    void SetUp() override {
        usb_disk_unregister_for_tests(); // registered by an earlier test or not at all
        ASSERT_EQ(usb_disk_register(), 0);
        usb_disk_reset_for_tests();
        attach(64);
        ASSERT_TRUE(filesystem_init(true, false));
        autoreload_enable();
        TV_STATE_ROOT(tv_pending_exception) = 0;
    }
    void TearDown() override {
        EXPECT_EQ(usb_disk_unregister_for_tests(), 0);
        autoreload_disable();
        autoreload_resume(AUTORELOAD_SUSPEND_USB);
        TV_STATE_ROOT(tv_pending_exception) = 0;
        usb_disk_reset_for_tests();
        Drive::TearDown();
    }
    FATFS *fs() { return &filesystem_ferrolite()->fatfs; }
    uint32_t sectors() {
        uint32_t n = 0;
        EXPECT_EQ(disk_access_ioctl(kDisk, DISK_IOCTL_GET_SECTOR_COUNT, &n), 0);
        return n;
    }
    // The host owns the drive, as the run cycle arranges at start-up.
    void give_to_host() {
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(true);
    }
    bool reload_requested() {
        return TV_STATE_ROOT(tv_pending_exception) == tv_obj_from_ptr(&TV_STATE_ROOT(tv_reload_exception));
    }
};

TEST_F(UsbDisk, TheStatusSaysWhoMayWriteAndTheLockIsKept) {
    give_to_host();
    EXPECT_EQ(disk_access_status(kDisk), DISK_STATUS_OK);
    EXPECT_TRUE(filesystem_ferrolite()->blockdev.flags & BLOCKDEV_FLAG_LOCKED) << "the host side took the lock";
    EXPECT_EQ(disk_access_status(kDisk), DISK_STATUS_OK) << "and keeps it";
    FIL f;
    EXPECT_EQ(f_open(fs(), &f, "/new.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED)
        << "Python may not write while the host may";

    // storage.remount("/", readonly=False) gives the drive to Python.
    filesystem_set_internal_writable_by_usb(false);
    EXPECT_EQ(disk_access_status(kDisk), DISK_STATUS_WR_PROTECT);
}

TEST_F(UsbDisk, ALockTakenElsewhereWriteProtects) {
    give_to_host();
    ASSERT_TRUE(blockdev_lock(filesystem_ferrolite()));
    EXPECT_EQ(disk_access_status(kDisk), DISK_STATUS_WR_PROTECT);
}

TEST_F(UsbDisk, WithoutADriveThereIsNoMedium) {
    filesystem_reset_for_tests();
    EXPECT_EQ(disk_access_status(kDisk), DISK_STATUS_NOMEDIA);
    uint8_t buf[512];
    EXPECT_EQ(disk_access_read(kDisk, buf, 0, 1), -RTOS_EIO);
}

TEST_F(UsbDisk, ReadsStopAtTheDrivesEndAndStartWithThePartitionRecord) {
    uint32_t n = sectors();
    EXPECT_EQ(n, flash_blocks() + 1);
    std::vector<uint8_t> buf(2 * 512);
    ASSERT_EQ(disk_access_read(kDisk, buf.data(), 0, 1), 0);
    EXPECT_EQ(buf[450], 0x06);
    EXPECT_EQ(buf[510], 0x55);
    EXPECT_EQ(disk_access_read(kDisk, buf.data(), n - 1, 1), 0);
    EXPECT_EQ(disk_access_read(kDisk, buf.data(), n, 1), -RTOS_EIO);
    EXPECT_EQ(disk_access_read(kDisk, buf.data(), n - 1, 2), -RTOS_EIO);
}

TEST_F(UsbDisk, AChangeOfContentReloadsAtTheSynchroniseOnly) {
    give_to_host();
    std::vector<uint8_t> sector(512);
    uint32_t data_sector = fs()->database + 4;
    ASSERT_EQ(disk_access_read(kDisk, sector.data(), data_sector, 1), 0);
    sector[0] ^= 0x5A;
    ASSERT_EQ(disk_access_write(kDisk, sector.data(), data_sector, 1), 0);
    EXPECT_FALSE(autoreload_pending()) << "nothing happens before the synchronise";
    EXPECT_FALSE(reload_requested());
    ASSERT_EQ(disk_access_ioctl(kDisk, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_TRUE(autoreload_pending());
    EXPECT_TRUE(reload_requested()) << "the running program is interrupted at once";
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    EXPECT_FALSE(autoreload_ready()) << "the restart waits for the quiet period";

    // A second synchronise without a change triggers nothing more.
    autoreload_reset();
    ASSERT_EQ(disk_access_ioctl(kDisk, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_FALSE(autoreload_pending());
    // A write of the partition record changes nothing and triggers nothing.
    ASSERT_EQ(disk_access_read(kDisk, sector.data(), 0, 1), 0);
    ASSERT_EQ(disk_access_write(kDisk, sector.data(), 0, 1), 0);
    ASSERT_EQ(disk_access_ioctl(kDisk, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_FALSE(autoreload_pending());
}

TEST_F(UsbDisk, WritesWhileAutoReloadIsOffDoNotReload) {
    give_to_host();
    autoreload_disable();
    std::vector<uint8_t> sector(512, 0x42);
    ASSERT_EQ(disk_access_write(kDisk, sector.data(), fs()->database + 2, 1), 0);
    ASSERT_EQ(disk_access_ioctl(kDisk, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(reload_requested());
}

// Our FAT library drops its window at the start of every call, so only a
// host write during a call of the main thread can meet a held window; the
// test holds one the way such a call would.
TEST_F(UsbDisk, AHostWriteOverTheLibrarysWindowRefreshesIt) {
    give_to_host();
    LBA_t held = fs()->dirbase + 1;
    ASSERT_EQ(disk_access_read(kDisk, fs()->win, held, 1), 0);
    fs()->winsect = held;
    std::vector<uint8_t> two(1024);
    for (size_t i = 0; i < two.size(); i++) {
        two[i] = static_cast<uint8_t>(i * 5 + 1);
    }
    ASSERT_EQ(disk_access_write(kDisk, two.data(), held - 1, 2), 0) << "a write that covers the window";
    EXPECT_EQ(memcmp(fs()->win, two.data() + 512, 512), 0);
    EXPECT_EQ(fs()->winsect, held);
    std::vector<uint8_t> other(512, 0x77);
    ASSERT_EQ(disk_access_write(kDisk, other.data(), held + 3, 1), 0);
    EXPECT_EQ(memcmp(fs()->win, two.data() + 512, 512), 0) << "writes elsewhere leave the window alone";
    fs()->winsect = (LBA_t)~0u;
}

TEST_F(UsbDisk, FlashFailuresAreReportedToTheHost) {
    give_to_host();
    uint32_t erased = sectors() - 2; // past every file: still erased flash, written straight through
    std::vector<uint8_t> data(512, 0x33);
    sim::flash_inject_fault(nor, sim::FlashOp::write, 0, -1, -RTOS_EIO);
    EXPECT_EQ(disk_access_write(kDisk, data.data(), erased, 1), -RTOS_EIO);
    sim::flash_clear_faults(nor);
    sim::flash_inject_fault(nor, sim::FlashOp::read, 0, -1, -RTOS_EIO);
    EXPECT_EQ(disk_access_read(kDisk, data.data(), erased, 1), -RTOS_EIO);
    sim::flash_clear_faults(nor);
    ASSERT_EQ(disk_access_write(kDisk, data.data(), erased, 1), 0);
    std::vector<uint8_t> back(512);
    ASSERT_EQ(disk_access_read(kDisk, back.data(), erased, 1), 0);
    EXPECT_EQ(back, data);
}

} // namespace
