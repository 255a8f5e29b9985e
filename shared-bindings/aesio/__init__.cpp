// The aesio module: the AES type, the mode constants, the block size and
// the accepted key sizes.
#include "shared-bindings/library_modules.h"
#include "shared-module/aesio/__init__.h"

#include "py/map.h"
#include "py/objtuple.h"

// key_size: a constant three-item tuple, laid out as a tuple record.
struct aesio_key_size_tuple_t {
    tv_obj_base_t base;
    size_t len;
    tv_rom_obj_t items[3];
};
static_assert(offsetof(aesio_key_size_tuple_t, items) == offsetof(tv_obj_tuple_t, items));
static constinit const aesio_key_size_tuple_t aesio_key_size_tuple = {
    {&tv_type_tuple}, 3, {TV_ROM_INT(16), TV_ROM_INT(24), TV_ROM_INT(32)}};

static constinit const tv_rom_map_elem_t aesio_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_aesio)},
    {TV_ROM_QSTR(TV_QSTR_AES), TV_ROM_PTR(&aesio_aes_type)},
    {TV_ROM_QSTR(TV_QSTR_MODE_ECB), TV_ROM_INT(AES_MODE_ECB)},
    {TV_ROM_QSTR(TV_QSTR_MODE_CBC), TV_ROM_INT(AES_MODE_CBC)},
    {TV_ROM_QSTR(TV_QSTR_MODE_CTR), TV_ROM_INT(AES_MODE_CTR)},
    {TV_ROM_QSTR(TV_QSTR_block_size), TV_ROM_INT(16)},
    {TV_ROM_QSTR(TV_QSTR_key_size), TV_ROM_PTR(&aesio_key_size_tuple)},
};
TV_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);
