// Function objects implemented in the firmware: the five native function
// types (fixed arity 0-3 and variable arity with a signature word), bound
// methods and the type-checking wrapper for a native method taken from its
// type. The macros here define constant function objects for module and
// type tables. Calling them goes through py/runtime_call.cpp.
#pragma once

#include "py/argcheck.h"
#include "py/map.h"
#include "py/obj.h"

typedef tv_obj_t (*tv_fun_0_t)();
typedef tv_obj_t (*tv_fun_1_t)(tv_obj_t);
typedef tv_obj_t (*tv_fun_2_t)(tv_obj_t, tv_obj_t);
typedef tv_obj_t (*tv_fun_3_t)(tv_obj_t, tv_obj_t, tv_obj_t);
typedef tv_obj_t (*tv_fun_var_t)(size_t n_args, const tv_obj_t *args);
typedef tv_obj_t (*tv_fun_kw_t)(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args);

// A native function taking exactly 0, 1, 2 or 3 arguments, no keywords; its
// type says which member of fun is valid.
struct tv_obj_fun_builtin_fixed_t {
    tv_obj_base_t base;
    union {
        tv_fun_0_t _0;
        tv_fun_1_t _1;
        tv_fun_2_t _2;
        tv_fun_3_t _3;
    } fun;
};
static_assert(sizeof(tv_obj_fun_builtin_fixed_t) == 8);

// A native function checked against a signature word (py/argcheck.h); the
// kw member is valid when bit 0 of sig says it takes keywords.
struct tv_obj_fun_builtin_var_t {
    tv_obj_base_t base;
    uint32_t sig;
    union {
        tv_fun_var_t var;
        tv_fun_kw_t kw;
    } fun;
};
static_assert(sizeof(tv_obj_fun_builtin_var_t) == 12);

struct tv_obj_bound_meth_t {
    tv_obj_base_t base;
    tv_obj_t meth;
    tv_obj_t self;
};

// A native method taken from a native type without an instance: calling it
// first checks that the first argument's type is exactly `type`.
struct tv_obj_checked_fun_t {
    tv_obj_base_t base;
    const tv_obj_type_t *type;
    tv_obj_t fun;
};

extern const tv_obj_type_t tv_type_fun_builtin_0;
extern const tv_obj_type_t tv_type_fun_builtin_1;
extern const tv_obj_type_t tv_type_fun_builtin_2;
extern const tv_obj_type_t tv_type_fun_builtin_3;
extern const tv_obj_type_t tv_type_fun_builtin_var;
extern const tv_obj_type_t tv_type_bound_meth;
extern const tv_obj_type_t tv_type_checked_fun;

tv_obj_t tv_obj_new_bound_meth(tv_obj_t meth, tv_obj_t self);
tv_obj_t tv_obj_new_checked_fun(const tv_obj_type_t *type, tv_obj_t fun);

// Signature words of the fixed-arity types.
inline constexpr uint32_t TV_FUN_SIG_FIXED[4] = {0, 0x20002, 0x40004, 0x60006};
// Any number of positional arguments, no keywords.
inline constexpr uint32_t TV_FUN_SIG_ANY = 0x1fffe;
inline constexpr size_t TV_FUN_ARGS_MAX = 0xffff;

#define TV_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    constinit const tv_obj_fun_builtin_fixed_t obj_name = {{&tv_type_fun_builtin_0}, {._0 = fun_name}}
#define TV_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    constinit const tv_obj_fun_builtin_fixed_t obj_name = {{&tv_type_fun_builtin_1}, {._1 = fun_name}}
#define TV_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    constinit const tv_obj_fun_builtin_fixed_t obj_name = {{&tv_type_fun_builtin_2}, {._2 = fun_name}}
#define TV_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    constinit const tv_obj_fun_builtin_fixed_t obj_name = {{&tv_type_fun_builtin_3}, {._3 = fun_name}}
// At least n_args_min positional arguments, no keywords.
#define TV_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    constinit const tv_obj_fun_builtin_var_t obj_name = { \
        {&tv_type_fun_builtin_var}, TV_OBJ_FUN_MAKE_SIG(n_args_min, TV_FUN_ARGS_MAX, false), {.var = fun_name}}
#define TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    constinit const tv_obj_fun_builtin_var_t obj_name = { \
        {&tv_type_fun_builtin_var}, TV_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
// At least n_args_min positional arguments and any keywords.
#define TV_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name) \
    constinit const tv_obj_fun_builtin_var_t obj_name = { \
        {&tv_type_fun_builtin_var}, TV_OBJ_FUN_MAKE_SIG(n_args_min, TV_FUN_ARGS_MAX, true), {.kw = fun_name}}
