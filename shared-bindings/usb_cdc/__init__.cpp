// The usb_cdc module: the Serial type, the console and data port objects
// (None until the USB start, or when that port is off), and enable/disable,
// which only record the wish for the next power-up's USB start.
#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "supervisor/usb.h"

namespace {

tv_obj_t usb_cdc_disable(void) {
    usb_cdc_console_is_enabled = false;
    usb_cdc_data_is_enabled = false;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

tv_obj_t usb_cdc_enable(size_t n_args, const tv_obj_t *pos_args, tv_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    static constexpr tv_arg_t allowed_args[] = {
        {TV_QSTR_console, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = true}},
        {TV_QSTR_data, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = false}},
    };
    tv_arg_val_t args[TV_ARRAY_SIZE(allowed_args)];
    tv_arg_parse_all(n_args, pos_args, kw_args, TV_ARRAY_SIZE(allowed_args), allowed_args, args);
    usb_cdc_console_is_enabled = args[ARG_console].u_bool;
    usb_cdc_data_is_enabled = args[ARG_data].u_bool;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

constexpr size_t kConsoleEntry = 2;
constexpr size_t kDataEntry = 3;

// Not const: the USB start fills in the two port objects.
constinit tv_rom_map_elem_t usb_cdc_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_usb_cdc)},
    {TV_ROM_QSTR(TV_QSTR_Serial), TV_ROM_PTR(&usb_cdc_serial_type)},
    {TV_ROM_QSTR(TV_QSTR_console), TV_ROM_WORD(tv_const_none)},
    {TV_ROM_QSTR(TV_QSTR_data), TV_ROM_WORD(tv_const_none)},
    {TV_ROM_QSTR(TV_QSTR_disable), TV_ROM_PTR(&usb_cdc_disable_obj)},
    {TV_ROM_QSTR(TV_QSTR_enable), TV_ROM_PTR(&usb_cdc_enable_obj)},
};

tv_rom_obj_t port_entry(usb_cdc_serial_obj_t *port) {
    return port != nullptr ? TV_ROM_PTR(port) : TV_ROM_WORD(tv_const_none);
}

} // namespace

void usb_cdc_set_module_ports(usb_cdc_serial_obj_t *console, usb_cdc_serial_obj_t *data) {
    usb_cdc_module_globals_table[kConsoleEntry].value = port_entry(console);
    usb_cdc_module_globals_table[kDataEntry].value = port_entry(data);
}

TV_DEFINE_CONST_DICT(usb_cdc_module_globals, usb_cdc_module_globals_table);
