// How the FAT library reaches the disk: through the volume's own callback
// table when it has one (test disks), else through the system's disk_*
// functions, which the FAT volume layer defines (extmod/vfs_fat_diskio.cpp).
#include "lib/fatfs/ff_internal.h"

DRESULT ff_disk_read(FATFS *fs, BYTE *buff, LBA_t sector, UINT count) {
    return fs->diskio ? fs->diskio->read(fs->drv, buff, sector, count) : disk_read(fs->drv, buff, sector, count);
}

DRESULT ff_disk_write(FATFS *fs, const BYTE *buff, LBA_t sector, UINT count) {
    return fs->diskio ? fs->diskio->write(fs->drv, buff, sector, count) : disk_write(fs->drv, buff, sector, count);
}

DRESULT ff_disk_ioctl(FATFS *fs, BYTE cmd, void *buff) {
    return fs->diskio ? fs->diskio->ioctl(fs->drv, cmd, buff) : disk_ioctl(fs->drv, cmd, buff);
}

DWORD ff_fattime(FATFS *fs) { return fs->diskio ? fs->diskio->fattime() : get_fattime(); }

DWORD ff_volid(FATFS *fs) { return fs->diskio ? fs->diskio->volid() : make_volid(); }
