// Arbitrary-precision integer arithmetic. The bottom half works on bare digit
// arrays (mpn_ helpers: lengths in, normalised lengths out); the top half
// manages mpz_t records, signs and storage. Digit products and carries fit
// 32-bit arithmetic because digits are 16 bits.
#include "py/mpz.h"

#include <math.h>
#include <string.h>

#include "py/errtext.h"
#include "py/malloc.h"
#include "py/objexcept.h"

void (*mpz_row_callback)(void) = nullptr;

static constexpr mpz_dbl_dig_t DIG_BASE = (mpz_dbl_dig_t)1 << MPZ_DIG_SIZE;

// ---------------------------------------------------------------------------
// Digit arrays

// Drops leading zero digits.
static size_t mpn_normalise(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        len--;
    }
    return len;
}

// Compares two normalised magnitudes.
static int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    for (size_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// i = j << n. i has room for jlen + n / 16 + 1 digits and may be j itself.
static size_t mpn_shl(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, size_t n) {
    size_t whole = n / MPZ_DIG_SIZE;
    unsigned bits = (unsigned)(n % MPZ_DIG_SIZE);
    size_t ilen = jlen + whole + 1;
    // From the top down, so that i may overlap j.
    i[ilen - 1] = 0;
    for (size_t k = jlen; k-- > 0;) {
        mpz_dbl_dig_t d = (mpz_dbl_dig_t)j[k] << bits;
        i[k + whole + 1] = (mpz_dig_t)(i[k + whole + 1] | (d >> MPZ_DIG_SIZE));
        i[k + whole] = (mpz_dig_t)(d & MPZ_DIG_MASK);
    }
    for (size_t k = 0; k < whole; k++) {
        i[k] = 0;
    }
    return mpn_normalise(i, ilen);
}

// i = j >> n (magnitude, truncating). Sets *lost when a set bit was shifted
// out. i has room for jlen digits and may be j itself.
static size_t mpn_shr(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, size_t n, bool *lost) {
    size_t whole = n / MPZ_DIG_SIZE;
    unsigned bits = (unsigned)(n % MPZ_DIG_SIZE);
    *lost = false;
    if (whole >= jlen) {
        *lost = jlen > 0;
        return 0;
    }
    for (size_t k = 0; k < whole; k++) {
        if (j[k] != 0) {
            *lost = true;
        }
    }
    if (bits != 0 && (j[whole] & ((1u << bits) - 1)) != 0) {
        *lost = true;
    }
    size_t ilen = jlen - whole;
    for (size_t k = 0; k < ilen; k++) {
        mpz_dbl_dig_t d = j[k + whole];
        if (k + whole + 1 < jlen) {
            d |= (mpz_dbl_dig_t)j[k + whole + 1] << MPZ_DIG_SIZE;
        }
        i[k] = (mpz_dig_t)((d >> bits) & MPZ_DIG_MASK);
    }
    return mpn_normalise(i, ilen);
}

// Two adjacent digits read or written as one 32-bit word, the lower digit
// in the low half. Add, subtract and multiply go two digits per step this
// way: a 32-bit machine adds with carry and forms 32 x 32 -> 64-bit products
// in single instructions, so a step over two digits costs about what a step
// over one digit did. The values and digit layout are unchanged.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "digit pairs are read as little-endian words");

static inline uint32_t mpn_load2(const mpz_dig_t *p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

static inline void mpn_store2(mpz_dig_t *p, uint32_t v) {
    memcpy(p, &v, sizeof v);
}

// i = j + k with jlen >= klen; i has room for jlen + 1 digits and may be j
// or k.
static size_t mpn_add(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, const mpz_dig_t *k, size_t klen) {
    uint64_t carry = 0;
    size_t n = 0;
    for (; n + 2 <= klen; n += 2) {
        carry += (uint64_t)mpn_load2(j + n) + mpn_load2(k + n);
        mpn_store2(i + n, (uint32_t)carry);
        carry >>= 32;
    }
    if (n < klen) {
        carry += (uint64_t)j[n] + k[n];
        i[n] = (mpz_dig_t)(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
        n++;
    }
    // The carry is 0 or 1 here, whatever the parity of n.
    for (; n + 2 <= jlen; n += 2) {
        carry += (uint64_t)mpn_load2(j + n);
        mpn_store2(i + n, (uint32_t)carry);
        carry >>= 32;
    }
    for (; n < jlen; n++) {
        carry += j[n];
        i[n] = (mpz_dig_t)(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
    }
    i[n] = (mpz_dig_t)carry;
    return mpn_normalise(i, jlen + 1);
}

// i = j - k with j >= k; i has room for jlen digits and may be j or k.
static size_t mpn_sub(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, const mpz_dig_t *k, size_t klen) {
    uint32_t borrow = 0; // 0 or 1
    size_t n = 0;
    for (; n + 2 <= klen; n += 2) {
        uint64_t d = (uint64_t)mpn_load2(j + n) - mpn_load2(k + n) - borrow;
        mpn_store2(i + n, (uint32_t)d);
        borrow = (uint32_t)(d >> 63);
    }
    if (n < klen) {
        uint32_t d = (uint32_t)j[n] - k[n] - borrow;
        i[n] = (mpz_dig_t)(d & MPZ_DIG_MASK);
        borrow = d >> 31;
        n++;
    }
    for (; n + 2 <= jlen; n += 2) {
        uint64_t d = (uint64_t)mpn_load2(j + n) - borrow;
        mpn_store2(i + n, (uint32_t)d);
        borrow = (uint32_t)(d >> 63);
    }
    for (; n < jlen; n++) {
        uint32_t d = (uint32_t)j[n] - borrow;
        i[n] = (mpz_dig_t)(d & MPZ_DIG_MASK);
        borrow = d >> 31;
    }
    TV_ASSERT(borrow == 0);
    return mpn_normalise(i, jlen);
}

// i = j * k, schoolbook. i has room for jlen + klen digits and overlaps
// neither operand. The shorter operand gives the rows, so that a big
// number times a small one is one long row rather than many rows of a
// digit or two each. Each row takes two digits of the shorter operand and
// steps over the longer one two digits at a time.
static size_t mpn_mul(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, const mpz_dig_t *k, size_t klen) {
    if (jlen < klen) {
        const mpz_dig_t *t = j;
        j = k;
        k = t;
        size_t tl = jlen;
        jlen = klen;
        klen = tl;
    }
    memset(i, 0, (jlen + klen) * sizeof(mpz_dig_t));
    for (size_t r = 0; r < klen; r += 2) {
        bool pair = r + 1 < klen;
        uint32_t kd = pair ? mpn_load2(k + r) : k[r];
        if (kd != 0) {
            // Digits r + jlen and up are still zero: no earlier row reached them.
            mpz_dig_t *row = i + r;
            uint64_t carry = 0;
            size_t c = 0;
            for (; c + 2 <= jlen; c += 2) {
                // At most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1: no overflow.
                carry += (uint64_t)mpn_load2(row + c) + (uint64_t)kd * mpn_load2(j + c);
                mpn_store2(row + c, (uint32_t)carry);
                carry >>= 32;
            }
            if (c < jlen) {
                carry += (uint64_t)row[c] + (uint64_t)kd * j[c]; // below 2^48
                row[c] = (mpz_dig_t)(carry & MPZ_DIG_MASK);
                carry >>= MPZ_DIG_SIZE;
            }
            // What is left fits the row's one or two top digits.
            row[jlen] = (mpz_dig_t)(carry & MPZ_DIG_MASK);
            if (pair) {
                row[jlen + 1] = (mpz_dig_t)(carry >> MPZ_DIG_SIZE);
            }
        }
        // Once per digit of the shorter operand, as for one-digit rows, so
        // the pending work is checked as often as ever.
        if (mpz_row_callback != nullptr) {
            mpz_row_callback();
            if (pair) {
                mpz_row_callback();
            }
        }
    }
    return mpn_normalise(i, jlen + klen);
}

// One step of two's complement: the digit d of a value whose sign is `neg`
// as it appears in the infinite two's-complement form, with the running
// carry of the "+1".
static inline mpz_dbl_dig_t twos_digit(mpz_dbl_dig_t d, bool neg, mpz_dbl_dig_t *carry) {
    if (!neg) {
        return d;
    }
    mpz_dbl_dig_t t = ((~d) & MPZ_DIG_MASK) + *carry;
    *carry = t >> MPZ_DIG_SIZE;
    return t & MPZ_DIG_MASK;
}

enum class BitOp : uint8_t { AND, OR, XOR };

// i = j op k on two's-complement values of signs jneg and kneg; the result's
// sign is ineg and its magnitude is written (complemented back on the fly).
// i has room for max(jlen, klen) + 1 digits and may be j or k.
static size_t mpn_bitwise(mpz_dig_t *i, const mpz_dig_t *j, size_t jlen, bool jneg, const mpz_dig_t *k,
                          size_t klen, bool kneg, BitOp op, bool ineg) {
    size_t n = jlen > klen ? jlen : klen;
    mpz_dbl_dig_t cj = 1, ck = 1, ci = 1;
    for (size_t d = 0; d < n; d++) {
        mpz_dbl_dig_t dj = twos_digit(d < jlen ? j[d] : 0, jneg, &cj);
        mpz_dbl_dig_t dk = twos_digit(d < klen ? k[d] : 0, kneg, &ck);
        mpz_dbl_dig_t r = op == BitOp::AND ? (dj & dk) : op == BitOp::OR ? (dj | dk) : (dj ^ dk);
        i[d] = (mpz_dig_t)twos_digit(r, ineg, &ci);
    }
    // Past both operands every digit is the sign extension; complemented
    // back, a negative result leaves only its final carry there.
    i[n] = (mpz_dig_t)(ineg ? ci : 0);
    return mpn_normalise(i, n + 1);
}

// Shifts the len digits at d left by shift (1-15) bits in place, two digits
// per step; returns the bits shifted out of the top digit.
static mpz_dig_t mpn_shl_small(mpz_dig_t *d, size_t len, unsigned shift) {
    uint32_t carry = 0;
    size_t k = 0;
    for (; k + 2 <= len; k += 2) {
        uint32_t w = mpn_load2(d + k);
        mpn_store2(d + k, (w << shift) | carry);
        carry = w >> (32 - shift);
    }
    if (k < len) {
        uint32_t w = ((uint32_t)d[k] << shift) | carry;
        d[k] = (mpz_dig_t)(w & MPZ_DIG_MASK);
        carry = w >> MPZ_DIG_SIZE;
    }
    return (mpz_dig_t)carry;
}

// Divides the magnitude in num (nlen digits, with one spare digit of room
// at num[nlen]) by den (dlen >= 1 digits, normalised). The quotient goes to
// quo (room for nlen - dlen + 1 digits), the remainder replaces num. den is
// shifted so that its top digit has the high bit set, and left so: it must
// be a scratch copy;
// each quotient digit is estimated from the top two remainder digits and
// corrected downwards. Returns the quotient length; *rem_len gets the
// remainder's.
static size_t mpn_divmod(mpz_dig_t *num, size_t nlen, mpz_dig_t *den, size_t dlen, mpz_dig_t *quo,
                         size_t *rem_len) {
    TV_ASSERT(dlen > 0 && den[dlen - 1] != 0);
    if (nlen < dlen || mpn_cmp(num, nlen, den, dlen) < 0) {
        *rem_len = nlen;
        return 0;
    }
    if (dlen == 1) {
        mpz_dbl_dig_t d = den[0];
        mpz_dbl_dig_t r = 0;
        for (size_t k = nlen; k-- > 0;) {
            r = (r << MPZ_DIG_SIZE) | num[k];
            quo[k] = (mpz_dig_t)(r / d);
            r %= d;
            num[k] = 0;
        }
        num[0] = (mpz_dig_t)r;
        *rem_len = r != 0 ? 1 : 0;
        return mpn_normalise(quo, nlen);
    }

    // Normalise: shift both so that the divisor's top digit has its high bit.
    unsigned shift = 0;
    for (mpz_dig_t top = den[dlen - 1]; (top & 0x8000) == 0; top = (mpz_dig_t)(top << 1)) {
        shift++;
    }
    if (shift != 0) {
        mpn_shl_small(den, dlen, shift);
        num[nlen] = mpn_shl_small(num, nlen, shift);
    } else {
        num[nlen] = 0;
    }

    mpz_dbl_dig_t dtop = den[dlen - 1];
    mpz_dbl_dig_t dnext = den[dlen - 2];
    size_t qlen = nlen - dlen + 1;
    for (size_t j = qlen; j-- > 0;) {
        mpz_dbl_dig_t top2 = ((mpz_dbl_dig_t)num[j + dlen] << MPZ_DIG_SIZE) | num[j + dlen - 1];
        mpz_dbl_dig_t qhat = top2 / dtop;
        mpz_dbl_dig_t rhat = top2 % dtop;
        while (qhat >= DIG_BASE || qhat * dnext > ((rhat << MPZ_DIG_SIZE) | num[j + dlen - 2])) {
            qhat--;
            rhat += dtop;
            if (rhat >= DIG_BASE) {
                break;
            }
        }
        // num[j .. j + dlen] -= qhat * den, two digits per step while two
        // are left. qhat is below 2^16 here, so each product with a digit
        // pair and the carry stays below 2^49.
        mpz_dig_t *nj = num + j;
        uint64_t carry = 0;
        uint32_t borrow = 0; // 0 or 1
        size_t k = 0;
        for (; k + 2 <= dlen; k += 2) {
            uint64_t p = (uint64_t)qhat * mpn_load2(den + k) + carry;
            carry = p >> 32;
            uint64_t d = (uint64_t)mpn_load2(nj + k) - (uint32_t)p - borrow;
            mpn_store2(nj + k, (uint32_t)d);
            borrow = (uint32_t)(d >> 63);
        }
        if (k < dlen) {
            uint64_t p = (uint64_t)qhat * den[k] + carry;
            carry = p >> MPZ_DIG_SIZE;
            uint32_t d = (uint32_t)nj[k] - ((uint32_t)p & MPZ_DIG_MASK) - borrow;
            nj[k] = (mpz_dig_t)(d & MPZ_DIG_MASK);
            borrow = d >> 31;
        }
        int64_t top = (int64_t)nj[dlen] - (int64_t)carry - borrow;
        nj[dlen] = (mpz_dig_t)(top & MPZ_DIG_MASK);
        if (top < 0) {
            // The estimate was one too large: add the divisor back.
            qhat--;
            mpz_dbl_dig_t c = 0;
            for (size_t k = 0; k < dlen; k++) {
                c += (mpz_dbl_dig_t)num[j + k] + den[k];
                num[j + k] = (mpz_dig_t)(c & MPZ_DIG_MASK);
                c >>= MPZ_DIG_SIZE;
            }
            num[j + dlen] = (mpz_dig_t)(num[j + dlen] + c);
        }
        quo[j] = (mpz_dig_t)qhat;
    }

    // Shift the remainder back (the divisor is the caller's scratch copy and
    // stays shifted).
    if (shift != 0) {
        size_t k = 0;
        for (; k + 2 <= dlen; k += 2) {
            uint32_t next = k + 2 < dlen ? num[k + 2] : 0;
            mpn_store2(num + k, (mpn_load2(num + k) >> shift) | (next << (32 - shift)));
        }
        if (k < dlen) {
            num[k] = (mpz_dig_t)(num[k] >> shift);
        }
    }
    for (size_t k = dlen; k <= nlen; k++) {
        num[k] = 0;
    }
    *rem_len = mpn_normalise(num, dlen);
    return mpn_normalise(quo, qlen);
}

// Divides the magnitude dig[0..len) by a small divisor in place; returns the
// remainder and the new length.
static mpz_dbl_dig_t mpn_div_small(mpz_dig_t *dig, size_t *len, mpz_dbl_dig_t divisor) {
    mpz_dbl_dig_t r = 0;
    for (size_t k = *len; k-- > 0;) {
        r = (r << MPZ_DIG_SIZE) | dig[k];
        dig[k] = (mpz_dig_t)(r / divisor);
        r %= divisor;
    }
    *len = mpn_normalise(dig, *len);
    return r;
}

// The same for a divisor known when compiling, which becomes a multiply
// and shift instead of a division per digit: decimal text, the common case,
// divides by 10^4 over and over.
template <mpz_dbl_dig_t DIVISOR>
static mpz_dbl_dig_t mpn_div_const(mpz_dig_t *dig, size_t *len) {
    mpz_dbl_dig_t r = 0;
    for (size_t k = *len; k-- > 0;) {
        r = (r << MPZ_DIG_SIZE) | dig[k];
        mpz_dbl_dig_t q = r / DIVISOR;
        dig[k] = (mpz_dig_t)q;
        r -= q * DIVISOR;
    }
    *len = mpn_normalise(dig, *len);
    return r;
}

// dig = dig * mul + add in place; dig has room for one more digit.
static size_t mpn_mul_add_small(mpz_dig_t *dig, size_t len, mpz_dbl_dig_t mul, mpz_dbl_dig_t add) {
    mpz_dbl_dig_t carry = add;
    for (size_t k = 0; k < len; k++) {
        carry += (mpz_dbl_dig_t)dig[k] * mul;
        dig[k] = (mpz_dig_t)(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        dig[len++] = (mpz_dig_t)carry;
    }
    return len;
}

// The largest power of the base below 2^16, and its exponent: how many text
// digits one short-division step of the digit array yields or takes in.
static mpz_dbl_dig_t base_chunk(unsigned base, unsigned *digits) {
    unsigned n = 0;
    mpz_dbl_dig_t pow = 1;
    while (pow * base < DIG_BASE) {
        pow *= base;
        n++;
    }
    *digits = n;
    return pow;
}

// ---------------------------------------------------------------------------
// Records and storage

// A fixed buffer is sized for its value by whoever made it; needing more
// is a bug in the caller, reported as such rather than overrunning it.
TV_NORETURN static void mpz_fixed_overflow() {
    tv_raise_RuntimeError(TV_ERROR_TEXT("internal error: fixed integer buffer too small"));
}

// Makes room for at least `need` digits. Digits hold no pointers, so they
// are allocated untraced.
static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need == 0) {
        need = 1;
    }
    if (need <= z->alloc) {
        return;
    }
    if (z->fixed_dig) {
        mpz_fixed_overflow();
    }
    if (z->dig == nullptr) {
        z->dig = (mpz_dig_t *)m_malloc_without_collect(need * sizeof(mpz_dig_t));
    } else {
        z->dig = (mpz_dig_t *)m_realloc(z->dig, need * sizeof(mpz_dig_t)); // may move
    }
    z->alloc = (uint32_t)need & 0x3fffffffu;
}

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, intptr_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, intptr_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = (uint32_t)alloc & 0x3fffffffu;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (!z->fixed_dig && z->dig != nullptr) {
        m_free(z->dig);
    }
    z->dig = nullptr;
    z->alloc = 0;
    z->len = 0;
    z->neg = 0;
}

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len > 0) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    dest->len = src->len;
    dest->neg = src->neg;
}

