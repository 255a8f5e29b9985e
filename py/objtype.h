// The type record: flags, name and a packed table of behaviour slots, with
// the macros that define constant type records and read their slots, and the
// declarations of the built-in type records. Included by py/obj.h, which
// defines the object word these records describe.
#pragma once

#include "py/obj.h"

struct tv_obj_dict_t;
struct tv_getiter_iternext_custom_t;

// ---- Type flags ----
inline constexpr uint16_t TV_TYPE_FLAG_NONE = 0x0000;
inline constexpr uint16_t TV_TYPE_FLAG_SUBCLASSED = 0x0001;
inline constexpr uint16_t TV_TYPE_FLAG_HAS_ACCESSORS = 0x0002;
inline constexpr uint16_t TV_TYPE_FLAG_EQ_NOT_IDENTITY = 0x0004;
inline constexpr uint16_t TV_TYPE_FLAG_EQ_ANY_OPERAND = 0x0008;
inline constexpr uint16_t TV_TYPE_FLAG_EQ_OWN_NE = 0x0010;
inline constexpr uint16_t TV_TYPE_FLAG_METHOD_BINDING = 0x0020;
inline constexpr uint16_t TV_TYPE_FLAG_NATIVE_FUN = 0x0040;
inline constexpr uint16_t TV_TYPE_FLAG_ITER_NEXT = 0x0080;
inline constexpr uint16_t TV_TYPE_FLAG_ITER_PAIR = 0x0100;
inline constexpr uint16_t TV_TYPE_FLAG_ITER_STREAM = 0x0180;
inline constexpr uint16_t TV_TYPE_FLAG_ITER_MASK = 0x0180;
inline constexpr uint16_t TV_TYPE_FLAG_USER_CLASS = 0x0200;
inline constexpr uint16_t TV_TYPE_FLAG_STACK_SLICE = 0x0400;
inline constexpr uint16_t TV_TYPE_FLAG_JSON = 0x0800;

// ---- Slot function types ----
// make_new and call receive n_args positional values followed by n_kw
// (key, value) pairs in args.
typedef tv_obj_t (*tv_make_new_fun_t)(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args);
typedef void (*tv_print_fun_t)(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind);
typedef tv_obj_t (*tv_call_fun_t)(tv_obj_t self, size_t n_args, size_t n_kw, const tv_obj_t *args);
typedef tv_obj_t (*tv_unary_op_fun_t)(tv_unary_op_t op, tv_obj_t self);
typedef tv_obj_t (*tv_binary_op_fun_t)(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs);
typedef void (*tv_attr_fun_t)(tv_obj_t self, qstr attr, tv_obj_t *dest);
typedef tv_obj_t (*tv_subscr_fun_t)(tv_obj_t self, tv_obj_t index, tv_obj_t value);
typedef tv_obj_t (*tv_getiter_fun_t)(tv_obj_t self, tv_obj_iter_buf_t *iter_buf);
typedef tv_obj_t (*tv_iternext_fun_t)(tv_obj_t self);
typedef int (*tv_buffer_fun_t)(tv_obj_t self, tv_buffer_info_t *bufinfo, tv_uint_t flags);

// The iter slot of a type with TV_TYPE_FLAG_ITER_PAIR points to one of these.
struct tv_getiter_iternext_custom_t {
    tv_getiter_fun_t getiter;
    tv_iternext_fun_t iternext;
};

// One entry of a type's slot table. The iter slot has three forms, chosen by
// the type's iteration flags: getiter (neither bit), iternext (ITER_NEXT or
// ITER_STREAM) or iter_custom (ITER_PAIR).
union tv_type_slot_t {
    tv_make_new_fun_t make_new;
    tv_print_fun_t print;
    tv_call_fun_t call;
    tv_unary_op_fun_t unary_op;
    tv_binary_op_fun_t binary_op;
    tv_attr_fun_t attr;
    tv_subscr_fun_t subscr;
    tv_getiter_fun_t getiter;
    tv_iternext_fun_t iternext;
    const tv_getiter_iternext_custom_t *iter_custom;
    tv_buffer_fun_t buffer;
    const void *protocol;       // first member: uint16 qstr naming the protocol
    const void *parent;         // a type, or a tuple of types
    const tv_obj_dict_t *locals_dict;
};
static_assert(sizeof(tv_type_slot_t) == 4);

// The type record. Only present slots take space: slot_index_X is 0 when the
// slot is absent and k when its value is slots[k - 1]. Built-in types are
// constant records; user classes are heap records of the same shape.
struct tv_obj_type_t {
    tv_obj_base_t base; // always the type `type`
    uint16_t flags;
    uint16_t name;      // qstr of the type's name
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    tv_type_slot_t slots[];
};
static_assert(sizeof(tv_obj_type_t) == 20, "a type costs 20 bytes plus 4 per present slot");
static_assert(offsetof(tv_obj_type_t, flags) == 4 && offsetof(tv_obj_type_t, name) == 6);
static_assert(offsetof(tv_obj_type_t, slot_index_make_new) == 8 && offsetof(tv_obj_type_t, slots) == 20);

inline constexpr size_t TV_TYPE_NUM_SLOTS = 12;

