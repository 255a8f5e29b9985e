// The list's sort: an in-place quicksort with the last element of each range
// as pivot, the key function called anew for every comparison, and the
// recursion kept to the smaller side. The list is detached from its array
// while sorting, so a key function or comparison that changes the list
// cannot touch the array being sorted.
#include "py/objlist.h"

#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/runtime.h"

static tv_obj_t sort_key(tv_obj_t key_fn, tv_obj_t item) {
    if (key_fn == TV_OBJ_ABSENT || key_fn == tv_const_none) {
        return item;
    }
    return tv_call_function_1(key_fn, item);
}

// A cursor moves on while (a < b) is the wanted result: True sorts
// ascending, False descending (the comparison is inverted, not its result).
static bool sort_less_is(tv_obj_t key_fn, tv_obj_t a, tv_obj_t b, tv_obj_t wanted, bool key_a) {
    tv_obj_t ka = key_a ? sort_key(key_fn, a) : a;
    tv_obj_t kb = key_a ? b : sort_key(key_fn, b);
    return tv_binary_op(TV_BINARY_OP_LESS, ka, kb) == wanted;
}

void tv_quicksort(tv_obj_t *head, tv_obj_t *tail, tv_obj_t key_fn, tv_obj_t less_result) {
    tv_cstack_check();
    while (head < tail) {
        tv_obj_t *h = head - 1;
        tv_obj_t *t = tail;
        tv_obj_t pivot_key = sort_key(key_fn, tail[0]); // once per partition
        for (;;) {
            do {
                ++h;
            } while (h < t && sort_less_is(key_fn, h[0], pivot_key, less_result, true));
            do {
                --t;
            } while (h < t && sort_less_is(key_fn, pivot_key, t[0], less_result, false));
            if (h >= t) {
                break;
            }
            tv_obj_t x = h[0];
            h[0] = t[0];
            t[0] = x;
        }
        tv_obj_t x = h[0];
        h[0] = tail[0];
        tail[0] = x;
        if (h - head < tail - h) {
            tv_quicksort(head, h - 1, key_fn, less_result);
            head = h + 1;
        } else {
            tv_quicksort(h + 1, tail, key_fn, less_result);
            tail = h - 1;
        }
    }
}

// sort(*, key=None, reverse=False). While the quicksort runs the list holds
// no array; afterwards the sorted array is put back whatever happened, so a
// raising comparison leaves a permutation of the items, and a list that was
// changed meanwhile raises ValueError (its new contents are dropped).
tv_obj_t tv_obj_list_sort(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_key, TV_ARG_KW_ONLY | TV_ARG_OBJ, {.u_obj = tv_const_none}},
        {TV_QSTR_reverse, TV_ARG_KW_ONLY | TV_ARG_BOOL, {.u_bool = false}},
    };
    tv_arg_val_t vals[2];
    tv_arg_parse_all(n_args - 1, args + 1, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(args[0]);
    if (self->len < 2) {
        return tv_const_none;
    }
    tv_obj_t *volatile items = self->items;
    volatile size_t len = self->len;
    volatile size_t alloc = self->alloc;
    self->items = nullptr;
    self->len = 0;
    self->alloc = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_quicksort(items, items + len - 1, vals[0].u_obj, vals[1].u_bool ? tv_const_false : tv_const_true);
        nlr_pop();
    } else {
        self->items = items;
        self->len = len;
        self->alloc = alloc;
        nlr_jump(nlr.ret_val);
    }
    bool modified = self->items != nullptr || self->len != 0;
    self->items = items;
    self->len = len;
    self->alloc = alloc;
    if (modified) {
        tv_raise_ValueError(TV_ERROR_TEXT("list modified during sort"));
    }
    return tv_const_none;
}
