// The aesio.AES object: a cipher context, a mode and the counter given to
// the constructor. The bindings are shared-bindings/aesio/.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "shared-module/aesio/aes.h"

enum AES_MODE {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

struct aesio_aes_obj_t {
    tv_obj_base_t base;
    AES_ctx ctx;
    AES_MODE mode;
    uint32_t counter;
};

extern const tv_obj_type_t aesio_aes_type;

// key_len is 16, 24 or 32 and iv null or 16 bytes (checked by the caller).
void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len,
                                    const uint8_t *iv, AES_MODE mode, uint32_t counter);
// A new key; a null iv resets the chaining state to zeros.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv);
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode);
// src is copied into dest (the two may overlap), then dest is transformed in
// place; the lengths are equal and fit the mode (checked by the caller).
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len);
