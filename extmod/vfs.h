// The virtual file system: the mount table that joins every mounted volume
// into one "/"-separated tree, path lookup and normalisation, the current
// directory, the built-in open and the existence query of imports. Every
// operation is forwarded as a method call on the volume object (for FAT
// volumes, extmod/vfs_fat.h); the os and storage modules sit on top.
#pragma once

#include <stddef.h>

#include "py/obj.h"
#include "py/objfun.h"

// One mounted volume. The FERROLITE drive's record is static; records made
// by storage.mount live on the interpreter heap and die with the run.
struct tv_vfs_mount_t {
    const char *str; // absolute mount path ("/", "/sd", ...)
    size_t len;      // its length; 1 is the root mount "/"
    tv_obj_t obj;    // the volume object
    tv_vfs_mount_t *next;
};

// Lookup answers besides a real record: the bare root "/" (even when a root
// mount exists) and "no volume covers the path".
#define TV_VFS_LOOKUP_ROOT ((tv_vfs_mount_t *)0)
#define TV_VFS_LOOKUP_NONE ((tv_vfs_mount_t *)1)
#define VFS_LOOKUP_ROOT TV_VFS_LOOKUP_ROOT
#define VFS_LOOKUP_NONE TV_VFS_LOOKUP_NONE

enum tv_import_stat_t {
    TV_IMPORT_STAT_NO_EXIST = 0,
    TV_IMPORT_STAT_DIR = 1,
    TV_IMPORT_STAT_FILE = 2,
};

// The protocol record a volume type may carry (name TV_QSTR_protocol_vfs):
// a quick existence query that never raises.
struct tv_vfs_proto_t {
    uint16_t name;
    tv_import_stat_t (*import_stat)(void *self, const char *path);
};

// Directory and file mode bits of stat results.
#define TV_S_IFDIR (0x4000)
#define TV_S_IFREG (0x8000)

// Finds the volume of `path` and the path inside it (Algorithm: an absolute
// path walks the table; a relative one goes to the current volume as is).
tv_vfs_mount_t *tv_vfs_lookup_path(const char *path, const char **path_out);
// Calls `method_name` of the volume with n_args arguments (then the
// answer); no volume raises OSError(ENODEV), the bare root OSError(EPERM).
tv_obj_t tv_vfs_proxy_call(tv_vfs_mount_t *vfs, qstr method_name, size_t n_args, const tv_obj_t *args);
// The record whose path is exactly `path`, or null.
tv_vfs_mount_t *tv_vfs_find_mount(const char *path, size_t len);
// The root mount (length 1), or null.
tv_vfs_mount_t *tv_vfs_root_mount();

// Unmounts by path (str) or by volume object; OSError(EINVAL) without a match.
void tv_vfs_umount(tv_obj_t mnt);
// Puts a new record at the head of the table.
void tv_vfs_insert_mount(tv_vfs_mount_t *mount);

// open(file, mode="r", buffering=-1, encoding=None).
tv_obj_t tv_vfs_open(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args);
extern const tv_obj_fun_builtin_var_t tv_builtin_open_obj;

// Whether `path` is a file, a directory or absent; never raises.
tv_import_stat_t tv_vfs_import_stat(const char *path);

// A new heap string (allocated without a collection): `path` made absolute
// against the current directory, normalised when it has a ".." component.
char *common_hal_os_path_abspath(const char *path);

// The same, with trailing "/" characters stripped from the path inside the
// volume (a lone "/" stays): the lookup of the directory functions.
tv_vfs_mount_t *tv_vfs_lookup_dir_path(const char *path, const char **path_out);

// Every mount record on the interpreter heap (made by storage.mount) is
// unmounted; the current volume becomes the last remaining record.
void tv_vfs_umount_heap_mounts();
