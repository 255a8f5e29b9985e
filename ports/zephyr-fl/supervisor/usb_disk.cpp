// The drive's mass-storage backend, run on the USB thread: it reaches the
// drive's block device under the flash mutex, keeps the write-protection
// and lock rules, keeps the FAT library's sector window equal to what the
// host wrote, reports failures to the host, and turns the host's
// synchronise after a change into an auto-reload trigger.
#include "ports/zephyr-fl/supervisor/usb_disk.h"

#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/errno.h>
#include <zephyr/sys/printk.h>

#include <atomic>
#include <string.h>

#include "extmod/vfs_blockdev.h"
#include "lib/fatfs/ff.h"
#include "supervisor/filesystem.h"
#include "supervisor/internal_flash.h"
#include "supervisor/shared/reload.h"

namespace {

std::atomic<bool> locked{false};        // this side holds the drive's block-device lock
std::atomic<bool> content_write{false}; // the host wrote file-system content since its last synchronise

int disk_init(struct disk_info *) {
    printk("Initializing disk\n");
    return 0;
}

// Who may write decides the status the mass-storage class sees before
// every write: no drive, read-only (Python owns it), or the lock, which
// this side takes once and keeps.
int disk_status(struct disk_info *) {
    fs_user_mount_t *vfs = filesystem_ferrolite();
    if (vfs == nullptr) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        printk("Status: Read-only\n");
        return DISK_STATUS_WR_PROTECT;
    }
    if (locked) {
        return DISK_STATUS_OK;
    }
    port_flash_lock();
    bool took = blockdev_lock(vfs);
    port_flash_unlock();
    if (took) {
        locked = true;
        return DISK_STATUS_OK;
    }
    printk("Status: Locked\n");
    return DISK_STATUS_WR_PROTECT;
}

uint32_t drive_block_count(fs_user_mount_t *vfs) {
    int32_t count = 0;
    if (!tv_vfs_blockdev_ioctl(vfs, BDEV_OP_BLOCK_COUNT, 0, &count) || count < 0) {
        return 0;
    }
    return static_cast<uint32_t>(count);
}

int disk_read(struct disk_info *, uint8_t *buf, uint32_t first, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_ferrolite();
    if (vfs == nullptr) {
        return -EIO;
    }
    uint32_t blocks = drive_block_count(vfs);
    if (first > blocks || count > blocks - first) {
        return -EIO;
    }
    return tv_vfs_blockdev_read(vfs, buf, first, count) == 0 ? 0 : -EIO;
}

// The FAT library keeps one sector of the volume in its window; a host
// write over that sector would leave the window stale, so the written bytes
// are copied into it. (Python does not write while the host may, so the
// window holds no unwritten data of its own then.)
void refresh_fat_window(fs_user_mount_t *vfs, const uint8_t *buf, uint32_t first, uint32_t count) {
    FATFS *fs = &vfs->fatfs;
    LBA_t win = fs->winsect;
    if (fs->fs_type != 0 && win != 0 && win >= first && win - first < count) {
        memcpy(fs->win, buf + (win - first) * 512u, 512);
    }
}

int disk_write(struct disk_info *, const uint8_t *buf, uint32_t first, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_ferrolite();
    if (vfs == nullptr) {
        return -EIO;
    }
    uint32_t blocks = drive_block_count(vfs);
    if (first > blocks || count > blocks - first) {
        return -EIO;
    }
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    port_flash_lock();
    int err = tv_vfs_blockdev_write(vfs, buf, first, count);
    if (err == 0) {
        refresh_fat_window(vfs, buf, first, count);
    }
    port_flash_unlock();
    if (vfs->fatfs.fs_type == 0 || first + count > vfs->fatfs.fatbase) {
        content_write = true;
    }
    return err == 0 ? 0 : -EIO;
}

int disk_ioctl(struct disk_info *, uint8_t cmd, void *buff) {
    fs_user_mount_t *vfs = filesystem_ferrolite();
    switch (cmd) {
    case DISK_IOCTL_GET_SECTOR_COUNT:
        *static_cast<uint32_t *>(buff) = vfs != nullptr ? drive_block_count(vfs) : 0;
        return 0;
    case DISK_IOCTL_GET_SECTOR_SIZE:
        *static_cast<uint32_t *>(buff) = 512;
        return 0;
    case DISK_IOCTL_CTRL_SYNC: {
        int32_t unused = 0;
        if (vfs != nullptr) {
            tv_vfs_blockdev_ioctl(vfs, BDEV_OP_SYNC, 0, &unused);
        }
        autoreload_resume(AUTORELOAD_SUSPEND_USB);
        if (content_write.exchange(false)) {
            autoreload_trigger();
        }
        return 0;
    }
    default:
        printk("Unsupported disk ioctl %02x\n", cmd);
        return -ENOTSUP;
    }
}

constexpr struct disk_operations ferrolite_disk_ops = {disk_init, disk_status, disk_read, disk_write, disk_ioctl};
struct disk_info ferrolite_disk = {nullptr, "FERROLITE", &ferrolite_disk_ops, nullptr};

} // namespace

int usb_disk_register(void) { return disk_access_register(&ferrolite_disk); }

void usb_disk_reset_for_tests(void) {
    locked = false;
    content_write = false;
}

int usb_disk_unregister_for_tests(void) { return disk_access_unregister(&ferrolite_disk); }
