// The tovrik module: const(x), which the compiler folds where it can and
// which at run time simply returns its argument.
#include "py/modtovrik.h"

#include "py/objfun.h"

TV_DEFINE_CONST_FUN_OBJ_1(tovrik_const_obj, tv_identity);

static constinit const tv_rom_map_elem_t tovrik_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_tovrik)},
    {TV_ROM_QSTR(TV_QSTR_const), TV_ROM_PTR(&tovrik_const_obj)},
};
TV_DEFINE_CONST_DICT(tovrik_module_globals, tovrik_module_globals_table);
