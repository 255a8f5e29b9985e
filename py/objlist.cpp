// The list type's core: creation and growth (the item array doubles, with
// the unused slots cleared), printing, length and truth, item load and
// store by index, and an iterator that lives in the caller's buffer.
#include "py/objlist.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/print.h"
#include "py/runtime.h"

static void list_fill(tv_obj_list_t *list, size_t alloc) {
    list->base.type = &tv_type_list;
    list->alloc = alloc;
    list->len = 0;
    list->items = alloc == 0 ? nullptr : (tv_obj_t *)m_malloc(alloc * sizeof(tv_obj_t)); // zeroed: absent
}

void tv_obj_list_init(tv_obj_list_t *list, size_t alloc) {
    list_fill(list, alloc);
}

tv_obj_t tv_obj_new_list(size_t n, const tv_obj_t *items) {
    if (n > SIZE_MAX / sizeof(tv_obj_t)) {
        m_malloc_fail(SIZE_MAX);
    }
    tv_obj_list_t *list = tv_obj_malloc(tv_obj_list_t, &tv_type_list);
    list_fill(list, n < 4 ? 4 : n);
    for (size_t i = 0; i < n; i++) {
        list->items[i] = items != nullptr ? items[i] : tv_const_none;
    }
    list->len = n;
    return tv_obj_from_ptr(list);
}

tv_obj_t tv_obj_list_append(tv_obj_t self_in, tv_obj_t item) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    if (self->len == self->alloc) {
        size_t new_alloc = self->alloc < 2 ? 4 : self->alloc * 2;
        if (new_alloc > SIZE_MAX / sizeof(tv_obj_t)) {
            m_malloc_fail(SIZE_MAX);
        }
        self->items = (tv_obj_t *)m_realloc(self->items, new_alloc * sizeof(tv_obj_t));
        memset(self->items + self->alloc, 0, (new_alloc - self->alloc) * sizeof(tv_obj_t));
        self->alloc = new_alloc;
    }
    self->items[self->len++] = item;
    return tv_const_none;
}

void tv_obj_list_get(tv_obj_t self_in, size_t *len, tv_obj_t **items) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    *len = self->len;
    *items = self->items;
}

static void list_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    const tv_obj_list_t *self = tv_obj_to_ptr<const tv_obj_list_t>(self_in);
    tv_print_kind_t item_kind = kind == PRINT_JSON ? PRINT_JSON : PRINT_REPR;
    tv_print_str(print, "[");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            tv_print_str(print, ", ");
        }
        tv_obj_print_helper(print, self->items[i], item_kind);
    }
    tv_print_str(print, "]");
}

static tv_obj_t list_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    size_t len = tv_obj_to_ptr<tv_obj_list_t>(self_in)->len;
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(len != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)len);
        default:
            return TV_OBJ_ABSENT; // unhashable
    }
}

// Integer indexes only here; slices come with the full container.
static tv_obj_t list_subscr(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    if (value == TV_OBJ_ABSENT) {
        return TV_OBJ_ABSENT; // deletion comes with the full container
    }
    size_t i = tv_get_index(&tv_type_list, self->len, index, false);
    if (value == TV_OBJ_MARKER) {
        return self->items[i];
    }
    self->items[i] = value;
    return tv_const_none;
}

// The iterator in the caller's buffer: function, list, next index. The
// length is read at every step, so a list that grows while iterated is
// followed to its end.
struct list_iter_t {
    tv_obj_base_t base;
    tv_iternext_fun_t iternext;
    tv_obj_t list;
    size_t cur;
};
static_assert(sizeof(list_iter_t) <= sizeof(tv_obj_iter_buf_t));

static tv_obj_t list_iternext(tv_obj_t self_in) {
    list_iter_t *it = tv_obj_to_ptr<list_iter_t>(self_in);
    const tv_obj_list_t *list = tv_obj_to_ptr<const tv_obj_list_t>(it->list);
    if (it->cur >= list->len) {
        return TV_OBJ_ABSENT;
    }
    return list->items[it->cur++];
}

static tv_obj_t list_getiter(tv_obj_t self_in, tv_obj_iter_buf_t *iter_buf) {
    list_iter_t *it = (list_iter_t *)iter_buf;
    it->base.type = &tv_type_polymorph_iter;
    it->iternext = list_iternext;
    it->list = self_in;
    it->cur = 0;
    return tv_obj_from_ptr(it);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_list, TV_QSTR_list, TV_TYPE_FLAG_JSON, print, list_print, unary_op, list_unary_op,
                         subscr, list_subscr, getiter, list_getiter);
