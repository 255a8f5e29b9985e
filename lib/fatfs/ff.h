// The FAT file-system library: FAT12, FAT16 and FAT32 with long names, and
// exFAT, behind the FatFs programming interface in its variant where every
// call names its volume (FATFS*) first. The library parses disks written by
// other systems, so every on-disk value is checked before it is used: a damaged
// volume yields FR_INT_ERR / FR_NO_FILESYSTEM / FR_DISK_ERR, never a crash.
//
// State rule: a USB host may rewrite the volume between any two calls, so the
// library keeps nothing about the volume between calls. The one sector window
// is written back before each call returns and forgotten when the next call
// starts; every call that takes a path re-reads the boot sector (a changed
// geometry invalidates open files and directories, FR_INVALID_OBJECT); free
// space is counted from the FAT every time, and FAT32's FSINFO free count is
// only kept up to date for other systems (adjusted when it was plausible,
// never read for our own answers). An open DIR keeps only the index
// of its next entry (its sector is found again through the FAT at each read);
// an open FIL keeps its own position and cluster, which belong to the caller.
//
// Split: ff_internal.h (shared helpers), ff_diskio.cpp (callbacks),
// ff_volume.cpp (window, recognition, FAT), ff_name.cpp (names, UTF-8/UTF-16,
// short names), ff_dir.cpp (directory entries and paths), ff_ops.cpp (path
// operations), ff_file.cpp (files), ff_mkfs.cpp (formatting), and for exFAT
// ff_exfat.cpp (recognition), ff_exfat_dir.cpp (reading), ff_exfat_write.cpp
// (changes) and ff_exfat_mkfs.cpp (formatting).
//
// Not guarded: there is no table of open files, so removing or renaming a
// file that is open for writing is the caller's business to prevent.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/fatfs/diskio.h"

typedef char TCHAR;
typedef QWORD FSIZE_t;

#define FF_MAX_SS 512   // the only sector size supported
#define FF_MAX_LFN 255  // UTF-16 units in a long name
#define FF_LFN_BUF 765  // bytes of a UTF-8 name in FILINFO (255 units x 3)
#define FF_SFN_BUF 36   // bytes of a UTF-8 short name (12 characters x 3)
#define FF_MAX_CWD 256  // bytes of the current directory path
#define FF_MAX_DEPTH 48 // components of one resolved path

enum FRESULT : int {
    FR_OK = 0,
    FR_DISK_ERR = 1,
    FR_INT_ERR = 2,
    FR_NOT_READY = 3,
    FR_NO_FILE = 4,
    FR_NO_PATH = 5,
    FR_INVALID_NAME = 6,
    FR_DENIED = 7,
    FR_EXIST = 8,
    FR_INVALID_OBJECT = 9,
    FR_WRITE_PROTECTED = 10,
    FR_INVALID_DRIVE = 11,
    FR_NOT_ENABLED = 12,
    FR_NO_FILESYSTEM = 13,
    FR_MKFS_ABORTED = 14,
    FR_TIMEOUT = 15,
    FR_LOCKED = 16,
    FR_NOT_ENOUGH_CORE = 17,
    FR_TOO_MANY_OPEN_FILES = 18,
    FR_INVALID_PARAMETER = 19,
};

// File-system types in FATFS::fs_type.
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3
#define FS_EXFAT 4

// Open modes.
#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

// f_mkfs options.
#define FM_FAT 0x01
#define FM_FAT32 0x02
#define FM_EXFAT 0x04
#define FM_ANY 0x07
#define FM_SFD 0x08

// Attributes.
#define AM_RDO 0x01
#define AM_HID 0x02
#define AM_SYS 0x04
#define AM_VOL 0x08
#define AM_LFN 0x0F
#define AM_DIR 0x10
#define AM_ARC 0x20

// The all-ones offset for f_lseek that builds the fast-seek cluster map.
#define CREATE_LINKMAP ((FSIZE_t)0 - 1)

