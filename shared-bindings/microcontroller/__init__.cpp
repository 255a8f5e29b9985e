// The microcontroller module as far as the run cycle needs it: reset(),
// on_next_reset() with the RunMode enum, the interrupt switches and
// delay_us. Pins and the processor object join with the hardware modules.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/argcheck.h"
#include "py/errtext.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/util/enum.h"

namespace {

// Exposes reset, run mode, delay and interrupt control to Python as thin wrappers over the
// common_hal_mcu_ functions. The RunMode members are constant objects that each carry an
// mcu_runmode_t number; the type's locals table gives them their names, and on_next_reset turns a
// member back into its number.
constinit const fl_enum_obj_t runmode_uf2 = FL_ENUM_MEMBER(mcu_runmode_type, UF2, RUNMODE_UF2);
constinit const fl_enum_obj_t runmode_normal = FL_ENUM_MEMBER(mcu_runmode_type, NORMAL, RUNMODE_NORMAL);
constinit const fl_enum_obj_t runmode_safe_mode = FL_ENUM_MEMBER(mcu_runmode_type, SAFE_MODE, RUNMODE_SAFE_MODE);
constinit const fl_enum_obj_t runmode_bootloader = FL_ENUM_MEMBER(mcu_runmode_type, BOOTLOADER, RUNMODE_BOOTLOADER);

// Makes the members reachable as attributes, as in RunMode.UF2. A new mode needs an enumerator, a
// member object above and an entry here.
constinit const tv_rom_map_elem_t runmode_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_UF2), TV_ROM_PTR(&runmode_uf2)},
    {TV_ROM_QSTR(TV_QSTR_NORMAL), TV_ROM_PTR(&runmode_normal)},
    {TV_ROM_QSTR(TV_QSTR_SAFE_MODE), TV_ROM_PTR(&runmode_safe_mode)},
    {TV_ROM_QSTR(TV_QSTR_BOOTLOADER), TV_ROM_PTR(&runmode_bootloader)},
};
TV_DEFINE_CONST_DICT(runmode_locals_dict, runmode_locals_table);

// The kind is ignored, so str and repr give the same text.
void runmode_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    (void)kind;
    fl_enum_obj_print_helper(TV_QSTR_microcontroller, print, self);
}

// No return value is needed, because common_hal_mcu_reset is declared noreturn.
tv_obj_t mcu_reset(void) { common_hal_mcu_reset(); }
TV_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

tv_obj_t mcu_on_next_reset(tv_obj_t run_mode) {
    // This test must come before the cast, which reads value from the member's record. A plain 2
    // is refused even though RunMode.SAFE_MODE carries that number.
    if (!tv_obj_is_type(run_mode, &mcu_runmode_type)) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("Invalid %q"), TV_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset(static_cast<mcu_runmode_t>(tv_obj_to_ptr<fl_enum_obj_t>(run_mode)->value));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

tv_obj_t mcu_delay_us(tv_obj_t delay) {
    tv_int_t us = tv_obj_get_int(delay);
    // Zero and negative delays return at once. Without the test, -1 would become 4294967295
    // microseconds in the unsigned cast, a wait of over 71 minutes.
    if (us > 0) {
        common_hal_mcu_delay_us(static_cast<uint32_t>(us));
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

// No count is kept here: the calls nest below this wrapper, so two disables need two enables.
tv_obj_t mcu_disable_interrupts(void) {
    common_hal_mcu_disable_interrupts();
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

tv_obj_t mcu_enable_interrupts(void) {
    common_hal_mcu_enable_interrupts();
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

// nvm and watchdog are present as None, so reading them gives None rather than an AttributeError.
constinit const tv_rom_map_elem_t mcu_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_microcontroller)},
    {TV_ROM_QSTR(TV_QSTR_delay_us), TV_ROM_PTR(&mcu_delay_us_obj)},
    {TV_ROM_QSTR(TV_QSTR_disable_interrupts), TV_ROM_PTR(&mcu_disable_interrupts_obj)},
    {TV_ROM_QSTR(TV_QSTR_enable_interrupts), TV_ROM_PTR(&mcu_enable_interrupts_obj)},
    {TV_ROM_QSTR(TV_QSTR_on_next_reset), TV_ROM_PTR(&mcu_on_next_reset_obj)},
    {TV_ROM_QSTR(TV_QSTR_reset), TV_ROM_PTR(&mcu_reset_obj)},
    {TV_ROM_QSTR(TV_QSTR_nvm), TV_ROM_WORD(tv_const_none)},
    {TV_ROM_QSTR(TV_QSTR_watchdog), TV_ROM_WORD(tv_const_none)},
    {TV_ROM_QSTR(TV_QSTR_RunMode), TV_ROM_PTR(&mcu_runmode_type)},
};

} // namespace

// Defined outside the unnamed namespace to match the header's extern declaration, which lets the
// code above take its address earlier.
TV_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, TV_QSTR_RunMode, TV_TYPE_FLAG_NONE, print, runmode_print, locals_dict,
                         &runmode_locals_dict);
TV_DEFINE_CONST_DICT(microcontroller_module_globals, mcu_module_globals_table);
