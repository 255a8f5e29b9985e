// The value codes shared by array, bytearray, memoryview and struct: their
// sizes and alignments in the native and the standard layouts, and reading
// and writing one value of a code. Arrays use the native accessors over
// item storage; struct walks a byte pointer through a packed buffer. The
// half-precision conversions live here too.
#pragma once

#include <stdint.h>

#include "py/obj.h"

// The internal code of bytearray items: unsigned bytes that callers can
// tell from an array of code 'B'.
inline constexpr char BYTEARRAY_TYPECODE = 1;

// Size in bytes of one value of `code` in `layout` ('@' native, '<' or '>'
// standard); its alignment goes to *palign when palign is not null. Any
// other code raises ValueError "bad typecode"; so does every code of the
// '=' layout.
size_t tv_binary_get_size(char layout, char code, size_t *palign);

// Native-layout item access by index, as arrays use it.
tv_obj_t tv_binary_get_val_array(char code, const void *items, size_t index);
void tv_binary_set_val_array(char code, void *items, size_t index, tv_obj_t value);
void tv_binary_set_val_array_from_int(char code, void *items, size_t index, tv_int_t value);

// One value at *p in `layout`: in the native layout *p is first aligned
// relative to base. *p advances past the value.
tv_obj_t tv_binary_get_val(char layout, char code, const byte *base, const byte **p);
void tv_binary_set_val(char layout, char code, tv_obj_t value, const byte *base, byte **p);

// Integers of 1-8 bytes in either byte order; signed values are
// sign-extended.
long long tv_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src);
// Writes the low `size` bytes (size <= 8) of value.
void tv_binary_set_int(size_t size, bool big_endian, byte *dest, unsigned long long value);

// IEEE 754 binary16 from and to single precision bit patterns.
uint16_t tv_binary_float_to_half(uint32_t single_bits);
uint32_t tv_binary_half_to_float(uint16_t half_bits);
