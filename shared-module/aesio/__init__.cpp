// The AES object's operations: key set-up with or without an IV, and the
// in-place transformation of the caller's buffer by the current mode.
#include "shared-module/aesio/__init__.h"

#include <string.h>

// The clearing must come before the key set-up, which fills the same context. It removes the old
// round keys and sets the IV to zeros, which is what remains when iv is null. Mode and counter are
// left alone.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    memset(&self->ctx, 0, sizeof(self->ctx));
    if (iv != nullptr) {
        AES_init_ctx_iv(&self->ctx, key, key_len, iv);
    } else {
        AES_init_ctx(&self->ctx, key, key_len);
    }
}

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len,
                                    const uint8_t *iv, AES_MODE mode, uint32_t counter) {
    self->mode = mode;
    self->counter = counter;
    common_hal_aesio_aes_rekey(self, key, key_len, iv);
}

// Leaves the context alone, so the chaining state carries on from the last operation.
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode) {
    self->mode = mode;
}

// Works on dest only, after the copy, so src keeps its contents unless the two overlap.
static void transform(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len, bool encrypt) {
    if (len == 0) {
        return; // empty buffers may have no storage at all
    }
    memmove(dest, src, len); // the buffers may overlap
    switch (self->mode) {
        // The ECB functions take no length and process exactly one 16-byte block, so len must be
        // 16 here.
        case AES_MODE_ECB:
            if (encrypt) {
                AES_ECB_encrypt(&self->ctx, dest);
            } else {
                AES_ECB_decrypt(&self->ctx, dest);
            }
            break;
        case AES_MODE_CBC:
            if (encrypt) {
                AES_CBC_encrypt_buffer(&self->ctx, dest, len);
            } else {
                AES_CBC_decrypt_buffer(&self->ctx, dest, len);
            }
            break;
        case AES_MODE_CTR:
            // CTR only XORs a keystream into the data, so both directions are the same call and
            // encrypt is not looked at.
            AES_CTR_xcrypt_buffer(&self->ctx, dest, len);
            break;
    }
}

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len) {
    transform(self, src, dest, len, true);
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len) {
    transform(self, src, dest, len, false);
}
