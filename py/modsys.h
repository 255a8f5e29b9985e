// The sys module's namespace (py/modsys.cpp) and the names other parts of
// the runtime use: the list of attributes that live in the VM state
// (sys.path), and sys.exit's raise.
#pragma once

#include "py/map.h"
#include "py/qstr.h"

extern const tv_obj_dict_t sys_module_globals;

// The sys attributes held in TV_STATE_ROOT(sys_mutable), in index order,
// ending with TV_QSTRnull.
extern const qstr sys_mutable_keys[];

// Raises SystemExit carrying arg, or without arguments when arg is absent.
TV_NORETURN void tv_sys_exit(tv_obj_t arg);
