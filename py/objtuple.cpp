// Tuples: creation over the collected heap, the shared empty tuple, the
// print slot ("(a, b)", "(a,)" for one item, "[a, b]" in JSON), the
// operators (comparison, concatenation, repetition, hash), subscription by
// index and by step-1 slice, count/index and an iterator in the caller's
// buffer.
#include "py/objtuple.h"

#include <string.h>

#include "py/malloc.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Implements tuples as one block holding a header and its items. The other code reads a tuple
// through tv_obj_tuple_get, which hands out a pointer into that block, so named tuples with the
// same record can reuse printing, subscription, iteration and the method table. New tuples are
// filled by tuple_fill, and every request for zero items gets the constant record below, which is
// not on the heap and must never be written or freed. The operator slots answer TV_OBJ_ABSENT for
// what they do not handle.
constinit const tv_obj_tuple_t tv_const_empty_tuple_obj = {{&tv_type_tuple}, 0};

// Sets every item, with None when items is null, so a caller that copies its own values in later
// starts from valid objects. The block must already have room for n items.
static void tuple_fill(tv_obj_tuple_t *t, size_t n, const tv_obj_t *items) {
    t->base.type = &tv_type_tuple;
    t->len = n;
    for (size_t i = 0; i < n; i++) {
        t->items[i] = items != nullptr ? items[i] : tv_const_none;
    }
}

// Null means either that the size does not fit in size_t or that the heap is full. For n = 0 the
// result is the constant record with its const cast away, so callers must not store into it.
tv_obj_tuple_t *tv_obj_new_tuple_maybe(size_t n, const tv_obj_t *items) {
    if (n == 0) {
        return const_cast<tv_obj_tuple_t *>(&tv_const_empty_tuple_obj);
    }
    // Dividing avoids overflow in the test itself. With the 8-byte header and 4-byte words on a
    // 32-bit size_t, the largest n let through is 1073741821, which needs 4294967292 bytes.
    if (n > (SIZE_MAX - sizeof(tv_obj_tuple_t)) / sizeof(tv_obj_t)) {
        return nullptr;
    }
    tv_obj_tuple_t *t = (tv_obj_tuple_t *)m_malloc_maybe(sizeof(tv_obj_tuple_t) + n * sizeof(tv_obj_t));
    if (t != nullptr) {
        tuple_fill(t, n, items);
    }
    return t;
}

tv_obj_t tv_obj_new_tuple(size_t n, const tv_obj_t *items) {
    if (n == 0) {
        return tv_obj_from_ptr(&tv_const_empty_tuple_obj);
    }
    size_t bytes = sizeof(tv_obj_tuple_t) + n * sizeof(tv_obj_t);
    // The product above may already have wrapped, which is harmless for unsigned values, but it
    // must not reach m_malloc before this test has passed.
    if (n > (SIZE_MAX - sizeof(tv_obj_tuple_t)) / sizeof(tv_obj_t)) {
        m_malloc_fail(SIZE_MAX);
    }
    tv_obj_tuple_t *t = (tv_obj_tuple_t *)m_malloc(bytes);
    tuple_fill(t, n, items);
    return tv_obj_from_ptr(t);
}

// Does not check the type: self must hold a tuple record. The items are not copied, so the pointer
// is good only as long as the tuple is.
void tv_obj_tuple_get(tv_obj_t self, size_t *len, tv_obj_t **items) {
    tv_obj_tuple_t *t = tv_obj_to_ptr<tv_obj_tuple_t>(self);
    *len = t->len;
    *items = t->items;
}

void tv_obj_tuple_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    const tv_obj_tuple_t *t = tv_obj_to_ptr<const tv_obj_tuple_t>(self);
    bool json = kind == PRINT_JSON;
    tv_print_str(print, json ? "[" : "(");
    for (size_t i = 0; i < t->len; i++) {
        if (i > 0 && json) {
            tv_print_json_item_separator(print);
        } else if (i > 0) {
            tv_print_str(print, ", ");
        }
        // Items print as repr even when the tuple itself is printed as str, so a string inside
        // keeps its quotes.
        tv_obj_print_helper(print, t->items[i], json ? PRINT_JSON : PRINT_REPR);
    }
    if (t->len == 1 && !json) {
        tv_print_str(print, ",");
    }
    tv_print_str(print, json ? "]" : ")");
}

// The block is released without looking for other references, so the caller must hold the only
// one.
void tv_obj_tuple_del(tv_obj_t self) {
    if (self != tv_obj_from_ptr(&tv_const_empty_tuple_obj)) {
        m_free(tv_obj_to_ptr<void>(self));
    }
}

