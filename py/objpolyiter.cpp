// The generic iterator type `iterator`: an object that is its own iterator
// and whose behaviour is the iternext function stored in it. Getiter
// functions build these in the caller's tv_obj_iter_buf_t.
#include "py/obj.h"

static tv_obj_t polymorph_iter_iternext(tv_obj_t self_in) {
    const tv_obj_polymorph_iter_t *self = tv_obj_to_ptr<const tv_obj_polymorph_iter_t>(self_in);
    return self->iternext(self_in);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_polymorph_iter, TV_QSTR_iterator, TV_TYPE_FLAG_ITER_NEXT, iternext,
                         polymorph_iter_iternext);
