// The globals tables of the library modules bound in shared-bindings/ and
// extmod/ (json, msgpack, random, time, rainbowio, warnings, getpass,
// hashlib, zlib, aesio, io), for the built-in module tables of py/objmodule.cpp.
#pragma once

#include "py/obj.h"

extern const tv_obj_dict_t random_module_globals;
extern const tv_obj_dict_t time_module_globals;
extern const tv_obj_dict_t rainbowio_module_globals;
extern const tv_obj_dict_t warnings_module_globals;
