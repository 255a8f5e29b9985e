// The bytes type: the string record holding arbitrary bytes. It shares the
// string operator, indexing, constructors and methods with str
// (py/objstr_ops.cpp, py/objstr_methods.cpp); what differs is printing
// (b'...' with every non-ASCII byte escaped) and length in bytes.
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/print.h"

static void bytes_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self_in, &len);
    if (kind == PRINT_RAW) {
        print->print_strn(print->data, (const char *)data, len);
    } else if (kind == PRINT_JSON) {
        tv_str_print_json(print, data, len);
    } else {
        tv_print_str(print, "b");
        tv_str_print_quoted(print, data, len, true);
    }
}

static tv_obj_t bytes_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    const tv_obj_str_t *self = tv_obj_to_ptr<const tv_obj_str_t>(self_in);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(self->len != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)self->len);
        case TV_UNARY_OP_HASH:
            return tv_obj_new_small_int((tv_int_t)tv_obj_str_get_hash(self_in));
        default:
            return TV_OBJ_ABSENT;
    }
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_bytes, TV_QSTR_bytes, TV_TYPE_FLAG_NONE, make_new, tv_obj_str_make_new, print,
                         bytes_print, unary_op, bytes_unary_op, binary_op, tv_obj_str_binary_op, subscr,
                         tv_obj_str_subscr, getiter, tv_obj_str_getiter, buffer, tv_obj_str_get_buffer, locals_dict,
                         &tv_obj_bytes_locals_dict);
