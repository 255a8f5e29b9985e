// The builtin functions that work on any object by way of the runtime's
// generic operations: sizes, printing, hashing, iteration, reductions
// (sum, min, max, any, all), sorting, numeric helpers (divmod, pow, round,
// bin/hex/oct), characters (chr, ord) and attribute access by name.
#include "py/builtin_funcs.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

#include <math.h>

static tv_obj_t builtin_abs(tv_obj_t x) { return tv_unary_op(TV_UNARY_OP_ABS, x); }
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_abs_obj, builtin_abs);

// any and all: scan until an item whose truth is `want`; finding one
// answers `want`, reaching the end answers its opposite.
static tv_obj_t scan_for_truth(tv_obj_t iterable, bool want) {
    tv_obj_t it = tv_getiter(iterable, nullptr);
    tv_obj_t item;
    while ((item = tv_iternext(it)) != TV_OBJ_ABSENT) {
        if (tv_obj_is_true(item) == want) {
            return tv_obj_new_bool(want);
        }
    }
    return tv_obj_new_bool(!want);
}

static tv_obj_t builtin_all(tv_obj_t iterable) { return scan_for_truth(iterable, false); }
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_all_obj, builtin_all);

static tv_obj_t builtin_any(tv_obj_t iterable) { return scan_for_truth(iterable, true); }
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_any_obj, builtin_any);

// bin(x) goes through str.format with "{:#b}" so that it shares the integer
// formatting (and its TypeError for non-integers) with format strings.
static tv_obj_t builtin_bin(tv_obj_t x) {
    tv_obj_t args[2] = {tv_obj_new_str_via_qstr("{:#b}", 5), x};
    return tv_obj_str_format(2, args, nullptr);
}
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_bin_obj, builtin_bin);

// hex and oct are the % operator with an interned "%#x" / "%#o" on the left.
static tv_obj_t builtin_hex(tv_obj_t x) {
    return tv_binary_op(TV_BINARY_OP_MODULO, tv_obj_new_str_via_qstr("%#x", 3), x);
}
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_hex_obj, builtin_hex);

static tv_obj_t builtin_oct(tv_obj_t x) {
    return tv_binary_op(TV_BINARY_OP_MODULO, tv_obj_new_str_via_qstr("%#o", 3), x);
}
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_oct_obj, builtin_oct);

static tv_obj_t builtin_callable(tv_obj_t x) { return tv_obj_new_bool(tv_obj_is_callable(x)); }
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_callable_obj, builtin_callable);

// chr(i): the UTF-8 encoding of code point i, interned. The bound check is
// done unsigned so that negative values fail it too.
static tv_obj_t builtin_chr(tv_obj_t o) {
    tv_uint_t c = (tv_uint_t)tv_obj_get_int(o);
    if (c > 0x10FFFF) {
        tv_raise_ValueError(TV_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    // Four bytes hold any UTF-8 sequence, so the fixed buffer never fills.
    char buf[4];
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, sizeof(buf), buf);
    vstr_add_char(&vstr, (unichar)c);
    return tv_obj_new_str_via_qstr(buf, vstr.len);
}
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_chr_obj, builtin_chr);

// ord(c): a str must hold exactly one character (its code point is the
// answer), bytes exactly one byte. Anything that is not text is a TypeError
// naming its type.
static tv_obj_t builtin_ord(tv_obj_t o) {
    if (tv_obj_is_str(o)) {
        size_t len;
        const byte *data = tv_obj_str_get_data(o, &len);
        size_t chars = utf8_charlen(data, len);
        if (chars != 1) {
            tv_raise_TypeError_varg(TV_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                                    (int)chars);
        }
        return tv_obj_new_small_int((tv_int_t)utf8_get_char(data));
    }
    if (tv_obj_is_str_or_bytes(o)) {
        size_t len;
        const byte *data = tv_obj_str_get_data(o, &len);
        if (len != 1) {
            tv_raise_TypeError_varg(TV_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                                    (int)len);
        }
        return tv_obj_new_small_int(data[0]);
    }
    tv_raise_TypeError_varg(TV_ERROR_TEXT("ord() expected a character, but %q found"), tv_obj_get_type(o)->name);
}
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_ord_obj, builtin_ord);

static tv_obj_t builtin_divmod(tv_obj_t a, tv_obj_t b) { return tv_binary_op(TV_BINARY_OP_DIVMOD, a, b); }
TV_DEFINE_CONST_FUN_OBJ_2(tv_builtin_divmod_obj, builtin_divmod);

static tv_obj_t builtin_pow(size_t n_args, const tv_obj_t *args) {
    if (n_args == 3) {
        tv_raise_msg(&tv_type_NotImplementedError, TV_ERROR_TEXT("3-arg pow() not supported"));
    }
    return tv_binary_op(TV_BINARY_OP_POWER, args[0], args[1]);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin_pow_obj, 2, 3, builtin_pow);