// Slot names as they appear in the macros below; the three forms of the
// iter slot share one index byte.
#define TV_SLOT_IDX_make_new slot_index_make_new
#define TV_SLOT_IDX_print slot_index_print
#define TV_SLOT_IDX_call slot_index_call
#define TV_SLOT_IDX_unary_op slot_index_unary_op
#define TV_SLOT_IDX_binary_op slot_index_binary_op
#define TV_SLOT_IDX_attr slot_index_attr
#define TV_SLOT_IDX_subscr slot_index_subscr
#define TV_SLOT_IDX_getiter slot_index_iter
#define TV_SLOT_IDX_iternext slot_index_iter
#define TV_SLOT_IDX_iter_custom slot_index_iter
#define TV_SLOT_IDX_buffer slot_index_buffer
#define TV_SLOT_IDX_protocol slot_index_protocol
#define TV_SLOT_IDX_parent slot_index_parent
#define TV_SLOT_IDX_locals_dict slot_index_locals_dict

#define TV_SLOT_INDEX(t, f) ((t)->TV_SLOT_IDX_##f)
#define TV_OBJ_TYPE_HAS_SLOT(t, f) (TV_SLOT_INDEX(t, f) != 0)
// Only valid when the slot is present.
#define TV_OBJ_TYPE_GET_SLOT(t, f) ((t)->slots[TV_SLOT_INDEX(t, f) - 1].f)
#define TV_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) (TV_OBJ_TYPE_HAS_SLOT(t, f) ? TV_OBJ_TYPE_GET_SLOT(t, f) : nullptr)
// For heap type records (user classes): put a value into slot entry n
// (0-based) and point the slot's index at it.
#define TV_OBJ_TYPE_SET_SLOT(t, f, value, n) \
    do { \
        (t)->slots[(n)].f = (value); \
        (t)->TV_SLOT_IDX_##f = (uint8_t)((n) + 1); \
    } while (0)

// Defining a constant type record:
//   TV_DEFINE_CONST_OBJ_TYPE(tv_type_bool, TV_QSTR_bool, TV_TYPE_FLAG_JSON,
//       make_new, bool_make_new, print, bool_print, unary_op, bool_unary_op);
// The (slot, value) pairs must come in the order of the index fields above
// (make_new, print, call, unary_op, binary_op, attr, subscr, the iter forms,
// buffer, protocol, parent, locals_dict); a wrong order does not compile.
#define TV_TS_CAT_(a, b) a##b
#define TV_TS_CAT(a, b) TV_TS_CAT_(a, b)
#define TV_TS_NPAIRS(...) TV_TS_NPAIRS_(__VA_ARGS__, 12, x, 11, x, 10, x, 9, x, 8, x, 7, x, 6, x, 5, x, 4, x, 3, x, 2, x, 1, x, 0)
#define TV_TS_NPAIRS_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24, n, ...) n

#define TV_TS_I1(k, a, b) .TV_SLOT_IDX_##a = (k)
#define TV_TS_I2(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I1(k + 1, __VA_ARGS__)
#define TV_TS_I3(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I2(k + 1, __VA_ARGS__)
#define TV_TS_I4(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I3(k + 1, __VA_ARGS__)
#define TV_TS_I5(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I4(k + 1, __VA_ARGS__)
#define TV_TS_I6(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I5(k + 1, __VA_ARGS__)
#define TV_TS_I7(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I6(k + 1, __VA_ARGS__)
#define TV_TS_I8(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I7(k + 1, __VA_ARGS__)
#define TV_TS_I9(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I8(k + 1, __VA_ARGS__)
#define TV_TS_I10(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I9(k + 1, __VA_ARGS__)
#define TV_TS_I11(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I10(k + 1, __VA_ARGS__)
#define TV_TS_I12(k, a, b, ...) .TV_SLOT_IDX_##a = (k), TV_TS_I11(k + 1, __VA_ARGS__)

#define TV_TS_S1(a, b) {.a = (b)}
#define TV_TS_S2(a, b, ...) {.a = (b)}, TV_TS_S1(__VA_ARGS__)
#define TV_TS_S3(a, b, ...) {.a = (b)}, TV_TS_S2(__VA_ARGS__)
#define TV_TS_S4(a, b, ...) {.a = (b)}, TV_TS_S3(__VA_ARGS__)
#define TV_TS_S5(a, b, ...) {.a = (b)}, TV_TS_S4(__VA_ARGS__)
#define TV_TS_S6(a, b, ...) {.a = (b)}, TV_TS_S5(__VA_ARGS__)
#define TV_TS_S7(a, b, ...) {.a = (b)}, TV_TS_S6(__VA_ARGS__)
#define TV_TS_S8(a, b, ...) {.a = (b)}, TV_TS_S7(__VA_ARGS__)
#define TV_TS_S9(a, b, ...) {.a = (b)}, TV_TS_S8(__VA_ARGS__)
#define TV_TS_S10(a, b, ...) {.a = (b)}, TV_TS_S9(__VA_ARGS__)
#define TV_TS_S11(a, b, ...) {.a = (b)}, TV_TS_S10(__VA_ARGS__)
#define TV_TS_S12(a, b, ...) {.a = (b)}, TV_TS_S11(__VA_ARGS__)

#define TV_DEFINE_CONST_OBJ_TYPE(sym, name_qstr, type_flags, ...) \
    constinit const tv_obj_type_t sym = { \
        .base = {&tv_type_type}, \
        .flags = (type_flags), \
        .name = (name_qstr), \
        TV_TS_CAT(TV_TS_I, TV_TS_NPAIRS(__VA_ARGS__))(1, __VA_ARGS__), \
        .slots = {TV_TS_CAT(TV_TS_S, TV_TS_NPAIRS(__VA_ARGS__))(__VA_ARGS__)}, \
    }

// A type without any slot.
#define TV_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(sym, name_qstr, type_flags) \
    constinit const tv_obj_type_t sym = { \
        .base = {&tv_type_type}, \
        .flags = (type_flags), \
        .name = (name_qstr), \
    }

// The built-in type records of the object layer are declared in py/obj.h.
