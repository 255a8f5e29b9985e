// Unary and binary operators: the small-integer fast paths done inline, then
// the type's slots with the in-place, plain and reflected fallbacks, the
// except-clause match and membership by iteration. Results that leave the
// small-integer range become int objects (py/objint.h); word overflow is
// detected with 64-bit arithmetic, never by trial.
#include <math.h>

#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// ---- Unary operators ----

TV_NOINLINE TV_NORETURN static void raise_unsupported_unary(tv_unary_op_t op, tv_obj_t arg) {
    tv_raise_TypeError_varg(TV_ERROR_TEXT("unsupported type for %q: '%s'"), (qstr)tv_unary_op_method_name[op],
                            tv_obj_get_type_str(arg));
}

tv_obj_t tv_unary_op(tv_unary_op_t op, tv_obj_t arg) {
    if (op == TV_UNARY_OP_NOT) {
        return tv_obj_new_bool(!tv_obj_is_true(arg));
    }
    if (tv_obj_is_small_int(arg)) {
        tv_int_t v = tv_obj_small_int_value(arg);
        switch (op) {
            case TV_UNARY_OP_POSITIVE:
            case TV_UNARY_OP_HASH:
            case TV_UNARY_OP_INT_MAYBE:
                return arg;
            case TV_UNARY_OP_INVERT:
                return tv_obj_new_small_int(-v - 1); // always fits
            case TV_UNARY_OP_BOOL:
                return tv_obj_new_bool(v != 0);
            case TV_UNARY_OP_ABS:
                if (v >= 0) {
                    return arg;
                }
                [[fallthrough]];
            case TV_UNARY_OP_NEGATIVE:
                return tv_obj_new_int(-v); // -(-2**30) leaves the small range
            default:
                break; // the int type answers the rest (or refuses)
        }
    }
    if (op == TV_UNARY_OP_HASH) {
        return tv_obj_hash(arg); // strings, own-word and slot hashing
    }
    const tv_obj_type_t *type = tv_obj_get_type(arg);
    if (TV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        tv_obj_t result = TV_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != TV_OBJ_ABSENT) {
            return result;
        }
    }
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_const_true;
        case TV_UNARY_OP_INT_MAYBE:
        case TV_UNARY_OP_FLOAT_MAYBE:
        case TV_UNARY_OP_COMPLEX_MAYBE:
            return TV_OBJ_ABSENT;
        default:
            raise_unsupported_unary(op, arg);
    }
}

// ---- Binary operators ----

// In-place operators are named by their plain form, as the fallback chain
// leaves them.
TV_NOINLINE TV_NORETURN static void raise_unsupported_binary(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs) {
    if (op >= TV_BINARY_OP_INPLACE_OR && op <= TV_BINARY_OP_INPLACE_POWER) {
        op = (tv_binary_op_t)(op + (TV_BINARY_OP_OR - TV_BINARY_OP_INPLACE_OR));
    }
    qstr name = op <= TV_BINARY_OP_REVERSE_POWER ? (qstr)tv_binary_op_method_name[op] : (qstr)TV_QSTR_;
    tv_raise_TypeError_varg(TV_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), name,
                            (qstr)tv_obj_get_type(lhs)->name, (qstr)tv_obj_get_type(rhs)->name);
}

// a ** b for b > 0 by square-and-multiply in 64 bits; the big-integer code
// takes over at the first intermediate that leaves 32 bits.
static tv_obj_t small_int_power(tv_int_t a, tv_int_t b, tv_obj_t lhs, tv_obj_t rhs) {
    int64_t result = 1;
    int64_t base = a;
    for (;;) {
        if (b & 1) {
            result *= base;
            if (result != (int32_t)result) {
                break;
            }
        }
        b >>= 1;
        if (b == 0) {
            return tv_obj_new_int((tv_int_t)result);
        }
        base *= base;
        if (base != (int32_t)base) {
            break;
        }
    }
    return tv_obj_int_binary_op(TV_BINARY_OP_POWER, tv_obj_new_int_object_from_int(a), rhs);
}

