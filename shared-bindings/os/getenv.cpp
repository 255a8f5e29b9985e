// os.getenv(key, default=None): the value's text in /settings.toml as a str
// (supervisor/settings.h), or default when the key is absent, the file
// cannot be read or the value is malformed.
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/settings.h"

static tv_obj_t os_getenv(size_t n_args, const tv_obj_t *args) {
    if (!tv_obj_is_str(args[0])) {
        tv_arg_validate_type(args[0], &tv_type_str, TV_QSTR_key); // raises the standard TypeError
    }
    return settings_getenv(tv_obj_str_get_str(args[0]), n_args > 1 ? args[1] : tv_const_none);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_getenv_obj, 1, 2, os_getenv);
