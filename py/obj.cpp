// The generic operations on objects, written once against the word encoding
// and the type slots: type names, allocation of records, printing, truth,
// equality, hashing, conversions to C values, indexing, length,
// subscription, generic index iteration, buffers and protocols. The type
// records themselves live in the py/obj<type>.cpp files.
#include "py/obj.h"

#include "py/malloc.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype_user.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---- Tables ----

constinit const tv_obj_type_t *const tv_obj_immediate_types[4] = {
    &tv_type_str, &tv_type_NoneType, &tv_type_str, &tv_type_bool};

// Special-method names of the unary operators (0: none).
constinit const uint8_t tv_unary_op_method_name[TV_UNARY_OP_NUM] = {
    [TV_UNARY_OP_POSITIVE] = TV_QSTR___pos__,
    [TV_UNARY_OP_NEGATIVE] = TV_QSTR___neg__,
    [TV_UNARY_OP_INVERT] = TV_QSTR___invert__,
    [TV_UNARY_OP_NOT] = TV_QSTRnull,
    [TV_UNARY_OP_BOOL] = TV_QSTR___bool__,
    [TV_UNARY_OP_LEN] = TV_QSTR___len__,
    [TV_UNARY_OP_HASH] = TV_QSTR___hash__,
    [TV_UNARY_OP_ABS] = TV_QSTR___abs__,
    [TV_UNARY_OP_INT_MAYBE] = TV_QSTR___int__,
    [TV_UNARY_OP_FLOAT_MAYBE] = TV_QSTR___float__,
    [TV_UNARY_OP_COMPLEX_MAYBE] = TV_QSTR___complex__,
    [TV_UNARY_OP_SIZEOF] = TV_QSTRnull,
};

// Special-method names of the binary operators 0-49 (0: none).
constinit const uint8_t tv_binary_op_method_name[TV_BINARY_OP_REVERSE_POWER + 1] = {
    [TV_BINARY_OP_LESS] = TV_QSTR___lt__,
    [TV_BINARY_OP_MORE] = TV_QSTR___gt__,
    [TV_BINARY_OP_EQUAL] = TV_QSTR___eq__,
    [TV_BINARY_OP_LESS_EQUAL] = TV_QSTR___le__,
    [TV_BINARY_OP_MORE_EQUAL] = TV_QSTR___ge__,
    [TV_BINARY_OP_NOT_EQUAL] = TV_QSTR___ne__,
    [TV_BINARY_OP_IN] = 0,
    [TV_BINARY_OP_IS] = 0,
    [TV_BINARY_OP_EXCEPTION_MATCH] = 0,
    [TV_BINARY_OP_INPLACE_OR] = 0,
    [TV_BINARY_OP_INPLACE_XOR] = 0,
    [TV_BINARY_OP_INPLACE_AND] = 0,
    [TV_BINARY_OP_INPLACE_LSHIFT] = 0,
    [TV_BINARY_OP_INPLACE_RSHIFT] = 0,
    [TV_BINARY_OP_INPLACE_ADD] = TV_QSTR___iadd__,
    [TV_BINARY_OP_INPLACE_SUBTRACT] = TV_QSTR___isub__,
    [TV_BINARY_OP_INPLACE_MULTIPLY] = 0,
    [TV_BINARY_OP_INPLACE_MAT_MULTIPLY] = 0,
    [TV_BINARY_OP_INPLACE_FLOOR_DIVIDE] = 0,
    [TV_BINARY_OP_INPLACE_TRUE_DIVIDE] = 0,
    [TV_BINARY_OP_INPLACE_MODULO] = 0,
    [TV_BINARY_OP_INPLACE_POWER] = 0,
    [TV_BINARY_OP_OR] = TV_QSTR___or__,
    [TV_BINARY_OP_XOR] = TV_QSTR___xor__,
    [TV_BINARY_OP_AND] = TV_QSTR___and__,
    [TV_BINARY_OP_LSHIFT] = TV_QSTR___lshift__,
    [TV_BINARY_OP_RSHIFT] = TV_QSTR___rshift__,
    [TV_BINARY_OP_ADD] = TV_QSTR___add__,
    [TV_BINARY_OP_SUBTRACT] = TV_QSTR___sub__,
    [TV_BINARY_OP_MULTIPLY] = TV_QSTR___mul__,
    [TV_BINARY_OP_MAT_MULTIPLY] = TV_QSTR___matmul__,
    [TV_BINARY_OP_FLOOR_DIVIDE] = TV_QSTR___floordiv__,
    [TV_BINARY_OP_TRUE_DIVIDE] = TV_QSTR___truediv__,
    [TV_BINARY_OP_MODULO] = TV_QSTR___mod__,
    [TV_BINARY_OP_POWER] = TV_QSTR___pow__,
    [TV_BINARY_OP_DIVMOD] = TV_QSTR___divmod__,
    [TV_BINARY_OP_CONTAINS] = TV_QSTR___contains__,
    [TV_BINARY_OP_REVERSE_OR] = TV_QSTR___ror__,
    [TV_BINARY_OP_REVERSE_XOR] = TV_QSTR___rxor__,
    [TV_BINARY_OP_REVERSE_AND] = TV_QSTR___rand__,
    [TV_BINARY_OP_REVERSE_LSHIFT] = TV_QSTR___rlshift__,
    [TV_BINARY_OP_REVERSE_RSHIFT] = TV_QSTR___rrshift__,
    [TV_BINARY_OP_REVERSE_ADD] = TV_QSTR___radd__,
    [TV_BINARY_OP_REVERSE_SUBTRACT] = TV_QSTR___rsub__,
    [TV_BINARY_OP_REVERSE_MULTIPLY] = TV_QSTR___rmul__,
    [TV_BINARY_OP_REVERSE_MAT_MULTIPLY] = TV_QSTR___rmatmul__,
    [TV_BINARY_OP_REVERSE_FLOOR_DIVIDE] = TV_QSTR___rfloordiv__,
    [TV_BINARY_OP_REVERSE_TRUE_DIVIDE] = TV_QSTR___rtruediv__,
    [TV_BINARY_OP_REVERSE_MODULO] = TV_QSTR___rmod__,
    [TV_BINARY_OP_REVERSE_POWER] = TV_QSTR___rpow__,
};

