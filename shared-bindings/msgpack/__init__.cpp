// The msgpack module: pack(obj, stream, *, default=None),
// unpack(stream, *, ext_hook=None, use_list=True) and ExtType.
#include "shared-bindings/library_modules.h"
#include "shared-module/msgpack/__init__.h"

#include "py/objfun.h"
#include "py/runtime.h"

// A hook must be a function or a bound method; None means no hook.
static tv_obj_t validate_hook(tv_obj_t hook, tv_rom_error_text_t error) {
    // None becomes the absent marker here, so the packing and unpacking code receives a single
    // form of "no hook".
    if (hook == tv_const_none) {
        return TV_OBJ_ABSENT;
    }
    // The type is recognised by its name, so an object of a type with another name is refused even
    // if it can be called.
    qstr name = tv_obj_get_type(hook)->name;
    if (name != TV_QSTR_function && name != TV_QSTR_bound_method) {
        // The caller supplies the message, so the error names the argument that was wrong.
        tv_raise_ValueError(error);
    }
    return hook;
}

static tv_obj_t mod_msgpack_pack(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    // As the indices into vals, these must keep the order of the table. default is keyword-only
    // there, so pack(obj, stream, f) is refused instead of taking f as the hook.
    enum { ARG_obj, ARG_stream, ARG_default };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_obj, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_stream, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_default, TV_ARG_KW_ONLY | TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    // The hook is checked before packing starts, so a bad one raises before anything is written to
    // the stream.
    tv_obj_t handler = validate_hook(vals[ARG_default].u_obj, TV_ERROR_TEXT("default is not a function"));
    common_hal_msgpack_pack(vals[ARG_obj].u_obj, vals[ARG_stream].u_obj, handler);
    return tv_const_none;
}
// The 2 is the least number of positional arguments, which covers obj and stream.
static TV_DEFINE_CONST_FUN_OBJ_KW(mod_msgpack_pack_obj, 2, mod_msgpack_pack);

static tv_obj_t mod_msgpack_unpack(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_stream, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_ext_hook, TV_ARG_KW_ONLY | TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_use_list, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = true}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    // Follows the same rule as default in pack: None gives the absent marker, and a wrong object
    // raises before the stream is read.
    tv_obj_t hook = validate_hook(vals[ARG_ext_hook].u_obj, TV_ERROR_TEXT("ext_hook is not a function"));
    return common_hal_msgpack_unpack(vals[ARG_stream].u_obj, hook, vals[ARG_use_list].u_bool);
}
static TV_DEFINE_CONST_FUN_OBJ_KW(mod_msgpack_unpack_obj, 1, mod_msgpack_unpack);

// ExtType is entered as the type itself, so scripts can both call it to make a value and name it
// in an isinstance test.
static constinit const tv_rom_map_elem_t msgpack_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_msgpack)},
    {TV_ROM_QSTR(TV_QSTR_ExtType), TV_ROM_PTR(&mod_msgpack_exttype_type)},
    {TV_ROM_QSTR(TV_QSTR_pack), TV_ROM_PTR(&mod_msgpack_pack_obj)},
    {TV_ROM_QSTR(TV_QSTR_unpack), TV_ROM_PTR(&mod_msgpack_unpack_obj)},
};
TV_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);
