// The supervisor module: the program's handle on the run cycle (why this
// run started, what runs next, reload, settings, auto-reload, the status
// LED's brightness, the status line) and a 29-bit millisecond tick.
#pragma once

#include "py/obj.h"
#include "shared-bindings/util/enum.h"

extern const tv_obj_dict_t supervisor_module_globals;
extern const tv_obj_type_t supervisor_run_reason_type;
extern const tv_obj_type_t supervisor_runtime_type;

// The status line object (type Status_Bar).
extern const tv_obj_base_t supervisor_status_bar_obj;
