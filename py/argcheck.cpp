// Argument checking of native functions (see py/argcheck.h): the count
// check against a signature word, parsing against argument tables and the
// validators with their standard messages.
#include "py/argcheck.h"

#include "py/objexcept.h"

// Checks and converts the arguments of native functions, raising a Python exception at the first
// thing that does not fit. A function may check bare counts against its signature word, or have a
// table walked that turns positional and keyword arguments into one typed value per entry; the
// array form only wraps the keyword pairs in a map and hands over to the same walk. The validators
// then check single values and give them back, so they can be used inside an expression. No state
// is kept between calls, and the code relies on the raise functions not returning.
void tv_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // For a minimum of 1, a maximum of 3 and keywords taken, the word is 131072 + 6 + 1 = 131079.
    // Shifting by 17 gives 1, and shifting by 1 gives 65539, whose low 16 bits are 3; the mask
    // removes the minimum.
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    // Tested before the counts, so an unwanted keyword is reported even when the positional count
    // is wrong too. Accepted keywords are not counted here.
    if (n_kw != 0 && (sig & 1) == 0) {
        tv_raise_TypeError(TV_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    // A fixed count gets the message with the exact number. With a range of 2 to 4, one argument
    // reports 1 missing and five report at most 4.
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            tv_raise_TypeError_varg(TV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    (int)n_args_min, (int)n_args);
        }
    } else if (n_args < n_args_min) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("function missing %d required positional arguments"),
                                (int)(n_args_min - n_args));
    } else if (n_args > n_args_max) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                (int)n_args_max, (int)n_args);
    }
}

// ---- Parsing ----

// Entry i takes positional argument i while there are any, then its keyword
// by name, then its default. Leftover positional or keyword arguments are
// reported after the whole table has been walked, naming the first keyword
// that matches no entry that could have taken a keyword.
void tv_arg_parse_all(size_t n_pos, const tv_obj_t *pos, tv_map_t *kw_args, size_t n_allowed,
                      const tv_arg_t *allowed, tv_arg_val_t *out_vals) {
    // Both counters record what the table used up; comparing them with what was passed afterwards
    // reveals leftovers.
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        tv_obj_t given;
        if (i < n_pos) {
            // Positional arguments fill entries strictly by index, so reaching a keyword-only
            // entry here means that too many were given.
            if (allowed[i].flags & TV_ARG_KW_ONLY) {
                tv_raise_TypeError(TV_ERROR_TEXT("extra positional arguments given"));
            }
            given = pos[i];
            pos_found++;
        } else {
            tv_map_elem_t *kw = nullptr;
            if (kw_args != nullptr) {
                kw = tv_map_lookup(kw_args, tv_obj_new_qstr(allowed[i].qst), TV_MAP_LOOKUP);
            }
            if (kw == nullptr) {
                if (allowed[i].flags & TV_ARG_REQUIRED) {
                    tv_raise_TypeError_varg(TV_ERROR_TEXT("'%q' argument required"), (qstr)allowed[i].qst);
                }
                // The default is copied as it stands, without the conversion below, so the table
                // has to hold it in the form of the entry's kind already.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            given = kw->value;
            // Only entries past the positional ones are looked up, so a keyword that repeats a
            // positional argument is never counted and shows up as a leftover.
            kws_found++;
        }
        switch (allowed[i].flags & TV_ARG_KIND_MASK) {
            // A bool entry takes any object by its truth value, while an object entry passes
            // through unchecked; its type is left to the validators.
            case TV_ARG_BOOL:
                out_vals[i].u_bool = tv_obj_is_true(given);
                break;
            case TV_ARG_INT:
                out_vals[i].u_int = tv_obj_get_int(given);
                break;
            default:
                TV_ASSERT((allowed[i].flags & TV_ARG_KIND_MASK) == TV_ARG_OBJ);
                out_vals[i].u_obj = given;
                break;
        }
    }
    // Happens when the call has more positional arguments than the table has entries: three
    // against two entries leaves pos_found at 2.
    if (pos_found < n_pos) {
        tv_raise_TypeError(TV_ERROR_TEXT("extra positional arguments given"));
    }
    if (kw_args != nullptr && kws_found < kw_args->used) {
        // Walks alloc rather than used, because filled slots may lie between empty ones.
        for (size_t k = 0; k < kw_args->alloc; k++) {
            if (!tv_map_slot_is_filled(kw_args, k)) {
                continue;
            }
            tv_obj_t key = kw_args->table[k].key;
            bool matches = false;
            // Starts at n_pos because earlier entries were filled by position. For entries a and
            // b, the call f(1, a=2) leaves a uncounted, and a does not match b, so the error names
            // a as unexpected.
            for (size_t i = n_pos; i < n_allowed; i++) {
                if (tv_obj_is_qstr(key) && tv_obj_qstr_value(key) == allowed[i].qst) {
                    matches = true;
                    break;
                }
            }
            if (!matches) {
                // A key that is not a qstr matches no entry and has no name to print with %q, so
                // TV_QSTR_ stands in for it.
                if (tv_obj_is_qstr(key)) {
                    tv_raise_TypeError_varg(TV_ERROR_TEXT("unexpected keyword argument '%q'"),
                                            tv_obj_qstr_value(key));
                }
                tv_raise_TypeError_varg(TV_ERROR_TEXT("unexpected keyword argument '%q'"),
                                        (qstr)TV_QSTR_);
            }
        }
        // Reached when every key names an entry yet some were not used, as when the same name
        // occurs twice: the lookup counts it once.
        tv_raise_TypeError(TV_ERROR_TEXT("extra keyword arguments given"));
    }
}

