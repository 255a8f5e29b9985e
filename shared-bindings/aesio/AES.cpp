// The aesio.AES type: construction and rekey with their key and IV rules,
// encrypt_into/decrypt_into with the mode's length rules, and the mode
// property (read and write).
#include "shared-module/aesio/__init__.h"

#include "py/objfun.h"
#include "py/runtime.h"

// Binds the AES cipher to Python: each entry point turns its arguments into raw pointers and
// checked lengths, then hands them to a common_hal_aesio_aes_ function. The constructor and rekey
// share the key and IV checks, and the constructor and the mode setter share the mode check.
// Encryption and decryption go through one buffer check that reads the object's current mode, so
// assigning mode changes which lengths are accepted from then on. The checks run before the cipher
// call, so a rejected argument does not reach the cipher state.
static AES_MODE validate_mode(tv_int_t mode) {
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        tv_raise_NotImplementedError(TV_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return (AES_MODE)mode;
}

// Accepts an object with a readable buffer of 16, 24 or 32 bytes, the key sizes of AES-128,
// AES-192 and AES-256. The record is filled before its length is tested, so it may be used only
// after a normal return.
static void get_key(tv_obj_t key_in, tv_buffer_info_t *key) {
    tv_get_buffer_raise(key_in, key, TV_BUFFER_READ);
    if (key->len != 16 && key->len != 24 && key->len != 32) {
        tv_raise_ValueError(TV_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
}

// None (or an omitted IV) gives null; anything else must be a 16-byte
// buffer, so a wrong object is an error rather than a silent zero IV.
static const uint8_t *get_iv(tv_obj_t iv_in) {
    // A missing IV arrives in two forms: as None from the constructor's default, and as the absent
    // marker from rekey when it gets no third argument.
    if (iv_in == tv_const_none || iv_in == TV_OBJ_ABSENT) {
        return nullptr;
    }
    tv_buffer_info_t iv;
    tv_get_buffer_raise(iv_in, &iv, TV_BUFFER_READ);
    // The length has to be settled here, because only the pointer is returned and the caller
    // cannot tell how many bytes lie behind it.
    tv_arg_validate_length(iv.len, AES_BLOCKLEN, TV_QSTR_IV);
    return (const uint8_t *)iv.buf;
}

static tv_obj_t aesio_aes_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    // These indices must keep the order of the table below, since vals is filled by position in
    // that table.
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_key, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_mode, TV_ARG_INT, {.u_int = AES_MODE_ECB}},
        {TV_QSTR_IV, TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_counter, TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all_kw_array(n_args, n_kw, args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_buffer_info_t key;
    get_key(vals[ARG_key].u_obj, &key);
    AES_MODE mode = validate_mode(vals[ARG_mode].u_int);
    const uint8_t *iv = get_iv(vals[ARG_IV].u_obj);
    uint32_t counter = 0;
    if (vals[ARG_counter].u_obj != tv_const_none) {
        // Only the low 32 bits are kept: 0x100000001 gives 1 and -1 gives 0xFFFFFFFF.
        counter = (uint32_t)tv_obj_get_int_truncated(vals[ARG_counter].u_obj);
    }
    // The record is allocated only after all arguments have passed, so a bad one raises before an
    // object exists.
    aesio_aes_obj_t *self = tv_obj_malloc(aesio_aes_obj_t, type);
    common_hal_aesio_aes_construct(self, (const uint8_t *)key.buf, key.len, iv, mode, counter);
    return tv_obj_from_ptr(self);
}

static tv_obj_t aesio_aes_rekey(size_t n_args, const tv_obj_t *args) {
    aesio_aes_obj_t *self = tv_obj_to_ptr<aesio_aes_obj_t>(args[0]);
    tv_buffer_info_t key;
    get_key(args[1], &key);
    const uint8_t *iv = get_iv(n_args > 2 ? args[2] : TV_OBJ_ABSENT);
    common_hal_aesio_aes_rekey(self, (const uint8_t *)key.buf, key.len, iv);
    return tv_const_none;
}
// The counts include the object itself in args[0], so 2 to 3 means a key and an optional IV.
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aesio_aes_rekey_obj, 2, 3, aesio_aes_rekey);

// Checks the two buffers against each other and against the mode.
static void check_buffers(aesio_aes_obj_t *self, tv_obj_t src_in, tv_obj_t dest_in, tv_buffer_info_t *src,
                          tv_buffer_info_t *dest) {
    tv_get_buffer_raise(src_in, src, TV_BUFFER_READ);
    tv_get_buffer_raise(dest_in, dest, TV_BUFFER_WRITE);
    // A single length is passed on for both buffers, so they have to agree.
    if (src->len != dest->len) {
        tv_raise_ValueError(TV_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    if (self->mode == AES_MODE_ECB && src->len != AES_BLOCKLEN) {
        tv_raise_ValueError(TV_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    // An empty pair passes, as 0 % 16 is 0, while 20 bytes fail with remainder 4. CTR has no rule
    // here and takes a length such as 5.
    if (self->mode == AES_MODE_CBC && src->len % AES_BLOCKLEN != 0) {
        tv_raise_ValueError(TV_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
}

static tv_obj_t aesio_aes_encrypt_into(tv_obj_t self_in, tv_obj_t src_in, tv_obj_t dest_in) {
    aesio_aes_obj_t *self = tv_obj_to_ptr<aesio_aes_obj_t>(self_in);
    tv_buffer_info_t src, dest;
    check_buffers(self, src_in, dest_in, &src, &dest);
    common_hal_aesio_aes_encrypt(self, (const uint8_t *)src.buf, (uint8_t *)dest.buf, src.len);
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_3(aesio_aes_encrypt_into_obj, aesio_aes_encrypt_into);

static tv_obj_t aesio_aes_decrypt_into(tv_obj_t self_in, tv_obj_t src_in, tv_obj_t dest_in) {
    aesio_aes_obj_t *self = tv_obj_to_ptr<aesio_aes_obj_t>(self_in);
    tv_buffer_info_t src, dest;
    check_buffers(self, src_in, dest_in, &src, &dest);
    common_hal_aesio_aes_decrypt(self, (const uint8_t *)src.buf, (uint8_t *)dest.buf, src.len);
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_3(aesio_aes_decrypt_into_obj, aesio_aes_decrypt_into);

// mode reads and writes here; the methods come from the table.
static void aesio_aes_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    aesio_aes_obj_t *self = tv_obj_to_ptr<aesio_aes_obj_t>(self_in);
    if (attr != TV_QSTR_mode) {
        // The marker sends the lookup on to the locals table, where the three methods are found.
        dest[1] = TV_OBJ_MARKER;
        return;
    }
    if (dest[0] == TV_OBJ_ABSENT) {
        dest[0] = tv_obj_new_small_int(self->mode);
    } else if (dest[1] != TV_OBJ_ABSENT) {
        // dest[1] holds the new value on a store and is absent on a delete, which therefore
        // changes nothing. validate_mode raises before the setter runs, so a bad value leaves the
        // old mode in force.
        common_hal_aesio_aes_set_mode(self, validate_mode(tv_obj_get_int(dest[1])));
        dest[0] = TV_OBJ_ABSENT; // stored
    }
}

static constinit const tv_rom_map_elem_t aesio_aes_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_encrypt_into), TV_ROM_PTR(&aesio_aes_encrypt_into_obj)},
    {TV_ROM_QSTR(TV_QSTR_decrypt_into), TV_ROM_PTR(&aesio_aes_decrypt_into_obj)},
    {TV_ROM_QSTR(TV_QSTR_rekey), TV_ROM_PTR(&aesio_aes_rekey_obj)},
};
static TV_DEFINE_CONST_DICT(aesio_aes_locals_dict, aesio_aes_locals_table);

TV_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, TV_QSTR_AES, TV_TYPE_FLAG_NONE, make_new, aesio_aes_make_new, attr,
                         aesio_aes_attr, locals_dict, &aesio_aes_locals_dict);
