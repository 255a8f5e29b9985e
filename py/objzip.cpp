// zip(*iterables): each step builds a new tuple of one item from each
// iterator; when any is exhausted the partial tuple is freed at once and the
// iteration ends. With no iterables it is empty from the start.
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

struct tv_obj_zip_t {
    tv_obj_base_t base;
    size_t n_iters;
    tv_obj_t iters[];
};

static tv_obj_t zip_make_new(const tv_obj_type_t *, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, TV_FUN_ARGS_MAX, false);
    tv_obj_zip_t *o =
        (tv_obj_zip_t *)tv_obj_malloc_helper(sizeof(tv_obj_zip_t) + n_args * sizeof(tv_obj_t), &tv_type_zip);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = tv_getiter(args[i], nullptr);
    }
    return tv_obj_from_ptr(o);
}

static tv_obj_t zip_iternext(tv_obj_t self_in) {
    tv_obj_zip_t *self = tv_obj_to_ptr<tv_obj_zip_t>(self_in);
    if (self->n_iters == 0) {
        return TV_OBJ_ABSENT;
    }
    tv_obj_t tuple = tv_obj_new_tuple(self->n_iters, nullptr);
    tv_obj_t *items = tv_obj_to_ptr<tv_obj_tuple_t>(tuple)->items;
    for (size_t i = 0; i < self->n_iters; i++) {
        tv_obj_t item = tv_iternext(self->iters[i]);
        if (item == TV_OBJ_ABSENT) {
            tv_obj_tuple_del(tuple);
            return TV_OBJ_ABSENT;
        }
        items[i] = item;
    }
    return tuple;
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_zip, TV_QSTR_zip, TV_TYPE_FLAG_ITER_NEXT, make_new, zip_make_new, iternext,
                         zip_iternext);