void mpz_set_from_ull(mpz_t *z, unsigned long long val) {
    size_t need = 0;
    for (unsigned long long v = val; v != 0; v >>= MPZ_DIG_SIZE) {
        need++;
    }
    mpz_need_dig(z, need); // only what the value needs: fixed buffers may be small
    size_t n = 0;
    for (; val != 0; val >>= MPZ_DIG_SIZE) {
        z->dig[n++] = (mpz_dig_t)(val & MPZ_DIG_MASK);
    }
    z->len = (uint32_t)n;
    z->neg = 0;
}

void mpz_set_from_ll(mpz_t *z, long long val) {
    // The magnitude of the most negative value is taken in unsigned arithmetic.
    unsigned long long mag = val < 0 ? 0ull - (unsigned long long)val : (unsigned long long)val;
    mpz_set_from_ull(z, mag);
    z->neg = val < 0 ? 1 : 0;
}

void mpz_set_from_uint(mpz_t *z, uintptr_t val) {
    // Only two digits: small fixed temporaries hold this.
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    size_t n = 0;
    for (; val != 0; val >>= MPZ_DIG_SIZE) {
        z->dig[n++] = (mpz_dig_t)(val & MPZ_DIG_MASK);
    }
    z->len = (uint32_t)n;
    z->neg = 0;
}

