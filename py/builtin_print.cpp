// print(*args, sep=" ", end="\n", flush=False): each argument's str form,
// sep between them, end after them, written to tv_sys_stdout_print or, with
// a file argument, to that stream through its write primitive.
#include "py/builtin_print.h"

#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

static void discard_strn(void *data, const char *str, size_t len) {
    TV_UNUSED(data);
    TV_UNUSED(str);
    TV_UNUSED(len);
}

tv_print_t tv_sys_stdout_print = {nullptr, discard_strn};

// The text of a sep or end argument: None means the default, str and bytes
// give their bytes, anything else is a TypeError.
static const char *sep_end_text(tv_obj_t o, const char *dflt, size_t *len, qstr name) {
    if (o == tv_const_none) {
        *len = __builtin_strlen(dflt);
        return dflt;
    }
    if (tv_obj_is_str(o) || tv_obj_is_bytes(o)) {
        return (const char *)tv_obj_str_get_data(o, len);
    }
    tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be None or a string"), name);
}

static tv_obj_t builtin_print(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_sep, TV_ARG_KW_ONLY | TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_end, TV_ARG_KW_ONLY | TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_flush, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_int = 0}},
        {TV_QSTR_file, TV_ARG_KW_ONLY | TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(0, nullptr, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    size_t sep_len, end_len;
    const char *sep = sep_end_text(vals[ARG_sep].u_obj, " ", &sep_len, TV_QSTR_sep);
    const char *end = sep_end_text(vals[ARG_end].u_obj, "\n", &end_len, TV_QSTR_end);
    const tv_print_t *print = &tv_sys_stdout_print;
    tv_obj_t file = vals[ARG_file].u_obj;
    tv_print_t file_print = {nullptr, tv_stream_write_adaptor};
    if (file != tv_const_none) {
        tv_get_stream_raise(file, TV_STREAM_OP_WRITE);
        file_print.data = tv_obj_to_ptr(file);
        print = &file_print;
    }
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            print->print_strn(print->data, sep, sep_len);
        }
        tv_obj_print_helper(print, args[i], PRINT_STR);
    }
    print->print_strn(print->data, end, end_len);
    if (file != tv_const_none && vals[ARG_flush].u_bool) {
        tv_stream_flush(file);
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_KW(tv_builtin_print_obj, 0, builtin_print);
