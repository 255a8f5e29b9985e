// The object word and the object records every part of the interpreter uses.
// A tv_obj_t is one 32-bit word: a small integer, an interned string, one of
// None/False/True or a float are packed into the word itself; anything else is
// a pointer to a record that starts with its type. The type record lives in
// py/objtype.h; the generic operations on objects are in py/obj.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "py/qstr.h"

static_assert(sizeof(void *) == 4, "the object word encoding assumes 32-bit pointers");

typedef uintptr_t tv_obj_t;
typedef intptr_t tv_int_t;   // a machine int, the width of the object word
typedef uintptr_t tv_uint_t;
typedef float tv_float_t;    // floating point is IEEE single precision throughout

static_assert(sizeof(tv_obj_t) == 4 && sizeof(tv_int_t) == 4 && sizeof(tv_float_t) == 4);

struct tv_obj_type_t;
struct tv_print_t;

// Two words that are never values: "no object" (not found, not supported,
// end of iteration, delete request) and the marker of the attr/subscr slot
// conventions, which is also the key of deleted map slots.
inline constexpr tv_obj_t TV_OBJ_ABSENT = 0;
inline constexpr tv_obj_t TV_OBJ_MARKER = 4;

// The three immediate constants: word = (n << 4) | 0xe with n = 0, 1, 3.
inline constexpr tv_obj_t tv_const_none = 0x0e;
inline constexpr tv_obj_t tv_const_false = 0x1e;
inline constexpr tv_obj_t tv_const_true = 0x3e;

// Small integers hold a signed 31-bit value.
inline constexpr tv_int_t TV_SMALL_INT_MIN = -0x40000000;
inline constexpr tv_int_t TV_SMALL_INT_MAX = 0x3fffffff;

// Every object record in memory starts with this.
struct tv_obj_base_t {
    const tv_obj_type_t *type;
};
static_assert(sizeof(tv_obj_base_t) == 4);

// ---- Word tests, in the order the kinds are told apart ----

TV_ALWAYS_INLINE constexpr bool tv_obj_is_small_int(tv_obj_t o) {
    return (o & 1) != 0;
}
TV_ALWAYS_INLINE constexpr bool tv_obj_is_obj(tv_obj_t o) {
    return (o & 3) == 0;
}
TV_ALWAYS_INLINE constexpr bool tv_obj_is_qstr(tv_obj_t o) {
    return (o & 0xff80000f) == 0x00000006;
}
TV_ALWAYS_INLINE constexpr bool tv_obj_is_immediate_obj(tv_obj_t o) {
    return (o & 0xff80000f) == 0x0000000e;
}
// True for qstr and immediate words alike: both have the top nine bits clear
// and 6 in the low three bits.
TV_ALWAYS_INLINE constexpr bool tv_obj_is_qstr_or_immediate(tv_obj_t o) {
    return (o & 0xff800007) == 0x00000006;
}
TV_ALWAYS_INLINE constexpr bool tv_obj_is_float(tv_obj_t o) {
    return (o & 3) == 2 && (o & 0xff800007) != 0x00000006;
}
TV_ALWAYS_INLINE constexpr bool tv_obj_is_bool(tv_obj_t o) {
    return o == tv_const_false || o == tv_const_true;
}

// ---- Small integers ----

TV_ALWAYS_INLINE constexpr tv_obj_t tv_obj_new_small_int(tv_int_t v) {
    return ((tv_uint_t)v << 1) | 1;
}
TV_ALWAYS_INLINE constexpr tv_int_t tv_obj_small_int_value(tv_obj_t o) {
    return (tv_int_t)o >> 1; // arithmetic shift: the sign comes back
}
// A machine int fits in the word when its bits 31 and 30 agree.
TV_ALWAYS_INLINE constexpr bool tv_small_int_fits(tv_int_t v) {
    return (tv_int_t)((tv_uint_t)v ^ ((tv_uint_t)v << 1)) >= 0;
}
TV_ALWAYS_INLINE constexpr bool tv_small_int_fits_unsigned(tv_uint_t v) {
    return v < 0x40000000u;
}