// ---- Type and identity ----

const char *tv_obj_get_type_str(tv_obj_t o) {
    return qstr_str(tv_obj_get_type(o)->name);
}

// For a non-pointer word, the word read as a signed integer; for a pointer,
// the address as a non-negative integer.
tv_obj_t tv_obj_id(tv_obj_t o) {
    // An address with its top bit set must not turn negative, so pointers take the unsigned route:
    // 0x80001000 gives 2147487744, where a signed reading would give -2147479552.
    if (tv_obj_is_obj(o)) {
        return tv_obj_new_int_from_uint((tv_uint_t)o);
    }
    return tv_obj_new_int((tv_int_t)o);
}

tv_obj_t tv_identity(tv_obj_t o) {
    return o;
}

// num_bytes is the size of the whole record, header included. Only the type word is filled in
// here, so the caller must set its own fields before the object is used.
void *tv_obj_malloc_helper(size_t num_bytes, const tv_obj_type_t *type) {
    tv_obj_base_t *base = (tv_obj_base_t *)m_malloc(num_bytes);
    base->type = type;
    return base;
}

// Works like tv_obj_malloc_helper, with the allocator as the one difference; the caller again has
// to fill in everything after the type word.
void *tv_obj_malloc_with_finaliser_helper(size_t num_bytes, const tv_obj_type_t *type) {
    tv_obj_base_t *base = (tv_obj_base_t *)m_malloc_with_finaliser(num_bytes);
    base->type = type;
    return base;
}

// ---- Printing ----

void tv_obj_print_helper(const tv_print_t *print, tv_obj_t o, tv_print_kind_t kind) {
    tv_stack_check(); // printing nested containers recurses
    // The comparison is by identity with the one static interrupt exception, so another pending
    // exception does not cut the output short. Nested print calls that come back through here stop
    // in the same way.
    if (TV_STATE_ROOT(tv_pending_exception) == tv_obj_from_ptr(&TV_STATE_ROOT(tv_kbd_exception))) {
        return; // interrupted: stop producing output; the loop raises it soon
    }
    // The absent word stands for no object, so it is answered before the type lookup below.
    if (o == TV_OBJ_ABSENT) {
        tv_print_str(print, "(nil)");
        return;
    }
    const tv_obj_type_t *type = tv_obj_get_type(o);
    // JSON output is opt-in: a type without the flag is refused even when it has a print slot. The
    // test runs before this object writes anything, but an enclosing container may already have
    // written its opening part.
    if (kind == PRINT_JSON && !(type->flags & TV_TYPE_FLAG_JSON)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("can't convert %q to %q"), (qstr)type->name, (qstr)TV_QSTR_json);
    }
    if (TV_OBJ_TYPE_HAS_SLOT(type, print)) {
        TV_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        tv_printf(print, "<%q>", (qstr)type->name);
    }
}