void mpz_set_from_int(mpz_t *z, intptr_t val) {
    uintptr_t mag = val < 0 ? (uintptr_t)0 - (uintptr_t)val : (uintptr_t)val;
    mpz_set_from_uint(z, mag);
    z->neg = val < 0 ? 1 : 0;
}

void mpz_set_from_float(mpz_t *z, float src) {
    // A float is m × 2^e with a 24-bit integer m: place m, then shift.
    z->len = 0;
    z->neg = 0;
    if (!isfinite(src) || fabsf(src) < 1.0f) {
        return;
    }
    uint32_t bits;
    memcpy(&bits, &src, sizeof bits);
    bool neg = (bits >> 31) != 0;
    int exp = (int)((bits >> 23) & 0xff) - 127; // src >= 1: never subnormal
    uint32_t mant = (bits & 0x7fffff) | 0x800000;
    if (exp < 23) {
        mpz_set_from_uint(z, mant >> (23 - exp)); // truncates toward zero
    } else {
        mpz_set_from_uint(z, mant);
        mpz_shl_inpl(z, z, (size_t)(exp - 23));
    }
    z->neg = neg ? 1 : 0;
}

static int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = (char)(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    // Digits are gathered in chunks of as many as fit one digit's worth of
    // multiplier (base^chunk < 2^16), and each chunk is multiplied in at
    // once: value = value * base^count + chunk.
    TV_ASSERT(base >= 2 && base <= 36);
    unsigned chunk_max;
    base_chunk(base, &chunk_max);
    // Each character adds at most log2(36) < 6 bits; reserve for all of them.
    mpz_need_dig(z, len * 6 / MPZ_DIG_SIZE + 2);
    size_t zlen = 0;
    mpz_dbl_dig_t chunk = 0, mul = 1;
    unsigned count = 0;
    size_t i = 0;
    for (; i < len; i++) {
        if (str[i] == '_') {
            continue;
        }
        int v = digit_value(str[i]);
        if (v >= (int)base) {
            break;
        }
        chunk = chunk * base + (mpz_dbl_dig_t)v;
        mul *= base;
        if (++count == chunk_max) {
            zlen = mpn_mul_add_small(z->dig, zlen, mul, chunk);
            chunk = 0;
            mul = 1;
            count = 0;
        }
    }
    if (count != 0) {
        zlen = mpn_mul_add_small(z->dig, zlen, mul, chunk);
    }
    z->len = (uint32_t)mpn_normalise(z->dig, zlen);
    z->neg = (neg && z->len != 0) ? 1 : 0;
    return i;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    mpz_need_dig(z, (len + 1) / 2);
    size_t n = (len + 1) / 2;
    memset(z->dig, 0, n * sizeof(mpz_dig_t));
    for (size_t i = 0; i < len; i++) {
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i]; // i counts from the least significant byte
        z->dig[i / 2] = (mpz_dig_t)(z->dig[i / 2] | ((unsigned)b << (8 * (i % 2))));
    }
    z->len = (uint32_t)mpn_normalise(z->dig, n);
    z->neg = 0;
}