// Both operands small integers. Answers TV_OBJ_ABSENT for operators that
// have no meaning on two ints (the caller raises).
static tv_obj_t small_int_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs) {
    tv_int_t a = tv_obj_small_int_value(lhs);
    tv_int_t b = tv_obj_small_int_value(rhs);
    if (op >= TV_BINARY_OP_INPLACE_OR && op <= TV_BINARY_OP_INPLACE_POWER) {
        op = (tv_binary_op_t)(op + (TV_BINARY_OP_OR - TV_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case TV_BINARY_OP_EQUAL:
        case TV_BINARY_OP_IS:
            return tv_obj_new_bool(a == b);
        case TV_BINARY_OP_NOT_EQUAL:
            return tv_obj_new_bool(a != b);
        case TV_BINARY_OP_LESS:
            return tv_obj_new_bool(a < b);
        case TV_BINARY_OP_MORE:
            return tv_obj_new_bool(a > b);
        case TV_BINARY_OP_LESS_EQUAL:
            return tv_obj_new_bool(a <= b);
        case TV_BINARY_OP_MORE_EQUAL:
            return tv_obj_new_bool(a >= b);
        case TV_BINARY_OP_OR:
            return tv_obj_new_small_int(a | b);
        case TV_BINARY_OP_XOR:
            return tv_obj_new_small_int(a ^ b);
        case TV_BINARY_OP_AND:
            return tv_obj_new_small_int(a & b);
        case TV_BINARY_OP_LSHIFT:
            if (b < 0) {
                tv_raise_ValueError(TV_ERROR_TEXT("negative shift count"));
            }
            if (b <= 32) {
                // |a| < 2**30, so the product stays below 2**62: exact in 64
                // bits, including -1 << 31 and 1 << 30.
                return tv_obj_new_int_from_ll((long long)a * ((long long)1 << b));
            }
            return tv_obj_int_binary_op(op, tv_obj_new_int_object_from_int(a), rhs);
        case TV_BINARY_OP_RSHIFT:
            if (b < 0) {
                tv_raise_ValueError(TV_ERROR_TEXT("negative shift count"));
            }
            return tv_obj_new_small_int(a >> (b < 31 ? b : 31));
        case TV_BINARY_OP_ADD:
            return tv_obj_new_int(a + b); // 31-bit operands cannot overflow 32 bits
        case TV_BINARY_OP_SUBTRACT:
            return tv_obj_new_int(a - b);
        case TV_BINARY_OP_MULTIPLY:
            return tv_obj_new_int_from_ll((long long)a * (long long)b); // exact 62-bit product
        case TV_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                tv_raise_ZeroDivisionError();
            }
            return tv_obj_new_int(tv_small_int_floor_divide(a, b)); // -2**30 // -1 leaves the range
        case TV_BINARY_OP_MODULO:
            if (b == 0) {
                tv_raise_ZeroDivisionError();
            }
            return tv_obj_new_small_int(tv_small_int_modulo(a, b));
        case TV_BINARY_OP_DIVMOD: {
            if (b == 0) {
                tv_raise_ZeroDivisionError();
            }
            tv_obj_t parts[2] = {tv_obj_new_int(tv_small_int_floor_divide(a, b)),
                                 tv_obj_new_small_int(tv_small_int_modulo(a, b))};
            return tv_obj_new_tuple(2, parts);
        }
        case TV_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                tv_raise_ZeroDivisionError();
            }
            return tv_obj_new_float((tv_float_t)a / (tv_float_t)b);
        case TV_BINARY_OP_POWER:
            if (b < 0) {
                if (a == 0) {
                    tv_raise_ZeroDivisionError(); // 0.0 to a negative power
                }
                return tv_obj_new_float(powf((tv_float_t)a, (tv_float_t)b));
            }
            if (b == 0) {
                return tv_obj_new_small_int(1);
            }
            return small_int_power(a, b, lhs, rhs);
        default:
            return TV_OBJ_ABSENT;
    }
}

// Membership by iteration, for containers whose type does not answer
// CONTAINS itself.
static tv_obj_t contains_by_iteration(tv_obj_t container, tv_obj_t item) {
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(container, &iter_buf);
    tv_obj_t next;
    while ((next = tv_iternext(iter)) != TV_OBJ_ABSENT) {
        if (tv_obj_equal(next, item)) {
            return tv_const_true;
        }
    }
    return tv_const_false;
}

