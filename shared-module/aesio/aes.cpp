// AES as in FIPS-197. The S-box and its inverse are computed at compile time
// from their definition (the multiplicative inverse in GF(2^8) followed by
// the affine transform), so no table of 512 magic numbers can hold a typo.
// The state is the 16-byte block in input order: byte 4c + r is row r of
// column c.
#include "shared-module/aesio/aes.h"

#include <string.h>

namespace {

// Multiplies by x in GF(2^8). When the top bit is shifted out, 0x1B folds it back in: 0x57 gives
// 0xAE, and 0xAE gives 0x47.
constexpr uint8_t xtime(uint8_t x) {
    return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Adds up (by XOR) the doublings of a selected by the bits of b. For 0x57 times 0x13 these are
// 0x57, 0xAE and 0x07, giving 0xFE.
constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    while (b != 0) {
        if (b & 1) {
            p ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

// Meant for k from 1 to 7; the cast drops the bits above the byte, so 0x81 rotated by 1 is 0x03.
constexpr uint8_t rotl8(uint8_t x, unsigned k) {
    return (uint8_t)((x << k) | (x >> (8 - k)));
}

struct sboxes_t {
    uint8_t fwd[256];
    uint8_t inv[256];
};

constexpr sboxes_t make_sboxes() {
    sboxes_t s{};
    for (unsigned x = 0; x < 256; x++) {
        uint8_t inverse = 0; // x^254 is the inverse of x, and 0 for 0
        uint8_t power = 1;
        // The nonzero field elements form a group of order 255, so x^254 times x is 1.
        for (int i = 0; i < 254; i++) {
            power = gf_mul(power, (uint8_t)x);
        }
        inverse = x == 0 ? 0 : power;
        // For x = 1 the inverse is 1, the rotations combine to 0x1F, and XOR with 0x63 gives 0x7C.
        uint8_t b = (uint8_t)(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                              rotl8(inverse, 4) ^ 0x63);
        s.fwd[x] = b;
        // The forward mapping is one-to-one, so the loop fills each entry of inv exactly once.
        s.inv[b] = (uint8_t)x;
    }
    return s;
}

constexpr sboxes_t sboxes = make_sboxes();
static_assert(sboxes.fwd[0x00] == 0x63 && sboxes.fwd[0x53] == 0xED && sboxes.inv[0x63] == 0x00);

// XOR undoes itself, so cipher and inv_cipher share this step.
void add_round_key(uint8_t *state, const uint8_t *round_key) {
    for (size_t i = 0; i < AES_BLOCKLEN; i++) {
        state[i] ^= round_key[i];
    }
}

void sub_bytes(uint8_t *state, const uint8_t *box) {
    for (size_t i = 0; i < AES_BLOCKLEN; i++) {
        state[i] = box[state[i]];
    }
}

// Row r moves r columns to the left (inverse: to the right).
void shift_rows(uint8_t *state, bool inverse) {
    uint8_t t[AES_BLOCKLEN];
    for (unsigned c = 0; c < 4; c++) {
        for (unsigned r = 0; r < 4; r++) {
            // For row 1 of column 0 the forward direction reads column 1 and the inverse reads
            // column 3. The separate array t keeps bytes that are still to be read from being
            // overwritten.
            unsigned from = inverse ? (c + 4 - r) % 4 : (c + r) % 4;
            t[4 * c + r] = state[4 * from + r];
        }
    }
    memcpy(state, t, AES_BLOCKLEN);
}

void mix_columns(uint8_t *state, bool inverse) {
    // The first row of the matrix; the other rows are the same coefficients rotated, which the (r
    // + k) % 4 indexes below produce.
    const uint8_t m[4] = {
        (uint8_t)(inverse ? 0x0E : 0x02), (uint8_t)(inverse ? 0x0B : 0x03),
        (uint8_t)(inverse ? 0x0D : 0x01), (uint8_t)(inverse ? 0x09 : 0x01),
    };
    for (unsigned c = 0; c < 4; c++) {
        uint8_t *col = state + 4 * c;
        // Each output byte depends on all four old bytes, so the column is copied before it is
        // overwritten.
        uint8_t a[4] = {col[0], col[1], col[2], col[3]};
        for (unsigned r = 0; r < 4; r++) {
            col[r] = (uint8_t)(gf_mul(a[r], m[0]) ^ gf_mul(a[(r + 1) % 4], m[1]) ^ gf_mul(a[(r + 2) % 4], m[2]) ^
                               gf_mul(a[(r + 3) % 4], m[3]));
        }
    }
}

// Uses Nr + 1 round keys, one before the first round and one at the end of each. The last round
// leaves out the column mixing.
void cipher(uint8_t *state, const AES_ctx *ctx) {
    add_round_key(state, ctx->RoundKey);
    for (unsigned round = 1; round <= ctx->Nr; round++) {
        sub_bytes(state, sboxes.fwd);
        shift_rows(state, false);
        if (round != ctx->Nr) {
            mix_columns(state, false);
        }
        add_round_key(state, ctx->RoundKey + AES_BLOCKLEN * round);
    }
}

void inv_cipher(uint8_t *state, const AES_ctx *ctx) {
    add_round_key(state, ctx->RoundKey + AES_BLOCKLEN * ctx->Nr);
    // The decrement in the condition makes the body see Nr - 1 down to 0 without the unsigned
    // counter wrapping inside it. The key is added before the columns are unmixed, because
    // encryption mixed first and added the key afterwards.
    for (unsigned round = ctx->Nr; round-- > 0;) {
        shift_rows(state, true);
        sub_bytes(state, sboxes.inv);
        add_round_key(state, ctx->RoundKey + AES_BLOCKLEN * round);
        if (round != 0) {
            mix_columns(state, true);
        }
    }
}

void xor_block(uint8_t *buf, const uint8_t *with) {
    for (size_t i = 0; i < AES_BLOCKLEN; i++) {
        buf[i] ^= with[i];
    }
}

} // namespace

// The key schedule: Nk words of key, then each word the XOR of the word Nk
// back and the previous word, transformed at the start of every Nk words
// (and, for 256-bit keys, substituted half-way).
void AES_init_ctx(AES_ctx *ctx, const uint8_t *key, size_t key_len) {
    // A 16-byte key gives Nk 4 and Nr 10, 24 bytes give 6 and 12, and 32 bytes give 8 and 14.
    ctx->KeyLength = (uint8_t)key_len;
    ctx->Nk = (uint8_t)(key_len / 4);
    ctx->Nr = (uint8_t)(ctx->Nk + 6);
    uint8_t *w = ctx->RoundKey;
    memcpy(w, key, key_len);
    // Four words for each round key: 44 words for a 16-byte key and 60, or 240 bytes, for a
    // 32-byte key.
    unsigned total_words = 4u * (ctx->Nr + 1u);
    uint8_t rcon = 1;
    for (unsigned i = ctx->Nk; i < total_words; i++) {
        uint8_t t[4] = {w[4 * (i - 1)], w[4 * (i - 1) + 1], w[4 * (i - 1) + 2], w[4 * (i - 1) + 3]};
        if (i % ctx->Nk == 0) {
            // The word is rotated by one byte while it is substituted; t[0] is overwritten first,
            // so its old value is kept for t[3].
            uint8_t first = t[0];
            t[0] = (uint8_t)(sboxes.fwd[t[1]] ^ rcon);
            t[1] = sboxes.fwd[t[2]];
            t[2] = sboxes.fwd[t[3]];
            t[3] = sboxes.fwd[first];
            rcon = xtime(rcon);
        } else if (ctx->Nk > 6 && i % ctx->Nk == 4) {
            for (uint8_t &b : t) {
                b = sboxes.fwd[b];
            }
        }
        for (unsigned j = 0; j < 4; j++) {
            w[4 * i + j] = (uint8_t)(w[4 * (i - ctx->Nk) + j] ^ t[j]);
        }
    }
}

void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    AES_init_ctx(ctx, key, key_len);
    memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

// Transforms exactly 16 bytes and leaves the IV untouched.
void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *buf) {
    cipher(buf, ctx);
}

void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *buf) {
    inv_cipher(buf, ctx);
}

// Iv ends as the last ciphertext block, so a following call continues the chain. Only whole blocks
// are processed: with length 40 the last 8 bytes would stay as they are, so the length must be a
// multiple of 16.
void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length) {
    for (size_t i = 0; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        xor_block(buf + i, ctx->Iv);
        cipher(buf + i, ctx);
        memcpy(ctx->Iv, buf + i, AES_BLOCKLEN);
    }
}

