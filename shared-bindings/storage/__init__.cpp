// The storage module's binding: argument checks and the module table, in
// the order the module lists its members.
#include "shared-bindings/storage/__init__.h"

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

static const char *path_arg(tv_obj_t path, qstr name) {
    if (!tv_obj_is_str(path)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q, not %q"), name, TV_QSTR_str,
                                (qstr)tv_obj_get_type(path)->name);
    }
    return tv_obj_str_get_str(path);
}

static tv_obj_t storage_mount(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_filesystem, TV_ARG_OBJ | TV_ARG_REQUIRED, {.u_obj = tv_const_none}},
        {TV_QSTR_mount_path, TV_ARG_OBJ | TV_ARG_REQUIRED, {.u_obj = tv_const_none}},
        {TV_QSTR_readonly, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = false}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_obj_t vfs = tv_arg_validate_type(vals[ARG_filesystem].u_obj, &tv_type_vfs_fat, TV_QSTR_filesystem);
    common_hal_storage_mount(vfs, path_arg(vals[ARG_mount_path].u_obj, TV_QSTR_mount_path), vals[ARG_readonly].u_bool);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 0, storage_mount);

static tv_obj_t storage_umount(tv_obj_t mnt) {
    if (tv_obj_is_str(mnt)) {
        common_hal_storage_umount_path(tv_obj_str_get_str(mnt));
    } else {
        common_hal_storage_umount_object(mnt);
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

static tv_obj_t storage_remount(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_mount_path, TV_ARG_OBJ | TV_ARG_REQUIRED, {.u_obj = tv_const_none}},
        {TV_QSTR_readonly, TV_ARG_BOOL, {.u_bool = false}},
        {TV_QSTR_disable_concurrent_write_protection, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = false}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    common_hal_storage_remount(path_arg(vals[ARG_mount_path].u_obj, TV_QSTR_mount_path), vals[ARG_readonly].u_bool,
                               vals[ARG_disable_concurrent_write_protection].u_bool);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 0, storage_remount);

static tv_obj_t storage_getmount(tv_obj_t mount_path) {
    return common_hal_storage_getmount(path_arg(mount_path, TV_QSTR_mount_path));
}
TV_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

static tv_obj_t storage_erase_filesystem(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_extended };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_extended, TV_ARG_KW_ONLY | TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    bool extended = vals[ARG_extended].u_obj != tv_const_none && tv_obj_is_true(vals[ARG_extended].u_obj);
    if (extended) {
        tv_raise_NotImplementedError_varg(TV_ERROR_TEXT("%q=%q"), TV_QSTR_extended, TV_QSTR_True);
    }
    common_hal_storage_erase_filesystem(false);
}
TV_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// The USB devices are fixed on this board once it has started.
static tv_obj_t storage_usb_drive_change(void) {
    tv_raise_RuntimeError(TV_ERROR_TEXT("Cannot change USB devices now"));
}
TV_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_usb_drive_change);
TV_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_usb_drive_change);
TV_DEFINE_CONST_FUN_OBJ_0(storage_unsafe_disable_usb_drive_obj, storage_usb_drive_change);

static constinit const tv_rom_map_elem_t storage_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_storage)},
    {TV_ROM_QSTR(TV_QSTR_mount), TV_ROM_PTR(&storage_mount_obj)},
    {TV_ROM_QSTR(TV_QSTR_umount), TV_ROM_PTR(&storage_umount_obj)},
    {TV_ROM_QSTR(TV_QSTR_remount), TV_ROM_PTR(&storage_remount_obj)},
    {TV_ROM_QSTR(TV_QSTR_getmount), TV_ROM_PTR(&storage_getmount_obj)},
    {TV_ROM_QSTR(TV_QSTR_erase_filesystem), TV_ROM_PTR(&storage_erase_filesystem_obj)},
    {TV_ROM_QSTR(TV_QSTR_disable_usb_drive), TV_ROM_PTR(&storage_disable_usb_drive_obj)},
    {TV_ROM_QSTR(TV_QSTR_enable_usb_drive), TV_ROM_PTR(&storage_enable_usb_drive_obj)},
    {TV_ROM_QSTR(TV_QSTR_unsafe_disable_usb_drive), TV_ROM_PTR(&storage_unsafe_disable_usb_drive_obj)},
    {TV_ROM_QSTR(TV_QSTR_VfsFat), TV_ROM_PTR(&tv_type_vfs_fat)},
};
TV_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);
