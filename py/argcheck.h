// The argument-count check of native functions: a signature word packs the
// minimum and maximum positional counts and whether keywords are taken.
// Argument parsing against tables builds on this elsewhere.
#pragma once

#include "py/obj.h"

// Bit 0: takes keywords; bits 1-16: maximum positional count; bits 17-31:
// minimum positional count.
#define TV_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw) \
    ((uint32_t)((((uint32_t)(n_args_min)) << 17) | (((uint32_t)(n_args_max)) << 1) | ((takes_kw) ? 1 : 0)))

// Raises TypeError when n_args positional and n_kw keyword arguments do not
// fit the signature.
void tv_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);

static inline void tv_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max,
                                    bool takes_kw) {
    tv_arg_check_num_sig(n_args, n_kw, TV_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw));
}
