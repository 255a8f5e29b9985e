// reversed(seq): the result of seq.__reversed__() when it has one, else an
// iterator that takes the length once and loads items by index from the
// end through subscription.
#include "py/objint.h"
#include "py/objiter.h"
#include "py/runtime.h"

struct tv_obj_reversed_t {
    tv_obj_base_t base;
    tv_obj_t seq;
    size_t cur_index; // items left
};

static tv_obj_t reversed_make_new(const tv_obj_type_t *, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 1, 1, false);
    tv_obj_t dest[2];
    tv_load_method_maybe(args[0], TV_QSTR___reversed__, dest);
    if (dest[0] != TV_OBJ_ABSENT) {
        return tv_call_method_n_kw(0, 0, dest);
    }
    tv_obj_reversed_t *o = tv_obj_malloc(tv_obj_reversed_t, &tv_type_reversed);
    o->seq = args[0];
    o->cur_index = (size_t)tv_obj_get_int(tv_obj_len(args[0]));
    return tv_obj_from_ptr(o);
}

static tv_obj_t reversed_iternext(tv_obj_t self_in) {
    tv_obj_reversed_t *self = tv_obj_to_ptr<tv_obj_reversed_t>(self_in);
    if (self->cur_index == 0) {
        return TV_OBJ_ABSENT;
    }
    self->cur_index--;
    return tv_obj_subscr(self->seq, tv_obj_new_int_from_uint(self->cur_index), TV_OBJ_MARKER);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_reversed, TV_QSTR_reversed, TV_TYPE_FLAG_ITER_NEXT, make_new, reversed_make_new,
                         iternext, reversed_iternext);