int mpz_cmp(const mpz_t *a, const mpz_t *b) {
    if (a->neg != b->neg) {
        return a->neg ? -1 : 1;
    }
    int c = mpn_cmp(a->dig, a->len, b->dig, b->len);
    return a->neg ? -c : c;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = (dest->len != 0 && !z->neg) ? 1 : 0;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~z = -z - 1: for z >= 0 that is -(z + 1), for z < 0 it is |z| - 1.
    mpz_set(dest, z);
    if (!dest->neg) {
        mpz_need_dig(dest, dest->len + 1);
        dest->len = (uint32_t)mpn_mul_add_small(dest->dig, dest->len, 1, 1);
        dest->neg = 1;
    } else {
        static const mpz_dig_t one = 1;
        dest->len = (uint32_t)mpn_sub(dest->dig, dest->dig, dest->len, &one, 1);
        dest->neg = 0;
    }
}

// dest = lhs ± rhs on magnitudes with the sign rules; sub flips rhs's sign.
static void mpz_add_signed(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool sub) {
    bool lneg = lhs->neg != 0;
    bool rneg = (rhs->neg != 0) != sub;
    // Make j the operand with the larger magnitude.
    const mpz_t *j = lhs, *k = rhs;
    bool jneg = lneg, kneg = rneg;
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        j = rhs;
        k = lhs;
        jneg = rneg;
        kneg = lneg;
    }
    size_t jlen = j->len, klen = k->len;
    mpz_need_dig(dest, jlen + 1); // may move dest->dig, which j or k may share
    size_t n;
    if (jneg == kneg) {
        n = mpn_add(dest->dig, j->dig, jlen, k->dig, klen);
    } else {
        n = mpn_sub(dest->dig, j->dig, jlen, k->dig, klen);
    }
    dest->len = (uint32_t)n;
    dest->neg = (n != 0 && jneg) ? 1 : 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, rhs, false);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, rhs, true);
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = lhs->neg != rhs->neg;
    if (dest == lhs || dest == rhs) {
        // The product cannot be formed over an operand: build it aside.
        mpz_t tmp;
        mpz_init_zero(&tmp);
        mpz_need_dig(&tmp, lhs->len + rhs->len);
        tmp.len = (uint32_t)mpn_mul(tmp.dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
        tmp.neg = neg ? 1 : 0;
        if (dest->fixed_dig) {
            mpz_set(dest, &tmp);
            mpz_deinit(&tmp);
        } else {
            mpz_deinit(dest);
            *dest = tmp;
        }
        return;
    }
    mpz_need_dig(dest, lhs->len + rhs->len);
    dest->len = (uint32_t)mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    dest->neg = neg ? 1 : 0;
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    // Square and multiply, from the exponent's least significant bit.
    TV_ASSERT(!rhs->neg);
    mpz_t base, exp, result;
    mpz_init_zero(&base);
    mpz_init_zero(&exp);
    mpz_init_from_int(&result, 1);
    mpz_set(&base, lhs);
    mpz_set(&exp, rhs);
    while (exp.len != 0) {
        if (exp.dig[0] & 1) {
            mpz_mul_inpl(&result, &result, &base);
        }
        bool lost;
        exp.len = (uint32_t)mpn_shr(exp.dig, exp.dig, exp.len, 1, &lost);
        if (exp.len == 0) {
            break;
        }
        mpz_mul_inpl(&base, &base, &base);
    }
    mpz_set(dest, &result);
    mpz_deinit(&result);
    mpz_deinit(&exp);
    mpz_deinit(&base);
}

