// The dict views (items, keys, values) and the iterator that walks a
// dict's table slot by slot, yielding keys, values or new (key, value)
// tuples; iterating a dict is iterating its keys view. The iterator fits the
// caller's four-word buffer and re-reads the table at every step, so a dict
// that grows (and moves its table) while iterated is never read after free.
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

struct tv_obj_dict_view_it_t {
    tv_obj_base_t base;
    tv_dict_view_kind_t kind;
    tv_obj_t dict;
    size_t cur;
};
static_assert(sizeof(tv_obj_dict_view_it_t) <= sizeof(tv_obj_iter_buf_t));

extern const tv_obj_type_t tv_type_dict_view_it;

static tv_obj_t dict_view_it_iternext(tv_obj_t self_in) {
    tv_obj_dict_view_it_t *it = tv_obj_to_ptr<tv_obj_dict_view_it_t>(self_in);
    tv_map_t *map = &tv_obj_to_ptr<tv_obj_dict_t>(it->dict)->map;
    for (size_t i = it->cur; i < map->alloc; i++) {
        if (!tv_map_slot_is_filled(map, i)) {
            continue;
        }
        it->cur = i + 1;
        tv_map_elem_t *e = &map->table[i];
        switch (it->kind) {
            case TV_DICT_VIEW_KEYS:
                return e->key;
            case TV_DICT_VIEW_VALUES:
                return e->value;
            default: {
                tv_obj_t pair[2] = {e->key, e->value};
                return tv_obj_new_tuple(2, pair);
            }
        }
    }
    it->cur = map->alloc;
    return TV_OBJ_ABSENT;
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_dict_view_it, TV_QSTR_iterator, TV_TYPE_FLAG_ITER_NEXT, iternext,
                         dict_view_it_iternext);

tv_obj_t tv_obj_dict_view_getiter(tv_obj_t dict, tv_dict_view_kind_t kind, tv_obj_iter_buf_t *iter_buf) {
    tv_obj_dict_view_it_t *it = iter_buf != nullptr ? (tv_obj_dict_view_it_t *)iter_buf
                                                    : tv_obj_malloc(tv_obj_dict_view_it_t, &tv_type_dict_view_it);
    it->base.type = &tv_type_dict_view_it;
    it->kind = kind;
    it->dict = dict;
    it->cur = 0;
    return tv_obj_from_ptr(it);
}

tv_obj_t tv_obj_new_dict_view(tv_obj_t dict, tv_dict_view_kind_t kind) {
    tv_obj_dict_view_t *v = tv_obj_malloc(tv_obj_dict_view_t, &tv_type_dict_view);
    v->dict = dict;
    v->kind = kind;
    return tv_obj_from_ptr(v);
}

static tv_obj_t dict_view_getiter(tv_obj_t self_in, tv_obj_iter_buf_t *iter_buf) {
    const tv_obj_dict_view_t *self = tv_obj_to_ptr<const tv_obj_dict_view_t>(self_in);
    return tv_obj_dict_view_getiter(self->dict, self->kind, iter_buf);
}

static void dict_view_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t) {
    const tv_obj_dict_view_t *self = tv_obj_to_ptr<const tv_obj_dict_view_t>(self_in);
    static const char *const names[] = {"dict_items([", "dict_keys([", "dict_values(["};
    tv_print_str(print, names[self->kind]);
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_obj_dict_view_getiter(self->dict, self->kind, &iter_buf);
    tv_obj_t item;
    bool first = true;
    while ((item = dict_view_it_iternext(iter)) != TV_OBJ_ABSENT) {
        if (!first) {
            tv_print_str(print, ", ");
        }
        first = false;
        tv_obj_print_helper(print, item, PRINT_REPR);
    }
    tv_print_str(print, "])");
}

static tv_obj_t dict_view_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    const tv_obj_dict_view_t *self = tv_obj_to_ptr<const tv_obj_dict_view_t>(self_in);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(tv_obj_dict_len(self->dict) != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)tv_obj_dict_len(self->dict));
        case TV_UNARY_OP_HASH:
            // The values view hashes by identity; the others are unhashable.
            return self->kind == TV_DICT_VIEW_VALUES ? tv_obj_new_small_int((tv_int_t)self_in) : TV_OBJ_ABSENT;
        default:
            return TV_OBJ_ABSENT;
    }
}

// Only the keys view answers `in` itself; the others fall back to iteration.
static tv_obj_t dict_view_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    const tv_obj_dict_view_t *self = tv_obj_to_ptr<const tv_obj_dict_view_t>(lhs_in);
    if (op == TV_BINARY_OP_CONTAINS && self->kind == TV_DICT_VIEW_KEYS) {
        return tv_obj_new_bool(tv_obj_dict_get_maybe(self->dict, rhs_in) != TV_OBJ_ABSENT);
    }
    return TV_OBJ_ABSENT;
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_dict_view, TV_QSTR_dict_view, TV_TYPE_FLAG_NONE, print, dict_view_print,
                         unary_op, dict_view_unary_op, binary_op, dict_view_binary_op, getiter, dict_view_getiter);