void tv_obj_print(tv_obj_t o, tv_print_kind_t kind) {
    tv_obj_print_helper(&tv_plat_print, o, kind);
}

// ---- Truth, equality, hashing ----

bool tv_obj_is_true(tv_obj_t o) {
    if (o == tv_const_false || o == tv_const_none) {
        return false;
    }
    if (o == tv_const_true) {
        return true;
    }
    // Small integers are settled by comparing words, with no decoding and no slot call.
    if (tv_obj_is_small_int(o)) {
        return o != tv_obj_new_small_int(0);
    }
    const tv_obj_type_t *type = tv_obj_get_type(o);
    // An absent answer means that the type does not handle the operation, and the length then
    // decides. A type with this slot may therefore be called twice, first for its truth and then
    // for its length.
    if (TV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        tv_obj_t result = TV_OBJ_TYPE_GET_SLOT(type, unary_op)(TV_UNARY_OP_BOOL, o);
        if (result != TV_OBJ_ABSENT) {
            // Only the True object itself counts as true here; a slot that answers with some other
            // object makes the value false.
            return result == tv_const_true;
        }
    }
    // The absent word differs from the word for small integer 0, so one comparison covers both an
    // object without a length and a non-empty one.
    tv_obj_t len = tv_obj_len_maybe(o);
    return len != tv_obj_new_small_int(0); // no length at all means true
}

bool tv_obj_is_callable(tv_obj_t o) {
    // Every user class has a call slot, which answers only when the class
    // has __call__.
    const tv_obj_type_t *type = tv_obj_get_type(o);
    if (type->flags & TV_TYPE_FLAG_USER_CLASS) {
        return tv_obj_instance_is_callable(o);
    }
    return TV_OBJ_TYPE_HAS_SLOT(type, call);
}

// Equality asks the left operand's type first and then, reversed, the right
// one's; strings and small integers are answered without any slot call.
tv_obj_t tv_obj_equal_not_equal(tv_binary_op_t op, tv_obj_t o1, tv_obj_t o2) {
    TV_ASSERT(op == TV_BINARY_OP_EQUAL || op == TV_BINARY_OP_NOT_EQUAL);
    // Both outcomes are fixed up front so that the paths below serve == and != alike. For != on
    // two equal strings, answer_equal is False.
    const tv_obj_t answer_equal = op == TV_BINARY_OP_EQUAL ? tv_const_true : tv_const_false;
    const tv_obj_t answer_unequal = op == TV_BINARY_OP_EQUAL ? tv_const_false : tv_const_true;

    // Identity settles the question except for types whose flag says that an object may be unequal
    // to itself; those go on to their slot. The small-integer test comes first and spares the type
    // lookup.
    if (o1 == o2 &&
        (tv_obj_is_small_int(o1) || !(tv_obj_get_type(o1)->flags & TV_TYPE_FLAG_EQ_NOT_IDENTITY))) {
        return answer_equal;
    }

    bool reversed = false;
    if (tv_obj_is_str(o1)) {
        if (tv_obj_is_str(o2)) {
            return tv_obj_str_equal(o1, o2) ? answer_equal : answer_unequal;
        }
        // With a string on the left and something else on the right, the string's type is never
        // asked. The operands are swapped and marked as reversed, so the loop below makes a single
        // pass, asking only the other operand's type.
        tv_obj_t t = o1;
        o1 = o2;
        o2 = t;
        reversed = true;
    } else if (tv_obj_is_small_int(o1)) {
        if (tv_obj_is_small_int(o2)) {
            return answer_unequal; // different words
        }
        // The same shortcut as for strings: in 5 == x only the type of x is consulted.
        tv_obj_t t = o1;
        o1 = o2;
        o2 = t;
        reversed = true;
    }

    // Runs at most twice: once for the left operand's type and, unless the operands were already
    // swapped above, once more for the right one's.
    for (;;) {
        const tv_obj_type_t *type = tv_obj_get_type(o1);
        // A slot is asked only when both operands have exactly the same type or its type declares
        // that it can compare with any operand. Other slots need not expect a foreign right-hand
        // operand.
        if (TV_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            ((type->flags & TV_TYPE_FLAG_EQ_ANY_OPERAND) || tv_obj_get_type(o2) == type)) {
            tv_binary_op_fun_t binary_op = TV_OBJ_TYPE_GET_SLOT(type, binary_op);
            // A type with its own != is asked for that first, and its answer is passed on
            // unchanged, whatever object it is. If it declines, the == answer below is inverted
            // instead.
            if (op == TV_BINARY_OP_NOT_EQUAL && (type->flags & TV_TYPE_FLAG_EQ_OWN_NE)) {
                tv_obj_t r = binary_op(TV_BINARY_OP_NOT_EQUAL, o1, o2);
                if (r != TV_OBJ_ABSENT) {
                    return r;
                }
            }
            tv_obj_t r = binary_op(TV_BINARY_OP_EQUAL, o1, o2);
            if (r != TV_OBJ_ABSENT) {
                if (op == TV_BINARY_OP_EQUAL) {
                    return r;
                }
                // Inverting goes through truth testing, so this path gives a real bool even when
                // the slot's == answer is some other object.
                return tv_obj_is_true(r) ? tv_const_false : tv_const_true;
            }
        }
        if (reversed) {
            // Neither side had an answer, so identity decides. The words can still be the same
            // here, when a type excluded from the identity shortcut above declines to compare.
            return o1 == o2 ? answer_equal : answer_unequal;
        }
        tv_obj_t t = o1;
        o1 = o2;
        o2 = t;
        reversed = true;
    }
}