struct FATFS {
    void *drv;                 // the caller's volume object, handed to the callbacks
    const ff_diskio_t *diskio; // null: the global disk_* callbacks
    BYTE part;                 // partition to use: 0 = sector 0 or the first partition
    BYTE fs_type;              // FS_*; 0 while no volume is recognised
    BYTE n_fats;
    BYTE wflag;       // the window holds unwritten data
    WORD id;          // changes whenever the volume is (re)recognised differently
    WORD csize;       // sectors per cluster
    WORD n_rootdir;   // FAT12/16 root-directory entries
    DWORD n_fatent;   // clusters + 2
    DWORD fsize;      // sectors per FAT
    LBA_t volbase;    // first sector of the volume
    LBA_t fatbase;    // first sector of the (first) FAT
    LBA_t dirbase;    // FAT12/16: root-directory sector; FAT32/exFAT: root cluster
    LBA_t database;   // first sector of cluster 2
    LBA_t bitbase;    // exFAT: first sector of the allocation bitmap
    LBA_t winsect;    // sector in win, or ~0 when none
    LBA_t fsi_sect;   // FAT32: FSINFO sector (0 = none)
    int32_t free_delta; // clusters allocated (-) or freed (+) during this call
    WORD lfnbuf[FF_MAX_LFN + 1];
    char cwd[FF_MAX_CWD]; // current directory below the root, "" = root, no leading '/'
    BYTE win[FF_MAX_SS];
};

// What an open file or directory knows about its object.
struct FFOBJID {
    FATFS *fs;       // null when closed
    WORD id;         // FATFS::id at opening
    BYTE attr;
    BYTE stat;       // exFAT: bit 1 = contiguous (no FAT chain)
#define FF_OBJ_CONTIG 0x02
    DWORD sclust;    // first cluster, 0 for none (or the static root)
    FSIZE_t objsize; // size in bytes (files; exFAT directories)
    // exFAT: where the object's entry set lives (the directory holding it).
    DWORD c_scl;     // that directory's first cluster
    DWORD c_size;    // its size in bytes (0 for the root, which has none)
    DWORD c_ofs;     // index of the set's first entry in it
    BYTE c_stat;     // its contiguity
};

struct FIL {
    FFOBJID obj;
    BYTE flag;      // FA_READ / FA_WRITE and the internal modified bit
    BYTE err;       // sticky error that aborted the file
    FSIZE_t fptr;   // read/write position
    DWORD clust;    // cluster holding fptr (0 before the first)
    LBA_t sect;     // sector holding fptr (0 for none)
    LBA_t dir_sect; // sector of the file's directory entry
    UINT dir_ofs;   // byte offset of the entry in that sector
    FSIZE_t valid;  // exFAT: valid data length; bytes past it read as zeros
    DWORD *cltbl;   // fast-seek map: [0] = length in words, then (count, cluster) pairs, 0
};

struct DIR {
    FFOBJID obj;
    DWORD dptr;    // index of the current entry
    DWORD clust;   // cluster holding it (0 on the static root)
    LBA_t sect;    // sector holding it (0 at the end)
    DWORD blk_ofs; // index of the first entry of the current object's entry set
    BYTE fn[12];   // short name being looked up, [11] = name flags
    // exFAT: what the entry set at the current position describes.
    FSIZE_t xsize;
    FSIZE_t xvalid;
    DWORD xsclust;
    DWORD xtime;  // last modification, packed FAT date (high) and time (low)
    WORD xattr;
    BYTE xflags;  // stream flags: bit 1 = contiguous (no FAT chain)
};

struct FILINFO {
    FSIZE_t fsize;
    WORD fdate;
    WORD ftime;
    BYTE fattrib;
    TCHAR altname[FF_SFN_BUF + 1];
    TCHAR fname[FF_LFN_BUF + 1];
};

FRESULT f_mount(FATFS *fs);
FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len);
FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path);
FRESULT f_closedir(DIR *dp);
FRESULT f_readdir(DIR *dp, FILINFO *fno);
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);
FRESULT f_unlink(FATFS *fs, const TCHAR *path);
FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new);
FRESULT f_mkdir(FATFS *fs, const TCHAR *path);
FRESULT f_chdir(FATFS *fs, const TCHAR *path);
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len);
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno);
FRESULT f_getfree(FATFS *fs, DWORD *nclst);
FRESULT f_setlabel(FATFS *fs, const TCHAR *label);
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn); // label: at least 34 bytes (UTF-8)

#define f_tell(fp) ((fp)->fptr)
#define f_size(fp) ((fp)->obj.objsize)
#define f_eof(fp) ((fp)->fptr == (fp)->obj.objsize)
