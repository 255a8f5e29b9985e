// Argument checking of native functions: the signature word that packs the
// minimum and maximum positional counts and whether keywords are taken, the
// parsing of arguments against a table of named entries, and the validators
// that raise the standard errors for values out of bounds or of the wrong
// type. py/argcheck.cpp holds the code.
#pragma once

#include "py/map.h"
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

// ---- Argument tables ----

inline constexpr uint16_t TV_ARG_BOOL = 0x001;
inline constexpr uint16_t TV_ARG_INT = 0x002;
inline constexpr uint16_t TV_ARG_OBJ = 0x003;
inline constexpr uint16_t TV_ARG_KIND_MASK = 0x0ff;
inline constexpr uint16_t TV_ARG_REQUIRED = 0x100;
inline constexpr uint16_t TV_ARG_KW_ONLY = 0x200;

// One parsed value; an object default of TV_OBJ_ABSENT lets a function tell
// an omitted argument from None. A constant table gives a pointer default
// (a type, a constant object) through u_rom_obj, since a pointer cannot
// become an integer word in a constant expression.
union tv_arg_val_t {
    bool u_bool;
    tv_int_t u_int = 0;
    tv_obj_t u_obj;
    const void *u_rom_obj;
};
static_assert(sizeof(tv_arg_val_t) == 4);

// One entry of a table in the order of the Python signature; qst is the
// empty name for a positional-only first argument.
struct tv_arg_t {
    uint16_t qst;
    uint16_t flags;
    tv_arg_val_t defval;
};
static_assert(sizeof(tv_arg_t) == 8);

// Fills out_vals (one per table entry) from n_pos positional words and the
// keyword map (may be null), converting each by its kind.
void tv_arg_parse_all(size_t n_pos, const tv_obj_t *pos, tv_map_t *kw_args, size_t n_allowed,
                      const tv_arg_t *allowed, tv_arg_val_t *out_vals);
// The same with the n_kw keyword pairs taken from args after the positional
// words (the call-slot layout).
void tv_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const tv_obj_t *args, size_t n_allowed,
                               const tv_arg_t *allowed, tv_arg_val_t *out_vals);

// ---- Validators: each returns the value when it is valid; bounds are inclusive ----

tv_int_t tv_arg_validate_int_min(tv_int_t i, tv_int_t min, qstr arg_name);
tv_int_t tv_arg_validate_int_range(tv_int_t i, tv_int_t min, tv_int_t max, qstr arg_name);
size_t tv_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t tv_arg_validate_length(size_t length, size_t required, qstr arg_name);
tv_int_t tv_arg_validate_index_range(tv_int_t i, tv_int_t min, tv_int_t max, qstr arg_name);
// The object must point to an object of exactly `type` (not a subclass).
tv_obj_t tv_arg_validate_type(tv_obj_t obj, const tv_obj_type_t *type, qstr arg_name);
// None passes; anything else as tv_arg_validate_type.
tv_obj_t tv_arg_validate_type_or_none(tv_obj_t obj, const tv_obj_type_t *type, qstr arg_name);
// Anything tv_obj_get_int_maybe accepts; gives its value.
tv_int_t tv_arg_validate_type_int(tv_obj_t obj, qstr arg_name);

TV_NORETURN void tv_arg_error_invalid(qstr arg_name);
TV_NORETURN void tv_arg_error_unimpl_kw();
