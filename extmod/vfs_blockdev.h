// Block devices under FAT volumes and the volume object that joins one to the
// FAT library's state. A device is either native (direct functions, like the
// drive's flash) or a Python object with readblocks/writeblocks and ioctl (or
// the older count/sync); extmod/vfs_blockdev.cpp dispatches on the flags
// below, and the FAT library's disk callbacks (extmod/vfs_fat_diskio.cpp)
// call it. The write-protection rules that read the flags live with the
// drive (supervisor/filesystem.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/fatfs/ff.h"
#include "py/obj.h"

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

// A device and its prepared method calls. For a Python device readblocks
// and writeblocks hold (method, self, block, buffer, offset) with the last
// three filled in per call; writeblocks[0] is absent for a read-only device.
// ioctl holds (method, self, request, argument), or, for the old protocol,
// old.sync and old.count hold (method, self) pairs (sync may be absent).
struct tv_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    tv_obj_t readblocks[5];
    tv_obj_t writeblocks[5];
    union {
        tv_obj_t ioctl[4];
        struct {
            tv_obj_t sync[2];
            tv_obj_t count[2];
        } old;
    } u;
    const tv_vfs_native_blockdev_t *native; // with BLOCKDEV_FLAG_NATIVE
};

// A FAT volume object (type VfsFat): its block device and the FAT library's
// state, whose drive pointer refers back to this record. The drive's volume
// is static; volumes made from Python live on the heap.
struct fs_user_mount_t {
    tv_obj_base_t base;
    tv_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
};

// Prepares a Python block device: looks its methods up (readblocks is
// required, AttributeError otherwise) and sets the protocol flags.
void tv_vfs_blockdev_init(tv_vfs_blockdev_t *self, tv_obj_t bdev);

// Reads or writes `count` blocks through the volume's device: 0 or a
// negative errno (-EROFS for a device that cannot write, -ENODEV for a kind
// of device this build cannot reach).
int tv_vfs_blockdev_read(fs_user_mount_t *vfs, uint8_t *buf, uint32_t block, uint32_t count);
int tv_vfs_blockdev_write(fs_user_mount_t *vfs, const uint8_t *buf, uint32_t block, uint32_t count);
// Sends a control request; false when the device does not answer it (the
// "None" answer), else true with the answer in *result. A Python answer that
// is not an int counts as answered with 0 when it is False, else as None.
bool tv_vfs_blockdev_ioctl(fs_user_mount_t *vfs, uint32_t request, uint32_t arg, int32_t *result);
