// The VfsFat type (extmod/vfs_fat.h): a FAT volume object over a block
// device, answering the virtual file system's method calls (open, ilistdir,
// mkdir, rmdir, chdir, getcwd, remove, rename, stat, statvfs, mount, umount,
// utime, the readonly and label properties), the static mkfs, the import
// query record, the FAT-result errno table and FAT date conversions.
#include "extmod/vfs_fat.h"

#include <errno.h>
#include <string.h>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/objint.h"
#include "py/objmethodwrap.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"

// Indexed directly by the FRESULT number, so the rows must keep the order of the FatFs enum:
// FR_NO_FILESYSTEM is 13, and row 13 gives ENODEV.
constinit const uint8_t fresult_to_errno_table[20] = {
    0,      // FR_OK
    EIO,    // FR_DISK_ERR
    EIO,    // FR_INT_ERR
    EBUSY,  // FR_NOT_READY
    ENOENT, // FR_NO_FILE
    ENOENT, // FR_NO_PATH
    EINVAL, // FR_INVALID_NAME
    EACCES, // FR_DENIED
    EEXIST, // FR_EXIST
    EINVAL, // FR_INVALID_OBJECT
    EROFS,  // FR_WRITE_PROTECTED
    ENODEV, // FR_INVALID_DRIVE
    ENODEV, // FR_NOT_ENABLED
    ENODEV, // FR_NO_FILESYSTEM
    EIO,    // FR_MKFS_ABORTED
    EIO,    // FR_TIMEOUT
    EIO,    // FR_LOCKED
    ENOMEM, // FR_NOT_ENOUGH_CORE
    EMFILE, // FR_TOO_MANY_OPEN_FILES
    EINVAL, // FR_INVALID_PARAMETER
};
// These numbers reach Python code through OSError, so a C library with other values stops the
// build. ENOTDIR and EISDIR are not in the table but are raised directly by remove_entry and
// vfs_fat_rename.
static_assert(EIO == 5 && EBUSY == 16 && ENOENT == 2 && EACCES == 13 && EEXIST == 17 && EROFS == 30 &&
                  ENODEV == 19 && ENOMEM == 12 && EMFILE == 24 && ENOTDIR == 20 && EISDIR == 21,
              "the errno numbers of the FAT table are the POSIX ones");

// The unsigned cast turns a negative code into a huge index, so one bounds check covers both ends
// and anything outside the table becomes EIO.
int tv_fresult_to_errno(FRESULT res) {
    unsigned r = static_cast<unsigned>(res);
    return r < TV_ARRAY_SIZE(fresult_to_errno_table) ? fresult_to_errno_table[r] : EIO;
}

void tv_raise_OSError_fresult(FRESULT res) {
    tv_raise_OSError(tv_fresult_to_errno(res));
}

// Raises before anything is changed; mkdir, remove_entry, rename and the label store call it ahead
// of their first FatFs call.
void verify_fs_writable(fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        tv_raise_OSError(EROFS);
    }
}

// ---- Dates ----

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
static int32_t days_from_civil(int32_t y, uint32_t m, uint32_t d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of its year, where it shifts no later month.
    y -= m <= 2;
    // Subtracting 399 first makes the truncating division round down for negative years, which
    // keeps yoe within 0 to 399.
    const int32_t era = (y >= 0 ? y : y - 399) / 400;
    const uint32_t yoe = static_cast<uint32_t>(y - era * 400);
    // Day of the March-based year, 1 March being 0. The -3 is added in unsigned arithmetic and
    // wraps to the right month index: March gives 0, January 10 and February 11.
    const uint32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to
    // 1970-01-01. For 2000-01-01 the era is 4 and doe is 146037, so the result is 584388 + 146037
    // - 719468 = 10957.
    return era * 146097 + static_cast<int32_t>(doe) - 719468;
}