// ---- Interned strings and immediates ----

TV_ALWAYS_INLINE constexpr tv_obj_t tv_obj_new_qstr(qstr q) {
    return ((tv_obj_t)q << 4) | 6;
}
TV_ALWAYS_INLINE constexpr qstr tv_obj_qstr_value(tv_obj_t o) {
    return o >> 4;
}
TV_ALWAYS_INLINE constexpr tv_obj_t tv_obj_new_bool(bool b) {
    return b ? tv_const_true : tv_const_false;
}

// ---- Floats stored in the word ----
// The IEEE-754 pattern b becomes ((b & ~3) | 2) + 0x80800000, so that only
// positive infinities and NaNs share the all-zero top nine bits with qstr
// and immediate words; +inf is 0x00000002 and stays a float. Every NaN is
// stored as the one word TV_OBJ_FLOAT_NAN.

inline constexpr tv_obj_t TV_OBJ_FLOAT_NAN = 0x00400002;

TV_ALWAYS_INLINE constexpr tv_obj_t tv_obj_new_float(tv_float_t f) {
    uint32_t b = __builtin_bit_cast(uint32_t, f);
    if (TV_UNLIKELY((b & 0x7fffffff) > 0x7f800000)) {
        return TV_OBJ_FLOAT_NAN;
    }
    return ((b & ~(uint32_t)3) | 2) + 0x80800000u;
}
// The two mantissa bits lost on encoding are refilled with copies of
// mantissa bits 2-3.
TV_ALWAYS_INLINE constexpr tv_float_t tv_obj_float_get(tv_obj_t o) {
    uint32_t r = (uint32_t)o - 0x80800000u;
    uint32_t b = (r & ~(uint32_t)3) | ((r >> 2) & 3);
    return __builtin_bit_cast(tv_float_t, b);
}

// ---- Pointers ----

TV_ALWAYS_INLINE tv_obj_t tv_obj_from_ptr(const void *p) {
    return (tv_obj_t)p;
}
template <typename T = void>
TV_ALWAYS_INLINE T *tv_obj_to_ptr(tv_obj_t o) {
    return (T *)o;
}
// The type pointer of a word known to be a pointer to an object.
TV_ALWAYS_INLINE const tv_obj_type_t *tv_obj_type_of_ptr(tv_obj_t o) {
    return ((const tv_obj_base_t *)o)->type;
}
// True when o points to an object of exactly type t: a mask test and one
// compare, the form hot paths use instead of tv_obj_get_type.
TV_ALWAYS_INLINE bool tv_obj_is_exact_type(tv_obj_t o, const tv_obj_type_t *t) {
    return tv_obj_is_obj(o) && o != TV_OBJ_ABSENT && tv_obj_type_of_ptr(o) == t;
}

// A word of a read-only table: constant tables must be written as constant
// data, and a pointer cannot become an integer in a constant expression, so
// a table word is written either as an integer word or as a pointer. Both
// members are one 32-bit word; code reads the word.
// The default constructor is trivial, so the record can sit in other unions;
// a value-initialised one ({}) is TV_OBJ_ABSENT.
union tv_rom_obj_t {
    tv_obj_t word;
    const void *ptr;
    tv_rom_obj_t() = default;
    constexpr tv_rom_obj_t(const void *p) : ptr(p) {}
    static constexpr tv_rom_obj_t from_word(tv_obj_t w) {
        return tv_rom_obj_t(w, 0);
    }

private:
    constexpr tv_rom_obj_t(tv_obj_t w, int) : word(w) {}
};
static_assert(__is_trivially_constructible(tv_rom_obj_t) && __is_trivially_copyable(tv_rom_obj_t));
static_assert(sizeof(tv_rom_obj_t) == sizeof(tv_obj_t));

#define TV_ROM_QSTR(q) (tv_rom_obj_t::from_word(tv_obj_new_qstr(q)))
#define TV_ROM_INT(i) (tv_rom_obj_t::from_word(tv_obj_new_small_int(i)))
#define TV_ROM_WORD(w) (tv_rom_obj_t::from_word(w))
#define TV_ROM_PTR(p) (tv_rom_obj_t((const void *)(p)))

