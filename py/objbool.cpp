// The type bool: False and True are immediate words. They behave as the
// integers 0 and 1 for every operator except length, print as True/False
// (true/false in JSON) and bool(x) gives the truth of x.
#include "py/obj.h"

#include "py/argcheck.h"
#include "py/objint.h"
#include "py/print.h"

static tv_obj_t bool_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return tv_const_false;
    }
    return tv_obj_new_bool(tv_obj_is_true(args[0]));
}

static void bool_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    bool value = self_in == tv_const_true;
    if (kind == PRINT_JSON) {
        tv_print_str(print, value ? "true" : "false");
    } else {
        tv_print_str(print, value ? "True" : "False");
    }
}

static inline tv_obj_t bool_as_int(tv_obj_t self_in) {
    return tv_obj_new_small_int(self_in == tv_const_true ? 1 : 0);
}

static tv_obj_t bool_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    if (op == TV_UNARY_OP_LEN) {
        return TV_OBJ_ABSENT;
    }
    return TV_OBJ_TYPE_GET_SLOT(&tv_type_int, unary_op)(op, bool_as_int(self_in));
}

static tv_obj_t bool_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    return TV_OBJ_TYPE_GET_SLOT(&tv_type_int, binary_op)(op, bool_as_int(lhs_in), rhs_in);
}

// int is the parent, and bool shares its methods (True.bit_length(),
// False.to_bytes()), which take any integer-like self.
TV_DEFINE_CONST_OBJ_TYPE(tv_type_bool, TV_QSTR_bool, TV_TYPE_FLAG_EQ_ANY_OPERAND | TV_TYPE_FLAG_JSON, make_new,
                         bool_make_new, print, bool_print, unary_op, bool_unary_op, binary_op, bool_binary_op, parent,
                         &tv_type_int, locals_dict, &tv_obj_int_locals_dict);
