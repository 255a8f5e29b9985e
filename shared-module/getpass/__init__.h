// getpass: a line read from the console without echo. The binding layer is
// shared-bindings/getpass/.
#pragma once

#include "py/obj.h"

// Writes the prompt (to stream when it is not TV_OBJ_ABSENT, else to the
// console) and returns the line typed, without its end.
tv_obj_t shared_module_getpass_getpass(const char *prompt, size_t prompt_len, tv_obj_t stream);
