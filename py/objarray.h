// The array record shared by array, bytearray and memoryview: typed items
// in one block of raw storage. array and bytearray own and grow their
// storage; a memoryview points into another object's memory. The values of
// the items are read and written through py/binary.h.
#pragma once

#include "py/binary.h"
#include "py/obj.h"
#include "py/objfun.h"

// typecode bit 7: for a memoryview, the view is writable; for an array or
// bytearray, the storage belongs to someone else and must not be resized.
inline constexpr uint8_t TV_OBJ_ARRAY_TYPECODE_FLAG_RW = 0x80;
inline constexpr uint8_t TV_OBJ_ARRAY_TYPECODE_FLAG_BY_REF = 0x80;
inline constexpr size_t TV_OBJ_ARRAY_FREE_MAX = 0xffffff;

struct tv_obj_array_t {
    tv_obj_base_t base;
    size_t typecode : 8; // the value code in bits 0-6, and the flag above
    size_t free : 24;    // array/bytearray: spare item slots; memoryview: offset in items
    size_t len;          // items
    void *items;
};
// len and items sit where a string keeps its length and data, so that the
// byte-string methods read a bytearray as they read a bytes object.
static_assert(sizeof(tv_obj_array_t) == 16);
static_assert(offsetof(tv_obj_array_t, len) == 8 && offsetof(tv_obj_array_t, items) == 12);

// Walks the items of any of the three types; fits an iteration buffer.
struct tv_obj_array_it_t {
    tv_obj_base_t base;
    tv_obj_array_t *array;
    size_t offset; // the memoryview offset, 0 otherwise
    size_t cur;
};
static_assert(sizeof(tv_obj_array_it_t) <= sizeof(tv_obj_iter_buf_t));

extern const tv_obj_type_t tv_type_array;
extern const tv_obj_type_t tv_type_bytearray;
extern const tv_obj_type_t tv_type_memoryview;

TV_ALWAYS_INLINE char tv_obj_array_code(const tv_obj_array_t *a) {
    return (char)(a->typecode & 0x7f);
}
TV_ALWAYS_INLINE bool tv_obj_is_bytearray(tv_obj_t o) {
    return tv_obj_is_exact_type(o, &tv_type_bytearray);
}

// A copy of n bytes, n zero bytes, or a view of n bytes that the caller
// keeps alive (a bytearray by reference never resizes).
tv_obj_t tv_obj_new_bytearray(size_t n, const void *data);
tv_obj_t tv_obj_new_bytearray_of_zeros(size_t n);
tv_obj_t tv_obj_new_bytearray_by_ref(size_t n, void *data);
// A bytearray that takes over a vstr's heap buffer (the vstr is left empty).
tv_obj_t tv_obj_new_bytearray_from_vstr(struct vstr_t *vstr);
// A writable view of n items of code over items.
tv_obj_t tv_obj_new_memoryview(char code, size_t n, void *items);

// The methods of array and bytearray, also called from other modules.
tv_obj_t array_append(tv_obj_t self, tv_obj_t arg);
tv_obj_t array_extend(tv_obj_t self, tv_obj_t arg);
extern const tv_obj_fun_builtin_fixed_t array_append_obj;
extern const tv_obj_fun_builtin_fixed_t array_extend_obj;

// bytearray's methods: append and extend with the byte-string methods
// (py/objstr_methods.cpp).
extern const tv_obj_dict_t tv_obj_bytearray_locals_dict;
