// enumerate(iterable, start=0): yields (count, item) pairs, the count
// starting at start and going up by one.
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Wraps another iterator and pairs what it yields with a running count. Construction obtains the
// inner iterator and stores the first count; each step then pulls one item and returns it with the
// current count, which is kept in the object between steps.
struct tv_obj_enumerate_t {
    tv_obj_base_t base;
    tv_obj_t iter;
    tv_int_t cur;
};

static tv_obj_t enumerate_make_new(const tv_obj_type_t *, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_iterable, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_start, TV_ARG_INT, {.u_int = 0}},
    };
    tv_arg_val_t vals[2];
    tv_arg_parse_all_kw_array(n_args, n_kw, args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_obj_enumerate_t *o = tv_obj_malloc(tv_obj_enumerate_t, &tv_type_enumerate);
    o->iter = tv_getiter(vals[0].u_obj, nullptr);
    o->cur = vals[1].u_int;
    return tv_obj_from_ptr(o);
}

static tv_obj_t enumerate_iternext(tv_obj_t self_in) {
    tv_obj_enumerate_t *self = tv_obj_to_ptr<tv_obj_enumerate_t>(self_in);
    tv_obj_t item = tv_iternext(self->iter);
    // The inner iterator's end is passed on before cur is touched or a tuple allocated.
    if (item == TV_OBJ_ABSENT) {
        return TV_OBJ_ABSENT;
    }
    // With start=5 the first pair holds 5 and leaves cur at 6.
    tv_obj_t pair[2] = {tv_obj_new_int(self->cur++), item};
    return tv_obj_new_tuple(2, pair);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_enumerate, TV_QSTR_enumerate, TV_TYPE_FLAG_ITER_NEXT, make_new, enumerate_make_new,
                         iternext, enumerate_iternext);
