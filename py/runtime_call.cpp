// Calls: any callable through its call slot, method calls that prepend
// self, calls with * and ** expansion, and the protected call used for
// finalisers and callbacks. Argument arrays that must be built live on the
// Python stack (bump allocation, freed in reverse order), never on the heap.
#include "py/runtime.h"

#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/pystack.h"

static void discard_strn(void *data, const char *str, size_t len) {
    TV_UNUSED(data);
    TV_UNUSED(str);
    TV_UNUSED(len);
}

tv_print_t tv_plat_print = {nullptr, discard_strn};

TV_NOINLINE TV_NORETURN static void raise_not_callable(tv_obj_t fun) {
    tv_raise_TypeError_varg(TV_ERROR_TEXT("'%q' object isn't callable"), (qstr)tv_obj_get_type(fun)->name);
}

tv_obj_t tv_call_function_n_kw(tv_obj_t fun, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_type_t *type = tv_obj_get_type(fun);
    if (TV_LIKELY(TV_OBJ_TYPE_HAS_SLOT(type, call))) {
        return TV_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    raise_not_callable(fun);
}

tv_obj_t tv_call_function_0(tv_obj_t fun) {
    return tv_call_function_n_kw(fun, 0, 0, nullptr);
}

tv_obj_t tv_call_function_1(tv_obj_t fun, tv_obj_t arg) {
    return tv_call_function_n_kw(fun, 1, 0, &arg);
}

tv_obj_t tv_call_function_2(tv_obj_t fun, tv_obj_t arg1, tv_obj_t arg2) {
    tv_obj_t args[2] = {arg1, arg2};
    return tv_call_function_n_kw(fun, 2, 0, args);
}

tv_obj_t tv_call_method_n_kw(size_t n_args, size_t n_kw, const tv_obj_t *args) {
    size_t adjust = args[1] == TV_OBJ_ABSENT ? 0 : 1;
    return tv_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

tv_obj_t tv_call_method_self_n_kw(tv_obj_t meth, tv_obj_t self, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    size_t n_words = n_args + 2 * n_kw;
    tv_obj_t *all = (tv_obj_t *)tv_pystack_alloc((1 + n_words) * sizeof(tv_obj_t));
    all[0] = self;
    for (size_t i = 0; i < n_words; i++) {
        all[1 + i] = args[i];
    }
    tv_obj_t result = tv_call_function_n_kw(meth, n_args + 1, n_kw, all);
    tv_pystack_free(all); // an exception unwinds the Python stack by itself
    return result;
}

// ---- Calls with * and ** ----

// The growing argument array of an expanded call. It is always the newest
// Python-stack allocation while it is filled (anything a nested call puts
// there is gone by the time the call returns), so growing frees and
// reallocates it at the same address, keeping its contents.
struct star_args_t {
    tv_obj_t *items;
    size_t alloc;
    size_t len;
};

static void star_args_reserve(star_args_t *a, size_t more) {
    if (a->len + more <= a->alloc) {
        return;
    }
    size_t new_alloc = a->alloc * 2;
    if (new_alloc < a->len + more) {
        new_alloc = a->len + more;
    }
    tv_pystack_free(a->items);
    tv_obj_t *grown = (tv_obj_t *)tv_pystack_alloc(new_alloc * sizeof(tv_obj_t));
    TV_ASSERT(grown == a->items);
    a->items = grown;
    a->alloc = new_alloc;
}

static inline void star_args_push(star_args_t *a, tv_obj_t o) {
    star_args_reserve(a, 1);
    a->items[a->len++] = o;
}

// A keyword name as a qstr word: str keys are interned, anything else is
// refused the way an implicit conversion to str is.
static tv_obj_t keyword_as_qstr(tv_obj_t key) {
    if (tv_obj_is_qstr(key)) {
        return key;
    }
    if (tv_obj_is_exact_type(key, &tv_type_str)) {
        size_t len;
        const byte *data = tv_obj_str_get_data_no_check(key, &len);
        return tv_obj_new_qstr(qstr_from_strn((const char *)data, len));
    }
    tv_raise_TypeError_varg(TV_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                            (qstr)tv_obj_get_type(key)->name, (qstr)TV_QSTR_str);
}

static void push_keyword(star_args_t *a, tv_obj_t key, tv_obj_t value) {
    star_args_reserve(a, 2);
    a->items[a->len++] = key;
    a->items[a->len++] = value;
}

// Follows the extended call layout: size estimate, one Python-stack array,
// positional words with * arguments expanded, keyword pairs with **
// mappings expanded, then the call.
tv_obj_t tv_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const tv_obj_t *args) {
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    tv_obj_t fun = args[0];
    const tv_obj_t *pos = args + 1 + (have_self ? 1 : 0);
    const tv_obj_t *kw = pos + n_args;
    tv_uint_t star_bits = (tv_uint_t)tv_obj_small_int_value(kw[2 * n_kw]);

    // A method call whose function was found without an instance (a
    // module's function, say) has an absent self slot: nothing to pass.
    bool pass_self = have_self && args[1] != TV_OBJ_ABSENT;
    tv_int_t pos_estimate = (tv_int_t)n_args + (pass_self ? 1 : 0);
    for (size_t i = 0; i < n_args; i++) {
        if (star_bits & ((tv_uint_t)1 << i)) {
            tv_obj_t len = tv_obj_len_maybe(pos[i]);
            if (len != TV_OBJ_ABSENT) {
                pos_estimate += tv_obj_small_int_value(len) - 1;
            }
        }
    }
    tv_int_t kw_estimate = (tv_int_t)n_kw;
    for (size_t i = 0; i < n_kw; i++) {
        if (kw[2 * i] == TV_OBJ_ABSENT && tv_obj_is_exact_type(kw[2 * i + 1], &tv_type_dict)) {
            kw_estimate += (tv_int_t)tv_obj_to_ptr<tv_obj_dict_t>(kw[2 * i + 1])->map.used - 1;
        }
    }
    if (pos_estimate < 0) {
        pos_estimate = 0;
    }
    if (kw_estimate < 0) {
        kw_estimate = 0;
    }

    star_args_t a;
    a.alloc = (size_t)pos_estimate + 2 * (size_t)kw_estimate;
    if (a.alloc == 0) {
        a.alloc = 1;
    }
    a.items = (tv_obj_t *)tv_pystack_alloc(a.alloc * sizeof(tv_obj_t));
    a.len = 0;

    if (pass_self) {
        star_args_push(&a, args[1]);
    }
    for (size_t i = 0; i < n_args; i++) {
        tv_obj_t arg = pos[i];
        if (!(star_bits & ((tv_uint_t)1 << i))) {
            star_args_push(&a, arg);
        } else if (tv_obj_is_exact_type(arg, &tv_type_tuple) || tv_obj_is_exact_type(arg, &tv_type_list)) {
            size_t n;
            tv_obj_t *items;
            if (tv_obj_is_exact_type(arg, &tv_type_tuple)) {
                tv_obj_tuple_get(arg, &n, &items);
            } else {
                tv_obj_list_get(arg, &n, &items);
            }
            star_args_reserve(&a, n);
            for (size_t j = 0; j < n; j++) {
                a.items[a.len++] = items[j];
            }
        } else {
            tv_obj_iter_buf_t iter_buf;
            tv_obj_t iter = tv_getiter(arg, &iter_buf);
            tv_obj_t item;
            while ((item = tv_iternext(iter)) != TV_OBJ_ABSENT) {
                star_args_push(&a, item);
            }
        }
    }
    size_t n_pos_total = a.len;

    for (size_t i = 0; i < n_kw; i++) {
        tv_obj_t key = kw[2 * i];
        tv_obj_t value = kw[2 * i + 1];
        if (key != TV_OBJ_ABSENT) {
            push_keyword(&a, key, value);
        } else if (tv_obj_is_exact_type(value, &tv_type_dict)) {
            tv_map_t *map = &tv_obj_to_ptr<tv_obj_dict_t>(value)->map;
            for (size_t j = 0; j < map->alloc; j++) {
                if (tv_map_slot_is_filled(map, j)) {
                    push_keyword(&a, keyword_as_qstr(map->table[j].key), map->table[j].value);
                }
            }
        } else {
            // Any other mapping: its keys() and __getitem__.
            tv_obj_t dest[2];
            tv_load_method(value, TV_QSTR_keys, dest);
            tv_obj_t keys = tv_call_method_n_kw(0, 0, dest);
            tv_obj_t getitem[3];
            tv_load_method(value, TV_QSTR___getitem__, getitem);
            tv_obj_iter_buf_t iter_buf;
            tv_obj_t iter = tv_getiter(keys, &iter_buf);
            tv_obj_t k;
            while ((k = tv_iternext(iter)) != TV_OBJ_ABSENT) {
                getitem[2] = k;
                tv_obj_t v = tv_call_method_n_kw(1, 0, getitem);
                push_keyword(&a, keyword_as_qstr(k), v);
            }
        }
    }

    tv_obj_t result = tv_call_function_n_kw(fun, n_pos_total, (a.len - n_pos_total) / 2, a.items);
    tv_pystack_free(a.items);
    return result;
}

// ---- Protected call ----

void tv_call_function_1_protected(tv_obj_t fun, tv_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_call_function_1(fun, arg);
        nlr_pop();
        return;
    }
    tv_obj_print_exception(&tv_plat_print, tv_obj_from_ptr(nlr.ret_val));
}
