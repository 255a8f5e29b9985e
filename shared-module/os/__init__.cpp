// The os module's implementation over the virtual file system: every path
// is made absolute (extmod/vfs.h), looked up, and the operation forwarded to
// the volume that holds it; the bare root "/" and paths outside every volume
// get the errors of the mount table (EPERM, ENODEV).
#include "shared-bindings/os/__init__.h"

#include <errno.h>
#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objlist.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/background_callback.h"

namespace {

// The firmware's release number as os.uname reports it.
constexpr char kRelease[] = "0.1.0";

constexpr qstr uname_fields[5] = {TV_QSTR_sysname, TV_QSTR_nodename, TV_QSTR_release, TV_QSTR_version,
                                  TV_QSTR_machine};

// The build date as YYYY-MM-DD, from the compiler's "Mmm dd yyyy".
void build_date(char out[11]) {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char *d = __DATE__;
    int month = 1;
    for (int i = 0; i < 12; i++) {
        if (memcmp(months + 3 * i, d, 3) == 0) {
            month = i + 1;
        }
    }
    memcpy(out, d + 7, 4);
    out[4] = '-';
    out[5] = static_cast<char>('0' + month / 10);
    out[6] = static_cast<char>('0' + month % 10);
    out[7] = '-';
    out[8] = d[4] == ' ' ? '0' : d[4];
    out[9] = d[5];
    out[10] = '\0';
}

tv_obj_t str_of(const char *s) {
    return tv_obj_new_str(s, strlen(s));
}

// The path made absolute, then looked up as a directory (trailing "/"
// stripped inside the volume) or as it is.
tv_vfs_mount_t *lookup_abs(const char *path, const char **inside, bool dir) {
    char *abs = common_hal_os_path_abspath(path);
    return dir ? tv_vfs_lookup_dir_path(abs, inside) : tv_vfs_lookup_path(abs, inside);
}

tv_obj_t call1(tv_vfs_mount_t *vfs, qstr method, const char *inside) {
    tv_obj_t arg = str_of(inside);
    return tv_vfs_proxy_call(vfs, method, 1, &arg);
}

} // namespace

tv_obj_t common_hal_os_uname(void) {
    char date[11];
    build_date(date);
    vstr_t version;
    vstr_init(&version, 32);
    vstr_add_str(&version, kRelease);
    vstr_add_str(&version, " on ");
    vstr_add_str(&version, date);
    tv_obj_t items[5] = {
        tv_obj_new_qstr(TV_QSTR_nrf54h20), tv_obj_new_qstr(TV_QSTR_nrf54h20), str_of(kRelease),
        tv_obj_new_str_from_vstr(&version), str_of("nRF54H20 DK with nrf54h20"),
    };
    return tv_obj_new_attrtuple(uname_fields, 5, items);
}

// cwd_path and the current volume change before the volume is asked, so a
// failed chdir leaves both changed.
void common_hal_os_chdir(const char *path) {
    char *abs = common_hal_os_path_abspath(path);
    TV_STATE_ROOT(cwd_path) = abs;
    const char *inside = abs;
    tv_vfs_mount_t *vfs = tv_vfs_lookup_dir_path(abs, &inside);
    if (vfs == TV_VFS_LOOKUP_ROOT) {
        TV_STATE_ROOT(vfs_cur) = nullptr;
        tv_vfs_mount_t *root = tv_vfs_root_mount();
        if (root != nullptr) {
            call1(root, TV_QSTR_chdir, "/");
        }
        return;
    }
    TV_STATE_ROOT(vfs_cur) = vfs == TV_VFS_LOOKUP_NONE ? nullptr : vfs;
    call1(vfs, TV_QSTR_chdir, inside); // no volume: OSError(ENODEV)
}

tv_obj_t common_hal_os_getcwd(void) {
    const char *cwd = TV_STATE_ROOT(cwd_path);
    return str_of(cwd != nullptr ? cwd : "/");
}

tv_obj_t common_hal_os_listdir(const char *path) {
    const char *inside = path;
    tv_vfs_mount_t *vfs = lookup_abs(path, &inside, true);
    if (vfs == TV_VFS_LOOKUP_ROOT) {
        vfs = tv_vfs_root_mount();
        if (vfs == nullptr) {
            tv_raise_OSError(EPERM);
        }
        inside = "/";
    }
    tv_obj_t iter = call1(vfs, TV_QSTR_ilistdir, inside);
    tv_obj_t names = tv_obj_new_list(0, nullptr);
    for (;;) {
        tv_obj_t entry = tv_iternext(iter);
        if (entry == TV_OBJ_ABSENT) {
            break;
        }
        tv_obj_list_append(names, tv_obj_subscr(entry, tv_obj_new_small_int(0), TV_OBJ_MARKER));
        background_callback_run_all(); // long listings must not starve USB and displays
    }
    return names;
}