// Reduces the comparison to a C bool by testing for the True object itself, so a slot answer that
// is merely truthy counts as unequal. The shortcut covers small integers only; other identical
// words still go through the flag check in tv_obj_equal_not_equal.
bool tv_obj_equal(tv_obj_t o1, tv_obj_t o2) {
    if (o1 == o2 && tv_obj_is_small_int(o1)) {
        return true;
    }
    return tv_obj_equal_not_equal(TV_BINARY_OP_EQUAL, o1, o2) == tv_const_true;
}

// Recognises string-like types by the function in their binary_op slot, not by the type record, so
// every type sharing that function is treated alike.
static inline bool tv_obj_type_is_string(const tv_obj_type_t *type) {
    return TV_OBJ_TYPE_HAS_SLOT(type, binary_op) && TV_OBJ_TYPE_GET_SLOT(type, binary_op) == tv_obj_str_binary_op;
}

tv_obj_t tv_obj_hash(tv_obj_t o) {
    // A small integer is its own hash: 7 hashes to 7. Big integers and floats must reduce to the
    // same number for an equal value, which is what tv_int_hash_reduce in py/mpz.h serves.
    if (tv_obj_is_small_int(o)) {
        return o;
    }
    // Interned strings carry no heap record to ask, so their hash comes from the string table. It
    // has to agree with the heap-string branch below for the same text, or a lookup by an equal
    // key would miss.
    if (tv_obj_is_qstr(o)) {
        return tv_obj_new_small_int((tv_int_t)qstr_hash(tv_obj_qstr_value(o)));
    }
    const tv_obj_type_t *type = tv_obj_get_type(o);
    if (tv_obj_is_obj(o) && tv_obj_type_is_string(type)) {
        return tv_obj_new_small_int((tv_int_t)tv_obj_str_get_hash(o));
    }
    if (!TV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return tv_obj_new_small_int((tv_int_t)o); // its own word (for objects, the address)
    }
    tv_obj_t h = TV_OBJ_TYPE_GET_SLOT(type, unary_op)(TV_UNARY_OP_HASH, o);
    // Having a unary_op slot without answering the hash request makes a type unhashable. Only
    // types with no such slot at all fall back to the word itself, so adding the slot to a type
    // also means deciding on its hash.
    if (h == TV_OBJ_ABSENT) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("unsupported type for %q: '%s'"), (qstr)TV_QSTR___hash__,
                                qstr_str(type->name));
    }
    TV_ASSERT(tv_obj_is_small_int(h));
    return h;
}

// ---- Conversions ----

