// SHA-1 and SHA-256 through Mbed TLS's PSA hash interface. Every PSA status
// is checked: a failure would mean a broken crypto library, and is reported
// as RuntimeError rather than as a wrong digest. The operation record holds
// no pointers (the library's built-in hashes keep their state inline), so it
// lives inside the collected object.
#include "shared-module/hashlib/Hash.h"

#include <string.h>

#include "py/runtime.h"

static void check_status(psa_status_t status) {
    if (status != PSA_SUCCESS) {
        tv_raise_RuntimeError_varg(TV_ERROR_TEXT("hash operation failed: %d"), (int)status);
    }
}

hashlib_hash_obj_t *common_hal_hashlib_new(const char *name, size_t name_len) {
    psa_algorithm_t alg;
    if (name_len == 4 && memcmp(name, "sha1", 4) == 0) {
        alg = PSA_ALG_SHA_1;
    } else if (name_len == 6 && memcmp(name, "sha256", 6) == 0) {
        alg = PSA_ALG_SHA_256;
    } else {
        return nullptr;
    }
    check_status(psa_crypto_init()); // does nothing after the first call
    hashlib_hash_obj_t *self = tv_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    memset(&self->hash_op, 0, sizeof(self->hash_op)); // the PSA initial state
    self->hash_alg = alg;
    check_status(psa_hash_setup(&self->hash_op, alg));
    return self;
}

void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    check_status(psa_hash_update(&self->hash_op, data, len));
}

// The digest finishes a clone, so the running operation can take more data.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *data, size_t len) {
    psa_hash_operation_t clone;
    memset(&clone, 0, sizeof(clone));
    check_status(psa_hash_clone(&self->hash_op, &clone));
    size_t written = 0;
    psa_status_t status = psa_hash_finish(&clone, data, len, &written);
    if (status != PSA_SUCCESS) {
        psa_hash_abort(&clone);
    }
    check_status(status);
    if (written != len) {
        tv_raise_RuntimeError_varg(TV_ERROR_TEXT("hash operation failed: %d"), (int)PSA_ERROR_GENERIC_ERROR);
    }
}

size_t common_hal_hashlib_hash_get_digest_size(hashlib_hash_obj_t *self) {
    return PSA_HASH_LENGTH(self->hash_alg);
}
