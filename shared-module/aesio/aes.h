// The AES block cipher of FIPS-197 (128-, 192- and 256-bit keys) and the
// ECB, CBC and CTR modes over it, working in place on whole buffers. The
// aesio module (shared-module/aesio/__init__.cpp) drives these.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr size_t AES_BLOCKLEN = 16;
inline constexpr size_t AES_MAX_KEYLEN = 32;
inline constexpr size_t AES_MAX_ROUND_KEY_SIZE = 240; // 15 round keys of 16 bytes

struct AES_ctx {
    uint8_t RoundKey[AES_MAX_ROUND_KEY_SIZE];
    uint8_t Iv[AES_BLOCKLEN];
    uint8_t KeyLength; // 16, 24 or 32
    uint8_t Nr;        // rounds: 10, 12 or 14
    uint8_t Nk;        // key words: 4, 6 or 8
};

// key_len must be 16, 24 or 32. The IV is left as it is.
void AES_init_ctx(AES_ctx *ctx, const uint8_t *key, size_t key_len);
void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv);

// One 16-byte block in place.
void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *buf);
void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *buf);
// length a multiple of 16; the context's IV becomes the last ciphertext
// block, so successive calls continue one chain.
void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length);
void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length);
// Any length: XORs with the cipher of the counter block in the IV, which
// counts up as a 128-bit big-endian number once per block used. A partial
// last block's unused keystream is dropped.
void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length);
