// The collected heap's finaliser call: looks up an unreachable object's
// __del__ as a method and calls it in a protected region, so that whatever
// it raises is printed on the console and the sweep goes on.
#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"

void gc_run_finaliser(void *obj) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_obj_t dest[2];
        tv_load_method_maybe(tv_obj_from_ptr(obj), TV_QSTR___del__, dest);
        if (dest[0] != TV_OBJ_ABSENT) {
            tv_call_method_n_kw(0, 0, dest);
        }
        nlr_pop();
    } else {
        tv_obj_print_exception(&tv_plat_print, tv_obj_from_ptr(nlr.ret_val));
    }
}