// Gives src's value to dest: its digit buffer when dest owns its buffer and
// the buffer is not much bigger than the value (src is left zero), else a
// copy.
static void mpz_take(mpz_t *dest, mpz_t *src) {
    if (dest->fixed_dig || src->fixed_dig || src->alloc > 2 * (size_t)src->len + 4) {
        mpz_set(dest, src);
        return;
    }
    mpz_deinit(dest);
    *dest = *src;
    mpz_init_zero(src);
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    TV_ASSERT(rhs->len != 0);
    // Work on private copies: the division rewrites its dividend into the
    // remainder and shifts the divisor, and either destination may be an
    // operand.
    // Scratch that is not handed on (the divisor always, the dividend when
    // no remainder is wanted) lives on the stack while it is short.
    constexpr size_t kStackDigits = 32;
    mpz_dig_t num_buf[kStackDigits], den_buf[kStackDigits];
    mpz_t num, den, quo;
    mpz_init_zero(&num);
    mpz_init_zero(&den);
    mpz_init_zero(&quo);
    if (dest_rem == nullptr && lhs->len + 1 <= kStackDigits && rhs->len + 1 <= kStackDigits) {
        // Room for the floor correction too, which adds the divisor.
        mpz_init_fixed_from_int(&num, num_buf, kStackDigits, 0);
    }
    if (rhs->len <= kStackDigits) {
        mpz_init_fixed_from_int(&den, den_buf, kStackDigits, 0);
    }
    mpz_need_dig(&num, lhs->len + 1);
    if (lhs->len > 0) {
        memcpy(num.dig, lhs->dig, lhs->len * sizeof(mpz_dig_t));
    }
    num.dig[lhs->len] = 0;
    mpz_set(&den, rhs);
    size_t qroom = lhs->len >= rhs->len ? lhs->len - rhs->len + 1 : 1;
    mpz_need_dig(&quo, qroom + 1);
    size_t rem_len;
    quo.len = (uint32_t)mpn_divmod(num.dig, lhs->len, den.dig, den.len, quo.dig, &rem_len);
    num.len = (uint32_t)rem_len;
    bool lneg = lhs->neg != 0, rneg = rhs->neg != 0;
    quo.neg = (quo.len != 0 && lneg != rneg) ? 1 : 0;
    num.neg = (num.len != 0 && lneg) ? 1 : 0;
    if (lneg != rneg && num.len != 0) {
        // Floor semantics: one less for the quotient, and the divisor added
        // to the remainder, which then has the divisor's sign.
        static const mpz_dig_t one = 1;
        if (quo.len == 0) {
            quo.dig[0] = 1;
            quo.len = 1;
        } else {
            quo.len = (uint32_t)mpn_add(quo.dig, quo.dig, quo.len, &one, 1); // -(|quo| + 1)
        }
        quo.neg = 1;
        mpz_add_inpl(&num, &num, rhs);
    }
    if (dest_quo != nullptr) {
        mpz_take(dest_quo, &quo);
    }
    if (dest_rem != nullptr) {
        mpz_take(dest_rem, &num);
    }
    mpz_deinit(&quo);
    mpz_deinit(&den);
    mpz_deinit(&num);
}

