// The virtual file system's core (extmod/vfs.h): the mount table walk, the
// forwarding of operations to volume objects, unmounting, the built-in open,
// the existence query of imports and absolute paths. The table and the
// current directory live in the interpreter state's root record.
#include "extmod/vfs.h"

#include <errno.h>
#include <string.h>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"

tv_vfs_mount_t *tv_vfs_lookup_path(const char *path, const char **path_out) {
    const char *whole = path;
    if (*path == '/') {
        path++;
    } else if (TV_STATE_ROOT(vfs_cur) != nullptr) {
        *path_out = path; // the volume resolves it against its own directory
        return TV_STATE_ROOT(vfs_cur);
    }
    if (*path == '\0') {
        return TV_VFS_LOOKUP_ROOT;
    }
    for (tv_vfs_mount_t *m = TV_STATE_ROOT(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1) {
            *path_out = whole;
            return m;
        }
        size_t l = m->len - 1; // the mount path without its leading "/"
        if (strncmp(path, m->str + 1, l) == 0 && (path[l] == '/' || path[l] == '\0')) {
            *path_out = path[l] == '/' ? path + l : "/";
            return m;
        }
    }
    return TV_VFS_LOOKUP_NONE;
}

tv_obj_t tv_vfs_proxy_call(tv_vfs_mount_t *vfs, qstr method_name, size_t n_args, const tv_obj_t *args) {
    if (vfs == TV_VFS_LOOKUP_NONE) {
        tv_raise_OSError(ENODEV);
    }
    if (vfs == TV_VFS_LOOKUP_ROOT) {
        tv_raise_OSError(EPERM);
    }
    TV_ASSERT(n_args <= 2);
    tv_obj_t meth[4];
    tv_load_method(vfs->obj, method_name, meth);
    for (size_t i = 0; i < n_args; i++) {
        meth[2 + i] = args[i];
    }
    return tv_call_method_n_kw(n_args, 0, meth);
}

tv_vfs_mount_t *tv_vfs_find_mount(const char *path, size_t len) {
    for (tv_vfs_mount_t *m = TV_STATE_ROOT(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == len && memcmp(m->str, path, len) == 0) {
            return m;
        }
    }
    return nullptr;
}

tv_vfs_mount_t *tv_vfs_root_mount() {
    for (tv_vfs_mount_t *m = TV_STATE_ROOT(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1) {
            return m;
        }
    }
    return nullptr;
}

void tv_vfs_insert_mount(tv_vfs_mount_t *mount) {
    mount->next = TV_STATE_ROOT(vfs_mount_table);
    TV_STATE_ROOT(vfs_mount_table) = mount;
}

