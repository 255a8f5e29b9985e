// The Hash type of hashlib: update(data), digest() and the read-only
// digest_size, over shared-module/hashlib/.
#include "shared-module/hashlib/Hash.h"

#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Exposes a running hash to Python: update feeds the bytes of a readable buffer into the object,
// and digest returns the result as a new bytes object. The type registers no constructor; its
// objects come from hashlib.new.
static tv_obj_t hashlib_hash_update(tv_obj_t self_in, tv_obj_t data) {
    tv_buffer_info_t bufinfo;
    tv_get_buffer_raise(data, &bufinfo, TV_BUFFER_READ);
    common_hal_hashlib_hash_update(tv_obj_to_ptr<hashlib_hash_obj_t>(self_in), (const uint8_t *)bufinfo.buf,
                                   bufinfo.len);
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_2(hashlib_hash_update_obj, hashlib_hash_update);

static tv_obj_t hashlib_hash_digest(tv_obj_t self_in) {
    hashlib_hash_obj_t *self = tv_obj_to_ptr<hashlib_hash_obj_t>(self_in);
    size_t size = common_hal_hashlib_hash_get_digest_size(self);
    // The result is allocated at its final size and then filled in place, which saves a temporary
    // buffer and a copy.
    tv_obj_t result = tv_obj_new_bytes_of_zeros(size);
    size_t len;
    // The cast drops const to write into a bytes object, which Python treats as immutable. This
    // relies on the object being new and not yet handed out.
    uint8_t *data = (uint8_t *)tv_obj_str_get_data(result, &len);
    common_hal_hashlib_hash_digest(self, data, len);
    return result;
}
static TV_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_digest_obj, hashlib_hash_digest);

// digest_size is answered here; everything else falls through to the table.
static void hashlib_hash_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    // Only a read is answered here; a store or delete goes on to the table, which has no such
    // entry.
    if (attr == TV_QSTR_digest_size && dest[0] == TV_OBJ_ABSENT) {
        size_t size = common_hal_hashlib_hash_get_digest_size(tv_obj_to_ptr<hashlib_hash_obj_t>(self_in));
        dest[0] = tv_obj_new_small_int((tv_int_t)size);
        return;
    }
    dest[1] = TV_OBJ_MARKER;
}

static constinit const tv_rom_map_elem_t hashlib_hash_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_update), TV_ROM_PTR(&hashlib_hash_update_obj)},
    {TV_ROM_QSTR(TV_QSTR_digest), TV_ROM_PTR(&hashlib_hash_digest_obj)},
};
static TV_DEFINE_CONST_DICT(hashlib_hash_locals_dict, hashlib_hash_locals_table);

TV_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, TV_QSTR_Hash, TV_TYPE_FLAG_NONE, attr, hashlib_hash_attr, locals_dict,
                         &hashlib_hash_locals_dict);
