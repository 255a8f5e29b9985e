// The __future__ module: the one feature name programs import from it.
// Annotations are always postponed here, so the flag only says so.
#include "py/modtovrik.h"

static constinit const tv_rom_map_elem_t future_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR___future__)},
    {TV_ROM_QSTR(TV_QSTR_annotations), TV_ROM_WORD(tv_const_true)},
};
TV_DEFINE_CONST_DICT(future_module_globals, future_module_globals_table);
