// The storage module: mounting FAT volumes into the virtual file system,
// remounting (who may write: Python or the USB host), the mount lookup, and
// erasing the drive. Binding in __init__.cpp here; the implementation is
// shared-module/storage/__init__.cpp.
#pragma once

#include "py/map.h"
#include "py/obj.h"

extern const tv_obj_dict_t storage_module_globals;

void common_hal_storage_mount(tv_obj_t vfs_obj, const char *mount_path, bool readonly);
void common_hal_storage_umount_path(const char *mount_path);
void common_hal_storage_umount_object(tv_obj_t vfs_obj);
void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection);
tv_obj_t common_hal_storage_getmount(const char *mount_path);
TV_NORETURN void common_hal_storage_erase_filesystem(bool extended);
