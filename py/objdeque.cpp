// deque(iterable, maxlen[, flags]): a ring of alloc = maxlen + 1 slots with
// i_get at the oldest item and i_put where the next goes, so it holds at
// most maxlen items. Appending to a full ring drops the item at the other
// end, or raises IndexError "full" when flags bit 0 is set. Indexing counts
// from i_get; iteration runs in the caller's buffer.
#include "py/objdeque.h"

#include "py/malloc.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Keeps a bounded double-ended queue in a circular array whose state is carried by two indices,
// i_get and i_put. Equal indices mean empty, so one slot always stays free to tell a full ring
// from an empty one. The constructor and extend feed their items one at a time through
// deque_append, which applies the overflow rule for them too. A slot that gives up its item is
// overwritten with TV_OBJ_ABSENT, so the ring keeps no reference to it. The tables at the end bind
// the functions to tv_type_deque.
struct tv_obj_deque_t {
    tv_obj_base_t base;
    size_t alloc;
    size_t i_get;
    size_t i_put;
    tv_obj_t *items;
    uint32_t flags;
};

inline constexpr uint32_t DEQUE_FLAG_CHECK_OVERFLOW = 1;

// Adding alloc first keeps the unsigned difference from wrapping when the items run past the end
// of the array: with alloc 4, i_get 3 and i_put 1 it gives (1 + 4 - 3) % 4 = 2.
static size_t deque_len(const tv_obj_deque_t *d) {
    return (d->i_put + d->alloc - d->i_get) % d->alloc;
}

static tv_obj_t deque_append(tv_obj_t self_in, tv_obj_t item);

static tv_obj_t deque_make_new(const tv_obj_type_t *, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 2, 3, false);
    tv_int_t maxlen = tv_obj_get_int(args[1]);
    // The strict bound leaves room for the spare slot: maxlen + 1 is at most SIZE_MAX /
    // sizeof(tv_obj_t), so the byte count below cannot overflow. A maxlen of 0 is accepted and
    // gives a one-slot ring that never keeps an item.
    if (maxlen < 0 || (size_t)maxlen >= SIZE_MAX / sizeof(tv_obj_t)) {
        tv_raise_msg(&tv_type_ValueError, nullptr);
    }
    tv_obj_deque_t *d = tv_obj_malloc(tv_obj_deque_t, &tv_type_deque);
    d->alloc = (size_t)maxlen + 1;
    d->i_get = 0;
    d->i_put = 0;
    d->items = (tv_obj_t *)m_malloc(d->alloc * sizeof(tv_obj_t));
    d->flags = n_args > 2 ? (uint32_t)tv_obj_get_int(args[2]) : 0;
    tv_obj_t self = tv_obj_from_ptr(d);
    // The shared empty tuple is recognised by identity and needs no iterator. If the iterable
    // yields more than maxlen items, the last maxlen remain, or IndexError is raised when flag bit
    // 0 is set.
    if (args[0] != tv_obj_from_ptr(&tv_const_empty_tuple_obj)) {
        tv_obj_iter_buf_t iter_buf;
        tv_obj_t iter = tv_getiter(args[0], &iter_buf);
        tv_obj_t item;
        while ((item = tv_iternext(iter)) != TV_OBJ_ABSENT) {
            deque_append(self, item);
        }
    }
    return self;
}

static bool deque_full(const tv_obj_deque_t *d) {
    return deque_len(d) == d->alloc - 1;
}

static tv_obj_t deque_append(tv_obj_t self_in, tv_obj_t item) {
    tv_obj_deque_t *d = tv_obj_to_ptr<tv_obj_deque_t>(self_in);
    // Tested before any write, so a raise leaves the ring as it was.
    if ((d->flags & DEQUE_FLAG_CHECK_OVERFLOW) && deque_full(d)) {
        tv_raise_IndexError(TV_ERROR_TEXT("full"));
    }
    // The slot at i_put is free even in a full ring, so the store comes first. With alloc 3 and a,
    // b in slots 0 and 1, appending c fills slot 2, i_put wraps to 0 and meets i_get, a is cleared
    // and i_get becomes 1.
    d->items[d->i_put] = item;
    d->i_put = (d->i_put + 1) % d->alloc;
    if (d->i_put == d->i_get) { // the ring became full: drop the oldest
        d->items[d->i_get] = TV_OBJ_ABSENT;
        d->i_get = (d->i_get + 1) % d->alloc;
    }
    return tv_const_none;
}

static tv_obj_t deque_appendleft(tv_obj_t self_in, tv_obj_t item) {
    tv_obj_deque_t *d = tv_obj_to_ptr<tv_obj_deque_t>(self_in);
    if ((d->flags & DEQUE_FLAG_CHECK_OVERFLOW) && deque_full(d)) {
        tv_raise_IndexError(TV_ERROR_TEXT("full"));
    }
    // Adding alloc - 1 steps back one slot without going below zero: from 0 with alloc 3 it lands
    // on 2. The index moves before the store because i_get names the oldest item, not a free slot.
    d->i_get = (d->i_get + d->alloc - 1) % d->alloc;
    d->items[d->i_get] = item;
    if (d->i_get == d->i_put) { // full: drop the newest at the other end
        d->i_put = (d->i_put + d->alloc - 1) % d->alloc;
        d->items[d->i_put] = TV_OBJ_ABSENT;
    }
    return tv_const_none;
}

