// In-memory streams: io.StringIO (text) and io.BytesIO (bytes), one record
// and one set of stream primitives behind two types. The io module's table
// (shared-bindings/io/) binds them; py/stream.cpp supplies the generic methods.
#pragma once

#include "py/obj.h"
#include "py/vstr.h"

struct tv_obj_stringio_t {
    tv_obj_base_t base;
    vstr_t *vstr;     // null once closed
    size_t pos;       // in bytes
    tv_obj_t ref_obj; // the str whose bytes vstr borrows, or TV_OBJ_ABSENT
};

extern const tv_obj_type_t tv_type_stringio;
extern const tv_obj_type_t tv_type_bytesio;