// Reverses days_from_civil with the same March-based years. The day count and the year are 64 bits
// wide, so that a time far outside the FAT range still gives a year the caller can reject.
static void civil_from_days(int64_t z, int64_t *y, uint32_t *m, uint32_t *d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const uint32_t doe = static_cast<uint32_t>(z - era * 146097);
    // Takes the leap days out of doe before dividing by 365, so that the last day of a leap year
    // is not counted into the next one. For day 10957, doe is 146037 and yoe becomes 145940 / 365
    // = 399.
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index from March, 0 to 11. With doy 306 it is 10, which the lines below turn into day
    // 1 of month 1; the year gets one added back for January and February, giving 2000-01-01.
    const uint32_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

static uint32_t clamp_field(uint32_t v, uint32_t lo, uint32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The date word holds years since 1980 in its top seven bits, then four bits of month and five of
// day; the time word holds hour, minute and seconds halved. For example, 0x2821 is 2000-01-01.
int64_t fat_timestamp_to_seconds(WORD fdate, WORD ftime) {
    int32_t year = 1980 + (fdate >> 9);
    // An entry without a date has month and day 0, which the day arithmetic cannot take; the
    // clamps turn an all-zero date and time into 1980-01-01 00:00:00, or 315532800. A day past the
    // end of its month is not clamped and runs on into the next month.
    uint32_t month = clamp_field((fdate >> 5) & 0x0f, 1, 12);
    uint32_t day = clamp_field(fdate & 0x1f, 1, 31);
    uint32_t hour = clamp_field(ftime >> 11, 0, 23);
    uint32_t minute = clamp_field((ftime >> 5) & 0x3f, 0, 59);
    // Five bits of halved seconds can reach 62; 58 is the largest even second of a minute.
    uint32_t second = clamp_field(2 * (ftime & 0x1f), 0, 58);
    int64_t days = days_from_civil(year, month, day);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The inverse of fat_timestamp_to_seconds, except that odd seconds are rounded down: 59 is stored
// as 29 and reads back as 58. On false, neither output is written.
bool fat_days_to_timestamp(int64_t days, uint32_t second_of_day, WORD *fdate, WORD *ftime) {
    int64_t year;
    uint32_t month, day;
    civil_from_days(days, &year, &month, &day);
    // The year field has seven bits, so 1980 + 127 = 2107 is the last year that fits; a larger one
    // would spill out of the 16-bit word.
    if (year < 1980 || year > 2107 || second_of_day >= 86400) {
        return false;
    }
    uint32_t hour = second_of_day / 3600;
    uint32_t minute = second_of_day / 60 % 60;
    uint32_t second = second_of_day % 60;
    *fdate = static_cast<WORD>(((year - 1980) << 9) | (month << 5) | day);
    *ftime = static_cast<WORD>((hour << 11) | (minute << 5) | (second / 2));
    return true;
}

// ---- The volume object ----

static fs_user_mount_t *as_vfs(tv_obj_t o) {
    return tv_obj_to_ptr<fs_user_mount_t>(o);
}

// A new volume over a Python block device, mounted in the library when the
// device holds a FAT file system (otherwise flagged as having none).
static fs_user_mount_t *new_volume(tv_obj_t bdev) {
    // Only prepares the record and does not touch the file system: vfs_fat_make_new calls f_mount
    // afterwards, while vfs_fat_mkfs goes straight on to formatting.
    fs_user_mount_t *vfs = tv_obj_malloc(fs_user_mount_t, &tv_type_vfs_fat);
    memset(&vfs->blockdev, 0, sizeof(vfs->blockdev));
    memset(&vfs->fatfs, 0, sizeof(vfs->fatfs));
    vfs->lock_count = 0;
    // Must be set before tv_vfs_blockdev_init, which only ORs its own protocol flag into this
    // field.
    vfs->blockdev.flags = BLOCKDEV_FLAG_FAT_VOLUME;
    // python_transfer multiplies by this to size the buffer it gives the device, so it has to
    // match the sector size the FAT layer works with.
    vfs->blockdev.block_size = 512;
    // The way back from the FatFs state to this record, and so to its block device.
    vfs->fatfs.drv = vfs;
    vfs->fatfs.diskio = nullptr;
    vfs->fatfs.part = 0;
    tv_vfs_blockdev_init(&vfs->blockdev, bdev);
    return vfs;
}

static tv_obj_t vfs_fat_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    TV_UNUSED(type);
    tv_arg_check_num(n_args, n_kw, 1, 1, false);
    fs_user_mount_t *vfs = new_volume(args[0]);
    FRESULT res = f_mount(&vfs->fatfs);
    // A blank device is not an error here: the object is still made, so that its mount method can
    // format it later when asked to. Any other failure raises.
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
    return tv_obj_from_ptr(vfs);
}

// Formats as FAT12/16 without a partition table, or as FAT32 when the
// device is too large for that.
static void format_volume(fs_user_mount_t *vfs) {
    uint8_t work[FF_MAX_SS];
    FRESULT res = f_mkfs(&vfs->fatfs, FM_FAT | FM_SFD, 0, work, sizeof(work));
    // FR_MKFS_ABORTED means that no FAT12/16 layout fits the device, so FAT32 is tried. If that is
    // aborted as well, the caller gets EIO from the table.
    if (res == FR_MKFS_ABORTED) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32 | FM_SFD, 0, work, sizeof(work));
    }
    if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
}

