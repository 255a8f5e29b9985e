// The slots of user classes that turn operations into special-method calls:
// printing, unary and binary operators, subscription, iteration and buffer
// access. Each looks the method up with the offset of its own slot, so a
// native base answers through its slot (the lookup gives TV_OBJ_MARKER)
// and works on the instance's native part. py/objtype_user.cpp builds the
// type records that point here.
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/objtype_user.h"
#include "py/print.h"
#include "py/runtime.h"

// The slot functions share one path: they look a special method up with a slot offset and branch
// on what comes back in a two-word dest on the stack. A marker passes the operation to the native
// object in subobj[0], whose own type slot does the work, and a found member is called with the
// operands as arguments. When neither exists, printing and hashing have fallbacks of their own,
// while the other operations report that they are unsupported. Nothing is kept between calls, but
// the native part must have been built before an operation can reach it.
void tv_obj_instance_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind);
tv_obj_t tv_obj_instance_unary_op(tv_unary_op_t op, tv_obj_t self);
tv_obj_t tv_obj_instance_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs);
tv_obj_t tv_obj_instance_subscr(tv_obj_t self, tv_obj_t index, tv_obj_t value);
int tv_obj_instance_get_buffer(tv_obj_t self, tv_buffer_info_t *bufinfo, tv_uint_t flags);

static inline void lookup_special(tv_obj_t self, qstr attr, size_t slot_offset, tv_obj_t *dest) {
    // dest needs room for two words, the member and a self to prepend. As the lookup clears it
    // first, one buffer can serve two lookups in a row, as in the print and hash fallbacks.
    tv_obj_instance_lookup(self, attr, slot_offset, dest);
}

static inline tv_obj_t call_dest(const tv_obj_t *dest, size_t n_args, const tv_obj_t *args) {
    return tv_obj_call_dest(dest, n_args, 0, args);
}

// The native part of an instance whose class has a native base.
static tv_obj_t native_part(tv_obj_t self) {
    // Call this only after a lookup gave TV_OBJ_MARKER: without a native base the record ends
    // before subobj[0], and this would read past it.
    tv_obj_t sub = tv_obj_to_ptr<tv_obj_instance_t>(self)->subobj[0];
    // This must come before any use of the sub-object's type, since until the native part is built
    // the word holds the placeholder.
    tv_obj_assert_native_inited(sub);
    return sub;
}

void tv_obj_instance_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    tv_obj_t dest[2];
    qstr name = kind == PRINT_STR ? TV_QSTR___str__ : TV_QSTR___repr__;
    lookup_special(self, name, TV_OBJ_TYPE_SLOT_OFFSET(print), dest);
    if (dest[0] == TV_OBJ_ABSENT && kind == PRINT_STR) {
        lookup_special(self, TV_QSTR___repr__, TV_OBJ_TYPE_SLOT_OFFSET(print), dest);
    }
    if (dest[0] == TV_OBJ_MARKER) {
        tv_obj_t sub = native_part(self);
        const tv_obj_type_t *sub_type = tv_obj_get_type(sub);
        // The print slot is compared rather than the type, because each namedtuple has a type of
        // its own.
        if (TV_OBJ_TYPE_GET_SLOT_OR_NULL(sub_type, print) == tv_obj_namedtuple_print) {
            // Named after the class, as the class's own fields are.
            tv_obj_namedtuple_print_as(print, sub, (qstr)tv_obj_get_type(self)->name);
            return;
        }
        if (tv_obj_is_native_exception_instance(sub)) {
            if (kind != PRINT_STR) {
                tv_printf(print, "%q", (qstr)tv_obj_get_type(self)->name);
            }
            // The flag is added after the test above, which needs the plain kind to compare with
            // PRINT_STR.
            kind = (tv_print_kind_t)(kind | PRINT_EXC_SUBCLASS);
        }
        tv_obj_print_helper(print, sub, kind);
        return;
    }
    if (dest[0] != TV_OBJ_ABSENT) {
        tv_obj_t r = call_dest(dest, 0, nullptr);
        // PRINT_STR is used even for a __repr__ result, so that the returned string is written
        // without a second pair of quotes.
        tv_obj_print_helper(print, r, PRINT_STR);
        return;
    }
    tv_cprintf(print, TV_ERROR_TEXT("<%q object at %p>"), (qstr)tv_obj_get_type(self)->name, tv_obj_to_ptr<void>(self));
}

tv_obj_t tv_obj_instance_unary_op(tv_unary_op_t op, tv_obj_t self) {
    qstr name = tv_unary_op_method_name[op];
    if (name == TV_QSTRnull) {
        return TV_OBJ_ABSENT;
    }
    tv_obj_t dest[2];
    lookup_special(self, name, TV_OBJ_TYPE_SLOT_OFFSET(unary_op), dest);
    if (dest[0] == TV_OBJ_MARKER) {
        tv_obj_t sub = native_part(self);
        // Hashing goes through the general hash function, not the unary_op slot, so it comes
        // before the slot test.
        if (op == TV_UNARY_OP_HASH) {
            return tv_obj_hash(sub);
        }
        const tv_obj_type_t *sub_type = tv_obj_get_type(sub);
        if (!TV_OBJ_TYPE_HAS_SLOT(sub_type, unary_op)) {
            return TV_OBJ_ABSENT;
        }
        return TV_OBJ_TYPE_GET_SLOT(sub_type, unary_op)(op, sub);
    }
    if (dest[0] != TV_OBJ_ABSENT) {
        tv_obj_t r = call_dest(dest, 0, nullptr);
        if (op == TV_UNARY_OP_HASH) {
            // A big integer from __hash__ is cut down to a machine word instead of being refused.
            return tv_obj_new_small_int(tv_obj_get_int_truncated(r));
        }
        if (op == TV_UNARY_OP_INT_MAYBE && !tv_obj_is_small_int(r) && !tv_obj_is_int_object(r)) {
            tv_raise_msg(&tv_type_TypeError, nullptr);
        }
        return r;
    }
    if (op == TV_UNARY_OP_HASH) {
        // Offset 0 keeps a native slot from answering, so only a real __eq__ member counts here.
        lookup_special(self, TV_QSTR___eq__, 0, dest);
        if (dest[0] != TV_OBJ_ABSENT) {
            return TV_OBJ_ABSENT; // equality without a hash: unhashable
        }
        // Without __eq__ an object equals only itself, so its address is a consistent hash.
        return tv_obj_new_small_int((tv_int_t)(uintptr_t)tv_obj_to_ptr<void>(self));
    }
    return TV_OBJ_ABSENT;
}