// tuple() is the shared empty tuple, tuple(t) of an exact tuple is t; any
// other iterable is gathered in a growing array and copied once into a
// tuple of the final size.
static tv_obj_t tuple_make_new(const tv_obj_type_t *, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return tv_obj_from_ptr(&tv_const_empty_tuple_obj);
    }
    // A named tuple fails this exact test and goes through iteration, which gives a plain tuple.
    if (tv_obj_is_exact_type(args[0], &tv_type_tuple)) {
        return args[0];
    }
    size_t alloc = 4;
    size_t len = 0;
    tv_obj_t *items = (tv_obj_t *)m_malloc(alloc * sizeof(tv_obj_t));
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(args[0], &iter_buf);
    tv_obj_t item;
    while ((item = tv_iternext(iter)) != TV_OBJ_ABSENT) {
        // Capacity doubles from 4: a fifth item grows the array to 8, and five items in total end
        // in a tuple of exactly 5.
        if (len == alloc) {
            if (alloc > SIZE_MAX / (2 * sizeof(tv_obj_t))) {
                m_malloc_fail(SIZE_MAX);
            }
            items = (tv_obj_t *)m_realloc(items, 2 * alloc * sizeof(tv_obj_t));
            alloc *= 2;
        }
        items[len++] = item;
    }
    tv_obj_t t = tv_obj_new_tuple(len, items);
    m_free(items);
    return t;
}

// The tuple part of a tuple, or of an object whose type has tuple as its
// base (a named tuple); false for anything else.
static bool tuple_part(tv_obj_t o, size_t *len, tv_obj_t **items) {
    // Small integers and other non-pointer values have no record, so this must come before the
    // type is read.
    if (!tv_obj_is_obj(o) || o == TV_OBJ_ABSENT) {
        return false;
    }
    const tv_obj_type_t *type = tv_obj_type_of_ptr(o);
    // Only a type whose parent slot is tuple itself passes; a tuple of several bases, or tuple
    // further up the chain, does not.
    if (type != &tv_type_tuple &&
        !(TV_OBJ_TYPE_HAS_SLOT(type, parent) && TV_OBJ_TYPE_GET_SLOT(type, parent) == &tv_type_tuple)) {
        return false;
    }
    tv_obj_tuple_get(o, len, items);
    return true;
}

static tv_obj_t tuple_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    const tv_obj_tuple_t *self = tv_obj_to_ptr<const tv_obj_tuple_t>(self_in);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(self->len != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)self->len);
        case TV_UNARY_OP_HASH: {
            // Starts from id(()) so that hash(()) == id(()); wraps in the
            // small-integer range.
            tv_cstack_check(); // hashing nested tuples recurses through the items
            tv_uint_t hash = (tv_uint_t)&tv_const_empty_tuple_obj;
            for (size_t i = 0; i < self->len; i++) {
                // A plain sum ignores order, so (1, 2) and (2, 1) hash alike and only comparison
                // tells them apart.
                hash += (tv_uint_t)tv_obj_small_int_value(tv_obj_hash(self->items[i]));
            }
            return tv_obj_new_small_int((tv_int_t)hash);
        }
        default:
            return TV_OBJ_ABSENT;
    }
}

// The tuple is lhs_in for every operator, including reverse multiply, where rhs_in is the count.
static tv_obj_t tuple_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    size_t len1;
    tv_obj_t *items1;
    tv_obj_tuple_get(lhs_in, &len1, &items1);
    size_t len2;
    tv_obj_t *items2;
    switch (op) {
        case TV_BINARY_OP_ADD:
        case TV_BINARY_OP_INPLACE_ADD: {
            if (!tuple_part(rhs_in, &len2, &items2)) {
                return TV_OBJ_ABSENT;
            }
            // Two empty operands give the shared empty tuple here; both copies below are then zero
            // bytes long and leave it untouched.
            tv_obj_t out = tv_obj_new_tuple(len1 + len2, nullptr);
            tv_obj_tuple_t *o = tv_obj_to_ptr<tv_obj_tuple_t>(out);
            memcpy(o->items, items1, len1 * sizeof(tv_obj_t));
            memcpy(o->items + len1, items2, len2 * sizeof(tv_obj_t));
            return out;
        }
        case TV_BINARY_OP_MULTIPLY:
        case TV_BINARY_OP_INPLACE_MULTIPLY:
        case TV_BINARY_OP_REVERSE_MULTIPLY: {
            // Tested before the conversion so that an operand such as a float is answered as
            // unsupported.
            if (!tv_obj_is_small_int(rhs_in) && !tv_obj_is_int_object(rhs_in) && !tv_obj_is_bool(rhs_in)) {
                return TV_OBJ_ABSENT;
            }
            tv_int_t n = tv_obj_get_int(rhs_in);
            if (n <= 0 || len1 == 0) {
                return tv_obj_from_ptr(&tv_const_empty_tuple_obj);
            }
            // For (1, 2) * 3, len1 is 2 and n is 3, so count is 6. The cast is sound because n is
            // positive here.
            size_t count = tv_seq_multiply_len(len1, (size_t)n);
            tv_seq_multiply_len(count, sizeof(tv_obj_t));
            tv_obj_t out = tv_obj_new_tuple(count, nullptr);
            tv_seq_multiply(items1, sizeof(tv_obj_t), len1, (size_t)n, tv_obj_to_ptr<tv_obj_tuple_t>(out)->items);
            return out;
        }
        case TV_BINARY_OP_EQUAL:
        case TV_BINARY_OP_LESS:
        case TV_BINARY_OP_LESS_EQUAL:
        case TV_BINARY_OP_MORE:
        case TV_BINARY_OP_MORE_EQUAL:
            if (!tuple_part(rhs_in, &len2, &items2)) {
                // Equality with a non-tuple has a definite answer, false, while ordering is left
                // unsupported.
                return op == TV_BINARY_OP_EQUAL ? tv_const_false : TV_OBJ_ABSENT;
            }
            return tv_obj_new_bool(tv_seq_cmp_objs(op, items1, len1, items2, len2));
        default:
            return TV_OBJ_ABSENT;
    }
}