// With n_pos 2 and n_kw 1, args[2] is the keyword's name and args[3] its value. The map lives on
// this stack frame, which is enough because parsing ends before the return. out_vals needs room
// for n_allowed values.
void tv_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const tv_obj_t *args, size_t n_allowed,
                               const tv_arg_t *allowed, tv_arg_val_t *out_vals) {
    tv_map_t kw_args;
    tv_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    tv_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// ---- Validators ----

tv_int_t tv_arg_validate_int_min(tv_int_t i, tv_int_t min, qstr arg_name) {
    if (i < min) {
        // The bound is narrowed to int to suit %d; this affects the message only, not the
        // comparison.
        tv_raise_ValueError_varg(TV_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

// One message serves both ends: 256 against the bounds 0 and 255 raises ValueError with "must be
// 0-255".
tv_int_t tv_arg_validate_int_range(tv_int_t i, tv_int_t min, tv_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

size_t tv_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("%q length must be >= %d"), arg_name, (int)min);
    }
    return length;
}

size_t tv_arg_validate_length(size_t length, size_t required, qstr arg_name) {
    if (length != required) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("%q length must be %d"), arg_name, (int)required);
    }
    return length;
}

// Differs from the int range check in raising IndexError, as Python does for subscripts. For a
// sequence of 4 the bounds are 0 and 3; for an empty one they are 0 and -1, which no index
// satisfies.
tv_int_t tv_arg_validate_index_range(tv_int_t i, tv_int_t min, tv_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        tv_raise_IndexError_varg(TV_ERROR_TEXT("%q out of range"), arg_name);
    }
    return i;
}

tv_obj_t tv_arg_validate_type(tv_obj_t obj, const tv_obj_type_t *type, qstr arg_name) {
    if (!tv_obj_is_exact_type(obj, type)) {
        // A type's name is stored as a qstr number, hence the casts for %q.
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)type->name,
                                (qstr)tv_obj_get_type(obj)->name);
    }
    return obj;
}

tv_obj_t tv_arg_validate_type_or_none(tv_obj_t obj, const tv_obj_type_t *type, qstr arg_name) {
    // None is tested by identity before the type, so it passes whatever type is asked for.
    if (obj != tv_const_none && !tv_obj_is_exact_type(obj, type)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                                (qstr)type->name, (qstr)TV_QSTR_None, (qstr)tv_obj_get_type(obj)->name);
    }
    return obj;
}

tv_int_t tv_arg_validate_type_int(tv_obj_t obj, qstr arg_name) {
    tv_int_t value;
    // value is set only when the conversion succeeds, so the return below depends on the raise
    // leaving the function.
    if (!tv_obj_get_int_maybe(obj, &value)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)TV_QSTR_int,
                                (qstr)tv_obj_get_type(obj)->name);
    }
    return value;
}

// For callers that make their own test and need just the standard ValueError. It does not return,
// so no value has to follow the call.
void tv_arg_error_invalid(qstr arg_name) {
    tv_raise_ValueError_varg(TV_ERROR_TEXT("Invalid %q"), arg_name);
}

void tv_arg_error_unimpl_kw() {
    tv_raise_NotImplementedError(TV_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}
