// The five functions the FAT library calls back, implemented by the system
// (the FAT volume layer and the flash drive). A volume may instead name its own
// table of callbacks in FATFS::diskio; the library then calls that table.
#pragma once

#include <stdint.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef unsigned int UINT;
typedef DWORD LBA_t;

typedef BYTE DSTATUS;

enum DRESULT : int {
    RES_OK = 0,     // success
    RES_ERROR = 1,  // read or write failed
    RES_WRPRT = 2,  // the medium is write protected
    RES_NOTRDY = 3, // not ready
    RES_PARERR = 4, // bad parameter or unknown command
};

// disk_ioctl commands.
#define CTRL_SYNC 0        // finish pending writes
#define GET_SECTOR_COUNT 1 // DWORD: number of sectors on the disk
#define GET_SECTOR_SIZE 2  // WORD: bytes per sector
#define GET_BLOCK_SIZE 3   // DWORD: erase-block size in sectors
#define CTRL_TRIM 4        // LBA_t[2]: first and last sector no longer in use
#define IOCTL_INIT 5       // DSTATUS: initialise the disk, answer its status
#define IOCTL_STATUS 6     // DSTATUS: current status

// Status bits answered by IOCTL_INIT and IOCTL_STATUS.
#define STA_NOINIT 0x01
#define STA_NODISK 0x02
#define STA_PROTECT 0x04

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff);
DWORD get_fattime(void);
DWORD make_volid(void);

// A per-volume replacement for the global callbacks (used by test disks and
// by systems with more than one kind of block device).
struct ff_diskio_t {
    DRESULT (*read)(void *drv, BYTE *buff, LBA_t sector, UINT count);
    DRESULT (*write)(void *drv, const BYTE *buff, LBA_t sector, UINT count);
    DRESULT (*ioctl)(void *drv, BYTE cmd, void *buff);
    DWORD (*fattime)(void);
    DWORD (*volid)(void);
};
