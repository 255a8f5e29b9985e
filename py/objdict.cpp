// The dict type's core: construction from keyword arguments, printing,
// length and truth, item load/store/delete with KeyError, membership and
// iteration over the keys with an iterator that fits the caller's buffer.
#include "py/objdict.h"

#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"

tv_obj_t tv_obj_new_dict(size_t n_args) {
    tv_obj_dict_t *o = tv_obj_malloc(tv_obj_dict_t, &tv_type_dict);
    tv_map_init(&o->map, n_args);
    return tv_obj_from_ptr(o);
}

tv_obj_t tv_obj_dict_store(tv_obj_t self_in, tv_obj_t key, tv_obj_t value) {
    tv_obj_dict_t *self = tv_obj_to_ptr<tv_obj_dict_t>(self_in);
    tv_map_lookup(&self->map, key, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

tv_obj_t tv_obj_dict_get_maybe(tv_obj_t self_in, tv_obj_t key) {
    tv_obj_dict_t *self = tv_obj_to_ptr<tv_obj_dict_t>(self_in);
    tv_map_elem_t *elem = tv_map_lookup(&self->map, key, TV_MAP_LOOKUP);
    return elem == nullptr ? TV_OBJ_ABSENT : elem->value;
}

size_t tv_obj_dict_len(tv_obj_t self_in) {
    return tv_obj_to_ptr<tv_obj_dict_t>(self_in)->map.used;
}

// dict(**kwargs); positional initialisers come with the full container.
static tv_obj_t dict_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 0, true);
    tv_obj_t dict = tv_obj_new_dict(n_kw);
    for (size_t i = 0; i < n_kw; i++) {
        tv_obj_dict_store(dict, args[2 * i], args[2 * i + 1]);
    }
    return dict;
}

static void dict_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    tv_map_t *map = &tv_obj_to_ptr<tv_obj_dict_t>(self_in)->map;
    bool json = kind == PRINT_JSON;
    tv_print_kind_t item_kind = json ? PRINT_JSON : PRINT_REPR;
    tv_print_str(print, "{");
    bool first = true;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!tv_map_slot_is_filled(map, i)) {
            continue;
        }
        if (!first) {
            tv_print_str(print, ", ");
        }
        first = false;
        tv_obj_print_helper(print, map->table[i].key, item_kind);
        tv_print_str(print, json ? ":" : ": ");
        tv_obj_print_helper(print, map->table[i].value, item_kind);
    }
    tv_print_str(print, "}");
}

static tv_obj_t dict_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    size_t used = tv_obj_dict_len(self_in);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(used != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)used);
        default:
            return TV_OBJ_ABSENT; // unhashable
    }
}

static tv_obj_t dict_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    if (op == TV_BINARY_OP_CONTAINS) {
        return tv_obj_new_bool(tv_obj_dict_get_maybe(lhs_in, rhs_in) != TV_OBJ_ABSENT);
    }
    return TV_OBJ_ABSENT;
}

static tv_obj_t dict_subscr(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    tv_obj_dict_t *self = tv_obj_to_ptr<tv_obj_dict_t>(self_in);
    if (value == TV_OBJ_MARKER) {
        tv_map_elem_t *elem = tv_map_lookup(&self->map, index, TV_MAP_LOOKUP);
        if (elem == nullptr) {
            tv_raise_type_arg(&tv_type_KeyError, index);
        }
        return elem->value;
    }
    if (value == TV_OBJ_ABSENT) {
        if (self->map.is_fixed || tv_map_lookup(&self->map, index, TV_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
            tv_raise_type_arg(&tv_type_KeyError, index);
        }
        return tv_const_none;
    }
    if (self->map.is_fixed) {
        return TV_OBJ_ABSENT; // a constant dict takes no stores
    }
    tv_obj_dict_store(self_in, index, value);
    return tv_const_none;
}

// The key iterator lives in the caller's four-word buffer: the generic
// iterator's function, the dict and the next slot to look at.
struct dict_key_iter_t {
    tv_obj_base_t base;
    tv_iternext_fun_t iternext;
    tv_obj_t dict;
    size_t cur;
};
static_assert(sizeof(dict_key_iter_t) <= sizeof(tv_obj_iter_buf_t));

static tv_obj_t dict_key_iternext(tv_obj_t self_in) {
    dict_key_iter_t *it = tv_obj_to_ptr<dict_key_iter_t>(self_in);
    tv_map_t *map = &tv_obj_to_ptr<tv_obj_dict_t>(it->dict)->map;
    for (size_t i = it->cur; i < map->alloc; i++) {
        if (tv_map_slot_is_filled(map, i)) {
            it->cur = i + 1;
            return map->table[i].key;
        }
    }
    it->cur = map->alloc;
    return TV_OBJ_ABSENT;
}

static tv_obj_t dict_getiter(tv_obj_t self_in, tv_obj_iter_buf_t *iter_buf) {
    dict_key_iter_t *it = (dict_key_iter_t *)iter_buf;
    it->base.type = &tv_type_polymorph_iter;
    it->iternext = dict_key_iternext;
    it->dict = self_in;
    it->cur = 0;
    return tv_obj_from_ptr(it);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_dict, TV_QSTR_dict, TV_TYPE_FLAG_JSON, make_new, dict_make_new, print, dict_print,
                         unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, getiter,
                         dict_getiter);
