// Reading and writing single values of the array and struct value codes.
// Every layout stores integers byte by byte, so the native layout (little
// endian on every target this firmware runs on) and the standard ones share
// one path; they differ only in byte order and alignment.
#include "py/binary.h"

#include <string.h>

#include "py/mpz.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

TV_NORETURN void raise_bad_typecode() {
    tv_raise_ValueError(TV_ERROR_TEXT("bad typecode"));
}

// The native size of a code, 0 when it has none. The alignment of every
// native value equals its size.
size_t native_size(char code) {
    switch (code) {
        case BYTEARRAY_TYPECODE:
        case 'b':
        case 'B':
        case 'x':
            return 1;
        case 'h':
        case 'H':
        case 'e':
            return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'q':
        case 'Q':
        case 'd':
            return 8;
        default:
            return 0;
    }
}

// Lower-case integer codes are signed; the bytearray code is unsigned.
inline bool code_is_signed(char code) {
    return code > 'Z';
}

// Writes an integer object of any size (small, bool or int object) into
// `size` bytes, range-checked for the code's signedness.
void write_int(tv_obj_t value, size_t size, bool is_signed, bool big_endian, byte *dest) {
    if (tv_obj_is_int_object(value)) {
        const mpz_t *z = &tv_obj_to_ptr<tv_obj_int_t>(value)->mpz;
        if (!mpz_as_bytes(z, big_endian, is_signed, size, dest)) {
            tv_raise_OverflowError_varg(TV_ERROR_TEXT("value must fit in %d byte(s)"), (int)size);
        }
        return;
    }
    tv_int_t v = tv_obj_get_int(value); // TypeError for anything that is no integer
    bool fits;
    if (size >= 4) {
        fits = is_signed || v >= 0;
    } else if (is_signed) {
        tv_int_t half = (tv_int_t)1 << (8 * size - 1);
        fits = v >= -half && v < half;
    } else {
        fits = v >= 0 && v < ((tv_int_t)1 << (8 * size));
    }
    if (!fits) {
        tv_raise_OverflowError_varg(TV_ERROR_TEXT("value must fit in %d byte(s)"), (int)size);
    }
    tv_binary_set_int(size, big_endian, dest, (unsigned long long)(long long)v);
}

// Writes value of code into `size` bytes at dest in the given byte order.
void write_value(char code, size_t size, bool big_endian, byte *dest, tv_obj_t value) {
    switch (code) {
        case 'f': {
            tv_float_t f = tv_obj_get_float(value);
            tv_binary_set_int(4, big_endian, dest, __builtin_bit_cast(uint32_t, f));
            return;
        }
        case 'd': {
            double d = (double)tv_obj_get_float(value);
            tv_binary_set_int(8, big_endian, dest, __builtin_bit_cast(uint64_t, d));
            return;
        }
        case 'e': {
            tv_float_t f = tv_obj_get_float(value);
            tv_binary_set_int(2, big_endian, dest, tv_binary_float_to_half(__builtin_bit_cast(uint32_t, f)));
            return;
        }
        default:
            write_int(value, size, code_is_signed(code), big_endian, dest);
            return;
    }
}

// Reads a value of code from `size` bytes at src. Integers that fit a
// small integer become one; larger ones an int object.
tv_obj_t read_value(char code, size_t size, bool big_endian, const byte *src) {
    switch (code) {
        case 'f': {
            uint32_t bits = (uint32_t)tv_binary_get_int(4, false, big_endian, src);
            return tv_obj_new_float(__builtin_bit_cast(tv_float_t, bits));
        }
        case 'd': {
            uint64_t bits = (uint64_t)tv_binary_get_int(8, false, big_endian, src);
            return tv_obj_new_float((tv_float_t)__builtin_bit_cast(double, bits));
        }
        case 'e': {
            uint16_t bits = (uint16_t)tv_binary_get_int(2, false, big_endian, src);
            return tv_obj_new_float(__builtin_bit_cast(tv_float_t, tv_binary_half_to_float(bits)));
        }
        default:
            break;
    }
    bool is_signed = code_is_signed(code);
    long long v = tv_binary_get_int(size, is_signed, big_endian, src);
    if (is_signed) {
        return tv_obj_new_int_from_ll(v);
    }
    return tv_obj_new_int_from_ull((unsigned long long)v);
}

} // namespace

size_t tv_binary_get_size(char layout, char code, size_t *palign) {
    size_t size = 0;
    if (layout == '@' || layout == '<' || layout == '>') {
        size = native_size(code); // the standard layouts have the same sizes
    }
    if (size == 0) {
        raise_bad_typecode();
    }
    if (palign != nullptr) {
        *palign = layout == '@' ? size : 1;
    }
    return size;
}