// The volume made here serves the formatting only and is then dropped; using the new file system
// takes a fresh VfsFat over the same device.
static tv_obj_t vfs_fat_mkfs(tv_obj_t bdev) {
    format_volume(new_volume(bdev));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_mkfs_fun_obj, vfs_fat_mkfs);
// The staticmethod wrapper keeps the call from receiving a self, so the block device is the sole
// argument.
static constinit const tv_rom_static_class_method_t vfs_fat_mkfs_obj = {{&tv_type_staticmethod},
                                                                        TV_ROM_PTR(&vfs_fat_mkfs_fun_obj)};

static tv_obj_t vfs_fat_open(tv_obj_t self, tv_obj_t path, tv_obj_t mode) {
    return fat_vfs_open(as_vfs(self), path, mode);
}
TV_DEFINE_CONST_FUN_OBJ_3(vfs_fat_open_obj, vfs_fat_open);

// ---- ilistdir ----

namespace {

// The directory record points into the volume object; `volume` is the
// reference the collector sees.
struct ilistdir_it_t {
    tv_obj_base_t base;
    tv_obj_t volume;
    // Names come back in the kind of string the path was given in: a bytes path yields bytes
    // names, anything else str.
    bool is_str;
    // True only between a successful f_opendir and the close.
    bool open;
    DIR dir;
};

} // namespace

// May run twice for one listing, at its end and again from __del__; the open flag makes the second
// call do nothing.
static void ilistdir_close(ilistdir_it_t *self) {
    if (self->open) {
        self->open = false;
        f_closedir(&self->dir);
    }
}

