// map(function, *iterables): each step takes one item from every iterator
// into a new array and yields function(*items); the first exhausted
// iterator ends it.
#include "py/malloc.h"
#include "py/objiter.h"
#include "py/runtime.h"

// Calls the stored function with one item from each iterator per step; the iterators sit in the
// same allocation, behind the fixed fields, so their number is settled when the map is built.
struct tv_obj_map_t {
    tv_obj_base_t base;
    size_t n_iters;
    tv_obj_t fun;
    tv_obj_t iters[];
};

static tv_obj_t map_make_new(const tv_obj_type_t *, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 2, TV_FUN_ARGS_MAX, false);
    tv_obj_map_t *o = (tv_obj_map_t *)tv_obj_malloc_helper(sizeof(tv_obj_map_t) + (n_args - 1) * sizeof(tv_obj_t),
                                                           &tv_type_map);
    o->n_iters = n_args - 1;
    o->fun = args[0];
    for (size_t i = 0; i < n_args - 1; i++) {
        // No buffer is passed, because these iterators must outlive this call.
        o->iters[i] = tv_getiter(args[i + 1], nullptr);
    }
    return tv_obj_from_ptr(o);
}

static tv_obj_t map_iternext(tv_obj_t self_in) {
    tv_obj_map_t *self = tv_obj_to_ptr<tv_obj_map_t>(self_in);
    tv_obj_t *items = (tv_obj_t *)m_malloc(self->n_iters * sizeof(tv_obj_t));
    for (size_t i = 0; i < self->n_iters; i++) {
        tv_obj_t item = tv_iternext(self->iters[i]);
        // Items already taken in this step are lost: with inputs of 3 and 2 items, the third step
        // uses up the first input's last item and then ends.
        if (item == TV_OBJ_ABSENT) {
            m_free(items);
            return TV_OBJ_ABSENT;
        }
        items[i] = item;
    }
    tv_obj_t result = tv_call_function_n_kw(self->fun, self->n_iters, 0, items);
    m_free(items);
    return result;
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_map, TV_QSTR_map, TV_TYPE_FLAG_ITER_NEXT, make_new, map_make_new, iternext,
                         map_iternext);
