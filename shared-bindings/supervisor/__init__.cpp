// The supervisor module's functions and attribute table. The functions
// forward to the run cycle (main.h), the reload machinery, the settings
// reader and the status line; the record of set_next_code_file is made here.
#include "shared-bindings/supervisor/__init__.h"

#include <string.h>

#include "main.h"
#include "py/argcheck.h"
#include "py/errtext.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-module/time/__init__.h"
#include "supervisor/port_heap.h"
#include "supervisor/settings.h"
#include "supervisor/shared/reload.h"

namespace {

constinit const tv_obj_base_t supervisor_runtime_obj = {&supervisor_runtime_type};

tv_obj_t supervisor_reload(void) {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// Milliseconds since start minus 65,536, wrapped to 29 bits, so the first
// wrap comes 65.536 s after start and the value is always a small int.
tv_obj_t supervisor_ticks_ms(void) {
    uint64_t ms = common_hal_time_monotonic_ms();
    return tv_obj_new_small_int(static_cast<tv_int_t>((ms + (1u << 29) - 65536u) & ((1u << 29) - 1)));
}
TV_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

// The saved traceback as a str over the port-heap text itself (no copy).
tv_obj_t supervisor_get_previous_traceback(void) {
    if (prev_traceback_string == nullptr || prev_traceback_string[0] == 0) {
        return tv_const_none;
    }
    tv_obj_str_t *str = static_cast<tv_obj_str_t *>(m_malloc(sizeof(tv_obj_str_t)));
    str->base.type = &tv_type_str;
    str->hash = 0;
    str->len = strlen(prev_traceback_string);
    str->data = reinterpret_cast<const byte *>(prev_traceback_string);
    return tv_obj_from_ptr(str);
}
TV_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

// A str or None, else TypeError naming the argument.
const char *str_or_none(tv_obj_t obj, qstr arg_name) {
    if (obj == tv_const_none) {
        return nullptr;
    }
    if (!tv_obj_is_str(obj)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, TV_QSTR_str,
                                TV_QSTR_None, static_cast<qstr>(tv_obj_get_type(obj)->name));
    }
    return tv_obj_str_get_str(obj);
}

tv_obj_t supervisor_set_next_code_file(size_t n_args, const tv_obj_t *pos_args, tv_map_t *kw_args) {
    enum { ARG_filename, ARG_working_directory, ARG_reload_on_success, ARG_reload_on_error, ARG_sticky_on_success,
           ARG_sticky_on_error, ARG_sticky_on_reload };
    static constexpr tv_arg_t allowed_args[] = {
        {TV_QSTR_filename, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_working_directory, TV_ARG_KW_ONLY | TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_reload_on_success, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = false}},
        {TV_QSTR_reload_on_error, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = false}},
        {TV_QSTR_sticky_on_success, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = false}},
        {TV_QSTR_sticky_on_error, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = false}},
        {TV_QSTR_sticky_on_reload, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = false}},
    };
    tv_arg_val_t args[TV_ARRAY_SIZE(allowed_args)];
    tv_arg_parse_all(n_args, pos_args, kw_args, TV_ARRAY_SIZE(allowed_args), allowed_args, args);

    const char *filename = str_or_none(args[ARG_filename].u_obj, TV_QSTR_filename);
    const char *working_directory = str_or_none(args[ARG_working_directory].u_obj, TV_QSTR_working_directory);
    if (working_directory != nullptr && !run_cycle_is_dir(working_directory)) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("Invalid %q"), TV_QSTR_working_directory);
    }
    if (filename != nullptr && filename[0] != 0 && !run_cycle_is_file(working_directory, filename)) {
        tv_raise_ValueError(TV_ERROR_TEXT("File not found"));
    }
    uint8_t options = (args[ARG_reload_on_success].u_bool ? SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS : 0) |
                      (args[ARG_reload_on_error].u_bool ? SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR : 0) |
                      (args[ARG_sticky_on_success].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS : 0) |
                      (args[ARG_sticky_on_error].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR : 0) |
                      (args[ARG_sticky_on_reload].u_bool ? SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD : 0);
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
    if ((filename == nullptr || filename[0] == 0) && options == 0) {
        return tv_const_none;
    }
    if (filename == nullptr) {
        filename = "";
    }
    size_t name_len = strlen(filename) + 1;
    size_t dir_len = working_directory != nullptr ? strlen(working_directory) + 1 : 0;
    size_t size = sizeof(supervisor_next_code_info_t) + name_len + dir_len;
    supervisor_next_code_info_t *info = static_cast<supervisor_next_code_info_t *>(port_malloc(size, false));
    if (info == nullptr) {
        m_malloc_fail(size);
    }
    char *text = reinterpret_cast<char *>(info + 1);
    memcpy(text, filename, name_len);
    info->filename = text;
    info->working_directory = nullptr;
    if (working_directory != nullptr) {
        memcpy(text + name_len, working_directory, dir_len);
        info->working_directory = text + name_len;
    }
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    next_code_configuration = info;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1, supervisor_set_next_code_file);