static void mpz_bitwise(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, BitOp op) {
    bool jneg = lhs->neg != 0, kneg = rhs->neg != 0;
    bool ineg = op == BitOp::AND ? (jneg && kneg) : op == BitOp::OR ? (jneg || kneg) : (jneg != kneg);
    size_t jlen = lhs->len, klen = rhs->len;
    mpz_need_dig(dest, (jlen > klen ? jlen : klen) + 1); // may move an operand shared with dest
    size_t n = mpn_bitwise(dest->dig, lhs->dig, jlen, jneg, rhs->dig, klen, kneg, op, ineg);
    dest->len = (uint32_t)n;
    dest->neg = (n != 0 && ineg) ? 1 : 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BitOp::AND);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BitOp::OR);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BitOp::XOR);
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = lhs->neg != 0;
    size_t jlen = lhs->len;
    mpz_need_dig(dest, jlen + rhs / MPZ_DIG_SIZE + 1);
    if (dest != lhs) {
        memcpy(dest->dig, lhs->dig, jlen * sizeof(mpz_dig_t));
    }
    dest->len = (uint32_t)mpn_shl(dest->dig, dest->dig, jlen, rhs);
    dest->neg = neg ? 1 : 0;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    bool neg = lhs->neg != 0;
    size_t jlen = lhs->len;
    mpz_need_dig(dest, jlen + 1);
    bool lost;
    size_t n = mpn_shr(dest->dig, lhs->dig, jlen, rhs, &lost);
    if (neg && lost) {
        // Toward minus infinity: a negative value that lost set bits moves
        // one further from zero.
        n = mpn_mul_add_small(dest->dig, n, 1, 1);
    }
    dest->len = (uint32_t)n;
    dest->neg = (n != 0 && neg) ? 1 : 0;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    size_t bits = (size_t)(z->len - 1) * MPZ_DIG_SIZE;
    for (mpz_dbl_dig_t top = z->dig[z->len - 1]; top != 0; top >>= 1) {
        bits++;
    }
    return bits;
}

