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

// Sorting a list of small ints without a key function. Such items can
// neither raise nor run Python code when compared, and two equal ones are
// the same word, so every correct sort leaves exactly the same list as the
// quicksort above; this one avoids its quadratic time on sorted and
// reversed runs and its per-comparison call. A small int's word is its
// value shifted left with the low bit set, so the words order like the
// values when compared as signed machine ints. It is a quicksort with a
// median-of-three pivot, insertion sort for short ranges, and heap sort
// where the partitions stay lopsided, recursing on the smaller side.

static inline bool small_int_words_less(tv_obj_t a, tv_obj_t b) {
    return (int32_t)a < (int32_t)b;
}

static void small_int_insertion_sort(tv_obj_t *a, size_t n) {
    for (size_t i = 1; i < n; i++) {
        tv_obj_t x = a[i];
        size_t j = i;
        for (; j > 0 && small_int_words_less(x, a[j - 1]); j--) {
            a[j] = a[j - 1];
        }
        a[j] = x;
    }
}

static void small_int_sift_down(tv_obj_t *a, size_t root, size_t n) {
    tv_obj_t x = a[root];
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n) {
            break;
        }
        if (child + 1 < n && small_int_words_less(a[child], a[child + 1])) {
            child++;
        }
        if (!small_int_words_less(x, a[child])) {
            break;
        }
        a[root] = a[child];
        root = child;
    }
    a[root] = x;
}

static void small_int_heap_sort(tv_obj_t *a, size_t n) {
    for (size_t i = n / 2; i-- > 0;) {
        small_int_sift_down(a, i, n);
    }
    for (size_t end = n; end-- > 1;) {
        tv_obj_t x = a[0];
        a[0] = a[end];
        a[end] = x;
        small_int_sift_down(a, 0, end);
    }
}

static void small_int_sort(tv_obj_t *a, size_t n, unsigned depth_left) {
    while (n > 16) {
        if (depth_left == 0) {
            small_int_heap_sort(a, n);
            return;
        }
        depth_left--;
        // The median of the first, middle and last words goes to the front
        // as pivot; the partition moves words below it left, above it right.
        tv_obj_t *mid = a + n / 2, *last = a + n - 1;
        if (small_int_words_less(*mid, *a)) {
            tv_obj_t x = *mid; *mid = *a; *a = x;
        }
        if (small_int_words_less(*last, *mid)) {
            tv_obj_t x = *last; *last = *mid; *mid = x;
            if (small_int_words_less(*mid, *a)) {
                x = *mid; *mid = *a; *a = x;
            }
        }
        tv_obj_t pivot = *mid;
        size_t i = 0, j = n - 1;
        for (;;) {
            while (small_int_words_less(a[i], pivot)) {
                i++;
            }
            while (small_int_words_less(pivot, a[j])) {
                j--;
            }
            if (i >= j) {
                break;
            }
            tv_obj_t x = a[i];
            a[i] = a[j];
            a[j] = x;
            i++;
            j--;
        }
        // a[0 .. j] <= pivot <= a[j + 1 .. n - 1], both sides non-empty.
        size_t left = j + 1;
        if (left < n - left) {
            small_int_sort(a, left, depth_left);
            a += left;
            n -= left;
        } else {
            small_int_sort(a + left, n - left, depth_left);
            n = left;
        }
    }
    small_int_insertion_sort(a, n);
}

static bool all_small_ints(const tv_obj_t *items, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (!tv_obj_is_small_int(items[i])) {
            return false;
        }
    }
    return true;
}

void tv_sort_small_ints(tv_obj_t *items, size_t len, bool reverse) {
    unsigned depth = 0;
    for (size_t n = len; n > 1; n >>= 1) {
        depth += 2;
    }
    small_int_sort(items, len, depth);
    if (reverse) {
        for (size_t a = 0, b = len; a + 1 < b; a++, b--) {
            tv_obj_t x = items[a];
            items[a] = items[b - 1];
            items[b - 1] = x;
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
        tv_obj_t key_fn = vals[0].u_obj;
        if ((key_fn == TV_OBJ_ABSENT || key_fn == tv_const_none) && all_small_ints(items, len)) {
            tv_sort_small_ints(items, len, vals[1].u_bool);
        } else {
            tv_quicksort(items, items + len - 1, key_fn, vals[1].u_bool ? tv_const_false : tv_const_true);
        }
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
