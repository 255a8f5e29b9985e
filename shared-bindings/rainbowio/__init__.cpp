// The rainbowio module: colorwheel(n) over shared-module/rainbowio/.
#include "shared-module/rainbowio/__init__.h"

#include "shared-bindings/library_modules.h"
#include "py/objfun.h"
#include "py/runtime.h"

static tv_obj_t rainbowio_colorwheel(tv_obj_t n) {
    return tv_obj_new_small_int(colorwheel(tv_obj_get_float(n)));
}
static TV_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

static constinit const tv_rom_map_elem_t rainbowio_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_rainbowio)},
    {TV_ROM_QSTR(TV_QSTR_colorwheel), TV_ROM_PTR(&rainbowio_colorwheel_obj)},
};
TV_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);