// The except-clause test: rhs is an exception type or a tuple of them.
static tv_obj_t exception_match(tv_obj_t lhs, tv_obj_t rhs) {
    if (tv_obj_is_exception_type(rhs)) {
        return tv_obj_new_bool(tv_obj_exception_match(lhs, tv_obj_to_ptr<const tv_obj_type_t>(rhs)));
    }
    if (tv_obj_is_exact_type(rhs, &tv_type_tuple)) {
        const tv_obj_tuple_t *t = tv_obj_to_ptr<const tv_obj_tuple_t>(rhs);
        for (size_t i = 0; i < t->len; i++) {
            tv_obj_t e = t->items[i];
            if (!tv_obj_is_exception_type(e)) {
                raise_unsupported_binary(TV_BINARY_OP_EXCEPTION_MATCH, lhs, e);
            }
            if (tv_obj_exception_match(lhs, tv_obj_to_ptr<const tv_obj_type_t>(e))) {
                return tv_const_true;
            }
        }
        return tv_const_false;
    }
    raise_unsupported_binary(TV_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
}

// Everything but the commonest small-integer operators. Two small integers
// are tried first, and every operator on them (equality and identity
// included) is answered there; the except test with an int is refused
// there as it would be below.
TV_NOINLINE static tv_obj_t binary_op_general(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs) {
    if (tv_obj_is_small_int(lhs & rhs)) {
        tv_obj_t result = small_int_binary_op(op, lhs, rhs);
        if (TV_LIKELY(result != TV_OBJ_ABSENT)) {
            return result;
        }
        if (op != TV_BINARY_OP_IN) {
            raise_unsupported_binary(op, lhs, rhs);
        }
    }
    if (op == TV_BINARY_OP_EQUAL || op == TV_BINARY_OP_NOT_EQUAL) {
        return tv_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == TV_BINARY_OP_IS) {
        return tv_obj_new_bool(lhs == rhs);
    }
    if (op == TV_BINARY_OP_EXCEPTION_MATCH) {
        return exception_match(lhs, rhs);
    }
    if (tv_obj_is_small_int(lhs)) {
        if (tv_obj_is_float(rhs)) {
            tv_obj_t result = tv_obj_float_binary_op(op, (tv_float_t)tv_obj_small_int_value(lhs), rhs);
            if (result != TV_OBJ_ABSENT) {
                return result;
            }
            if (op != TV_BINARY_OP_IN) {
                raise_unsupported_binary(op, lhs, rhs);
            }
        }
    }
    if (op == TV_BINARY_OP_IN) {
        op = TV_BINARY_OP_CONTAINS;
        tv_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }

    // Ask lhs's type; an in-place operator falls back to its plain form and
    // a plain one to the reflected form, which rhs's type answers.
    for (;;) {
        const tv_obj_type_t *type = tv_obj_get_type(lhs);
        if (TV_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            tv_obj_t result = TV_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            if (result != TV_OBJ_ABSENT) {
                return result;
            }
        }
        if (op >= TV_BINARY_OP_INPLACE_OR && op <= TV_BINARY_OP_INPLACE_POWER) {
            op = (tv_binary_op_t)(op + (TV_BINARY_OP_OR - TV_BINARY_OP_INPLACE_OR));
        } else if (op >= TV_BINARY_OP_OR && op <= TV_BINARY_OP_POWER) {
            op = (tv_binary_op_t)(op + (TV_BINARY_OP_REVERSE_OR - TV_BINARY_OP_OR));
            tv_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
        } else {
            break;
        }
    }
    if (op >= TV_BINARY_OP_REVERSE_OR && op <= TV_BINARY_OP_REVERSE_POWER) {
        op = (tv_binary_op_t)(op - (TV_BINARY_OP_REVERSE_OR - TV_BINARY_OP_OR));
        tv_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    if (op == TV_BINARY_OP_CONTAINS) {
        return contains_by_iteration(lhs, rhs);
    }
    raise_unsupported_binary(op, lhs, rhs);
}

// The interpreter's entry: additions, subtractions and comparisons of two
// small integers are answered here without a call, everything else in the
// general path.
tv_obj_t tv_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs) {
    if (TV_LIKELY(tv_obj_is_small_int(lhs & rhs))) {
        tv_int_t a = tv_obj_small_int_value(lhs);
        tv_int_t b = tv_obj_small_int_value(rhs);
        switch (op) {
            case TV_BINARY_OP_ADD:
            case TV_BINARY_OP_INPLACE_ADD:
                return tv_obj_new_int(a + b); // 31-bit operands cannot overflow 32 bits
            case TV_BINARY_OP_SUBTRACT:
            case TV_BINARY_OP_INPLACE_SUBTRACT:
                return tv_obj_new_int(a - b);
            case TV_BINARY_OP_LESS:
                return tv_obj_new_bool(a < b);
            case TV_BINARY_OP_MORE:
                return tv_obj_new_bool(a > b);
            case TV_BINARY_OP_EQUAL:
                return tv_obj_new_bool(a == b);
            case TV_BINARY_OP_NOT_EQUAL:
                return tv_obj_new_bool(a != b);
            default:
                break;
        }
    }
    return binary_op_general(op, lhs, rhs);
}

// ---- Native functions behind __contains__ and a dict's item methods ----

static tv_obj_t op_contains(tv_obj_t lhs, tv_obj_t rhs) {
    return tv_binary_op(TV_BINARY_OP_CONTAINS, lhs, rhs);
}
TV_DEFINE_CONST_FUN_OBJ_2(tv_op_contains_obj, op_contains);

static tv_obj_t op_getitem(tv_obj_t self, tv_obj_t key) {
    return tv_obj_subscr(self, key, TV_OBJ_MARKER);
}
TV_DEFINE_CONST_FUN_OBJ_2(tv_op_getitem_obj, op_getitem);

static tv_obj_t op_setitem(tv_obj_t self, tv_obj_t key, tv_obj_t value) {
    tv_obj_subscr(self, key, value);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_3(tv_op_setitem_obj, op_setitem);

static tv_obj_t op_delitem(tv_obj_t self, tv_obj_t key) {
    tv_obj_subscr(self, key, TV_OBJ_ABSENT);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(tv_op_delitem_obj, op_delitem);