TV_ALWAYS_INLINE tv_obj_t tv_rom_obj_get(const tv_rom_obj_t &r) {
    return r.word;
}

// ---- Shared small records ----

// Buffer access: what the buffer slot fills in.
struct tv_buffer_info_t {
    void *buf;
    size_t len;
    int typecode; // array typecode character, 'B' for plain bytes
};
inline constexpr tv_uint_t TV_BUFFER_READ = 1;
inline constexpr tv_uint_t TV_BUFFER_WRITE = 2;
inline constexpr tv_uint_t TV_BUFFER_RW = 3;
inline constexpr tv_uint_t TV_BUFFER_RAISE = 4; // never passed to the slot

// Space a caller offers a getiter function for a small iterator.
struct tv_obj_iter_buf_t {
    tv_obj_base_t base;
    tv_obj_t buf[3];
};
static_assert(sizeof(tv_obj_iter_buf_t) == 16);

// The record of instances of `object`.
struct tv_obj_object_t {
    tv_obj_base_t base;
};

// Ellipsis and NotImplemented.
struct tv_obj_singleton_t {
    tv_obj_base_t base;
    qstr name;
};

// ---- Enumerations shared by all parts of the interpreter ----

enum tv_print_kind_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 128, // added to PRINT_EXC
};

enum tv_unary_op_t {
    TV_UNARY_OP_POSITIVE = 0,
    TV_UNARY_OP_NEGATIVE = 1,
    TV_UNARY_OP_INVERT = 2,
    TV_UNARY_OP_NOT = 3,
    TV_UNARY_OP_BOOL = 4,
    TV_UNARY_OP_LEN = 5,
    TV_UNARY_OP_HASH = 6,
    TV_UNARY_OP_ABS = 7,
    TV_UNARY_OP_INT_MAYBE = 8,
    TV_UNARY_OP_FLOAT_MAYBE = 9,
    TV_UNARY_OP_COMPLEX_MAYBE = 10,
    TV_UNARY_OP_SIZEOF = 11,
    TV_UNARY_OP_NUM = 12,
};

enum tv_binary_op_t {
    // comparisons
    TV_BINARY_OP_LESS = 0,
    TV_BINARY_OP_MORE = 1,
    TV_BINARY_OP_EQUAL = 2,
    TV_BINARY_OP_LESS_EQUAL = 3,
    TV_BINARY_OP_MORE_EQUAL = 4,
    TV_BINARY_OP_NOT_EQUAL = 5,
    TV_BINARY_OP_IN = 6,
    TV_BINARY_OP_IS = 7,
    TV_BINARY_OP_EXCEPTION_MATCH = 8,
    // in-place forms
    TV_BINARY_OP_INPLACE_OR = 9,
    TV_BINARY_OP_INPLACE_XOR = 10,
    TV_BINARY_OP_INPLACE_AND = 11,
    TV_BINARY_OP_INPLACE_LSHIFT = 12,
    TV_BINARY_OP_INPLACE_RSHIFT = 13,
    TV_BINARY_OP_INPLACE_ADD = 14,
    TV_BINARY_OP_INPLACE_SUBTRACT = 15,
    TV_BINARY_OP_INPLACE_MULTIPLY = 16,
    TV_BINARY_OP_INPLACE_MAT_MULTIPLY = 17,
    TV_BINARY_OP_INPLACE_FLOOR_DIVIDE = 18,
    TV_BINARY_OP_INPLACE_TRUE_DIVIDE = 19,
    TV_BINARY_OP_INPLACE_MODULO = 20,
    TV_BINARY_OP_INPLACE_POWER = 21,
    // plain forms
    TV_BINARY_OP_OR = 22,
    TV_BINARY_OP_XOR = 23,
    TV_BINARY_OP_AND = 24,
    TV_BINARY_OP_LSHIFT = 25,
    TV_BINARY_OP_RSHIFT = 26,
    TV_BINARY_OP_ADD = 27,
    TV_BINARY_OP_SUBTRACT = 28,
    TV_BINARY_OP_MULTIPLY = 29,
    TV_BINARY_OP_MAT_MULTIPLY = 30,
    TV_BINARY_OP_FLOOR_DIVIDE = 31,
    TV_BINARY_OP_TRUE_DIVIDE = 32,
    TV_BINARY_OP_MODULO = 33,
    TV_BINARY_OP_POWER = 34,
    TV_BINARY_OP_DIVMOD = 35,
    TV_BINARY_OP_CONTAINS = 36,
    // reflected forms, in the order of OR ... POWER
    TV_BINARY_OP_REVERSE_OR = 37,
    TV_BINARY_OP_REVERSE_XOR = 38,
    TV_BINARY_OP_REVERSE_AND = 39,
    TV_BINARY_OP_REVERSE_LSHIFT = 40,
    TV_BINARY_OP_REVERSE_RSHIFT = 41,
    TV_BINARY_OP_REVERSE_ADD = 42,
    TV_BINARY_OP_REVERSE_SUBTRACT = 43,
    TV_BINARY_OP_REVERSE_MULTIPLY = 44,
    TV_BINARY_OP_REVERSE_MAT_MULTIPLY = 45,
    TV_BINARY_OP_REVERSE_FLOOR_DIVIDE = 46,
    TV_BINARY_OP_REVERSE_TRUE_DIVIDE = 47,
    TV_BINARY_OP_REVERSE_MODULO = 48,
    TV_BINARY_OP_REVERSE_POWER = 49,
    TV_BINARY_OP_NOT_IN = 50,
    TV_BINARY_OP_IS_NOT = 51,
};
static_assert(TV_BINARY_OP_REVERSE_POWER - TV_BINARY_OP_REVERSE_OR == TV_BINARY_OP_POWER - TV_BINARY_OP_OR);