bool mpz_as_uint_checked(const mpz_t *z, uintptr_t *value) {
    if (z->neg || z->len > 2) {
        return false;
    }
    uintptr_t v = 0;
    for (size_t k = z->len; k-- > 0;) {
        v = (v << MPZ_DIG_SIZE) | z->dig[k];
    }
    *value = v;
    return true;
}

bool mpz_as_int_checked(const mpz_t *z, intptr_t *value) {
    if (z->len > 2) {
        return false;
    }
    uint32_t mag = 0;
    for (size_t k = z->len; k-- > 0;) {
        mag = (mag << MPZ_DIG_SIZE) | z->dig[k];
    }
    if (z->neg) {
        if (mag > 0x80000000u) {
            return false;
        }
        *value = (intptr_t)(0u - mag);
    } else {
        if (mag > 0x7fffffffu) {
            return false;
        }
        *value = (intptr_t)mag;
    }
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, long long *value) {
    if (z->len > 4) {
        return false;
    }
    unsigned long long mag = 0;
    for (size_t k = z->len; k-- > 0;) {
        mag = (mag << MPZ_DIG_SIZE) | z->dig[k];
    }
    const unsigned long long top = 1ull << 63;
    if (z->neg) {
        if (mag > top) {
            return false;
        }
        *value = (long long)(0ull - mag);
    } else {
        if (mag >= top) {
            return false;
        }
        *value = (long long)mag;
    }
    return true;
}

// The magnitude modulo 2^32.
static uint32_t mpz_low_word(const mpz_t *z) {
    uint32_t v = 0;
    for (size_t k = z->len; k-- > 0;) {
        v = (v << MPZ_DIG_SIZE) | z->dig[k]; // higher digits shift out
    }
    return v;
}

intptr_t mpz_as_int_truncated(const mpz_t *z) {
    uint32_t v = mpz_low_word(z);
    return (intptr_t)(z->neg ? 0u - v : v);
}