// Each step yields (name, type, 0, size); the directory is closed at the
// end and on a read error, which simply ends the listing.
static tv_obj_t ilistdir_iternext(tv_obj_t self_in) {
    ilistdir_it_t *self = tv_obj_to_ptr<ilistdir_it_t>(self_in);
    // Loops only to step over skipped entries. After the close, further calls fall straight
    // through and report the end again.
    while (self->open) {
        FILINFO fno;
        FRESULT res = f_readdir(&self->dir, &fno);
        // FatFs signals the end of a directory by an empty name with FR_OK, so both conditions are
        // needed.
        if (res != FR_OK || fno.fname[0] == '\0') {
            ilistdir_close(self);
            break;
        }
        const char *name = fno.fname;
        // Drops exactly the names "." and ".."; a hidden file such as ".x" is still listed.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        size_t len = strlen(name);
        // A 10-byte file a.txt gives ("a.txt", 0x8000, 0, 10). The size goes through the unsigned
        // constructor because a FAT file can be larger than a small int holds on a 32-bit machine.
        tv_obj_t items[4] = {
            self->is_str ? tv_obj_new_str(name, len) : tv_obj_new_bytes(reinterpret_cast<const byte *>(name), len),
            tv_obj_new_small_int((fno.fattrib & AM_DIR) ? TV_S_IFDIR : TV_S_IFREG),
            tv_obj_new_small_int(0),
            tv_obj_new_int_from_uint(static_cast<tv_uint_t>(fno.fsize)),
        };
        return tv_obj_new_tuple(4, items);
    }
    return TV_OBJ_ABSENT;
}

// Closes a listing that was abandoned before its end, once the collector finalises the iterator.
static tv_obj_t ilistdir_del(tv_obj_t self_in) {
    ilistdir_close(tv_obj_to_ptr<ilistdir_it_t>(self_in));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(ilistdir_del_obj, ilistdir_del);

static constinit const tv_rom_map_elem_t ilistdir_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___del__), TV_ROM_PTR(&ilistdir_del_obj)},
};
TV_DEFINE_CONST_DICT(ilistdir_locals_dict, ilistdir_locals_table);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_vfs_fat_ilistdir_it, TV_QSTR_iterator, TV_TYPE_FLAG_ITER_NEXT, iternext,
                         ilistdir_iternext, locals_dict, &ilistdir_locals_dict);

static tv_obj_t vfs_fat_ilistdir(size_t n_args, const tv_obj_t *args) {
    fs_user_mount_t *vfs = as_vfs(args[0]);
    bool is_str = true;
    // Without an argument the path stays empty, which FatFs resolves to the volume's current
    // directory.
    const char *path = "";
    if (n_args == 2) {
        is_str = !tv_obj_is_bytes(args[1]);
        if (is_str) {
            path = tv_obj_str_get_str(args[1]);
        } else {
            size_t len;
            const byte *data = tv_obj_str_get_data(args[1], &len);
            char *copy = static_cast<char *>(m_malloc_without_collect(len + 1)); // bytes need not end in NUL
            memcpy(copy, data, len);
            copy[len] = '\0';
            path = copy;
        }
    }
    // The finaliser allocation is what makes the collector call __del__; with a plain one, an
    // unfinished listing would leave its directory open.
    ilistdir_it_t *it = static_cast<ilistdir_it_t *>(
        tv_obj_malloc_with_finaliser_helper(sizeof(ilistdir_it_t), &tv_type_vfs_fat_ilistdir_it));
    it->volume = args[0];
    it->is_str = is_str;
    // Has to be false before f_opendir: if that fails, the raise below leaves this object to the
    // collector, and its __del__ must not close a directory that was never opened.
    it->open = false;
    FRESULT res = f_opendir(&vfs->fatfs, &it->dir, path);
    if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
    it->open = true;
    return tv_obj_from_ptr(it);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_ilistdir_obj, 1, 2, vfs_fat_ilistdir);

// ---- Directory and file operations ----

static const char *path_text(tv_obj_t path) {
    return tv_obj_str_get_str(path);
}

static tv_obj_t vfs_fat_mkdir(tv_obj_t self, tv_obj_t path) {
    fs_user_mount_t *vfs = as_vfs(self);
    verify_fs_writable(vfs);
    FRESULT res = f_mkdir(&vfs->fatfs, path_text(path));
    if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_mkdir_obj, vfs_fat_mkdir);

