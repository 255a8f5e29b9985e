// The Python stack's bump allocator (see py/pystack.h).
#include "py/pystack.h"

#include "py/objexcept.h"

void tv_pystack_init(void *start, void *end) {
    TV_STATE_THREAD(pystack_start) = (uint8_t *)start;
    TV_STATE_THREAD(pystack_end) = (uint8_t *)end;
    TV_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

void *tv_pystack_alloc(size_t n_bytes) {
    uint8_t *cur = TV_STATE_THREAD(pystack_cur);
    size_t room = (size_t)(TV_STATE_THREAD(pystack_end) - cur);
    // The first test catches the seven largest size_t values, whose rounding wraps to 0; the
    // second catches a rounded size that overshoots, as 13 bytes becoming 16 with 15 left.
    if (n_bytes > room || ((n_bytes + 7) & ~(size_t)7) > room) {
        tv_raise_type_arg(&tv_type_RuntimeError, tv_obj_new_qstr(TV_QSTR_pystack_0x20_exhausted));
    }
    TV_STATE_THREAD(pystack_cur) = cur + ((n_bytes + 7) & ~(size_t)7);
    return cur;
}

void tv_pystack_free(void *ptr) {
    TV_ASSERT((uint8_t *)ptr >= TV_STATE_THREAD(pystack_start) &&
              (uint8_t *)ptr <= TV_STATE_THREAD(pystack_cur));
    // Blocks carry no size, so moving the pointer back also releases everything allocated after
    // ptr.
    TV_STATE_THREAD(pystack_cur) = (uint8_t *)ptr;
}
