// The hash object behind hashlib.new: a running PSA hash operation and its
// algorithm. The bindings are shared-bindings/hashlib/.
#pragma once

#include <psa/crypto.h>

#include "py/obj.h"

struct hashlib_hash_obj_t {
    tv_obj_base_t base;
    psa_hash_operation_t hash_op;
    psa_algorithm_t hash_alg;
};

extern const tv_obj_type_t hashlib_hash_type;

// Null when the name is neither "sha1" nor "sha256".
hashlib_hash_obj_t *common_hal_hashlib_new(const char *name, size_t name_len);
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len);
// Writes the digest of everything fed so far into data (digest_size bytes);
// the running operation goes on.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *data, size_t len);
size_t common_hal_hashlib_hash_get_digest_size(hashlib_hash_obj_t *self);
