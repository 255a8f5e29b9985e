// The gc module: collect, disable/enable/isenabled (automatic collection on
// allocation failure) and the two memory figures. There is no threshold.
#include "py/gc.h"
#include "py/modgc.h"
#include "py/objfun.h"

static tv_obj_t gc_collect_fun() {
    gc_collect();
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fun);

static tv_obj_t gc_disable() {
    TV_STATE_MEM(gc_auto_collect_enabled) = 0;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable);

static tv_obj_t gc_enable() {
    TV_STATE_MEM(gc_auto_collect_enabled) = 1;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable);

static tv_obj_t gc_isenabled() {
    return tv_obj_new_bool(TV_STATE_MEM(gc_auto_collect_enabled) != 0);
}
TV_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled);

// Bytes that could still be allocated: the free blocks of every area and
// what the outer heap could add as a new area.
static tv_obj_t gc_mem_free() {
    gc_info_t info;
    gc_info(&info);
    return tv_obj_new_small_int((tv_int_t)(info.free + info.max_new_split));
}
TV_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free);

static tv_obj_t gc_mem_alloc() {
    gc_info_t info;
    gc_info(&info);
    return tv_obj_new_small_int((tv_int_t)info.used);
}
TV_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc);

static constinit const tv_rom_map_elem_t gc_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_gc)},
    {TV_ROM_QSTR(TV_QSTR_collect), TV_ROM_PTR(&gc_collect_obj)},
    {TV_ROM_QSTR(TV_QSTR_disable), TV_ROM_PTR(&gc_disable_obj)},
    {TV_ROM_QSTR(TV_QSTR_enable), TV_ROM_PTR(&gc_enable_obj)},
    {TV_ROM_QSTR(TV_QSTR_isenabled), TV_ROM_PTR(&gc_isenabled_obj)},
    {TV_ROM_QSTR(TV_QSTR_mem_free), TV_ROM_PTR(&gc_mem_free_obj)},
    {TV_ROM_QSTR(TV_QSTR_mem_alloc), TV_ROM_PTR(&gc_mem_alloc_obj)},
};

TV_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);