long long tv_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src) {
    TV_ASSERT(size >= 1 && size <= 8);
    unsigned long long v = 0;
    for (size_t i = 0; i < size; i++) {
        byte b = big_endian ? src[i] : src[size - 1 - i];
        v = (v << 8) | b;
    }
    if (is_signed && size < 8 && (v >> (8 * size - 1)) & 1) {
        v |= ~0ull << (8 * size); // sign-extend
    }
    return (long long)v;
}

void tv_binary_set_int(size_t size, bool big_endian, byte *dest, unsigned long long value) {
    TV_ASSERT(size >= 1 && size <= 8);
    for (size_t i = 0; i < size; i++) {
        dest[big_endian ? size - 1 - i : i] = (byte)value;
        value >>= 8;
    }
}

tv_obj_t tv_binary_get_val_array(char code, const void *items, size_t index) {
    size_t size = tv_binary_get_size('@', code, nullptr);
    const byte *src = (const byte *)items + index * size;
    switch (code) {
        case BYTEARRAY_TYPECODE:
        case 'B':
            return tv_obj_new_small_int(*src);
        case 'b':
            return tv_obj_new_small_int((int8_t)*src);
        default:
            return read_value(code, size, false, src);
    }
}

void tv_binary_set_val_array(char code, void *items, size_t index, tv_obj_t value) {
    size_t size = tv_binary_get_size('@', code, nullptr);
    write_value(code, size, false, (byte *)items + index * size, value);
}

// For callers that hold a machine int already (filling arrays from C).
void tv_binary_set_val_array_from_int(char code, void *items, size_t index, tv_int_t value) {
    size_t size = tv_binary_get_size('@', code, nullptr);
    byte *dest = (byte *)items + index * size;
    switch (code) {
        case 'f':
        case 'd':
        case 'e':
            write_value(code, size, false, dest, tv_obj_new_float((tv_float_t)value));
            return;
        default:
            tv_binary_set_int(size, false, dest, (unsigned long long)(long long)value);
            return;
    }
}

tv_obj_t tv_binary_get_val(char layout, char code, const byte *base, const byte **p) {
    size_t align;
    size_t size = tv_binary_get_size(layout, code, &align);
    const byte *src = *p;
    if (layout == '@') {
        src = base + ((size_t)(src - base) + align - 1) / align * align;
    }
    *p = src + size;
    return read_value(code, size, layout == '>', src);
}

void tv_binary_set_val(char layout, char code, tv_obj_t value, const byte *base, byte **p) {
    size_t align;
    size_t size = tv_binary_get_size(layout, code, &align);
    byte *dest = *p;
    if (layout == '@') {
        dest = (byte *)base + ((size_t)(dest - base) + align - 1) / align * align;
    }
    *p = dest + size;
    write_value(code, size, layout == '>', dest, value);
}

// Rounds half up, as the hardware converters of the board's peripherals do;
// NaN stays a quiet NaN even when its payload lies below the ten kept bits.
uint16_t tv_binary_float_to_half(uint32_t f) {
    uint16_t sign = (uint16_t)((f >> 16) & 0x8000);
    int exp = (int)((f >> 23) & 0xff);
    uint32_t mant = f & 0x7fffff;
    if (exp == 255) {
        if (mant == 0) {
            return sign | 0x7c00; // infinity
        }
        return sign | 0x7c00 | 0x200 | (uint16_t)(mant >> 13);
    }
    if (exp == 0) {
        return sign; // zeros and single-precision subnormals
    }
    int e = exp - 127 + 15;
    if (e >= 31) {
        return sign | 0x7c00;
    }
    if (e <= 0) {
        if (exp <= 100) {
            return sign; // below half the smallest subnormal
        }
        uint32_t m24 = mant | 0x800000;
        unsigned shift = (unsigned)(14 - e);
        uint32_t m = (m24 >> shift) + ((m24 >> (shift - 1)) & 1);
        return sign | (uint16_t)m; // a carry into bit 10 gives the smallest normal
    }
    uint32_t m = (mant >> 13) + ((mant >> 12) & 1);
    if (m == 0x400) {
        m = 0;
        e++;
        if (e >= 31) {
            return sign | 0x7c00;
        }
    }
    return sign | (uint16_t)(e << 10) | (uint16_t)m;
}

uint32_t tv_binary_half_to_float(uint16_t h) {
    uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    uint32_t e = (h >> 10) & 0x1f;
    uint32_t m = h & 0x3ff;
    if (e == 31) {
        return sign | 0x7f800000 | (m << 13);
    }
    if (e == 0) {
        if (m == 0) {
            return sign;
        }
        uint32_t exp = 113;
        while ((m & 0x400) == 0) {
            m <<= 1;
            exp--;
        }
        return sign | (exp << 23) | ((m & 0x3ff) << 13);
    }
    return sign | ((e + 112) << 23) | (m << 13);
}
