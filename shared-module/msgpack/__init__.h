// MessagePack packing onto a writable stream and unpacking from a readable
// one, with the ExtType record for extension values. The Python interface
// is shared-bindings/msgpack/.
#pragma once

#include "py/obj.h"

struct mod_msgpack_extype_obj_t {
    tv_obj_base_t base;
    int32_t code; // 0-127 when made from Python; unpacked codes may be negative
    tv_obj_t data;
};

extern const tv_obj_type_t mod_msgpack_exttype_type;

// Nesting deeper than this raises instead of exhausting the C stack.
inline constexpr unsigned MSGPACK_MAX_DEPTH = 100;

tv_obj_t mod_msgpack_new_exttype(int32_t code, tv_obj_t data);
// default_handler: TV_OBJ_ABSENT or a callable for values the format cannot hold.
void common_hal_msgpack_pack(tv_obj_t obj, tv_obj_t stream, tv_obj_t default_handler);
// ext_hook: TV_OBJ_ABSENT or a callable taking (code, data).
tv_obj_t common_hal_msgpack_unpack(tv_obj_t stream, tv_obj_t ext_hook, bool use_list);
