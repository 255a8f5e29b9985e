// The getpass module: getpass(prompt=None, stream=None).
#include "shared-bindings/library_modules.h"
#include "shared-module/getpass/__init__.h"

#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// Parses the optional prompt and stream, puts a default in place of None, and leaves the prompting
// and reading to shared_module_getpass_getpass, whose result it returns unchanged.
static tv_obj_t getpass_getpass(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_prompt, TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_stream, TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    const char *prompt = "Password: ";
    // Counts the default text without its NUL: nine characters up to the colon, plus the space. It
    // must change together with the literal.
    size_t prompt_len = 10;
    if (vals[ARG_prompt].u_obj != tv_const_none) {
        // Replaces the length along with the pointer, so the two keep describing the same text.
        prompt = (const char *)tv_obj_str_get_data(vals[ARG_prompt].u_obj, &prompt_len);
    }
    tv_obj_t stream = TV_OBJ_ABSENT;
    if (vals[ARG_stream].u_obj != tv_const_none) {
        stream = vals[ARG_stream].u_obj;
        // An object that cannot be written to raises here, before the prompt is handed on.
        tv_get_stream_raise(stream, TV_STREAM_OP_WRITE);
    }
    return shared_module_getpass_getpass(prompt, prompt_len, stream);
}
static TV_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

static constinit const tv_rom_map_elem_t getpass_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_getpass)},
    {TV_ROM_QSTR(TV_QSTR_getpass), TV_ROM_PTR(&getpass_getpass_obj)},
};
TV_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);
