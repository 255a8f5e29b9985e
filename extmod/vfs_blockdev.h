// Block devices under FAT volumes and the volume object that joins one to the
// FAT library's state. A device is either native (direct functions, like the
// drive's flash) or, later, a Python object with readblocks/writeblocks/ioctl;
// the FAT library's disk callbacks (extmod/vfs_fat_diskio.cpp) dispatch on
// the flags below. The write-protection rules that read the flags live with
// the drive (supervisor/filesystem.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/fatfs/ff.h"

// Flags of a block device.
constexpr uint16_t BLOCKDEV_FLAG_NATIVE = 0x01;         // read, write and control are native functions
constexpr uint16_t BLOCKDEV_FLAG_FAT_VOLUME = 0x02;     // set for every FAT volume at creation
constexpr uint16_t BLOCKDEV_FLAG_HAVE_IOCTL = 0x04;     // the device answers control requests
constexpr uint16_t BLOCKDEV_FLAG_NO_FILESYSTEM = 0x08;  // no FAT was found when the volume was made
constexpr uint16_t BLOCKDEV_FLAG_USB_WRITABLE = 0x10;
constexpr uint16_t BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x20;
constexpr uint16_t BLOCKDEV_FLAG_LOCKED = 0x40;
constexpr uint16_t BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION = 0x80;

// Control requests of a block device.
constexpr uint32_t BDEV_OP_INIT = 1;
constexpr uint32_t BDEV_OP_DEINIT = 2;
constexpr uint32_t BDEV_OP_SYNC = 3;
constexpr uint32_t BDEV_OP_BLOCK_COUNT = 4;
constexpr uint32_t BDEV_OP_BLOCK_SIZE = 5;

// A native device's functions. Reads and writes answer 0 or a negative
// errno; control answers false for a request it does not handle, else true
// with its answer in *result.
struct tv_vfs_native_blockdev_t {
    int (*readblocks)(uint8_t *dest, uint32_t block, uint32_t count);
    int (*writeblocks)(const uint8_t *src, uint32_t block, uint32_t count); // null: read-only device
    bool (*ioctl)(uint32_t request, uint32_t arg, int32_t *result);
};

struct tv_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    const tv_vfs_native_blockdev_t *native; // with BLOCKDEV_FLAG_NATIVE
};

// A FAT volume: its block device and the FAT library's state, whose drive
// pointer refers back to this record. The drive's volume is static; volumes
// made from Python will carry an object header in front once objects exist.
struct fs_user_mount_t {
    tv_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
};

// The FAT library's callbacks for every FAT volume (FATFS::diskio).
extern const ff_diskio_t tv_vfs_fat_diskio;

// Reads or writes `count` blocks through the volume's device: 0 or a
// negative errno (-EROFS for a device that cannot write, -ENODEV for a kind
// of device this build cannot reach).
int tv_vfs_blockdev_read(fs_user_mount_t *vfs, uint8_t *buf, uint32_t block, uint32_t count);
int tv_vfs_blockdev_write(fs_user_mount_t *vfs, const uint8_t *buf, uint32_t block, uint32_t count);
// Sends a control request; false when the device does not answer it (the
// "None" answer), else true with the answer in *result.
bool tv_vfs_blockdev_ioctl(fs_user_mount_t *vfs, uint32_t request, uint32_t arg, int32_t *result);
