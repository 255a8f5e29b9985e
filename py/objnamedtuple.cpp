// Named tuples: building a named-tuple type from its field names, and the
// slots of such types (construction with positional and keyword arguments,
// printing with field names, read-only attribute access by field). The
// instances are plain tuple records whose type is the named-tuple type, so
// the tuple slots and methods work on them unchanged.
#include "py/objnamedtuple.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

// Creates tuple types with named fields at run time and supplies the behaviour their instances
// share. A type record carries its field names at its end, and an instance is a tuple record whose
// type pointer leads back to them; construction, printing and attribute loads all use that link.
// Item i of an instance always belongs to field i. Operators, subscripts and iteration go to the
// tuple code. The cast here is valid only for objects whose type is itself a named-tuple record,
// so an instance of a derived class must not reach it directly.
static inline const tv_obj_namedtuple_type_t *nt_type_of(tv_obj_t self) {
    return reinterpret_cast<const tv_obj_namedtuple_type_t *>(tv_obj_get_type(self));
}

// Linear search comparing qstr values, so no text is compared.
int tv_obj_namedtuple_find_field(const tv_obj_namedtuple_type_t *type, qstr name) {
    for (size_t i = 0; i < type->n_fields; i++) {
        if (type->fields[i] == name) {
            return (int)i;
        }
    }
    return -1;
}

// Exactly n_fields values in total; keywords fill the fields that the
// positional values left, by name.
tv_obj_t tv_obj_namedtuple_make_new(const tv_obj_type_t *type_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_namedtuple_type_t *type = reinterpret_cast<const tv_obj_namedtuple_type_t *>(type_in);
    size_t n_fields = type->n_fields;
    // With the total fixed here, and unknown or repeated names refused below, no field can be left
    // unfilled: n_fields values must land in n_fields different items.
    if (n_args + n_kw != n_fields) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                (int)n_fields, (int)(n_args + n_kw));
    }
    tv_obj_t tuple = tv_obj_new_tuple(n_fields, nullptr);
    tv_obj_tuple_t *t = tv_obj_to_ptr<tv_obj_tuple_t>(tuple);
    // The absent mark is what lets the keyword loop tell a free item from one already given. It
    // has to be set before the positional values are copied over it.
    for (size_t i = 0; i < n_fields; i++) {
        t->items[i] = TV_OBJ_ABSENT;
    }
    memcpy(t->items, args, n_args * sizeof(tv_obj_t));
    for (size_t i = 0; i < n_kw; i++) {
        // Keywords follow the positional values as name, value pairs. For fields x and y, the call
        // P(1, y=2) has n_args 1 and args holding 1, 'y', 2, so the name is at args[1] and the
        // value at args[2].
        qstr name = tv_obj_str_get_qstr(args[n_args + 2 * i]);
        int index = tv_obj_namedtuple_find_field(type, name);
        if (index < 0) {
            tv_raise_TypeError_varg(TV_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        // Catches both a keyword repeating a positional value, as in P(1, x=2), and the same
        // keyword given twice.
        if (t->items[index] != TV_OBJ_ABSENT) {
            tv_raise_TypeError_varg(TV_ERROR_TEXT("function got multiple values for argument '%q'"), name);
        }
        t->items[index] = args[n_args + 2 * i + 1];
    }
    // The record was allocated as a plain tuple; changing its type turns it into an instance with
    // fields.
    t->base.type = type_in;
    return tuple;
}

void tv_obj_namedtuple_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    TV_UNUSED(kind);
    tv_obj_namedtuple_print_as(print, self, (qstr)nt_type_of(self)->name);
}

// Field names come from the object's own type, while type_name only changes the text before the
// bracket. Items print in repr form, giving for example P(x=1, y='a').
void tv_obj_namedtuple_print_as(const tv_print_t *print, tv_obj_t self, qstr type_name) {
    const tv_obj_namedtuple_type_t *type = nt_type_of(self);
    const tv_obj_tuple_t *t = tv_obj_to_ptr<const tv_obj_tuple_t>(self);
    tv_printf(print, "%q(", type_name);
    for (size_t i = 0; i < t->len; i++) {
        if (i > 0) {
            tv_print_str(print, ", ");
        }
        tv_printf(print, "%q=", type->fields[i]);
        tv_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    tv_print_str(print, ")");
}

tv_obj_t tv_obj_namedtuple_unary_op(tv_unary_op_t op, tv_obj_t self) {
    return TV_OBJ_TYPE_GET_SLOT(&tv_type_tuple, unary_op)(op, self);
}

tv_obj_t tv_obj_namedtuple_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs) {
    return TV_OBJ_TYPE_GET_SLOT(&tv_type_tuple, binary_op)(op, lhs, rhs);
}

