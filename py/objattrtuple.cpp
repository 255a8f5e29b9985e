// Attribute tuples: read-only records such as sys.implementation. They are
// tuple records with one more word after the items, pointing to the field
// names; they print like a named tuple without a type name and answer
// attribute loads by field. The type is named tuple.
#include "py/objnamedtuple.h"

#include <string.h>

#include "py/print.h"
#include "py/runtime.h"

static const qstr *attrtuple_fields(const tv_obj_tuple_t *t) {
    return reinterpret_cast<const qstr *>(t->items[t->len]);
}

static void attrtuple_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    const tv_obj_tuple_t *t = tv_obj_to_ptr<const tv_obj_tuple_t>(self);
    const qstr *fields = attrtuple_fields(t);
    tv_print_str(print, "(");
    for (size_t i = 0; i < t->len; i++) {
        if (i > 0) {
            tv_print_str(print, ", ");
        }
        tv_printf(print, "%q=", fields[i]);
        tv_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    tv_print_str(print, ")");
}

static void attrtuple_attr(tv_obj_t self, qstr attr, tv_obj_t *dest) {
    if (dest[0] != TV_OBJ_ABSENT) {
        return; // read-only: the runtime reports the failed store
    }
    const tv_obj_tuple_t *t = tv_obj_to_ptr<const tv_obj_tuple_t>(self);
    const qstr *fields = attrtuple_fields(t);
    for (size_t i = 0; i < t->len; i++) {
        if (fields[i] == attr) {
            dest[0] = t->items[i];
            return;
        }
    }
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_attrtuple, TV_QSTR_tuple, TV_TYPE_FLAG_NONE, print, attrtuple_print, unary_op,
                         tv_obj_namedtuple_unary_op, binary_op, tv_obj_namedtuple_binary_op, attr, attrtuple_attr,
                         subscr, tv_obj_tuple_subscr, getiter, tv_obj_tuple_getiter);

// fields must outlive the tuple (constant tables do).
tv_obj_t tv_obj_new_attrtuple(const qstr *fields, size_t n, const tv_obj_t *items) {
    tv_obj_tuple_t *o = (tv_obj_tuple_t *)tv_obj_malloc_helper(sizeof(tv_obj_tuple_t) + (n + 1) * sizeof(tv_obj_t),
                                                               &tv_type_attrtuple);
    o->len = n;
    memcpy(o->items, items, n * sizeof(tv_obj_t));
    o->items[n] = (tv_obj_t)(uintptr_t)fields;
    return tv_obj_from_ptr(o);
}