bool tv_obj_get_int_maybe(tv_obj_t o, tv_int_t *value) {
    // False means that no conversion exists, and *value is then left unwritten. An integer too
    // large for a machine word does not give false but raises, so even this "maybe" form can leave
    // by an exception.
    if (o == tv_const_false) {
        *value = 0;
        return true;
    }
    if (o == tv_const_true) {
        *value = 1;
        return true;
    }
    if (tv_obj_is_small_int(o)) {
        *value = tv_obj_small_int_value(o);
        return true;
    }
    if (tv_obj_is_int_object(o)) {
        *value = tv_obj_int_get_checked(o); // OverflowError past a machine word
        return true;
    }
    // Other objects may convert themselves (user classes through __int__);
    // the answer is an int, converted the same way.
    const tv_obj_type_t *type = tv_obj_get_type(o);
    if (TV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        tv_obj_t r = TV_OBJ_TYPE_GET_SLOT(type, unary_op)(TV_UNARY_OP_INT_MAYBE, o);
        // An answer that is not an integer is treated like no answer, leaving the caller to report
        // it.
        if (r != TV_OBJ_ABSENT && (tv_obj_is_small_int(r) || tv_obj_is_int_object(r))) {
            *value = tv_obj_int_get_checked(r);
            return true;
        }
    }
    return false;
}

tv_int_t tv_obj_get_int(tv_obj_t o) {
    tv_int_t value;
    if (!tv_obj_get_int_maybe(o, &value)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("can't convert %s to int"), tv_obj_get_type_str(o));
    }
    return value;
}

tv_int_t tv_obj_get_int_truncated(tv_obj_t o) {
    // Only an argument that is itself a big integer is truncated: 2^32 + 5 gives 5, where
    // tv_obj_get_int would raise. An integer obtained by converting some other object still goes
    // through the checked path and can overflow.
    if (tv_obj_is_int_object(o)) {
        return mpz_as_int_truncated(&tv_obj_to_ptr<tv_obj_int_t>(o)->mpz); // low 32 bits
    }
    return tv_obj_get_int(o);
}

bool tv_obj_get_float_maybe(tv_obj_t o, tv_float_t *value) {
    if (o == tv_const_false) {
        *value = 0.0f;
        return true;
    }
    if (o == tv_const_true) {
        *value = 1.0f;
        return true;
    }
    if (tv_obj_is_small_int(o)) {
        *value = (tv_float_t)tv_obj_small_int_value(o);
        return true;
    }
    if (tv_obj_is_float(o)) {
        *value = tv_obj_float_get(o);
        return true;
    }
    // Unlike the conversion to int, a magnitude beyond the float range raises nothing here:
    // mpz_as_float returns infinity.
    if (tv_obj_is_int_object(o)) {
        *value = mpz_as_float(&tv_obj_to_ptr<tv_obj_int_t>(o)->mpz);
        return true;
    }
    const tv_obj_type_t *type = tv_obj_get_type(o);
    if (TV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        tv_obj_t r = TV_OBJ_TYPE_GET_SLOT(type, unary_op)(TV_UNARY_OP_FLOAT_MAYBE, o);
        // The slot must answer with a real float; an integer answer is not converted further and
        // counts as no conversion.
        if (r != TV_OBJ_ABSENT && tv_obj_is_float(r)) {
            *value = tv_obj_float_get(r);
            return true;
        }
    }
    return false;
}

tv_float_t tv_obj_get_float(tv_obj_t o) {
    tv_float_t value;
    if (!tv_obj_get_float_maybe(o, &value)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("can't convert %s to float"), tv_obj_get_type_str(o));
    }
    return value;
}

bool tv_obj_get_complex_maybe(tv_obj_t o, tv_float_t *real, tv_float_t *imag) {
    // Complex objects are unpacked first; everything else is tried as a real number with a zero
    // imaginary part. On false neither output has been written.
    if (tv_obj_is_complex(o)) {
        tv_obj_complex_get(o, real, imag);
        return true;
    }
    if (tv_obj_get_float_maybe(o, real)) {
        *imag = 0.0f;
        return true;
    }
    return false;
}

void tv_obj_get_complex(tv_obj_t o, tv_float_t *real, tv_float_t *imag) {
    if (!tv_obj_get_complex_maybe(o, real, imag)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("can't convert %s to complex"), tv_obj_get_type_str(o));
    }
}

// ---- Indexing and containers ----

