// FAT volumes for the virtual file system: the VfsFat type over a block
// device (extmod/vfs_blockdev.h) with the methods extmod/vfs.cpp forwards to,
// its file objects FileIO and TextIOWrapper (extmod/vfs_fat_file.cpp), and
// the table that turns the FAT library's results into errno values.
#pragma once

#include "extmod/vfs.h"
#include "extmod/vfs_blockdev.h"
#include "lib/fatfs/ff.h"
#include "py/obj.h"

extern const tv_obj_type_t tv_type_vfs_fat;
extern const tv_obj_type_t tv_type_vfs_fat_fileio;
extern const tv_obj_type_t tv_type_vfs_fat_textio;

// errno for each FAT result 0-19.
extern const uint8_t fresult_to_errno_table[20];
// The errno of a FAT result (EIO for a result outside the table).
int tv_fresult_to_errno(FRESULT res);
TV_NORETURN void tv_raise_OSError_fresult(FRESULT res);

// Raises OSError(EROFS) when Python may not write to the volume.
void verify_fs_writable(fs_user_mount_t *vfs);

// The volume's open(path, mode) (mode as a str object).
tv_obj_t fat_vfs_open(fs_user_mount_t *vfs, tv_obj_t path, tv_obj_t mode);

// The FAT volume's answer to an existence query; never raises on its own.
tv_import_stat_t fat_vfs_import_stat(void *vfs, const char *path);

// Seconds since 1970-01-01 of a FAT date and time. Fields written by other
// systems are clamped into range first (month 1-12, day 1-31, hour 0-23,
// minute 0-59, second 0-58), so no value indexes past a table.
int64_t fat_timestamp_to_seconds(WORD fdate, WORD ftime);
// The FAT date and time of a moment given as days since 1970-01-01 and the
// second of that day; false when the year is outside 1980-2107, which FAT
// cannot store.
bool fat_days_to_timestamp(int64_t days, uint32_t second_of_day, WORD *fdate, WORD *ftime);
