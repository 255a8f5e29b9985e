// The os module: directories, files and volume figures through the virtual
// file system (extmod/vfs.h), plus uname and the missing random source. The
// binding (argument checks, the module table) is in __init__.cpp here; the
// portable implementation is shared-module/os/__init__.cpp.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"

extern const tv_obj_dict_t os_module_globals;
// os.getenv, over the settings reader (getenv.cpp).
extern const tv_obj_fun_builtin_var_t os_getenv_obj;

tv_obj_t common_hal_os_uname(void);
void common_hal_os_chdir(const char *path);
tv_obj_t common_hal_os_getcwd(void);
tv_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
tv_obj_t common_hal_os_stat(const char *path);
tv_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, tv_obj_t times);
void common_hal_os_sync(void);
// False: this board has no hardware random source.
bool common_hal_os_urandom(uint8_t *buffer, uint32_t length);