void common_hal_os_mkdir(const char *path) {
    const char *inside = path;
    tv_vfs_mount_t *vfs = lookup_abs(path, &inside, true);
    if (vfs == TV_VFS_LOOKUP_ROOT || (vfs != TV_VFS_LOOKUP_NONE && strcmp(inside, "/") == 0)) {
        tv_raise_OSError(EEXIST); // the root, or the top of a volume
    }
    call1(vfs, TV_QSTR_mkdir, inside);
}

void common_hal_os_remove(const char *path) {
    const char *inside = path;
    tv_vfs_mount_t *vfs = lookup_abs(path, &inside, false);
    call1(vfs, TV_QSTR_remove, inside);
}

// Both paths are looked up as given (a relative one goes to the current
// volume). A path at the bare root or outside every volume is refused
// before any volume is called; so are two different volumes.
void common_hal_os_rename(const char *old_path, const char *new_path) {
    const char *old_inside = old_path;
    const char *new_inside = new_path;
    tv_vfs_mount_t *old_vfs = tv_vfs_lookup_path(old_path, &old_inside);
    tv_vfs_mount_t *new_vfs = tv_vfs_lookup_path(new_path, &new_inside);
    if (old_vfs == TV_VFS_LOOKUP_NONE || new_vfs == TV_VFS_LOOKUP_NONE) {
        tv_raise_OSError(ENODEV);
    }
    if (old_vfs == TV_VFS_LOOKUP_ROOT || new_vfs == TV_VFS_LOOKUP_ROOT || old_vfs != new_vfs) {
        tv_raise_OSError(EPERM);
    }
    tv_obj_t args[2] = {str_of(old_inside), str_of(new_inside)};
    tv_vfs_proxy_call(old_vfs, TV_QSTR_rename, 2, args);
}

void common_hal_os_rmdir(const char *path) {
    const char *inside = path;
    tv_vfs_mount_t *vfs = lookup_abs(path, &inside, true);
    call1(vfs, TV_QSTR_rmdir, inside);
}

tv_obj_t common_hal_os_stat(const char *path) {
    const char *inside = path;
    tv_vfs_mount_t *vfs = lookup_abs(path, &inside, false);
    if (vfs == TV_VFS_LOOKUP_ROOT) {
        tv_obj_t items[10];
        items[0] = tv_obj_new_small_int(TV_S_IFDIR);
        for (size_t i = 1; i < 10; i++) {
            items[i] = tv_obj_new_small_int(0);
        }
        return tv_obj_new_tuple(10, items);
    }
    return call1(vfs, TV_QSTR_stat, inside);
}

tv_obj_t common_hal_os_statvfs(const char *path) {
    const char *inside = path;
    tv_vfs_mount_t *vfs = lookup_abs(path, &inside, false);
    if (vfs == TV_VFS_LOOKUP_ROOT) {
        tv_vfs_mount_t *root = tv_vfs_root_mount();
        if (root != nullptr) {
            return call1(root, TV_QSTR_statvfs, "/");
        }
        tv_obj_t items[10];
        for (size_t i = 0; i < 9; i++) {
            items[i] = tv_obj_new_small_int(0);
        }
        items[9] = tv_obj_new_small_int(96);
        return tv_obj_new_tuple(10, items);
    }
    return call1(vfs, TV_QSTR_statvfs, inside);
}

void common_hal_os_utime(const char *path, tv_obj_t times) {
    const char *inside = path;
    tv_vfs_mount_t *vfs = lookup_abs(path, &inside, false);
    tv_obj_t args[2] = {str_of(inside), times};
    tv_vfs_proxy_call(vfs, TV_QSTR_utime, 2, args);
}

// Asks the block device of every mounted FAT volume to commit its data.
void common_hal_os_sync(void) {
    for (tv_vfs_mount_t *m = TV_STATE_ROOT(vfs_mount_table); m != nullptr; m = m->next) {
        if (tv_obj_is_type(m->obj, &tv_type_vfs_fat)) {
            int32_t answer;
            tv_vfs_blockdev_ioctl(tv_obj_to_ptr<fs_user_mount_t>(m->obj), BDEV_OP_SYNC, 0, &answer);
        }
    }
}

bool common_hal_os_urandom(uint8_t *buffer, uint32_t length) {
    TV_UNUSED(buffer);
    TV_UNUSED(length);
    return false;
}