// A field name loads its item; other loads go on to the tuple methods.
// Nothing can be stored.
void tv_obj_namedtuple_attr(tv_obj_t self, qstr attr, tv_obj_t *dest) {
    // A non-absent dest[0] marks a store or a delete, so both are refused, whatever the name.
    if (dest[0] != TV_OBJ_ABSENT) {
        tv_raise_AttributeError(TV_ERROR_TEXT("can't set attribute"));
    }
    // Fields are tried before the tuple methods, so a field with the same name as a method hides
    // it on the instance.
    int index = tv_obj_namedtuple_find_field(nt_type_of(self), attr);
    if (index >= 0) {
        dest[0] = tv_obj_to_ptr<const tv_obj_tuple_t>(self)->items[index];
        return;
    }
    dest[1] = TV_OBJ_MARKER; // not final: the locals dictionary is searched next
}

tv_obj_namedtuple_type_t *tv_obj_new_namedtuple_base(size_t n_fields, const qstr *fields) {
    // The field names sit in the same allocation, directly after the fixed part of the record.
    tv_obj_namedtuple_type_t *o = (tv_obj_namedtuple_type_t *)tv_obj_malloc_helper(
        sizeof(tv_obj_namedtuple_type_t) + n_fields * sizeof(qstr), &tv_type_type);
    tv_obj_type_t *t = reinterpret_cast<tv_obj_type_t *>(o);
    // Clearing starts at flags to keep the base that the allocation has set. It also zeroes the
    // name, which the caller must fill in afterwards.
    memset(&t->flags, 0, sizeof(tv_obj_type_t) - offsetof(tv_obj_type_t, flags));
    t->flags = TV_TYPE_FLAG_EQ_ANY_OPERAND;
    // The last argument is the position in the slots array. Positions 0 to 8 use up all of
    // TV_NAMEDTUPLE_NUM_SLOTS, so adding a slot means raising that constant too.
    TV_OBJ_TYPE_SET_SLOT(t, make_new, tv_obj_namedtuple_make_new, 0);
    TV_OBJ_TYPE_SET_SLOT(t, print, tv_obj_namedtuple_print, 1);
    TV_OBJ_TYPE_SET_SLOT(t, unary_op, tv_obj_namedtuple_unary_op, 2);
    TV_OBJ_TYPE_SET_SLOT(t, binary_op, tv_obj_namedtuple_binary_op, 3);
    TV_OBJ_TYPE_SET_SLOT(t, attr, tv_obj_namedtuple_attr, 4);
    TV_OBJ_TYPE_SET_SLOT(t, subscr, tv_obj_tuple_subscr, 5);
    TV_OBJ_TYPE_SET_SLOT(t, getiter, tv_obj_tuple_getiter, 6);
    TV_OBJ_TYPE_SET_SLOT(t, parent, &tv_type_tuple, 7);
    TV_OBJ_TYPE_SET_SLOT(t, locals_dict, &tv_obj_tuple_locals_dict, 8);
    o->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        // The names are copied, so the caller keeps ownership of its array and may free it.
        o->fields[i] = fields[i];
    }
    return o;
}

static bool is_field_separator(byte c) {
    return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r';
}

tv_obj_t new_namedtuple_type(tv_obj_t name, tv_obj_t fields_in) {
    qstr name_q = tv_obj_str_get_qstr(name);
    size_t n_fields = 0;
    qstr *fields;
    if (tv_obj_is_str(fields_in)) {
        size_t len;
        const byte *s = tv_obj_str_get_data(fields_in, &len);
        fields = (qstr *)m_malloc((len / 2 + 1) * sizeof(qstr)); // at most one field per two bytes
        // Each pass skips separators, then takes one run of other bytes. For "x, y" the first pass
        // takes bytes 0 to 1, the second skips the comma and space and takes 3 to 4. Four bytes
        // give room for 4 / 2 + 1 = 3 names.
        for (size_t i = 0; i < len;) {
            while (i < len && is_field_separator(s[i])) {
                i++;
            }
            size_t start = i;
            while (i < len && !is_field_separator(s[i])) {
                i++;
            }
            // False when only trailing separators were left, which would otherwise add an empty
            // name.
            if (i > start) {
                fields[n_fields++] = qstr_from_strn((const char *)s + start, i - start);
            }
        }
    } else {
        tv_obj_t *items;
        tv_obj_get_array(fields_in, &n_fields, &items); // a list or tuple, else TypeError
        // The extra element keeps the request above zero bytes for an empty list or tuple.
        fields = (qstr *)m_malloc((n_fields + 1) * sizeof(qstr));
        for (size_t i = 0; i < n_fields; i++) {
            fields[i] = tv_obj_str_get_qstr(items[i]);
        }
    }
    tv_obj_namedtuple_type_t *o = tv_obj_new_namedtuple_base(n_fields, fields);
    o->name = (uint16_t)name_q;
    // Only the temporary array goes; the type record has its own copy of the names.
    m_free(fields);
    return tv_obj_from_ptr(o);
}
TV_DEFINE_CONST_FUN_OBJ_2(tv_namedtuple_obj, new_namedtuple_type);