// Tuples and exact lists yield their item array directly.
void tv_obj_get_array(tv_obj_t o, size_t *len, tv_obj_t **items) {
    // The type must match exactly, so an instance of a subclass ends in the TypeError below. No
    // copy is made here, so the caller should not hold on to the array across changes to a list.
    if (tv_obj_is_exact_type(o, &tv_type_tuple)) {
        tv_obj_tuple_get(o, len, items);
        return;
    }
    if (tv_obj_is_exact_type(o, &tv_type_list)) {
        tv_obj_list_get(o, len, items);
        return;
    }
    tv_raise_TypeError_varg(TV_ERROR_TEXT("object '%s' isn't a tuple or list"), tv_obj_get_type_str(o));
}

void tv_obj_get_array_fixed_n(tv_obj_t o, size_t n, tv_obj_t **items) {
    size_t len;
    tv_obj_get_array(o, &len, items);
    // Callers index items without further tests, so a longer sequence is refused as well as a
    // shorter one: for n = 2, three items raise ValueError.
    if (len != n) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("requested length %d but object has length %d"), (int)n, (int)len);
    }
}

// Turns a Python index into an offset. With len 5, a plain index -1 gives 4, while -6 becomes -1
// and raises IndexError. As a slice bound, -7 is clamped to 0 and 9 to 5, so a slice result may
// equal len and must not be used to read an item.
size_t tv_get_index(const tv_obj_type_t *type, size_t len, tv_obj_t index, bool is_slice) {
    tv_int_t i;
    if (tv_obj_is_small_int(index)) {
        i = tv_obj_small_int_value(index);
    } else if (!tv_obj_get_int_maybe(index, &i)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
                                tv_obj_get_type_str(index));
    }
    // The length is added once only, so an index still negative afterwards lies before the start.
    if (i < 0) {
        i += (tv_int_t)len;
    }
    if (is_slice) {
        if (i < 0) {
            i = 0;
        } else if ((size_t)i > len) {
            i = (tv_int_t)len;
        }
    } else if (i < 0 || (size_t)i >= len) {
        // The negative case is tested before the cast to size_t, which would turn it into a huge
        // offset.
        tv_raise_IndexError_varg(TV_ERROR_TEXT("%q out of range"), (qstr)TV_QSTR_index);
    }
    return (size_t)i;
}

tv_obj_t tv_obj_len_maybe(tv_obj_t o) {
    const tv_obj_type_t *type = tv_obj_get_type(o);
    if (TV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // The slot's own absent answer is passed on, so callers see no difference between a type
        // without the slot and one that has no length.
        return TV_OBJ_TYPE_GET_SLOT(type, unary_op)(TV_UNARY_OP_LEN, o);
    }
    return TV_OBJ_ABSENT;
}

tv_obj_t tv_obj_len(tv_obj_t o) {
    tv_obj_t len = tv_obj_len_maybe(o);
    if (len == TV_OBJ_ABSENT) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("object of type '%s' has no len()"), tv_obj_get_type_str(o));
    }
    return len;
}

// One entry serves three operations, told apart by value: the marker loads an item, the absent
// word deletes it, and any other object is stored. A slot that returns the absent word declines
// the operation. The result is therefore never absent, which tv_obj_subscript_iternext relies on.
tv_obj_t tv_obj_subscr(tv_obj_t base, tv_obj_t index, tv_obj_t value) {
    const tv_obj_type_t *type = tv_obj_get_type(base);
    if (TV_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        tv_obj_t r = TV_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        if (r != TV_OBJ_ABSENT) {
            return r;
        }
    }
    // The request was declined or there was no slot; value now only selects the message that fits
    // the operation.
    if (value == TV_OBJ_MARKER) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("'%s' object isn't subscriptable"), qstr_str(type->name));
    } else if (value == TV_OBJ_ABSENT) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("'%s' object doesn't support item deletion"), qstr_str(type->name));
    } else {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("'%s' object doesn't support item assignment"),
                                qstr_str(type->name));
    }
}

// The iterator built in the caller's buffer: the object and a counter.
struct tv_obj_subscript_iter_t {
    // The header has to stay first, because the record is handed out as an object and its type is
    // read through that pointer.
    tv_obj_base_t base;
    tv_iternext_fun_t iternext;
    tv_obj_t obj;
    size_t cur;
};
// The record is laid over a buffer that the caller supplies, so a field too many would write past
// its end.
static_assert(sizeof(tv_obj_subscript_iter_t) <= sizeof(tv_obj_iter_buf_t));

