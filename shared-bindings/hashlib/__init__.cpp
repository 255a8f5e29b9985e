// The hashlib module: new(name, data=None) gives a Hash for "sha1" or
// "sha256" (exact names), fed with data when it is given.
#include "shared-bindings/library_modules.h"
#include "shared-module/hashlib/Hash.h"

#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Creates a hash object by algorithm name and optionally feeds it its first data. Passing data
// makes the same common_hal_hashlib_hash_update call as the update method, so it is a shorthand
// for new(name) followed by update(data).
static tv_obj_t hashlib_new(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_name, ARG_data };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_name, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_data, TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_obj_t name_in = vals[ARG_name].u_obj;
    // A bytes name such as b"sha1" is not a str and ends in the type error instead of being looked
    // up.
    if (!tv_obj_is_str(name_in)) {
        tv_arg_validate_type(name_in, &tv_type_str, TV_QSTR_name); // raises the type error
    }
    size_t name_len;
    const char *name = (const char *)tv_obj_str_get_data(name_in, &name_len);
    hashlib_hash_obj_t *self = common_hal_hashlib_new(name, name_len);
    // Null is the answer for a name that is not supported, so it must be ruled out before the
    // object is used below.
    if (self == nullptr) {
        tv_raise_ValueError(TV_ERROR_TEXT("Unsupported hash algorithm"));
    }
    // None skips the update, while an empty buffer still goes through it with length 0.
    if (vals[ARG_data].u_obj != tv_const_none) {
        tv_buffer_info_t bufinfo;
        tv_get_buffer_raise(vals[ARG_data].u_obj, &bufinfo, TV_BUFFER_READ);
        common_hal_hashlib_hash_update(self, (const uint8_t *)bufinfo.buf, bufinfo.len);
    }
    return tv_obj_from_ptr(self);
}
static TV_DEFINE_CONST_FUN_OBJ_KW(hashlib_new_obj, 1, hashlib_new);

static constinit const tv_rom_map_elem_t hashlib_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_hashlib)},
    {TV_ROM_QSTR(TV_QSTR_new), TV_ROM_PTR(&hashlib_new_obj)},
};
TV_DEFINE_CONST_DICT(hashlib_module_globals, hashlib_module_globals_table);
