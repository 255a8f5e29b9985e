// The FAT library's disk callbacks over the block devices of FAT volumes
// (extmod/vfs_blockdev.h): block reads and writes, the library's control
// commands mapped to block-device requests, and the write-protected status
// that lets the library itself refuse writes while Python may not write.
// These are the library's only disk callbacks: native devices (the drive's
// flash) and devices written in Python are told apart in tv_vfs_blockdev_*.
#include <errno.h>
#include <string.h>

#include "extmod/vfs_blockdev.h"
#include "supervisor/filesystem.h"

DRESULT disk_read(void *pdrv, BYTE *buff, LBA_t sector, UINT count) {
    if (pdrv == nullptr) {
        return RES_PARERR;
    }
    return tv_vfs_blockdev_read(static_cast<fs_user_mount_t *>(pdrv), buff, sector, count) == 0 ? RES_OK
                                                                                                 : RES_ERROR;
}

DRESULT disk_write(void *pdrv, const BYTE *buff, LBA_t sector, UINT count) {
    if (pdrv == nullptr) {
        return RES_PARERR;
    }
    int err = tv_vfs_blockdev_write(static_cast<fs_user_mount_t *>(pdrv), buff, sector, count);
    if (err == -EROFS) {
        return RES_WRPRT;
    }
    return err == 0 ? RES_OK : RES_ERROR;
}

// Whether the library may change the volume: Python must be allowed to
// write, and the device must be able to (a Python device without
// writeblocks is read-only, so writes fail as EROFS rather than EIO).
static bool python_may_write(fs_user_mount_t *vfs) {
    const tv_vfs_blockdev_t *bd = &vfs->blockdev;
    bool device_writes = (bd->flags & BLOCKDEV_FLAG_NATIVE) ? bd->native->writeblocks != nullptr
                                                             : bd->writeblocks[0] != TV_OBJ_ABSENT;
    return device_writes && filesystem_is_writable_by_python(vfs);
}

// Maps the library's commands to block-device requests. Initialise and
// status carry the write-protected bit whenever Python may not write, so the
// library refuses changes on its own (FR_WRITE_PROTECTED).
DRESULT disk_ioctl(void *pdrv, BYTE cmd, void *buff) {
    if (pdrv == nullptr) {
        return RES_PARERR;
    }
    fs_user_mount_t *vfs = static_cast<fs_user_mount_t *>(pdrv);
    int32_t answer = 0;
    bool answered = false;
    switch (cmd) {
    case CTRL_SYNC:
        tv_vfs_blockdev_ioctl(vfs, BDEV_OP_SYNC, 0, &answer);
        return RES_OK;
    case GET_SECTOR_COUNT: {
        answered = tv_vfs_blockdev_ioctl(vfs, BDEV_OP_BLOCK_COUNT, 0, &answer);
        DWORD count = answered ? static_cast<DWORD>(answer) : 0;
        memcpy(buff, &count, sizeof(count));
        return RES_OK;
    }
    case GET_SECTOR_SIZE: {
        answered = tv_vfs_blockdev_ioctl(vfs, BDEV_OP_BLOCK_SIZE, 0, &answer);
        WORD size = answered ? static_cast<WORD>(answer) : 512;
        memcpy(buff, &size, sizeof(size));
        vfs->blockdev.block_size = size;
        return RES_OK;
    }
    case GET_BLOCK_SIZE: {
        DWORD one = 1;
        memcpy(buff, &one, sizeof(one));
        return RES_OK;
    }
    case IOCTL_INIT: {
        answered = tv_vfs_blockdev_ioctl(vfs, BDEV_OP_INIT, 0, &answer);
        DSTATUS status;
        if (!answered || answer == 0) {
            status = python_may_write(vfs) ? 0 : STA_PROTECT;
        } else {
            status = STA_NOINIT;
        }
        *static_cast<DSTATUS *>(buff) = status;
        return RES_OK;
    }
    case IOCTL_STATUS:
        *static_cast<DSTATUS *>(buff) = python_may_write(vfs) ? 0 : STA_PROTECT;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}
