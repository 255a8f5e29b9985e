// supervisor.RunReason: the four reasons a run starts, as enum members with
// the run cycle's run-reason values.
#include "py/objdict.h"
#include "py/objtype.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/reload.h"

namespace {

constinit const fl_enum_obj_t run_reason_startup =
    FL_ENUM_MEMBER(supervisor_run_reason_type, STARTUP, RUN_REASON_STARTUP);
constinit const fl_enum_obj_t run_reason_auto_reload =
    FL_ENUM_MEMBER(supervisor_run_reason_type, AUTO_RELOAD, RUN_REASON_AUTO_RELOAD);
constinit const fl_enum_obj_t run_reason_supervisor_reload =
    FL_ENUM_MEMBER(supervisor_run_reason_type, SUPERVISOR_RELOAD, RUN_REASON_SUPERVISOR_RELOAD);
constinit const fl_enum_obj_t run_reason_repl_reload =
    FL_ENUM_MEMBER(supervisor_run_reason_type, REPL_RELOAD, RUN_REASON_REPL_RELOAD);

constinit const tv_rom_map_elem_t run_reason_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_STARTUP), TV_ROM_PTR(&run_reason_startup)},
    {TV_ROM_QSTR(TV_QSTR_AUTO_RELOAD), TV_ROM_PTR(&run_reason_auto_reload)},
    {TV_ROM_QSTR(TV_QSTR_SUPERVISOR_RELOAD), TV_ROM_PTR(&run_reason_supervisor_reload)},
    {TV_ROM_QSTR(TV_QSTR_REPL_RELOAD), TV_ROM_PTR(&run_reason_repl_reload)},
};
TV_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);

void run_reason_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    (void)kind;
    fl_enum_obj_print_helper(TV_QSTR_supervisor, print, self);
}

} // namespace

TV_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, TV_QSTR_RunReason, TV_TYPE_FLAG_NONE, print, run_reason_print,
                         locals_dict, &run_reason_locals_dict);