tv_obj_t tv_obj_tuple_subscr(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    if (value != TV_OBJ_MARKER) {
        return TV_OBJ_ABSENT; // no stores or deletes
    }
    size_t len;
    tv_obj_t *items;
    tv_obj_tuple_get(self_in, &len, &items);
    if (tv_obj_is_slice(index)) {
        tv_bound_slice_t b;
        if (!tv_seq_get_fast_slice_indexes(len, index, &b)) {
            tv_raise_NotImplementedError(TV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // For (10, 20, 30, 40)[1:3], start 1 and stop 3 copy two items from items + 1, giving (20,
        // 30). The result is a plain tuple even for a named tuple.
        return tv_obj_new_tuple((size_t)(b.stop - b.start), items + b.start);
    }
    return items[tv_get_index(tv_obj_get_type(self_in), len, index, false)];
}

// The iterator in the caller's buffer: function, tuple, next index.
struct tuple_iter_t {
    tv_obj_base_t base;
    tv_iternext_fun_t iternext;
    tv_obj_t tuple;
    size_t cur;
};
// The record is laid over the caller's buffer, so growing it past that size would overwrite the
// caller's memory.
static_assert(sizeof(tuple_iter_t) <= sizeof(tv_obj_iter_buf_t));

static tv_obj_t tuple_iternext(tv_obj_t self_in) {
    tuple_iter_t *it = tv_obj_to_ptr<tuple_iter_t>(self_in);
    size_t len;
    tv_obj_t *items;
    tv_obj_tuple_get(it->tuple, &len, &items);
    // cur stays at len once the end is reached, so further calls keep reporting exhaustion.
    if (it->cur >= len) {
        return TV_OBJ_ABSENT;
    }
    return items[it->cur++];
}

// Allocates nothing; the iterator is valid only while the caller's buffer is.
tv_obj_t tv_obj_tuple_getiter(tv_obj_t self_in, tv_obj_iter_buf_t *iter_buf) {
    tuple_iter_t *it = (tuple_iter_t *)iter_buf;
    it->base.type = &tv_type_polymorph_iter;
    it->iternext = tuple_iternext;
    it->tuple = self_in;
    it->cur = 0;
    return tv_obj_from_ptr(it);
}

static tv_obj_t tuple_count(tv_obj_t self_in, tv_obj_t value) {
    size_t len;
    tv_obj_t *items;
    tv_obj_tuple_get(self_in, &len, &items);
    return tv_seq_count_obj(items, len, value);
}
static TV_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

// args[0] is the tuple and args[1] the value; the whole array is passed on so the helper can read
// the optional start and stop.
static tv_obj_t tuple_index(size_t n_args, const tv_obj_t *args) {
    size_t len;
    tv_obj_t *items;
    tv_obj_tuple_get(args[0], &len, &items);
    return tv_seq_index_obj(items, len, n_args, args);
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static constinit const tv_rom_map_elem_t tuple_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_count), TV_ROM_PTR(&tuple_count_obj)},
    {TV_ROM_QSTR(TV_QSTR_index), TV_ROM_PTR(&tuple_index_obj)},
};
TV_DEFINE_CONST_DICT(tv_obj_tuple_locals_dict, tuple_locals_table);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_tuple, TV_QSTR_tuple, TV_TYPE_FLAG_JSON, make_new, tuple_make_new, print,
                         tv_obj_tuple_print, unary_op, tuple_unary_op, binary_op, tuple_binary_op, subscr,
                         tv_obj_tuple_subscr, getiter, tv_obj_tuple_getiter, locals_dict, &tv_obj_tuple_locals_dict);