static tv_obj_t builtin_hash(tv_obj_t x) { return tv_unary_op(TV_UNARY_OP_HASH, x); }
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_hash_obj, builtin_hash);

static tv_obj_t builtin_id(tv_obj_t x) { return tv_obj_id(x); }
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_id_obj, builtin_id);

static tv_obj_t builtin_len(tv_obj_t x) { return tv_obj_len(x); }
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_len_obj, builtin_len);

// iter(x) puts the iterator on the heap: there is no caller buffer that
// could outlive this call.
static tv_obj_t builtin_iter(tv_obj_t x) { return tv_getiter(x, nullptr); }
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_iter_obj, builtin_iter);

static tv_obj_t builtin_repr(tv_obj_t x) {
    vstr_t vstr;
    tv_print_t print;
    vstr_init_print(&vstr, 16, &print);
    tv_obj_print_helper(&print, x, PRINT_REPR);
    return tv_obj_new_str_from_utf8_vstr(&vstr);
}
TV_DEFINE_CONST_FUN_OBJ_1(tv_builtin_repr_obj, builtin_repr);

// ---- Attributes by name ----

// The interned name of a getattr/setattr/hasattr/delattr argument, which
// must be a str.
static qstr attr_name(tv_obj_t name) {
    if (!tv_obj_is_str(name)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("attribute name must be string, not '%q'"),
                                tv_obj_get_type(name)->name);
    }
    return tv_obj_str_get_qstr(name);
}

// The attribute found by a method lookup as a plain value: a method with
// its self becomes a new bound method.
static tv_obj_t attr_value(const tv_obj_t *dest) {
    if (dest[1] == TV_OBJ_ABSENT) {
        return dest[0];
    }
    return tv_obj_new_bound_meth(dest[0], dest[1]);
}

static tv_obj_t builtin_getattr(size_t n_args, const tv_obj_t *args) {
    qstr attr = attr_name(args[1]);
    tv_obj_t dest[2];
    if (n_args == 3) {
        tv_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == TV_OBJ_ABSENT) {
            return args[2];
        }
    } else {
        tv_load_method(args[0], attr, dest);
    }
    return attr_value(dest);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin_getattr_obj, 2, 3, builtin_getattr);

static tv_obj_t builtin_hasattr(tv_obj_t obj, tv_obj_t name) {
    tv_obj_t dest[2];
    tv_load_method_protected(obj, attr_name(name), dest, false);
    return tv_obj_new_bool(dest[0] != TV_OBJ_ABSENT);
}
TV_DEFINE_CONST_FUN_OBJ_2(tv_builtin_hasattr_obj, builtin_hasattr);