float mpz_as_float(const mpz_t *z) {
    float v = 0.0f;
    for (size_t k = z->len; k-- > 0;) {
        v = v * (float)DIG_BASE + (float)z->dig[k];
    }
    return z->neg ? -v : v;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    // Range check by bit length: unsigned needs v >= 0 and bits <= 8 len;
    // signed needs bits <= 8 len - 1, except that -2^(8 len - 1) itself fits.
    size_t bits = mpz_bit_length(z);
    size_t room = 8 * len;
    if (z->neg && !as_signed) {
        return false;
    }
    if (as_signed) {
        if (room == 0) {
            if (z->len != 0) {
                return false;
            }
        } else if (bits > room - 1) {
            bool is_min = z->neg && bits == room;
            if (is_min) {
                // -2^(room-1): the magnitude is a single set bit.
                for (size_t k = 0; k + 1 < z->len; k++) {
                    is_min = is_min && z->dig[k] == 0;
                }
                is_min = is_min && (z->dig[z->len - 1] & (z->dig[z->len - 1] - 1)) == 0;
            }
            if (!is_min) {
                return false;
            }
        }
    } else if (bits > room) {
        return false;
    }
    // Bytes from the least significant end, complemented on the fly for
    // negative values.
    mpz_dbl_dig_t carry = 1;
    mpz_dbl_dig_t d = 0;
    for (size_t i = 0; i < len; i++) {
        if (i % 2 == 0) {
            size_t k = i / 2;
            d = twos_digit(k < z->len ? z->dig[k] : 0, z->neg != 0, &carry);
        }
        uint8_t b = (uint8_t)(d >> (8 * (i % 2)));
        buf[big_endian ? len - 1 - i : i] = b;
    }
    return true;
}

size_t mpz_as_str_size(const mpz_t *z, unsigned int base, const char *prefix, char grouping) {
    TV_ASSERT(base >= 2 && base <= 36);
    // Bits per digit of the base, rounded down, bounds the digit count.
    unsigned bits_per = 1;
    while ((2u << bits_per) <= base) {
        bits_per++;
    }
    size_t ndigits = mpz_bit_length(z) / bits_per + 1;
    size_t seps = grouping != 0 ? ndigits / (base == 10 ? 3 : 4) : 0;
    return ndigits + seps + (prefix != nullptr ? strlen(prefix) : 0) + 1 /* sign */ + 1 /* NUL */;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char grouping,
                       char *str) {
    // Digits come out least significant first, by dividing a copy of the
    // magnitude by base^chunk at each step and splitting the remainder into
    // chunk digits; separators are placed as the digits go, then the prefix
    // (reversed) and the sign, and the whole text is reversed at the end.
    TV_ASSERT(base >= 2 && base <= 36);
    unsigned group = base == 10 ? 3 : 4;
    unsigned chunk_digits;
    mpz_dbl_dig_t chunk_div = base_chunk(base, &chunk_digits);
    char *s = str;
    size_t ndig = 0;
    auto put_digit = [&](unsigned v) {
        if (grouping != 0 && ndig > 0 && ndig % group == 0) {
            *s++ = grouping;
        }
        *s++ = (char)(v < 10 ? '0' + v : base_char + (v - 10));
        ndig++;
    };
    if (z->len == 0) {
        put_digit(0);
    } else {
        mpz_t work;
        mpz_init_zero(&work);
        mpz_set(&work, z);
        size_t len = work.len;
        TV_ASSERT(base != 10 || chunk_div == 10000);
        while (len != 0) {
            mpz_dbl_dig_t r = base == 10 ? mpn_div_const<10000>(work.dig, &len)
                                         : mpn_div_small(work.dig, &len, chunk_div);
            for (unsigned k = 0; k < chunk_digits; k++) {
                if (len == 0 && r == 0) {
                    break; // no leading zeros on the last chunk
                }
                put_digit((unsigned)(r % base));
                r /= base;
            }
        }
        mpz_deinit(&work);
    }
    if (prefix != nullptr) {
        for (size_t k = strlen(prefix); k-- > 0;) {
            *s++ = prefix[k];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t n = (size_t)(s - str);
    for (size_t a = 0, b = n; a + 1 < b; a++, b--) {
        char t = str[a];
        str[a] = str[b - 1];
        str[b - 1] = t;
    }
    str[n] = '\0';
    return n;
}

intptr_t mpz_hash(const mpz_t *z) {
    uint32_t v = mpz_low_word(z);
    return tv_int_hash_reduce(z->neg ? 0u - v : v);
}

intptr_t tv_float_hash(float f) {
    // The truncated value modulo 2^32, worked out from the float's bits so
    // that magnitudes past 2^31 keep their low bits (all zero from 2^56 on)
    // instead of saturating.
    if (isnan(f)) {
        return 0;
    }
    if (isinf(f)) {
        return tv_int_hash_reduce(f > 0 ? 0x7fffffffu : 0x80000000u);
    }
    float t = truncf(f);
    if (fabsf(t) < 2147483648.0f) {
        return tv_int_hash_reduce((uint32_t)(int32_t)t);
    }
    uint32_t bits;
    memcpy(&bits, &t, sizeof bits);
    int exp = (int)((bits >> 23) & 0xff) - 127; // >= 31 here
    uint32_t mant = (bits & 0x7fffff) | 0x800000;
    int shift = exp - 23;
    uint32_t low = shift >= 32 ? 0u : mant << shift;
    return tv_int_hash_reduce((bits >> 31) ? 0u - low : low);
}