static tv_obj_t deque_extend(tv_obj_t self_in, tv_obj_t iterable) {
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(iterable, &iter_buf);
    tv_obj_t item;
    while ((item = tv_iternext(iter)) != TV_OBJ_ABSENT) {
        deque_append(self_in, item);
    }
    return tv_const_none;
}

static tv_obj_t deque_pop(tv_obj_t self_in) {
    tv_obj_deque_t *d = tv_obj_to_ptr<tv_obj_deque_t>(self_in);
    if (d->i_get == d->i_put) {
        tv_raise_IndexError(TV_ERROR_TEXT("empty"));
    }
    // i_put is one past the newest item, so it steps back before the read.
    d->i_put = (d->i_put + d->alloc - 1) % d->alloc;
    tv_obj_t item = d->items[d->i_put];
    d->items[d->i_put] = TV_OBJ_ABSENT;
    return item;
}

static tv_obj_t deque_popleft(tv_obj_t self_in) {
    tv_obj_deque_t *d = tv_obj_to_ptr<tv_obj_deque_t>(self_in);
    if (d->i_get == d->i_put) {
        tv_raise_IndexError(TV_ERROR_TEXT("empty"));
    }
    tv_obj_t item = d->items[d->i_get];
    d->items[d->i_get] = TV_OBJ_ABSENT;
    d->i_get = (d->i_get + 1) % d->alloc;
    return item;
}

static tv_obj_t deque_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    size_t len = deque_len(tv_obj_to_ptr<tv_obj_deque_t>(self_in));
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(len != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)len);
        default:
            return TV_OBJ_ABSENT;
    }
}

static tv_obj_t deque_subscr(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    if (value == TV_OBJ_ABSENT) {
        return TV_OBJ_ABSENT; // no deletion
    }
    tv_obj_deque_t *d = tv_obj_to_ptr<tv_obj_deque_t>(self_in);
    size_t i = tv_get_index(&tv_type_deque, deque_len(d), index, false);
    // Maps an offset from the oldest item onto the ring: with alloc 4 and i_get 3, offset 1 is
    // slot 0.
    size_t pos = (d->i_get + i) % d->alloc;
    if (value == TV_OBJ_MARKER) {
        return d->items[pos];
    }
    d->items[pos] = value;
    return tv_const_none;
}

struct deque_iter_t {
    tv_obj_base_t base;
    tv_iternext_fun_t iternext;
    tv_obj_t deque;
    size_t cur;
};
static_assert(sizeof(deque_iter_t) <= sizeof(tv_obj_iter_buf_t));

static tv_obj_t deque_iternext(tv_obj_t self_in) {
    deque_iter_t *it = tv_obj_to_ptr<deque_iter_t>(self_in);
    const tv_obj_deque_t *d = tv_obj_to_ptr<const tv_obj_deque_t>(it->deque);
    if (it->cur == d->i_put) {
        return TV_OBJ_ABSENT;
    }
    tv_obj_t item = d->items[it->cur];
    it->cur = (it->cur + 1) % d->alloc;
    return item;
}

// Builds the iterator in place in iter_buf, so nothing is allocated here and the iterator lasts
// only as long as that buffer.
static tv_obj_t deque_getiter(tv_obj_t self_in, tv_obj_iter_buf_t *iter_buf) {
    deque_iter_t *it = (deque_iter_t *)iter_buf;
    it->base.type = &tv_type_polymorph_iter;
    it->iternext = deque_iternext;
    it->deque = self_in;
    it->cur = tv_obj_to_ptr<tv_obj_deque_t>(self_in)->i_get;
    return tv_obj_from_ptr(it);
}

static TV_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);
static TV_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);
static TV_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);
static TV_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);
static TV_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

static constinit const tv_rom_map_elem_t deque_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_append), TV_ROM_PTR(&deque_append_obj)},
    {TV_ROM_QSTR(TV_QSTR_appendleft), TV_ROM_PTR(&deque_appendleft_obj)},
    {TV_ROM_QSTR(TV_QSTR_extend), TV_ROM_PTR(&deque_extend_obj)},
    {TV_ROM_QSTR(TV_QSTR_pop), TV_ROM_PTR(&deque_pop_obj)},
    {TV_ROM_QSTR(TV_QSTR_popleft), TV_ROM_PTR(&deque_popleft_obj)},
};
static TV_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_table);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_deque, TV_QSTR_deque, TV_TYPE_FLAG_NONE, make_new, deque_make_new, unary_op,
                         deque_unary_op, subscr, deque_subscr, getiter, deque_getiter, locals_dict,
                         &deque_locals_dict);
