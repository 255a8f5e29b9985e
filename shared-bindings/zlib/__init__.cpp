// The zlib module: decompress(data, wbits=0) over shared-module/zlib/.
#include "shared-bindings/library_modules.h"
#include "shared-module/zlib/__init__.h"

#include "py/objfun.h"
#include "py/runtime.h"

// Only unpacks the arguments: data is required, and wbits is passed on unchanged, as 0 when it is
// left out.
static tv_obj_t zlib_decompress(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_data, ARG_wbits };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_data, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_wbits, TV_ARG_INT, {.u_int = 0}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_buffer_info_t bufinfo;
    // Raises for objects that offer no readable buffer. On success bufinfo points at the object's
    // own bytes and no copy is made, so the data must stay in place until decompression is done.
    tv_get_buffer_raise(vals[ARG_data].u_obj, &bufinfo, TV_BUFFER_READ);
    return common_hal_zlib_decompress(bufinfo.buf, bufinfo.len, vals[ARG_wbits].u_int);
}
static TV_DEFINE_CONST_FUN_OBJ_KW(zlib_decompress_obj, 1, zlib_decompress);

static constinit const tv_rom_map_elem_t zlib_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_zlib)},
    {TV_ROM_QSTR(TV_QSTR_decompress), TV_ROM_PTR(&zlib_decompress_obj)},
};
TV_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);
