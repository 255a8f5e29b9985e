// The FAT library's disk callbacks over the block devices of FAT volumes
// (extmod/vfs_blockdev.h): block reads and writes, the library's control
// commands mapped to block-device requests, and the write-protected status
// that lets the library itself refuse writes while Python may not write.
// The drive's flash is a native device; devices written in Python join later
// through the same dispatch in tv_vfs_blockdev_*.
#include <errno.h>
#include <string.h>

#include "extmod/vfs_blockdev.h"
#include "supervisor/filesystem.h"

int tv_vfs_blockdev_read(fs_user_mount_t *vfs, uint8_t *buf, uint32_t block, uint32_t count) {
    if (vfs->blockdev.flags & BLOCKDEV_FLAG_NATIVE) {
        return vfs->blockdev.native->readblocks(buf, block, count);
    }
    return -ENODEV;
}

int tv_vfs_blockdev_write(fs_user_mount_t *vfs, const uint8_t *buf, uint32_t block, uint32_t count) {
    if (vfs->blockdev.flags & BLOCKDEV_FLAG_NATIVE) {
        if (vfs->blockdev.native->writeblocks == nullptr) {
            return -EROFS;
        }
        return vfs->blockdev.native->writeblocks(buf, block, count);
    }
    return -ENODEV;
}

bool tv_vfs_blockdev_ioctl(fs_user_mount_t *vfs, uint32_t request, uint32_t arg, int32_t *result) {
    if ((vfs->blockdev.flags & (BLOCKDEV_FLAG_NATIVE | BLOCKDEV_FLAG_HAVE_IOCTL)) ==
        (BLOCKDEV_FLAG_NATIVE | BLOCKDEV_FLAG_HAVE_IOCTL)) {
        return vfs->blockdev.native->ioctl(request, arg, result);
    }
    return false;
}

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
            status = filesystem_is_writable_by_python(vfs) ? 0 : STA_PROTECT;
        } else {
            status = STA_NOINIT;
        }
        *static_cast<DSTATUS *>(buff) = status;
        return RES_OK;
    }
    case IOCTL_STATUS:
        *static_cast<DSTATUS *>(buff) = filesystem_is_writable_by_python(vfs) ? 0 : STA_PROTECT;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

// The library reaches every FAT volume through this table. Naming it from the
// volume also links these callbacks in place of the library's weak fallbacks,
// which would otherwise satisfy the linker first.
constexpr ff_diskio_t tv_vfs_fat_diskio = {disk_read, disk_write, disk_ioctl, get_fattime, make_volid};
