// The generator behind the random module. Its state is static, not on the
// collected heap, so a soft reload keeps the sequence going; seeding with
// the initial pad value re-arms the automatic seeding from the clock.
#include "shared-module/random/__init__.h"

#include <string.h>

#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t UNSEEDED_PAD = 0xEDA4BABAu;

uint32_t yasmarang_pad = UNSEEDED_PAD;
uint32_t yasmarang_n = 69;
uint32_t yasmarang_d = 233;
uint8_t yasmarang_dat = 0;

inline uint32_t rotl(uint32_t x, unsigned k) {
    return (x << k) | (x >> (32 - k));
}

// A value below n (at least 1): the mask is widened until it covers n, and
// masked outputs at or above n are drawn again, so every value below n is
// equally likely.
uint32_t randbelow(uint32_t n) {
    uint32_t mask = 1;
    while ((n & mask) < n) {
        mask = (mask << 1) | 1;
    }
    uint32_t r;
    do {
        r = yasmarang() & mask;
    } while (r >= n);
    return r;
}

} // namespace

uint32_t yasmarang(void) {
    if (yasmarang_pad == UNSEEDED_PAD) {
        // This board has no hardware random source: the clock at first use seeds it.
        yasmarang_pad = supervisor_ticks_ms32();
    }
    uint32_t a = yasmarang_pad + yasmarang_dat + yasmarang_d * yasmarang_n;
    yasmarang_pad = rotl(a, 3);
    yasmarang_n = yasmarang_pad | 2;
    yasmarang_d ^= rotl(a, 2);
    yasmarang_dat = (uint8_t)(yasmarang_dat ^ (yasmarang_d >> 8) ^ (yasmarang_pad & 0xFF) ^ 1);
    return yasmarang_pad ^ (yasmarang_pad >> 18) ^ (yasmarang_d << 5) ^ ((uint32_t)yasmarang_dat << 1);
}

void shared_modules_random_seed(tv_uint_t seed) {
    yasmarang_pad = seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
}

tv_uint_t shared_modules_random_getrandbits(uint8_t n) {
    uint32_t mask = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1);
    return yasmarang() & mask;
}

tv_int_t shared_modules_random_randrange(tv_int_t start, tv_int_t stop, tv_int_t step) {
    // 64-bit arithmetic: stop - start overflows 32 bits for wide ranges.
    int64_t span = (int64_t)stop - start;
    int64_t count = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
    return (tv_int_t)(start + (int64_t)step * randbelow((uint32_t)count));
}

tv_float_t shared_modules_random_random(void) {
    uint32_t bits = (yasmarang() & 0x7FFFFFu) | 0x3F800000u; // a float in [1, 2)
    float f;
    memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

tv_float_t shared_modules_random_uniform(tv_float_t a, tv_float_t b) {
    return a + (b - a) * shared_modules_random_random();
}
