// How the FAT library reaches the disk: through the volume's own callback
// table when it has one, else through the system's global disk_* functions.
// Weak fallbacks keep a build without a disk layer linkable; they fail every
// request, so such a volume is simply "not ready".
#include "lib/fatfs/ff_internal.h"

__attribute__((weak)) DRESULT disk_read(void *, BYTE *, LBA_t, UINT) { return RES_PARERR; }
__attribute__((weak)) DRESULT disk_write(void *, const BYTE *, LBA_t, UINT) { return RES_PARERR; }
__attribute__((weak)) DRESULT disk_ioctl(void *, BYTE, void *) { return RES_PARERR; }
__attribute__((weak)) DWORD get_fattime(void) { return (DWORD)((0u << 25) | (1u << 21) | (1u << 16)); }
__attribute__((weak)) DWORD make_volid(void) { return 0; }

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
