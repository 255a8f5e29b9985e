// Tuples: creation over the collected heap, the shared empty tuple and the
// print slot ("(a, b)", "(a,)" for one item, "[a, b]" in JSON).
#include "py/objtuple.h"

#include "py/malloc.h"
#include "py/print.h"

TV_DEFINE_CONST_OBJ_TYPE(tv_type_tuple, TV_QSTR_tuple, TV_TYPE_FLAG_NONE, print, tv_obj_tuple_print);

constinit const tv_obj_tuple_t tv_const_empty_tuple_obj = {{&tv_type_tuple}, 0};

static void tuple_fill(tv_obj_tuple_t *t, size_t n, const tv_obj_t *items) {
    t->base.type = &tv_type_tuple;
    t->len = n;
    for (size_t i = 0; i < n; i++) {
        t->items[i] = items != nullptr ? items[i] : tv_const_none;
    }
}

tv_obj_tuple_t *tv_obj_new_tuple_maybe(size_t n, const tv_obj_t *items) {
    if (n == 0) {
        return const_cast<tv_obj_tuple_t *>(&tv_const_empty_tuple_obj);
    }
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
    if (n > (SIZE_MAX - sizeof(tv_obj_tuple_t)) / sizeof(tv_obj_t)) {
        m_malloc_fail(SIZE_MAX);
    }
    tv_obj_tuple_t *t = (tv_obj_tuple_t *)m_malloc(bytes);
    tuple_fill(t, n, items);
    return tv_obj_from_ptr(t);
}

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
        if (i > 0) {
            tv_print_str(print, ", ");
        }
        tv_obj_print_helper(print, t->items[i], json ? PRINT_JSON : PRINT_REPR);
    }
    if (t->len == 1 && !json) {
        tv_print_str(print, ",");
    }
    tv_print_str(print, json ? "]" : ")");
}