// Unlinks `target` from the table, forgets it as the current volume and
// calls the volume's umount().
static void unlink_mount(tv_vfs_mount_t *target) {
    for (tv_vfs_mount_t **link = &TV_STATE_ROOT(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
        if (*link == target) {
            *link = target->next;
            break;
        }
    }
    if (TV_STATE_ROOT(vfs_cur) == target) {
        TV_STATE_ROOT(vfs_cur) = nullptr;
    }
    tv_obj_t meth[2];
    tv_load_method(target->obj, TV_QSTR_umount, meth);
    tv_call_method_n_kw(0, 0, meth);
}

// Unmounting takes a path or a volume object. The drive's own record is
// static and must outlive every program: unmounting it is refused, so a
// program cannot leave the next run without its drive.
void tv_vfs_umount(tv_obj_t mnt) {
    tv_vfs_mount_t *found = nullptr;
    if (tv_obj_is_str(mnt)) {
        size_t len;
        const char *path = reinterpret_cast<const char *>(tv_obj_str_get_data(mnt, &len));
        found = tv_vfs_find_mount(path, len);
    } else {
        for (tv_vfs_mount_t *m = TV_STATE_ROOT(vfs_mount_table); m != nullptr; m = m->next) {
            if (m->obj == mnt) {
                found = m;
                break;
            }
        }
    }
    if (found == nullptr || !gc_ptr_on_heap(found)) {
        tv_raise_OSError(EINVAL);
    }
    unlink_mount(found);
}

void tv_vfs_umount_heap_mounts() {
    bool again = true;
    while (again) {
        again = false;
        for (tv_vfs_mount_t *m = TV_STATE_ROOT(vfs_mount_table); m != nullptr; m = m->next) {
            if (gc_ptr_on_heap(m)) {
                unlink_mount(m);
                again = true; // start again from the head
                break;
            }
        }
    }
    tv_vfs_mount_t *last = TV_STATE_ROOT(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    TV_STATE_ROOT(vfs_cur) = last;
}

// A str object for the path inside a volume: the caller's own object when
// the lookup left the path whole, so errors name it as it was given.
static tv_obj_t path_object(tv_obj_t path_in, const char *path, const char *path_out) {
    if (path_out == path) {
        return path_in;
    }
    return tv_obj_new_str(path_out, strlen(path_out));
}

tv_obj_t tv_vfs_open(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_file, TV_ARG_OBJ | TV_ARG_REQUIRED, {.u_obj = tv_const_none}},
        {TV_QSTR_mode, TV_ARG_OBJ, {.u_obj = tv_obj_new_qstr(TV_QSTR_r)}},
        {TV_QSTR_buffering, TV_ARG_INT, {.u_int = -1}},
        {TV_QSTR_encoding, TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_obj_t file = vals[ARG_file].u_obj;
    const char *path = tv_obj_str_get_str(file);
    const char *path_out = path;
    tv_vfs_mount_t *vfs = tv_vfs_lookup_path(path, &path_out);
    tv_obj_t call_args[2] = {path_object(file, path, path_out), vals[ARG_mode].u_obj};
    return tv_vfs_proxy_call(vfs, TV_QSTR_open, 2, call_args);
}
TV_DEFINE_CONST_FUN_OBJ_KW(tv_builtin_open_obj, 1, tv_vfs_open);

// The query behind imports and the run cycle's search for its programs. It
// never raises: a volume whose block device raises simply has no such file.
tv_import_stat_t tv_vfs_import_stat(const char *path) {
    const char *path_out = path;
    tv_vfs_mount_t *vfs = tv_vfs_lookup_path(path, &path_out);
    if (vfs == TV_VFS_LOOKUP_NONE) {
        return TV_IMPORT_STAT_NO_EXIST;
    }
    if (vfs == TV_VFS_LOOKUP_ROOT) {
        return tv_vfs_root_mount() != nullptr ? TV_IMPORT_STAT_DIR : TV_IMPORT_STAT_NO_EXIST;
    }
    volatile tv_import_stat_t kind = TV_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        const tv_vfs_proto_t *proto =
            static_cast<const tv_vfs_proto_t *>(tv_proto_get(TV_QSTR_protocol_vfs, vfs->obj));
        if (proto != nullptr) {
            kind = proto->import_stat(tv_obj_to_ptr(vfs->obj), path_out);
        } else {
            tv_obj_t arg = tv_obj_new_str(path_out, strlen(path_out));
            tv_obj_t st = tv_vfs_proxy_call(vfs, TV_QSTR_stat, 1, &arg);
            tv_obj_t mode = tv_obj_subscr(st, tv_obj_new_small_int(0), TV_OBJ_MARKER);
            kind = (tv_obj_get_int(mode) & TV_S_IFDIR) ? TV_IMPORT_STAT_DIR : TV_IMPORT_STAT_FILE;
        }
        nlr_pop();
    }
    return kind;
}

// Normalises an absolute path in place when it has a ".." component: "."
// components go, ".." drops the component before it (never the root), and
// the separators stay where they were written.
static void normalise_dotdot(char *p) {
    bool has_dotdot = false;
    for (char *q = p; (q = strstr(q, "/..")) != nullptr; q += 3) {
        if (q[3] == '/' || q[3] == '\0') {
            has_dotdot = true;
            break;
        }
    }
    if (!has_dotdot) {
        return;
    }
    // Walk the components after the leading "/"; out is where the next
    // kept component is written.
    char *out = p + 1;
    const char *in = p + 1;
    while (*in != '\0') {
        const char *end = strchr(in, '/');
        size_t len = end != nullptr ? static_cast<size_t>(end - in) : strlen(in);
        bool slash = end != nullptr;
        if (len == 1 && in[0] == '.') {
            // dropped
        } else if (len == 2 && in[0] == '.' && in[1] == '.') {
            // back over the previous component and its separator, never the root
            if (out > p + 1) {
                out--; // the separator written after the previous component
                while (out > p + 1 && out[-1] != '/') {
                    out--;
                }
            }
        } else {
            memmove(out, in, len);
            out += len;
            if (slash) {
                *out++ = '/';
            }
        }
        in += len + (slash ? 1 : 0);
    }
    *out = '\0';
}

char *common_hal_os_path_abspath(const char *path) {
    const char *base = "";
    if (path[0] != '/') {
        if (TV_STATE_ROOT(cwd_path) == nullptr) {
            char *root = static_cast<char *>(m_malloc_without_collect(2));
            root[0] = '/';
            root[1] = '\0';
            TV_STATE_ROOT(cwd_path) = root;
        }
        base = TV_STATE_ROOT(cwd_path);
    }
    size_t base_len = strlen(base);
    size_t path_len = strlen(path);
    bool sep = base_len > 0 && base[base_len - 1] != '/';
    char *result = static_cast<char *>(m_malloc_without_collect(base_len + sep + path_len + 1));
    memcpy(result, base, base_len);
    if (sep) {
        result[base_len] = '/';
    }
    memcpy(result + base_len + sep, path, path_len + 1);
    normalise_dotdot(result);
    return result;
}

tv_vfs_mount_t *tv_vfs_lookup_dir_path(const char *path, const char **path_out) {
    tv_vfs_mount_t *vfs = tv_vfs_lookup_path(path, path_out);
    if (vfs != TV_VFS_LOOKUP_NONE && vfs != TV_VFS_LOOKUP_ROOT) {
        // The caller owns the absolute path's buffer: strip in place.
        char *p = const_cast<char *>(*path_out);
        size_t len = strlen(p);
        while (len > 1 && p[len - 1] == '/') {
            p[--len] = '\0';
        }
    }
    return vfs;
}
