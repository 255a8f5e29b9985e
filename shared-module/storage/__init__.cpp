// The storage module's implementation: mount records on the interpreter
// heap (so they die with the run), the write-protection flags through the
// drive's rules in supervisor/filesystem.h, and erasing the drive.
#include "shared-bindings/storage/__init__.h"

#include <errno.h>
#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

// Mounts a volume at an existing directory (or "/"). A mount point inside a
// volume other than the root one is refused, so mounts never nest.
void common_hal_storage_mount(tv_obj_t vfs_obj, const char *mount_path, bool readonly) {
    char *path = common_hal_os_path_abspath(mount_path);
    tv_vfs_mount_t *record = static_cast<tv_vfs_mount_t *>(m_malloc(sizeof(tv_vfs_mount_t)));
    record->str = path;
    record->len = strlen(path);
    record->obj = vfs_obj;
    record->next = nullptr;

    if (strcmp(path, "/") != 0) {
        volatile bool is_dir = false;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            tv_obj_t st = common_hal_os_stat(path);
            tv_obj_t mode = tv_obj_subscr(st, tv_obj_new_small_int(0), TV_OBJ_MARKER);
            is_dir = (tv_obj_get_int(mode) & TV_S_IFDIR) != 0;
            nlr_pop();
        }
        if (!is_dir) {
            tv_raise_RuntimeError(TV_ERROR_TEXT("Mount point directory missing"));
        }
    }
    const char *inside = path;
    tv_vfs_mount_t *existing = tv_vfs_lookup_path(path, &inside);
    if (existing != TV_VFS_LOOKUP_NONE && existing != TV_VFS_LOOKUP_ROOT && existing->len != 1) {
        tv_raise_OSError(EPERM);
    }
    tv_obj_t meth[4];
    tv_load_method(vfs_obj, TV_QSTR_mount, meth);
    meth[2] = tv_obj_new_bool(readonly);
    meth[3] = tv_const_false;
    tv_call_method_n_kw(2, 0, meth);
    fs_user_mount_t *vfs = tv_obj_to_ptr<fs_user_mount_t>(vfs_obj);
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, true);
    tv_vfs_insert_mount(record);
}

void common_hal_storage_umount_path(const char *mount_path) {
    char *path = common_hal_os_path_abspath(mount_path);
    tv_vfs_mount_t *m = tv_vfs_find_mount(path, strlen(path));
    if (m == nullptr) {
        tv_raise_OSError(EINVAL);
    }
    tv_vfs_umount(m->obj);
}

void common_hal_storage_umount_object(tv_obj_t vfs_obj) {
    tv_vfs_umount(vfs_obj);
}

void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection) {
    char *path = common_hal_os_path_abspath(mount_path);
    const char *inside = path;
    fs_user_mount_t *vfs = filesystem_for_path(path, &inside);
    bool is_root = strcmp(path, "/") == 0;
    if (vfs == nullptr || (!is_root && strcmp(inside, "/") != 0)) {
        tv_raise_OSError(EINVAL); // not a mount point
    }
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, !disable_concurrent_write_protection);
    blockdev_unlock(vfs);
}

tv_obj_t common_hal_storage_getmount(const char *mount_path) {
    char *path = common_hal_os_path_abspath(mount_path);
    tv_vfs_mount_t *m = tv_vfs_find_mount(path, strlen(path));
    if (m == nullptr) {
        tv_raise_OSError(EINVAL);
    }
    return m->obj;
}

// Re-creates the drive and resets the board with it. The USB host sees the
// drive disappear with the reset itself.
void common_hal_storage_erase_filesystem(bool extended) {
    TV_UNUSED(extended);
    filesystem_flush();
    filesystem_init(false, true);
    filesystem_flush();
    safe_mode_on_next_reset(SAFE_MODE_NONE);
    reset_cpu();
}