void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length) {
    uint8_t next_iv[AES_BLOCKLEN];
    for (size_t i = 0; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        // The ciphertext is saved before it is decrypted in place, because the next block is XORed
        // with it.
        memcpy(next_iv, buf + i, AES_BLOCKLEN);
        inv_cipher(buf + i, ctx);
        xor_block(buf + i, ctx->Iv);
        memcpy(ctx->Iv, next_iv, AES_BLOCKLEN);
    }
}

void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length) {
    uint8_t keystream[AES_BLOCKLEN];
    // Starting at a full block makes each call begin with a fresh keystream block. A call of 20
    // bytes uses two counter values and drops the last 12 keystream bytes, so a stream split over
    // calls matches a single call only if each part but the last is a multiple of 16.
    size_t used = AES_BLOCKLEN;
    for (size_t i = 0; i < length; i++) {
        if (used == AES_BLOCKLEN) {
            memcpy(keystream, ctx->Iv, AES_BLOCKLEN);
            cipher(keystream, ctx);
            for (size_t j = AES_BLOCKLEN; j-- > 0;) { // 128-bit big-endian increment
                // The carry moves on only when a byte wraps to 0: a counter ending in 00 FF
                // becomes 01 00.
                if (++ctx->Iv[j] != 0) {
                    break;
                }
            }
            used = 0;
        }
        buf[i] ^= keystream[used++];
    }
}