// Removes a file (want_dir false) or a directory (true) after checking
// that the entry is of that kind: EISDIR or ENOTDIR otherwise.
static void remove_entry(tv_obj_t self, tv_obj_t path_in, bool want_dir) {
    // Shared by rmdir and remove. The kind is checked with f_stat first because f_unlink itself
    // takes files and empty directories alike; a directory that still has entries is refused there
    // with FR_DENIED, which becomes EACCES.
    fs_user_mount_t *vfs = as_vfs(self);
    verify_fs_writable(vfs);
    const char *path = path_text(path_in);
    FILINFO fno;
    FRESULT res = f_stat(&vfs->fatfs, path, &fno);
    if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
    bool is_dir = (fno.fattrib & AM_DIR) != 0;
    if (is_dir != want_dir) {
        tv_raise_OSError(want_dir ? ENOTDIR : EISDIR);
    }
    res = f_unlink(&vfs->fatfs, path);
    if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
}

static tv_obj_t vfs_fat_rmdir(tv_obj_t self, tv_obj_t path) {
    remove_entry(self, path, true);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_rmdir_obj, vfs_fat_rmdir);

static tv_obj_t vfs_fat_remove(tv_obj_t self, tv_obj_t path) {
    remove_entry(self, path, false);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_remove_obj, vfs_fat_remove);

// The current directory is kept in this volume's FatFs state, so each volume has its own, and
// later relative paths and getcwd follow it.
static tv_obj_t vfs_fat_chdir(tv_obj_t self, tv_obj_t path) {
    FRESULT res = f_chdir(&as_vfs(self)->fatfs, path_text(path));
    if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_chdir_obj, vfs_fat_chdir);

static tv_obj_t vfs_fat_getcwd(tv_obj_t self) {
    // Room for a path of 96 bytes and its NUL; for a longer one f_getcwd answers
    // FR_NOT_ENOUGH_CORE, raised as ENOMEM.
    char buf[97];
    FRESULT res = f_getcwd(&as_vfs(self)->fatfs, buf, sizeof(buf));
    if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
    return tv_obj_new_str(buf, strlen(buf));
}
TV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_getcwd_obj, vfs_fat_getcwd);

// Renames, replacing an existing file at the target (a directory there
// gives EISDIR).
static tv_obj_t vfs_fat_rename(tv_obj_t self, tv_obj_t old_in, tv_obj_t new_in) {
    fs_user_mount_t *vfs = as_vfs(self);
    verify_fs_writable(vfs);
    const char *old_path = path_text(old_in);
    const char *new_path = path_text(new_in);
    // The plain attempt comes first, so a missing source fails with ENOENT before the target is
    // touched.
    FRESULT res = f_rename(&vfs->fatfs, old_path, new_path);
    // FatFs does not overwrite, so an existing target ends up here. Each following step runs only
    // if the one before gave FR_OK, and res therefore keeps the first failure for the check at the
    // end.
    if (res == FR_EXIST) {
        FILINFO fno;
        res = f_stat(&vfs->fatfs, new_path, &fno);
        if (res == FR_OK && (fno.fattrib & AM_DIR)) {
            tv_raise_OSError(EISDIR);
        }
        if (res == FR_OK) {
            // The target has to go before the second f_rename, which would otherwise answer
            // FR_EXIST again. From this point its former content is gone.
            res = f_unlink(&vfs->fatfs, new_path);
        }
        if (res == FR_OK) {
            res = f_rename(&vfs->fatfs, old_path, new_path);
        }
    }
    if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_3(vfs_fat_rename_obj, vfs_fat_rename);

// Follows the field order of os.stat: mode, inode, device, links, uid, gid, size, then access,
// modification and change time. The single FAT time fills all three time fields, and what FAT does
// not record is 0.
static tv_obj_t stat_tuple(tv_int_t mode, tv_uint_t size, int64_t seconds) {
    tv_obj_t t = tv_obj_new_int_from_ll(seconds);
    tv_obj_t items[10] = {
        tv_obj_new_small_int(mode), tv_obj_new_small_int(0), tv_obj_new_small_int(0), tv_obj_new_small_int(0),
        tv_obj_new_small_int(0),    tv_obj_new_small_int(0), tv_obj_new_int_from_uint(size), t, t, t,
    };
    return tv_obj_new_tuple(10, items);
}

static tv_obj_t vfs_fat_stat(tv_obj_t self, tv_obj_t path_in) {
    const char *path = path_text(path_in);
    // The root has no directory entry, so f_stat has nothing to report for it; a fixed answer is
    // given instead. Both the empty path and "/" mean the root here.
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        // 10957 days of 86400 seconds, the same day number that days_from_civil gives for that
        // date.
        return stat_tuple(TV_S_IFDIR, 0, 946684800); // the root: 2000-01-01 00:00:00
    }
    FILINFO fno;
    FRESULT res = f_stat(&as_vfs(self)->fatfs, path, &fno);
    if (res != FR_OK) {
        if (!gc_alloc_possible()) {
            return tv_const_none; // outside a run there is no heap for an exception
        }
        tv_raise_OSError_fresult(res);
    }
    return stat_tuple((fno.fattrib & AM_DIR) ? TV_S_IFDIR : TV_S_IFREG, static_cast<tv_uint_t>(fno.fsize),
                      fat_timestamp_to_seconds(fno.fdate, fno.ftime));
}
TV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_stat_obj, vfs_fat_stat);

