// The array module: a namespace that binds the array type. The type itself,
// with bytearray and memoryview, is in py/objarray.cpp.
#include "py/modarray.h"

#include "py/objarray.h"

static constexpr tv_rom_map_elem_t array_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_array)},
    {TV_ROM_QSTR(TV_QSTR_array), TV_ROM_PTR(&tv_type_array)},
};

TV_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);
