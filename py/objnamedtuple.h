// Named tuples and attribute tuples: tuple records whose items can also be
// read by field name. A named-tuple type is a complete type record followed
// by its field names; an attribute tuple keeps a pointer to its field names
// after its items. Both reuse the tuple slots of py/objtuple.h.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "py/objtuple.h"

// A type record with room for every slot a named-tuple type uses, then the
// field names. Native modules define constant ones with
// TV_DEFINE_CONST_NAMEDTUPLE_TYPE; new_namedtuple_type builds them on the
// heap.
// The header repeats tv_obj_type_t's members (whose slot array has no
// fixed size), so a pointer to this record is used as a type record.
inline constexpr size_t TV_NAMEDTUPLE_NUM_SLOTS = 9;
struct tv_obj_namedtuple_type_t {
    tv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[TV_TYPE_NUM_SLOTS];
    tv_type_slot_t slots[TV_NAMEDTUPLE_NUM_SLOTS];
    size_t n_fields;
    qstr fields[];
};
static_assert(offsetof(tv_obj_namedtuple_type_t, flags) == offsetof(tv_obj_type_t, flags) &&
              offsetof(tv_obj_namedtuple_type_t, name) == offsetof(tv_obj_type_t, name) &&
              offsetof(tv_obj_namedtuple_type_t, slot_index) == offsetof(tv_obj_type_t, slot_index_make_new) &&
              offsetof(tv_obj_namedtuple_type_t, slots) == offsetof(tv_obj_type_t, slots));

inline const tv_obj_type_t *tv_obj_namedtuple_as_type(const tv_obj_namedtuple_type_t *t) {
    return reinterpret_cast<const tv_obj_type_t *>(t);
}

// The slots every named-tuple type shares.
tv_obj_t tv_obj_namedtuple_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args);
void tv_obj_namedtuple_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind);
// Prints a named tuple under the given type name: an instance of a class
// derived from a named-tuple type prints with its own class's name.
void tv_obj_namedtuple_print_as(const tv_print_t *print, tv_obj_t self, qstr type_name);
tv_obj_t tv_obj_namedtuple_unary_op(tv_unary_op_t op, tv_obj_t self);
tv_obj_t tv_obj_namedtuple_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs);
void tv_obj_namedtuple_attr(tv_obj_t self, qstr attr, tv_obj_t *dest);

// A heap named-tuple type record for n_fields fields, with every slot set;
// the caller fills in the field names.
tv_obj_namedtuple_type_t *tv_obj_new_namedtuple_base(size_t n_fields, const qstr *fields);
// The field's index, or -1.
int tv_obj_namedtuple_find_field(const tv_obj_namedtuple_type_t *type, qstr name);
// namedtuple(name, fields): fields a str split at whitespace (commas count
// as whitespace too), or a list or tuple of str.
tv_obj_t new_namedtuple_type(tv_obj_t name, tv_obj_t fields);
extern const tv_obj_fun_builtin_fixed_t tv_namedtuple_obj;

// ---- Attribute tuples ----

// Its printed name is tuple; the item array is followed by one word
// pointing to n field-name qstrs.
extern const tv_obj_type_t tv_type_attrtuple;
tv_obj_t tv_obj_new_attrtuple(const qstr *fields, size_t n, const tv_obj_t *items);
