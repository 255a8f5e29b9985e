// The errno module: __name__, the errorcode dict from number to name, and
// one constant per errno, all constant data built from TV_ERRNO_LIST.
#include "py/errno_table.h"
#include "py/map.h"
#include "py/moderrno.h"

#define TV_ERRNO_CODE_ENTRY(number, name, text) {TV_ROM_INT(number), TV_ROM_QSTR(name)},
static constinit const tv_rom_map_elem_t errno_errorcode_table[] = {TV_ERRNO_LIST(TV_ERRNO_CODE_ENTRY)};
#undef TV_ERRNO_CODE_ENTRY

// The keys are small integers, so the map is searched by value, not by
// interned-string identity.
constinit const tv_obj_dict_t errno_errorcode_dict = {
    .base = {&tv_type_dict},
    .map = {.all_keys_are_qstrs = 0, .is_fixed = 1, .is_ordered = 1, .used = TV_ARRAY_SIZE(errno_errorcode_table),
            .alloc = TV_ARRAY_SIZE(errno_errorcode_table), .rom_table = errno_errorcode_table},
};

#define TV_ERRNO_GLOBAL_ENTRY(number, name, text) {TV_ROM_QSTR(name), TV_ROM_INT(number)},
static constinit const tv_rom_map_elem_t errno_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_errno)},
    {TV_ROM_QSTR(TV_QSTR_errorcode), TV_ROM_PTR(&errno_errorcode_dict)},
    TV_ERRNO_LIST(TV_ERRNO_GLOBAL_ENTRY)};
#undef TV_ERRNO_GLOBAL_ENTRY

TV_DEFINE_CONST_DICT(errno_module_globals, errno_module_globals_table);
