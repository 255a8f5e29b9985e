// msgpack.ExtType(code, data): an extension value, its code 0-127 and its
// data, both readable and writable as attributes.
#include "shared-module/msgpack/__init__.h"

#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"

// Implements an extension value as a pair of a small code and a data object of any type.
// Construction and assignment each hold the code to 0-127 with a check of their own, while data is
// taken as it is. Printing, comparing and attribute access work on the same two fields, so they
// follow later assignments.
static tv_obj_t mod_msgpack_exttype_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const tv_obj_t *args) {
    (void)type;
    // Minimum and maximum are both 2 and keywords are refused, so ExtType(code=1, data=b"") fails
    // although the printed form shows those names.
    tv_arg_check_num(n_args, n_kw, 2, 2, false);
    tv_int_t code = tv_arg_validate_int_range(tv_obj_get_int(args[0]), 0, 127, TV_QSTR_code);
    return mod_msgpack_new_exttype(code, args[1]);
}

static void mod_msgpack_exttype_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    TV_UNUSED(kind);
    const mod_msgpack_extype_obj_t *self = tv_obj_to_ptr<const mod_msgpack_extype_obj_t>(self_in);
    tv_printf(print, "ExtType(code=%d, data=", (int)self->code);
    // Data is printed in its repr form whatever kind was asked for, so a string keeps its quotes:
    // ExtType(code=5, data='a').
    tv_obj_print_helper(print, self->data, PRINT_REPR);
    tv_print_str(print, ")");
}

// Two extension values are equal when their codes and their data are.
static tv_obj_t mod_msgpack_exttype_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    // The absent result means that the operation is not handled here. The exact type test also
    // makes the cast of rhs_in below valid.
    if (op != TV_BINARY_OP_EQUAL || !tv_obj_is_exact_type(rhs_in, &mod_msgpack_exttype_type)) {
        return TV_OBJ_ABSENT;
    }
    const mod_msgpack_extype_obj_t *lhs = tv_obj_to_ptr<const mod_msgpack_extype_obj_t>(lhs_in);
    const mod_msgpack_extype_obj_t *rhs = tv_obj_to_ptr<const mod_msgpack_extype_obj_t>(rhs_in);
    // Differing codes settle the answer without comparing the data.
    return tv_obj_new_bool(lhs->code == rhs->code && tv_obj_equal(lhs->data, rhs->data));
}

static void mod_msgpack_exttype_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    mod_msgpack_extype_obj_t *self = tv_obj_to_ptr<mod_msgpack_extype_obj_t>(self_in);
    if (attr != TV_QSTR_code && attr != TV_QSTR_data) {
        return; // no methods: the answer is final
    }
    // An absent dest[0] marks a read; otherwise dest[1] tells a store from a delete.
    if (dest[0] == TV_OBJ_ABSENT) {
        dest[0] = attr == TV_QSTR_code ? tv_obj_new_small_int(self->code) : self->data;
        return;
    }
    if (dest[1] == TV_OBJ_ABSENT) {
        return; // deleting is refused
    }
    if (attr == TV_QSTR_code) {
        tv_int_t code = tv_obj_get_int(dest[1]);
        // The range is tested before the field is written, so a refused value such as 128 leaves
        // the old code in place.
        if (code < 0 || code > 127) {
            tv_raise_AttributeError(TV_ERROR_TEXT("code outside range 0~127"));
        }
        self->code = code;
    } else {
        self->data = dest[1];
    }
    dest[0] = TV_OBJ_ABSENT; // stored
}

TV_DEFINE_CONST_OBJ_TYPE(mod_msgpack_exttype_type, TV_QSTR_ExtType, TV_TYPE_FLAG_EQ_NOT_IDENTITY, make_new,
                         mod_msgpack_exttype_make_new, print, mod_msgpack_exttype_print, binary_op,
                         mod_msgpack_exttype_binary_op, attr,
                         mod_msgpack_exttype_attr);
