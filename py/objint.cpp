// The type int, for the integers that fit in the object word. This file
// holds the type record, int() itself, and what the object layer relies on:
// printing, truth, hashing, conversion and comparison of small integers
// (with bools and floats on the right). Arithmetic and arbitrary-precision
// integers are in py/objint_mpz.cpp, the methods in py/objint_bytes.cpp.
#include "py/obj.h"

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

// int(): 0. int(x): what x answers as an int (ints, bools, __int__), else
// text from a readable buffer in base 10, else a truncated float.
// int(text, base): text must be a str or bytes.
tv_obj_t tv_obj_int_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    TV_UNUSED(type);
    tv_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return tv_obj_new_small_int(0);
    }
    if (n_args == 2) {
        if (!tv_obj_is_str_or_bytes(args[0])) {
            tv_raise_bad_implicit_conversion(args[0]);
        }
        size_t len;
        const byte *text = tv_obj_str_get_data_no_check(args[0], &len);
        return tv_parse_num_integer((const char *)text, len, tv_obj_get_int(args[1]), nullptr);
    }
    tv_obj_t arg = args[0];
    tv_obj_t as_int = tv_unary_op(TV_UNARY_OP_INT_MAYBE, arg);
    if (as_int != TV_OBJ_ABSENT) {
        return as_int;
    }
    tv_buffer_info_t bufinfo;
    if (tv_get_buffer(arg, &bufinfo, TV_BUFFER_READ)) {
        return tv_parse_num_integer((const char *)bufinfo.buf, bufinfo.len, 10, nullptr);
    }
    if (tv_obj_is_float(arg)) {
        return tv_obj_new_int_from_float(tv_obj_float_get(arg));
    }
    tv_raise_TypeError_varg(TV_ERROR_TEXT("can't convert %s to int"), tv_obj_get_type_str(arg));
}

static void int_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    tv_obj_int_print(print, self_in, kind); // int objects too
}

static tv_obj_t int_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    if (!tv_obj_is_small_int(self_in)) {
        return tv_obj_int_unary_op(op, self_in); // an int object
    }
    tv_int_t v = tv_obj_small_int_value(self_in);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(v != 0);
        case TV_UNARY_OP_HASH:
        case TV_UNARY_OP_POSITIVE:
        case TV_UNARY_OP_INT_MAYBE:
            return self_in;
        case TV_UNARY_OP_INVERT:
            return tv_obj_new_small_int(~v); // always fits
        case TV_UNARY_OP_FLOAT_MAYBE:
            return tv_obj_new_float((tv_float_t)v);
        default:
            return TV_OBJ_ABSENT;
    }
}

static tv_obj_t int_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    if (!tv_obj_is_small_int(lhs_in) || op > TV_BINARY_OP_NOT_EQUAL) {
        return tv_obj_int_binary_op(op, lhs_in, rhs_in); // arithmetic and int objects
    }
    tv_int_t lhs = tv_obj_small_int_value(lhs_in);
    if (tv_obj_is_float(rhs_in)) {
        return tv_obj_float_binary_op(op, (tv_float_t)lhs, rhs_in); // compared as floats
    }
    tv_int_t rhs;
    if (tv_obj_is_small_int(rhs_in)) {
        rhs = tv_obj_small_int_value(rhs_in);
    } else if (tv_obj_is_bool(rhs_in)) {
        rhs = rhs_in == tv_const_true;
    } else {
        return tv_obj_int_binary_op(op, lhs_in, rhs_in); // an int object on the right
    }
    return tv_obj_int_compare_answer(op, lhs < rhs ? -1 : (lhs > rhs ? 1 : 0));
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_int, TV_QSTR_int, TV_TYPE_FLAG_JSON, make_new, tv_obj_int_make_new, print, int_print,
                         unary_op, int_unary_op, binary_op, int_binary_op, locals_dict, &tv_obj_int_locals_dict);