tv_obj_t tv_obj_instance_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs) {
    // The bounds test has to precede the indexing: operators past the end of the name table have
    // no special method.
    if ((size_t)op >= TV_ARRAY_SIZE(tv_binary_op_method_name)) {
        return TV_OBJ_ABSENT;
    }
    qstr name = tv_binary_op_method_name[op];
    if (name == TV_QSTRnull) {
        return TV_OBJ_ABSENT;
    }
    tv_obj_t dest[2];
    lookup_special(lhs, name, TV_OBJ_TYPE_SLOT_OFFSET(binary_op), dest);
    if (dest[0] == TV_OBJ_MARKER) {
        tv_obj_t sub = native_part(lhs);
        const tv_obj_type_t *sub_type = tv_obj_get_type(sub);
        if (!TV_OBJ_TYPE_HAS_SLOT(sub_type, binary_op)) {
            return TV_OBJ_ABSENT;
        }
        // Only the left operand is unwrapped; rhs arrives as the caller gave it, even if it is an
        // instance too.
        return TV_OBJ_TYPE_GET_SLOT(sub_type, binary_op)(op, sub, rhs);
    }
    if (dest[0] == TV_OBJ_ABSENT) {
        return TV_OBJ_ABSENT;
    }
    tv_obj_t r = call_dest(dest, 1, &rhs);
    if (op == TV_BINARY_OP_CONTAINS) {
        // Membership yields a bool whatever the method returned: a __contains__ that returns 3
        // gives True.
        return tv_obj_new_bool(tv_obj_is_true(r));
    }
    if (r == tv_obj_from_ptr(&tv_const_notimplemented_obj)) {
        return TV_OBJ_ABSENT; // lets the runtime try the reflected form
    }
    return r;
}

// value TV_OBJ_MARKER loads, TV_OBJ_ABSENT deletes, anything else stores.
tv_obj_t tv_obj_instance_subscr(tv_obj_t self, tv_obj_t index, tv_obj_t value) {
    qstr name = value == TV_OBJ_MARKER   ? TV_QSTR___getitem__
                : value == TV_OBJ_ABSENT ? TV_QSTR___delitem__
                                         : TV_QSTR___setitem__;
    tv_obj_t dest[2];
    // All three operations share one slot, so a class with a native base may define only
    // __getitem__ and still store and delete through that base.
    lookup_special(self, name, TV_OBJ_TYPE_SLOT_OFFSET(subscr), dest);
    if (dest[0] == TV_OBJ_MARKER) {
        tv_obj_t sub = native_part(self);
        return TV_OBJ_TYPE_GET_SLOT(tv_obj_get_type(sub), subscr)(sub, index, value);
    }
    if (dest[0] == TV_OBJ_ABSENT) {
        return TV_OBJ_ABSENT;
    }
    if (value == TV_OBJ_MARKER) {
        return call_dest(dest, 1, &index);
    }
    if (value == TV_OBJ_ABSENT) {
        call_dest(dest, 1, &index);
        // The method's own result is dropped; None reports success, as TV_OBJ_ABSENT would mean
        // that the operation is unsupported.
        return tv_const_none;
    }
    tv_obj_t args[2] = {index, value};
    call_dest(dest, 2, args);
    return tv_const_none;
}

tv_obj_t tv_obj_instance_getiter(tv_obj_t self, tv_obj_iter_buf_t *iter_buf) {
    tv_obj_t dest[2];
    lookup_special(self, TV_QSTR___iter__, TV_OBJ_TYPE_SLOT_OFFSET(getiter), dest);
    if (dest[0] == TV_OBJ_MARKER) {
        tv_obj_t sub = native_part(self);
        // A native part with this flag is already an iterator, so it is returned as it is and
        // iter_buf stays unused.
        if (tv_obj_get_type(sub)->flags & TV_TYPE_FLAG_ITER_NEXT) {
            return sub;
        }
        return tv_getiter(sub, iter_buf); // allocates a buffer when given none
    }
    if (dest[0] == TV_OBJ_ABSENT) {
        return TV_OBJ_ABSENT;
    }
    return call_dest(dest, 0, nullptr);
}

// 0 when the native part gave its buffer, 1 when there is none.
int tv_obj_instance_get_buffer(tv_obj_t self, tv_buffer_info_t *bufinfo, tv_uint_t flags) {
    tv_obj_t dest[2];
    // No special method name stands for buffer access, so the null name leaves the slot offset as
    // the only thing that can match.
    lookup_special(self, TV_QSTRnull, TV_OBJ_TYPE_SLOT_OFFSET(buffer), dest);
    if (dest[0] == TV_OBJ_MARKER) {
        tv_obj_t sub = native_part(self);
        const tv_obj_type_t *sub_type = tv_obj_get_type(sub);
        return TV_OBJ_TYPE_GET_SLOT(sub_type, buffer)(sub, bufinfo, flags);
    }
    return 1;
}
