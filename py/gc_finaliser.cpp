// The collected heap's finaliser call: runs an unreachable object's __del__
// in a protected region, so that whatever it raises stops there and the
// sweep goes on.
#include "py/gc.h"
#include "py/nlr.h"

__attribute__((weak)) void tv_obj_run_del(void *obj) {
    TV_UNUSED(obj);
}

void gc_run_finaliser(void *obj) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_obj_run_del(obj);
        nlr_pop();
    }
}