static tv_obj_t builtin_setattr(tv_obj_t obj, tv_obj_t name, tv_obj_t value) {
    tv_store_attr(obj, attr_name(name), value);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_3(tv_builtin_setattr_obj, builtin_setattr);

static tv_obj_t builtin_delattr(tv_obj_t obj, tv_obj_t name) {
    tv_store_attr(obj, attr_name(name), TV_OBJ_ABSENT);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(tv_builtin_delattr_obj, builtin_delattr);

// ---- Reductions and sorting ----

static tv_obj_t builtin_sum(size_t n_args, const tv_obj_t *args) {
    tv_obj_t total = n_args > 1 ? args[1] : tv_obj_new_small_int(0);
    tv_obj_t it = tv_getiter(args[0], nullptr);
    tv_obj_t item;
    while ((item = tv_iternext(it)) != TV_OBJ_ABSENT) {
        total = tv_binary_op(TV_BINARY_OP_ADD, total, item);
    }
    return total;
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin_sum_obj, 1, 2, builtin_sum);

static tv_obj_t kw_get(tv_map_t *kw_args, qstr name) {
    if (kw_args == nullptr) {
        return TV_OBJ_ABSENT;
    }
    tv_map_elem_t *elem = tv_map_lookup(kw_args, tv_obj_new_qstr(name), TV_MAP_LOOKUP);
    return elem != nullptr ? elem->value : TV_OBJ_ABSENT;
}

// min and max: op is LESS for min and MORE for max. An item replaces the
// best so far only when op(its key, best key) is true, so the first of equal
// items wins. With one positional argument the items come from iterating it
// and `default` answers for an empty iterable; with several, the arguments
// are the items. Keywords other than key and default are ignored.
static tv_obj_t builtin_min_max(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args, tv_binary_op_t op) {
    tv_obj_t key_fn = kw_get(kw_args, TV_QSTR_key);
    tv_obj_t best = TV_OBJ_ABSENT;
    tv_obj_t best_key = TV_OBJ_ABSENT;
    auto consider = [&](tv_obj_t item) {
        tv_obj_t k = key_fn == TV_OBJ_ABSENT || key_fn == tv_const_none ? item : tv_call_function_1(key_fn, item);
        if (best == TV_OBJ_ABSENT || tv_obj_is_true(tv_binary_op(op, k, best_key))) {
            best = item;
            best_key = k;
        }
    };
    if (n_args == 1) {
        tv_obj_t it = tv_getiter(args[0], nullptr);
        tv_obj_t item;
        while ((item = tv_iternext(it)) != TV_OBJ_ABSENT) {
            consider(item);
        }
        if (best == TV_OBJ_ABSENT) {
            tv_obj_t dflt = kw_get(kw_args, TV_QSTR_default);
            if (dflt == TV_OBJ_ABSENT) {
                tv_raise_ValueError(TV_ERROR_TEXT("arg is an empty sequence"));
            }
            return dflt;
        }
    } else {
        for (size_t i = 0; i < n_args; i++) {
            consider(args[i]);
        }
    }
    return best;
}

static tv_obj_t builtin_max(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    return builtin_min_max(n_args, args, kw_args, TV_BINARY_OP_MORE);
}
TV_DEFINE_CONST_FUN_OBJ_KW(tv_builtin_max_obj, 1, builtin_max);

static tv_obj_t builtin_min(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    return builtin_min_max(n_args, args, kw_args, TV_BINARY_OP_LESS);
}
TV_DEFINE_CONST_FUN_OBJ_KW(tv_builtin_min_obj, 1, builtin_min);

static tv_obj_t builtin_sorted(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    if (n_args > 1) {
        tv_raise_TypeError(TV_ERROR_TEXT("must use keyword argument for key function"));
    }
    tv_obj_t list = tv_obj_new_list(0, nullptr);
    tv_obj_list_extend(list, args[0]);
    tv_obj_list_sort(1, &list, kw_args);
    return list;
}
TV_DEFINE_CONST_FUN_OBJ_KW(tv_builtin_sorted_obj, 1, builtin_sorted);

// ---- round ----

// An integer rounded to a negative number of digits: to the nearest multiple
// of 10 ** -n, halves to the even multiple.
static tv_obj_t round_int(tv_obj_t x, tv_int_t n) {
    tv_obj_t m = tv_binary_op(TV_BINARY_OP_POWER, tv_obj_new_small_int(10), tv_obj_new_small_int(-n));
    tv_obj_t half = tv_binary_op(TV_BINARY_OP_FLOOR_DIVIDE, m, tv_obj_new_small_int(2));
    tv_obj_t r = tv_binary_op(TV_BINARY_OP_MODULO, x, m);
    tv_obj_t base = tv_binary_op(TV_BINARY_OP_SUBTRACT, x, r);
    if (tv_obj_is_true(tv_binary_op(TV_BINARY_OP_MORE, half, r))) {
        return base;
    }
    if (tv_obj_equal(r, half)) {
        tv_obj_t q = tv_binary_op(TV_BINARY_OP_FLOOR_DIVIDE, x, m);
        tv_obj_t odd = tv_binary_op(TV_BINARY_OP_AND, q, tv_obj_new_small_int(1));
        if (!tv_obj_is_true(odd)) {
            return base;
        }
    }
    return tv_binary_op(TV_BINARY_OP_ADD, base, m);
}

static tv_obj_t builtin_round(size_t n_args, const tv_obj_t *args) {
    tv_obj_t x = args[0];
    bool have_n = n_args > 1 && args[1] != tv_const_none;
    if (tv_obj_is_small_int(x) || tv_obj_is_int_object(x)) {
        if (!have_n) {
            return x;
        }
        tv_int_t n = tv_obj_get_int(args[1]);
        return n >= 0 ? x : round_int(x, n);
    }
    tv_float_t f = tv_obj_get_float(x);
    if (!have_n) {
        return tv_obj_new_int_from_float(nearbyintf(f));
    }
    // With many digits the scale or the scaled value overflows (and with
    // very negative n the scale underflows to 0): x already has no digits
    // that far out, so it is its own answer, or a zero of its sign.
    tv_float_t p = powf(10.0f, (tv_float_t)tv_obj_get_int(args[1]));
    if (p == 0.0f) {
        return tv_obj_new_float(copysignf(0.0f, f));
    }
    tv_float_t scaled = f * p;
    if (!isfinite(p) || !isfinite(scaled)) {
        return tv_obj_new_float(f);
    }
    return tv_obj_new_float(nearbyintf(scaled) / p);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin_round_obj, 1, 2, builtin_round);
