// The FERROLITE drive (supervisor/filesystem.h): its static volume and mount
// record, bring-up over the flash block device (supervisor/flash.h) with the
// first-start drive, the delayed flush, the write-protection rules and the
// FAT library's time and serial-number callbacks.
#include "supervisor/filesystem.h"

#include <atomic>
#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fatfs/ff.h"
#include "py/gc.h"
#include "py/state.h"
#include "py/misc.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "supervisor/flash.h"
#include "supervisor/internal_flash.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t kFlushDelayTicks = 1000; // about one second of supervisor ticks

fs_user_mount_t _ferrolite_usermount;
// The drive's mount record: path "/", length 1 while the drive is present.
// Every interpreter instance starts with it as its whole mount table.
tv_vfs_mount_t _ferrolite_vfs;

std::atomic<bool> filesystem_dirty;
std::atomic<uint32_t> filesystem_flush_interval_ms{kFlushDelayTicks};
std::atomic<bool> filesystem_flush_requested;

// What a fresh drive holds besides its label, in the order it is made.
// Directories have no contents; files with null contents are empty.
struct first_start_entry_t {
    const char *path;
    bool directory;
    bool required; // a failure here means the drive could not be made
    const char *contents;
};

constexpr first_start_entry_t first_start_entries[] = {
    {"/.fseventsd", true, true, nullptr},
    {"/.fseventsd/no_log", false, false, nullptr},
    {"/.metadata_never_index", false, false, nullptr},
    {"/.Trashes", false, false, nullptr},
    {"/.Trash-1000", false, false, nullptr},
    {"/sd", true, false, nullptr},
    {"/sd/placeholder.txt", false, false, "SD cards mounted at /sd will hide this file from Python.\n"},
    {"/settings.toml", false, false, nullptr},
    {"/code.py", false, false, "print(\"Hello World!\")\n"},
    {"/lib", true, true, nullptr},
};

bool write_file(FATFS *fs, const char *path, const char *contents) {
    static FIL file;
    if (f_open(fs, &file, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return false;
    }
    bool ok = true;
    if (contents != nullptr) {
        UINT len = static_cast<UINT>(strlen(contents));
        UINT written = 0;
        ok = f_write(&file, contents, len, &written) == FR_OK && written == len;
    }
    return f_close(&file) == FR_OK && ok;
}

// Formats the drive and fills it with the first-start files. Only the
// format, the label and the two folders the system relies on must succeed.
bool create_drive(fs_user_mount_t *vfs) {
    static uint8_t work[FF_MAX_SS];
    FATFS *fs = &vfs->fatfs;
    if (f_mkfs(fs, FM_ANY, 0, work, sizeof(work)) != FR_OK || !supervisor_flash_flush()) {
        port_flash_debug("filesystem: formatting failed\n");
        return false;
    }
    if (f_setlabel(fs, "FERROLITE") != FR_OK) {
        return false;
    }
    for (const first_start_entry_t &entry : first_start_entries) {
        bool ok = entry.directory ? f_mkdir(fs, entry.path) == FR_OK : write_file(fs, entry.path, entry.contents);
        if (!ok && entry.required) {
            port_flash_debug("filesystem: could not create %s\n", entry.path);
            return false;
        }
    }
    return supervisor_flash_flush();
}

} // namespace

// Brings the drive up. A volume that cannot be mounted is replaced by a new
// drive only when creation is forced or the flash is blank: a drive whose
// first page was lost (power failed while it was rewritten) still holds the
// user's files, so it is left alone for recovery and the board starts
// without a drive.
bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &_ferrolite_usermount;
    vfs->blockdev.flags = 0;
    supervisor_flash_init_vfs(vfs);
    _ferrolite_vfs = tv_vfs_mount_t{"/", 0, tv_obj_from_ptr(vfs), nullptr};

    FRESULT res = f_mount(&vfs->fatfs);
    if (res != FR_OK && !force_create) {
        if (res != FR_NO_FILESYSTEM || !create_allowed) {
            return false;
        }
        if (!supervisor_flash_is_blank()) {
            port_flash_debug("filesystem: no file system, but the flash holds data; not formatting\n");
            return false;
        }
    }
    if (res != FR_OK || force_create) {
        if (!create_drive(vfs)) {
            return false;
        }
    }
    _ferrolite_vfs.len = 1;
    if (gc_alloc_possible()) {
        filesystem_install_mount_table();
    }
    return true;
}

