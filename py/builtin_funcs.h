// The builtin functions that operate on any object through the runtime's
// generic operations (len, repr, min, sorted, round, getattr ...). Each is a
// native function object placed in the builtins table of
// py/runtime_builtins.cpp; the bodies live in py/builtin_funcs.cpp.
#pragma once

#include "py/objfun.h"

extern const tv_obj_fun_builtin_fixed_t tv_builtin_abs_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_all_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_any_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_bin_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_callable_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_chr_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_delattr_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_divmod_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin_getattr_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_hasattr_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_hash_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_hex_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_id_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_iter_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_len_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin_max_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin_min_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_oct_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_ord_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin_pow_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_repr_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin_round_obj;
extern const tv_obj_fun_builtin_fixed_t tv_builtin_setattr_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin_sorted_obj;
extern const tv_obj_fun_builtin_var_t tv_builtin_sum_obj;