// The figures are for the whole volume, so the path makes no difference.
static tv_obj_t vfs_fat_statvfs(tv_obj_t self, tv_obj_t path) {
    TV_UNUSED(path);
    fs_user_mount_t *vfs = as_vfs(self);
    DWORD nclst;
    FRESULT res = f_getfree(&vfs->fatfs, &nclst);
    if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
    // Cluster size in bytes, from sectors per cluster: csize 8 gives 4096. The block counts below
    // are in this unit.
    tv_uint_t bsize = static_cast<tv_uint_t>(vfs->fatfs.csize) * 512;
    // Follows the order of os.statvfs: block size, fragment size, total, free and available
    // blocks, three file counts, flags and the longest name. The first two FAT entries are
    // reserved and stand for no cluster, hence n_fatent - 2 for the total.
    tv_obj_t items[10] = {
        tv_obj_new_int_from_uint(bsize),
        tv_obj_new_int_from_uint(bsize),
        tv_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2),
        tv_obj_new_int_from_uint(nclst),
        tv_obj_new_int_from_uint(nclst),
        tv_obj_new_small_int(0),
        tv_obj_new_small_int(0),
        tv_obj_new_small_int(0),
        tv_obj_new_small_int(0),
        tv_obj_new_small_int(255),
    };
    return tv_obj_new_tuple(10, items);
}
TV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_statvfs_obj, vfs_fat_statvfs);