// Asks the length at every step, so a sequence that grows or shrinks while
// it is iterated is followed.
static tv_obj_t tv_obj_subscript_iternext(tv_obj_t self_in) {
    tv_obj_subscript_iter_t *self = tv_obj_to_ptr<tv_obj_subscript_iter_t>(self_in);
    // Raises TypeError if the object has no length, so an unsuitable object is reported at the
    // first step and not when the iterator is made.
    tv_obj_t len = tv_obj_len(self->obj);
    // With two items, the calls see cur 0 and 1, and the third finds 2 >= 2 and ends. The counter
    // is not moved at the end, so a sequence that grows later can yield again.
    if ((tv_int_t)self->cur >= tv_obj_small_int_value(len)) {
        return TV_OBJ_ABSENT;
    }
    tv_obj_t item = tv_obj_subscr(self->obj, tv_obj_new_small_int((tv_int_t)self->cur), TV_OBJ_MARKER);
    // Advances only after the item was fetched; if the subscription raises, the counter still
    // points at that item.
    self->cur++;
    return item;
}

// Needs no allocation: the iterator is the caller's buffer itself, so the buffer must outlive
// every use of the returned object.
tv_obj_t tv_obj_generic_subscript_getiter(tv_obj_t o, tv_obj_iter_buf_t *iter_buf) {
    tv_obj_subscript_iter_t *it = (tv_obj_subscript_iter_t *)iter_buf;
    it->base.type = &tv_type_polymorph_iter;
    it->iternext = tv_obj_subscript_iternext;
    it->obj = o;
    it->cur = 0;
    return tv_obj_from_ptr(it);
}

bool tv_get_buffer(tv_obj_t o, tv_buffer_info_t *bufinfo, tv_uint_t flags) {
    const tv_obj_type_t *type = tv_obj_get_type(o);
    // The slot reports success with 0. It is passed only the read/write bits, since the raise flag
    // concerns this function alone. A type without the slot and a slot that refuses the access are
    // handled alike.
    if (TV_OBJ_TYPE_HAS_SLOT(type, buffer) &&
        TV_OBJ_TYPE_GET_SLOT(type, buffer)(o, bufinfo, flags & TV_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & TV_BUFFER_RAISE) {
        tv_raise_TypeError(TV_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void tv_get_buffer_raise(tv_obj_t o, tv_buffer_info_t *bufinfo, tv_uint_t flags) {
    // The result can be ignored because, with the raise flag added, failure does not return.
    tv_get_buffer(o, bufinfo, flags | TV_BUFFER_RAISE);
}

const void *tv_proto_get(uint16_t name, tv_obj_t o) {
    const tv_obj_type_t *type = tv_obj_get_type(o);
    if (!TV_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const void *proto = TV_OBJ_TYPE_GET_SLOT(type, protocol);
    // Every protocol record must begin with its 16-bit name, whatever follows it; this read
    // depends on that layout. The name check is what allows the caller to cast the result to the
    // structure it expects, so a different protocol is reported as none.
    if (*(const uint16_t *)proto != name) {
        return nullptr;
    }
    return proto;
}

const void *tv_proto_get_or_throw(uint16_t name, tv_obj_t o) {
    const void *proto = tv_proto_get(name, o);
    if (proto == nullptr) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("'%q' object does not support '%q'"),
                                (qstr)tv_obj_get_type(o)->name, (qstr)name);
    }
    return proto;
}

// ---- Small-integer arithmetic helpers ----

tv_int_t tv_small_int_modulo(tv_int_t dividend, tv_int_t divisor) {
    // C gives the remainder the dividend's sign, Python the divisor's. For -7 and 3, C yields -1,
    // and adding 3 gives 2; for 7 and -3, 1 becomes -2. A zero remainder is left alone, as adding
    // the divisor would make it wrong. The divisor must not be zero.
    tv_int_t r = dividend % divisor;
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

tv_int_t tv_small_int_floor_divide(tv_int_t num, tv_int_t denom) {
    // C division truncates toward zero, which is already the floor when the signs agree. When they
    // differ, the numerator is first moved away from zero by one less than the divisor's
    // magnitude: 7 and -3 become 9 / -3 = -3, and -7 and 3 become -9 / 3 = -3. Exact quotients
    // survive: -6 and 3 give -8 / 3 = -2. The caller must exclude a zero denominator; with 31-bit
    // small integers the adjustment stays within 32 bits.
    if (num >= 0) {
        if (denom < 0) {
            num += -denom - 1;
        }
    } else {
        if (denom >= 0) {
            num += -denom + 1;
        }
    }
    return num / denom;
}