tv_obj_t supervisor_get_setting(size_t n_args, const tv_obj_t *args) {
    if (!tv_obj_is_str(args[0])) {
        tv_arg_validate_type(args[0], &tv_type_str, TV_QSTR_key); // raises the standard TypeError
    }
    const char *key = tv_obj_str_get_str(args[0]);
    tv_obj_t dflt = n_args > 1 ? args[1] : tv_const_none;
    tv_obj_t value = tv_const_none;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_OK) {
        return value;
    }
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return dflt;
    }
    tv_raise_ValueError_varg(TV_ERROR_TEXT("Invalid %q"), TV_QSTR_value);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

// Without a display stack there is no terminal to restart; the sizes are
// still checked as ints.
tv_obj_t supervisor_reset_terminal(tv_obj_t x_pixels, tv_obj_t y_pixels) {
    (void)static_cast<uint16_t>(tv_obj_get_int(x_pixels));
    (void)static_cast<uint16_t>(tv_obj_get_int(y_pixels));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

tv_obj_t supervisor_set_usb_identification(size_t n_args, const tv_obj_t *pos_args, tv_map_t *kw_args) {
    (void)n_args;
    (void)pos_args;
    (void)kw_args;
    tv_raise_NotImplementedError(nullptr);
}
TV_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

constinit const tv_rom_map_elem_t supervisor_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_supervisor)},
    {TV_ROM_QSTR(TV_QSTR_runtime), TV_ROM_PTR(&supervisor_runtime_obj)},
    {TV_ROM_QSTR(TV_QSTR_reload), TV_ROM_PTR(&supervisor_reload_obj)},
    {TV_ROM_QSTR(TV_QSTR_RunReason), TV_ROM_PTR(&supervisor_run_reason_type)},
    {TV_ROM_QSTR(TV_QSTR_SafeModeReason), TV_ROM_WORD(tv_const_none)},
    {TV_ROM_QSTR(TV_QSTR_set_next_code_file), TV_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {TV_ROM_QSTR(TV_QSTR_ticks_ms), TV_ROM_PTR(&supervisor_ticks_ms_obj)},
    {TV_ROM_QSTR(TV_QSTR_get_previous_traceback), TV_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {TV_ROM_QSTR(TV_QSTR_get_setting), TV_ROM_PTR(&supervisor_get_setting_obj)},
    {TV_ROM_QSTR(TV_QSTR_reset_terminal), TV_ROM_PTR(&supervisor_reset_terminal_obj)},
    {TV_ROM_QSTR(TV_QSTR_set_usb_identification), TV_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {TV_ROM_QSTR(TV_QSTR_status_bar), TV_ROM_PTR(&supervisor_status_bar_obj)},
};

} // namespace

TV_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);