static tv_obj_t vfs_fat_mount(tv_obj_t self, tv_obj_t readonly, tv_obj_t mkfs) {
    fs_user_mount_t *vfs = as_vfs(self);
    // The flag is passed on as it is: readonly=True for Python is what makes the volume writable
    // over USB, and False takes that away.
    filesystem_set_writable_by_usb(vfs, tv_obj_is_true(readonly));
    if (vfs->blockdev.flags & BLOCKDEV_FLAG_NO_FILESYSTEM) {
        // A volume flagged as blank by the constructor can only be mounted with mkfs true;
        // otherwise this raises ENODEV.
        if (!tv_obj_is_true(mkfs)) {
            tv_raise_OSError_fresult(FR_NO_FILESYSTEM);
        }
        format_volume(vfs);
        // Reached only when formatting worked, since format_volume raises on failure; the flag
        // then stays set and a later mount can try again.
        vfs->blockdev.flags &= static_cast<uint16_t>(~BLOCKDEV_FLAG_NO_FILESYSTEM);
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_3(vfs_fat_mount_obj, vfs_fat_mount);

// Changes nothing on the volume or its device.
static tv_obj_t vfs_fat_umount(tv_obj_t self) {
    TV_UNUSED(self);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_umount_obj, vfs_fat_umount);

// utime(path, (atime, mtime)): the first time becomes the entry's FAT
// date and time; FAT holds years 1980-2107 only (OverflowError otherwise).
static tv_obj_t vfs_fat_utime(tv_obj_t self, tv_obj_t path, tv_obj_t times) {
    fs_user_mount_t *vfs = as_vfs(self);
    // Only a real tuple passes; a list of two times is a TypeError.
    if (!tv_obj_is_type(times, &tv_type_tuple)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q, not %q"), TV_QSTR_times, TV_QSTR_tuple,
                                (qstr)tv_obj_get_type(times)->name);
    }
    tv_obj_t *items;
    tv_obj_get_array_fixed_n(times, 2, &items);
    tv_obj_get_int(items[1]); // must be an int; FAT keeps no second time
    // Split into days and seconds of the day with Python's own division, so
    // times past 2038 (beyond a machine word) reach the range check too.
    if (!tv_obj_is_small_int(items[0]) && !tv_obj_is_int_object(items[0])) {
        tv_obj_get_int(items[0]); // TypeError for anything but an int (a bool is one)
    }
    tv_obj_t day = tv_obj_new_small_int(86400);
    // Floor division and modulo keep the second of the day within 0 to 86399 for negative times
    // too: -1 becomes day -1, second 86399, which the year check then rejects. 946684861 becomes
    // day 10957, second 61, and is stored as 2000-01-01 00:01:00.
    tv_int_t days = tv_obj_get_int(tv_binary_op(TV_BINARY_OP_FLOOR_DIVIDE, items[0], day));
    tv_int_t second_of_day = tv_obj_get_int(tv_binary_op(TV_BINARY_OP_MODULO, items[0], day));
    FILINFO fno;
    // f_utime takes only the date and time from this record; the rest stays zero.
    memset(&fno, 0, sizeof(fno));
    if (!fat_days_to_timestamp(days, static_cast<uint32_t>(second_of_day), &fno.fdate, &fno.ftime)) {
        tv_raise_OverflowError_varg(TV_ERROR_TEXT("timestamp out of range for FAT"));
    }
    FRESULT res = f_utime(&vfs->fatfs, path_text(path), &fno);
    if (res != FR_OK) {
        tv_raise_OSError_fresult(res);
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_3(vfs_fat_utime_obj, vfs_fat_utime);

// The readonly and label properties.
static void vfs_fat_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    // On entry dest[0] is absent for a load; for a store it is the marker, with the new value in
    // dest[1], and for a deletion dest[1] is absent. Storing to readonly or deleting label matches
    // no branch and leaves dest unchanged, meaning not handled.
    fs_user_mount_t *vfs = as_vfs(self_in);
    if (attr != TV_QSTR_readonly && attr != TV_QSTR_label) {
        dest[1] = TV_OBJ_MARKER; // go on to the methods
        return;
    }
    if (dest[0] == TV_OBJ_ABSENT) { // load
        if (attr == TV_QSTR_readonly) {
            // Worked out anew on each load from the same test verify_fs_writable uses, so it
            // follows any change of the write protection.
            dest[0] = tv_obj_new_bool(!filesystem_is_writable_by_python(vfs));
            return;
        }
        char label[40];
        DWORD vsn;
        FRESULT res = f_getlabel(&vfs->fatfs, label, &vsn);
        if (res != FR_OK) {
            tv_raise_OSError_fresult(res);
        }
        dest[0] = tv_obj_new_str(label, strlen(label));
        return;
    }
    if (dest[0] == TV_OBJ_MARKER && dest[1] != TV_OBJ_ABSENT && attr == TV_QSTR_label) { // store
        verify_fs_writable(vfs);
        FRESULT res = f_setlabel(&vfs->fatfs, tv_obj_str_get_str(dest[1]));
        // Covers write protection that FatFs itself reports after the check above has passed; this
        // case carries a message instead of the plain EROFS.
        if (res == FR_WRITE_PROTECTED) {
            tv_raise_OSError_msg(TV_ERROR_TEXT("Read-only filesystem"));
        }
        if (res != FR_OK) {
            tv_raise_OSError_fresult(res);
        }
        dest[0] = TV_OBJ_ABSENT; // done
    }
}

// The virtual file system calls these methods by name, so the names and argument counts are its
// contract with the volume. They are found only after vfs_fat_attr has passed the name on with the
// marker.
static constinit const tv_rom_map_elem_t vfs_fat_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_mkfs), TV_ROM_PTR(&vfs_fat_mkfs_obj)},
    {TV_ROM_QSTR(TV_QSTR_open), TV_ROM_PTR(&vfs_fat_open_obj)},
    {TV_ROM_QSTR(TV_QSTR_ilistdir), TV_ROM_PTR(&vfs_fat_ilistdir_obj)},
    {TV_ROM_QSTR(TV_QSTR_mkdir), TV_ROM_PTR(&vfs_fat_mkdir_obj)},
    {TV_ROM_QSTR(TV_QSTR_rmdir), TV_ROM_PTR(&vfs_fat_rmdir_obj)},
    {TV_ROM_QSTR(TV_QSTR_chdir), TV_ROM_PTR(&vfs_fat_chdir_obj)},
    {TV_ROM_QSTR(TV_QSTR_getcwd), TV_ROM_PTR(&vfs_fat_getcwd_obj)},
    {TV_ROM_QSTR(TV_QSTR_remove), TV_ROM_PTR(&vfs_fat_remove_obj)},
    {TV_ROM_QSTR(TV_QSTR_rename), TV_ROM_PTR(&vfs_fat_rename_obj)},
    {TV_ROM_QSTR(TV_QSTR_stat), TV_ROM_PTR(&vfs_fat_stat_obj)},
    {TV_ROM_QSTR(TV_QSTR_statvfs), TV_ROM_PTR(&vfs_fat_statvfs_obj)},
    {TV_ROM_QSTR(TV_QSTR_mount), TV_ROM_PTR(&vfs_fat_mount_obj)},
    {TV_ROM_QSTR(TV_QSTR_umount), TV_ROM_PTR(&vfs_fat_umount_obj)},
    {TV_ROM_QSTR(TV_QSTR_utime), TV_ROM_PTR(&vfs_fat_utime_obj)},
};
TV_DEFINE_CONST_DICT(vfs_fat_locals_dict, vfs_fat_locals_table);

// Any f_stat failure, a disk error included, counts as absent, which is how the query avoids
// raising. It makes no Python objects; the entry record is on the stack.
tv_import_stat_t fat_vfs_import_stat(void *vfs_in, const char *path) {
    fs_user_mount_t *vfs = static_cast<fs_user_mount_t *>(vfs_in);
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        return TV_IMPORT_STAT_DIR; // the volume's root has no entry of its own
    }
    FILINFO fno;
    if (f_stat(&vfs->fatfs, path, &fno) != FR_OK) {
        return TV_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? TV_IMPORT_STAT_DIR : TV_IMPORT_STAT_FILE;
}

static constinit const tv_vfs_proto_t fat_vfs_proto = {TV_QSTR_protocol_vfs, fat_vfs_import_stat};

// The protocol slot gives import lookups a direct C function, beside the method table that serves
// Python-level calls.
TV_DEFINE_CONST_OBJ_TYPE(tv_type_vfs_fat, TV_QSTR_VfsFat, TV_TYPE_FLAG_NONE, make_new, vfs_fat_make_new, attr,
                         vfs_fat_attr, protocol, &fat_vfs_proto, locals_dict, &vfs_fat_locals_dict);
