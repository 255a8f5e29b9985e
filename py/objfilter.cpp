// filter(function, iterable): yields the items for which function(item) is
// true, or with function None the items that are true themselves.
#include "py/objiter.h"
#include "py/runtime.h"

// Keeps the function and the source iterator between steps; each step pulls items until one passes
// or the source ends, so filtering is lazy and the position lives in the source iterator.
struct tv_obj_filter_t {
    tv_obj_base_t base;
    tv_obj_t fun;
    tv_obj_t iter;
};

static tv_obj_t filter_make_new(const tv_obj_type_t *, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 2, 2, false);
    tv_obj_filter_t *o = tv_obj_malloc(tv_obj_filter_t, &tv_type_filter);
    o->fun = args[0];
    o->iter = tv_getiter(args[1], nullptr);
    return tv_obj_from_ptr(o);
}

static tv_obj_t filter_iternext(tv_obj_t self_in) {
    tv_obj_filter_t *self = tv_obj_to_ptr<tv_obj_filter_t>(self_in);
    tv_obj_t item;
    while ((item = tv_iternext(self->iter)) != TV_OBJ_ABSENT) {
        // With None the item is its own verdict: from 0, 3, 0, 5 the first step skips 0 and
        // returns 3, the next returns 5.
        tv_obj_t verdict = self->fun == tv_const_none ? item : tv_call_function_1(self->fun, item);
        if (tv_obj_is_true(verdict)) {
            return item;
        }
    }
    return TV_OBJ_ABSENT;
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_filter, TV_QSTR_filter, TV_TYPE_FLAG_ITER_NEXT, make_new, filter_make_new,
                         iternext, filter_iternext);