// The mount table of a new interpreter instance: the drive alone, which is
// also the current volume; with no drive the table is empty. The drive's own
// current directory goes back to its root too, so relative paths agree with
// os.getcwd() ("/") even after an earlier run changed directory.
void filesystem_install_mount_table(void) {
    if (filesystem_present()) {
        f_chdir(&_ferrolite_usermount.fatfs, "/");
        _ferrolite_vfs.next = nullptr;
        TV_STATE_ROOT(vfs_mount_table) = &_ferrolite_vfs;
        TV_STATE_ROOT(vfs_cur) = &_ferrolite_vfs;
    } else {
        TV_STATE_ROOT(vfs_mount_table) = nullptr;
        TV_STATE_ROOT(vfs_cur) = nullptr;
    }
}

fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount) {
    tv_vfs_mount_t *vfs = tv_vfs_lookup_path(path, path_under_mount);
    if (vfs == TV_VFS_LOOKUP_NONE) {
        return nullptr;
    }
    if (vfs == TV_VFS_LOOKUP_ROOT) {
        *path_under_mount = path;
        return filesystem_ferrolite();
    }
    return tv_obj_to_ptr<fs_user_mount_t>(vfs->obj);
}

bool filesystem_present(void) { return _ferrolite_vfs.len != 0; }

fs_user_mount_t *filesystem_ferrolite(void) { return filesystem_present() ? &_ferrolite_usermount : nullptr; }

void filesystem_flush(void) {
    filesystem_flush_interval_ms = kFlushDelayTicks;
    supervisor_flash_release_cache();
}

void filesystem_note_write(void) {
    if (!filesystem_dirty.exchange(true)) {
        supervisor_enable_tick();
    }
}

void filesystem_note_flushed(void) {
    if (filesystem_dirty.exchange(false)) {
        supervisor_disable_tick();
    }
}

// Timer context: counts the quiet period down while the drive is dirty and
// asks background work for the flush when it ends.
void filesystem_tick(void) {
    if (!filesystem_dirty) {
        return;
    }
    uint32_t left = filesystem_flush_interval_ms;
    if (left <= 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = kFlushDelayTicks;
    } else {
        filesystem_flush_interval_ms = left - 1;
    }
}

void filesystem_background(void) {
    if (filesystem_flush_requested.exchange(false)) {
        filesystem_flush_interval_ms = kFlushDelayTicks;
        supervisor_flash_flush(); // a failure keeps the drive dirty, so the next period retries
    }
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    if (usb_writable) {
        vfs->blockdev.flags |= BLOCKDEV_FLAG_USB_WRITABLE;
    } else {
        vfs->blockdev.flags &= static_cast<uint16_t>(~BLOCKDEV_FLAG_USB_WRITABLE);
    }
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    if (concurrent_write_protection) {
        vfs->blockdev.flags |= BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    } else {
        vfs->blockdev.flags &= static_cast<uint16_t>(~BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED);
    }
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    if (ignore_write_protection) {
        vfs->blockdev.flags |= BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION;
    } else {
        vfs->blockdev.flags &= static_cast<uint16_t>(~BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
    }
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_ferrolite_usermount, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_ferrolite_usermount, concurrent_write_protection);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    uint16_t flags = vfs->blockdev.flags;
    return (flags & BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION) ||
           (flags & (BLOCKDEV_FLAG_USB_WRITABLE | BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED)) !=
               (BLOCKDEV_FLAG_USB_WRITABLE | BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED);
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    uint16_t flags = vfs->blockdev.flags;
    return (flags & BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION) || (flags & BLOCKDEV_FLAG_USB_WRITABLE) ||
           !(flags & BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED);
}

bool blockdev_lock(fs_user_mount_t *vfs) {
    if (vfs->blockdev.flags & BLOCKDEV_FLAG_LOCKED) {
        return false;
    }
    vfs->blockdev.flags |= BLOCKDEV_FLAG_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *vfs) { vfs->blockdev.flags &= static_cast<uint16_t>(~BLOCKDEV_FLAG_LOCKED); }

// The board has no clock for file times: every entry is stamped 2016-09-01 16:43:34.
DWORD get_fattime(void) { return 0x49218571; }

// The board has no hardware random source, so a new volume's serial number
// is the first four bytes of the processor's unique identifier.
DWORD make_volid(void) {
    uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(uid);
    return static_cast<DWORD>(uid[0]) | static_cast<DWORD>(uid[1]) << 8 | static_cast<DWORD>(uid[2]) << 16 |
           static_cast<DWORD>(uid[3]) << 24;
}

void filesystem_reset_for_tests(void) {
    _ferrolite_vfs = tv_vfs_mount_t{};
    memset(&_ferrolite_usermount, 0, sizeof(_ferrolite_usermount));
    filesystem_note_flushed();
    filesystem_flush_requested = false;
    filesystem_flush_interval_ms = kFlushDelayTicks;
}
