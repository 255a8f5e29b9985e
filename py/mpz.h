// Arbitrary-precision integers: sign and magnitude with 16-bit digits, least
// significant first. The int type (py/objint) keeps one mpz_t per big
// integer and calls these operations; small integers taking part are put in
// a fixed two-digit mpz_t on the stack. Digits grow through m_realloc.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"

typedef uint16_t mpz_dig_t;      // one digit
typedef uint32_t mpz_dbl_dig_t;  // a digit product or a digit with its carry
typedef int32_t mpz_dbl_dig_signed_t;

#define MPZ_DIG_SIZE (16)
#define MPZ_DIG_MASK ((mpz_dbl_dig_t)0xffff)

// Digits needed to hold any 32-bit and any 64-bit integer.
#define MPZ_NUM_DIG_FOR_INT (2)
#define MPZ_NUM_DIG_FOR_LL (4)

// Zero has len 0 and neg 0. With fixed_dig set the digit buffer belongs to
// the caller (a stack temporary) and never grows or is freed.
struct mpz_t {
    uint32_t neg : 1;
    uint32_t fixed_dig : 1;
    uint32_t alloc : 30; // digits allocated
    uint32_t len;        // digits used; the top one is non-zero
    mpz_dig_t *dig;
};
static_assert(sizeof(void *) == 4, "the int record layout assumes 32-bit pointers");
static_assert(sizeof(mpz_t) == 12, "mpz_t is three words");

// Work to run after each row of a long multiplication, so that background
// tasks (USB, display refresh) are not stalled and Ctrl-C gets through.
// tv_init points it at the runtime's pending-work check; null, the default
// before that, runs nothing.
extern void (*mpz_row_callback)(void);

// ---- Life cycle ----
void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, intptr_t val);
// A temporary over the caller's buffer of `alloc` digits (at least
// MPZ_NUM_DIG_FOR_INT for an int). Growing it is an internal error.
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, intptr_t val);
// Frees heap digits (never a fixed buffer) and leaves z empty.
void mpz_deinit(mpz_t *z);

// ---- Setting a value ----
void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, intptr_t val);
void mpz_set_from_uint(mpz_t *z, uintptr_t val);
void mpz_set_from_ll(mpz_t *z, long long val);
void mpz_set_from_ull(mpz_t *z, unsigned long long val);
// Truncates toward zero. Infinity and NaN are the caller's to refuse; here
// they give 0.
void mpz_set_from_float(mpz_t *z, float src);
// Reads digits of `base` (2-36, letters in either case) from str, skipping
// "_" anywhere among them, and stops at the first other character. Returns
// the number of characters consumed; neg gives the result's sign.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base);
// An unsigned magnitude from len bytes in the given order.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

// ---- Tests ----
static inline bool mpz_is_zero(const mpz_t *z) {
    return z->len == 0;
}
static inline bool mpz_is_neg(const mpz_t *z) {
    return z->neg != 0;
}
static inline bool mpz_is_odd(const mpz_t *z) {
    return z->len > 0 && (z->dig[0] & 1) != 0;
}
// -1, 0 or 1 as a < b, a == b, a > b.
int mpz_cmp(const mpz_t *a, const mpz_t *b);

// ---- Arithmetic: dest may be the same record as any operand ----
void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z); // -z - 1
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs to the power rhs (rhs >= 0; 0 to the power 0 is 1).
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Floor division: quo = floor(lhs / rhs), rem = lhs - quo * rhs, so the
// remainder has the divisor's sign. rhs must not be zero; either dest may
// be null when not wanted.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);
// Two's-complement bitwise operations on values of any sign.
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
// Rounds toward minus infinity, as Python's >> does for negative values.
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);

// ---- Conversions ----
// Bits of the magnitude; 0 for 0.
size_t mpz_bit_length(const mpz_t *z);
// The value when it fits a 32-bit signed (or unsigned) machine int.
bool mpz_as_int_checked(const mpz_t *z, intptr_t *value);
bool mpz_as_uint_checked(const mpz_t *z, uintptr_t *value);
bool mpz_as_ll_checked(const mpz_t *z, long long *value);
// The low 32 bits of the two's-complement value.
intptr_t mpz_as_int_truncated(const mpz_t *z);
// Folded from the most significant digit (value * 65536 + digit) in single
// precision, the sign applied at the end; too large gives infinity.
float mpz_as_float(const mpz_t *z);
// Writes len bytes of the two's-complement value in the given order
// (negative values filled with 0xff). Returns false, writing nothing, when
// the value does not fit: signed, -2^(8len-1) <= v < 2^(8len-1); unsigned,
// 0 <= v < 2^(8len).
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);

// Text in base 2-36: optional prefix after the sign, digits above 9 from
// base_char ('a' or 'A'), and a grouping character (0 for none) every 3
// digits in base 10 and every 4 in other bases. mpz_as_str_size is the
// buffer size needed, including the NUL; mpz_as_str_inpl returns the length.
size_t mpz_as_str_size(const mpz_t *z, unsigned int base, const char *prefix, char grouping);
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char grouping,
                       char *str);

// ---- Hashing, shared by int and float so that equal values hash alike ----
// The hash of an integer whose value modulo 2^32 is low_bits: those bits
// taken as a 31-bit signed small integer.
static inline intptr_t tv_int_hash_reduce(uint32_t low_bits) {
    return (intptr_t)(low_bits << 1) >> 1;
}
// The value's low 32 bits of magnitude, negated for negative values, reduced.
intptr_t mpz_hash(const mpz_t *z);
// A float hashes as its value truncated toward zero, taken modulo 2^32 and
// reduced like an int, so every integral float hashes like the equal int at
// any magnitude. Infinities saturate to the 32-bit limits; NaN gives 0.
intptr_t tv_float_hash(float f);