// Special-method names of the operators for user classes, as qstr numbers
// (all below 256); 0 means the operator has no method.
extern const uint8_t tv_unary_op_method_name[TV_UNARY_OP_NUM];
extern const uint8_t tv_binary_op_method_name[TV_BINARY_OP_REVERSE_POWER + 1];

// ---- Built-in type records of the object layer (py/objtype.h has the record) ----
extern const tv_obj_type_t tv_type_type;
extern const tv_obj_type_t tv_type_object;
extern const tv_obj_type_t tv_type_NoneType;
extern const tv_obj_type_t tv_type_bool;
extern const tv_obj_type_t tv_type_int;
extern const tv_obj_type_t tv_type_float;
extern const tv_obj_type_t tv_type_str;
extern const tv_obj_type_t tv_type_singleton;

// The four-entry table that gives the type of a qstr or immediate word,
// indexed by bits 3-4 of the word: {str, NoneType, str, bool}.
extern const tv_obj_type_t *const tv_obj_immediate_types[4];

// The type of any word: small integer, pointer, qstr or immediate, else
// float. Hot paths use the word tests above instead.
TV_ALWAYS_INLINE const tv_obj_type_t *tv_obj_get_type(tv_obj_t o) {
    if (tv_obj_is_small_int(o)) {
        return &tv_type_int;
    }
    if (tv_obj_is_obj(o)) {
        return tv_obj_type_of_ptr(o);
    }
    if (tv_obj_is_qstr_or_immediate(o)) {
        return tv_obj_immediate_types[(o >> 3) & 3];
    }
    return &tv_type_float;
}

// A word is a string when it is a qstr or points to an object of type str.
TV_ALWAYS_INLINE bool tv_obj_is_str(tv_obj_t o) {
    return tv_obj_is_qstr(o) || tv_obj_is_exact_type(o, &tv_type_str);
}
TV_ALWAYS_INLINE bool tv_obj_is_type(tv_obj_t o, const tv_obj_type_t *t) {
    return tv_obj_get_type(o) == t;
}

// Everyone who reads objects also reads type records.
#include "py/objtype.h"

// ---- Generic operations (py/obj.cpp) ----

extern const tv_obj_type_t tv_type_polymorph_iter;

