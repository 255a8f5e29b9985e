// The os module's binding: argument checks and the module table, in the
// order the module lists its members. getenv belongs to the settings reader
// and joins the table, between getcwd and listdir, where that reader lives.
#include "shared-bindings/os/__init__.h"

#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

static const char *path_arg(tv_obj_t path) {
    if (!tv_obj_is_str(path)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q, not %q"), TV_QSTR_path, TV_QSTR_str,
                                (qstr)tv_obj_get_type(path)->name);
    }
    return tv_obj_str_get_str(path);
}

static tv_obj_t os_uname(void) {
    return common_hal_os_uname();
}
TV_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

static tv_obj_t os_chdir(tv_obj_t path) {
    common_hal_os_chdir(path_arg(path));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

static tv_obj_t os_getcwd(void) {
    return common_hal_os_getcwd();
}
TV_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

static tv_obj_t os_listdir(size_t n_args, const tv_obj_t *args) {
    if (n_args == 1) {
        return common_hal_os_listdir(path_arg(args[0]));
    }
    tv_obj_t cwd = common_hal_os_getcwd();
    return common_hal_os_listdir(tv_obj_str_get_str(cwd));
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static tv_obj_t os_mkdir(tv_obj_t path) {
    common_hal_os_mkdir(path_arg(path));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

static tv_obj_t os_remove(tv_obj_t path) {
    common_hal_os_remove(path_arg(path));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

static tv_obj_t os_rename(tv_obj_t old_path, tv_obj_t new_path) {
    common_hal_os_rename(path_arg(old_path), path_arg(new_path));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static tv_obj_t os_rmdir(tv_obj_t path) {
    common_hal_os_rmdir(path_arg(path));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

static tv_obj_t os_stat(tv_obj_t path) {
    return common_hal_os_stat(path_arg(path));
}
TV_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static tv_obj_t os_statvfs(tv_obj_t path) {
    return common_hal_os_statvfs(path_arg(path));
}
TV_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static tv_obj_t os_utime(tv_obj_t path, tv_obj_t times) {
    common_hal_os_utime(path_arg(path), times);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

static tv_obj_t os_sync(void) {
    common_hal_os_sync();
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

static tv_obj_t os_urandom(tv_obj_t size_in) {
    tv_int_t size = tv_arg_validate_int_min(tv_obj_get_int(size_in), 0, TV_QSTR_size);
    TV_UNUSED(size);
    if (!common_hal_os_urandom(nullptr, 0)) {
        tv_raise_NotImplementedError(TV_ERROR_TEXT("No hardware random available"));
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

static constinit const tv_rom_map_elem_t os_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_os)},
    {TV_ROM_QSTR(TV_QSTR_uname), TV_ROM_PTR(&os_uname_obj)},
    {TV_ROM_QSTR(TV_QSTR_chdir), TV_ROM_PTR(&os_chdir_obj)},
    {TV_ROM_QSTR(TV_QSTR_getcwd), TV_ROM_PTR(&os_getcwd_obj)},
    {TV_ROM_QSTR(TV_QSTR_getenv), TV_ROM_PTR(&os_getenv_obj)},
    {TV_ROM_QSTR(TV_QSTR_listdir), TV_ROM_PTR(&os_listdir_obj)},
    {TV_ROM_QSTR(TV_QSTR_mkdir), TV_ROM_PTR(&os_mkdir_obj)},
    {TV_ROM_QSTR(TV_QSTR_remove), TV_ROM_PTR(&os_remove_obj)},
    {TV_ROM_QSTR(TV_QSTR_rename), TV_ROM_PTR(&os_rename_obj)},
    {TV_ROM_QSTR(TV_QSTR_rmdir), TV_ROM_PTR(&os_rmdir_obj)},
    {TV_ROM_QSTR(TV_QSTR_stat), TV_ROM_PTR(&os_stat_obj)},
    {TV_ROM_QSTR(TV_QSTR_statvfs), TV_ROM_PTR(&os_statvfs_obj)},
    {TV_ROM_QSTR(TV_QSTR_unlink), TV_ROM_PTR(&os_remove_obj)},
    {TV_ROM_QSTR(TV_QSTR_utime), TV_ROM_PTR(&os_utime_obj)},
    {TV_ROM_QSTR(TV_QSTR_sync), TV_ROM_PTR(&os_sync_obj)},
    {TV_ROM_QSTR(TV_QSTR_urandom), TV_ROM_PTR(&os_urandom_obj)},
    {TV_ROM_QSTR(TV_QSTR_sep), TV_ROM_QSTR(TV_QSTR__0x2f_)},
};
TV_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);