// A generic iterator whose behaviour is its function pointer.
struct tv_obj_polymorph_iter_t {
    tv_obj_base_t base;
    tv_iternext_fun_t iternext;
};

// Read-only shared instances.
extern const tv_obj_singleton_t tv_const_ellipsis_obj;
extern const tv_obj_singleton_t tv_const_notimplemented_obj;

const char *tv_obj_get_type_str(tv_obj_t o);
tv_obj_t tv_obj_id(tv_obj_t o);
tv_obj_t tv_identity(tv_obj_t o);

// A new heap record of num_bytes with its type stored; raises MemoryError.
void *tv_obj_malloc_helper(size_t num_bytes, const tv_obj_type_t *type);
// The same, and the heap calls the object's __del__ before reclaiming it.
void *tv_obj_malloc_with_finaliser_helper(size_t num_bytes, const tv_obj_type_t *type);
#define tv_obj_malloc(struct_type, obj_type) ((struct_type *)tv_obj_malloc_helper(sizeof(struct_type), (obj_type)))
#define tv_obj_malloc_with_finaliser(struct_type, obj_type) \
    ((struct_type *)tv_obj_malloc_with_finaliser_helper(sizeof(struct_type), (obj_type)))

// The one entry point for printing any object.
void tv_obj_print_helper(const tv_print_t *print, tv_obj_t o, tv_print_kind_t kind);
// The same on the console printer.
void tv_obj_print(tv_obj_t o, tv_print_kind_t kind);

bool tv_obj_is_true(tv_obj_t o);
bool tv_obj_is_callable(tv_obj_t o);
// EQUAL or NOT_EQUAL: True/False, or what a user __eq__ returned for EQUAL.
tv_obj_t tv_obj_equal_not_equal(tv_binary_op_t op, tv_obj_t o1, tv_obj_t o2);
bool tv_obj_equal(tv_obj_t o1, tv_obj_t o2);
// The hash of any object as a small integer; raises TypeError when unhashable.
tv_obj_t tv_obj_hash(tv_obj_t o);

tv_int_t tv_obj_get_int(tv_obj_t o);
bool tv_obj_get_int_maybe(tv_obj_t o, tv_int_t *value);
tv_int_t tv_obj_get_int_truncated(tv_obj_t o);
tv_float_t tv_obj_get_float(tv_obj_t o);
bool tv_obj_get_float_maybe(tv_obj_t o, tv_float_t *value);
void tv_obj_get_complex(tv_obj_t o, tv_float_t *real, tv_float_t *imag);
bool tv_obj_get_complex_maybe(tv_obj_t o, tv_float_t *real, tv_float_t *imag);
void tv_obj_get_array(tv_obj_t o, size_t *len, tv_obj_t **items);
void tv_obj_get_array_fixed_n(tv_obj_t o, size_t n, tv_obj_t **items);
size_t tv_get_index(const tv_obj_type_t *type, size_t len, tv_obj_t index, bool is_slice);

tv_obj_t tv_obj_len_maybe(tv_obj_t o);
tv_obj_t tv_obj_len(tv_obj_t o);
tv_obj_t tv_obj_subscr(tv_obj_t base, tv_obj_t index, tv_obj_t value);
tv_obj_t tv_obj_generic_subscript_getiter(tv_obj_t o, tv_obj_iter_buf_t *iter_buf);
bool tv_get_buffer(tv_obj_t o, tv_buffer_info_t *bufinfo, tv_uint_t flags);
void tv_get_buffer_raise(tv_obj_t o, tv_buffer_info_t *bufinfo, tv_uint_t flags);
const void *tv_proto_get(uint16_t name, tv_obj_t o);
const void *tv_proto_get_or_throw(uint16_t name, tv_obj_t o);

// Comparison of a float value with a float, int or bool (py/objfloat.cpp).
tv_obj_t tv_obj_float_binary_op(tv_binary_op_t op, tv_float_t lhs, tv_obj_t rhs_in);

tv_int_t tv_small_int_modulo(tv_int_t dividend, tv_int_t divisor);
tv_int_t tv_small_int_floor_divide(tv_int_t num, tv_int_t denom);

