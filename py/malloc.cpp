// The m_malloc family: translation of the allocator options into the
// collected heap's flags, and the MemoryError raised when an allocation
// that must succeed cannot.
#include "py/malloc.h"

#include <string.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"

static_assert(sizeof(((tv_state_vm_t *)nullptr)->memory_error_str) == sizeof(tv_obj_str_t));
static_assert(sizeof(((tv_state_vm_t *)nullptr)->memory_error_args) == sizeof(tv_obj_tuple_t) + sizeof(tv_obj_t));

void *m_malloc_helper(size_t num_bytes, unsigned int flags) {
    unsigned int gc_flags = 0;
    if (!(flags & M_ALLOC_TRACED)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    if (flags & M_ALLOC_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && num_bytes != 0 && (flags & M_ALLOC_RAISE)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

namespace {
struct fixed_text_t {
    char *buf;
    size_t size;
    size_t used;
};
} // namespace

static void fixed_text_add(void *data, const char *str, size_t len) {
    fixed_text_t *t = (fixed_text_t *)data;
    if (len > t->size - 1 - t->used) {
        len = t->size - 1 - t->used;
    }
    memcpy(t->buf + t->used, str, len);
    t->used += len;
}

// Raises MemoryError with its message even when the heap cannot hold the
// message: the text is formatted into the state's fixed buffer as well, and
// when the exception came out of creation without it (no room for the str,
// a text cut short) it gets the fixed copy as its argument.
void m_malloc_fail(size_t num_bytes) {
    bool locked = gc_is_locked();
    char *text = TV_STATE_VM(memory_error_text);
    fixed_text_t fixed = {text, sizeof(TV_STATE_VM(memory_error_text)), 0};
    tv_print_t print = {&fixed, fixed_text_add};
    if (locked) {
        tv_cprintf(&print, TV_ERROR_TEXT("memory allocation failed, heap is locked"));
    } else {
        tv_cprintf(&print, TV_ERROR_TEXT("memory allocation failed, allocating %u bytes"), (unsigned)num_bytes);
    }
    text[fixed.used] = '\0';

    tv_obj_t exc = tv_obj_new_exception_msg_varg(&tv_type_MemoryError, TV_ERROR_TEXT("%s"), text);
    tv_obj_exception_t *e = tv_obj_exception_get_native(exc);
    bool complete = false;
    if (e->args->len == 1 && tv_obj_is_exact_type(e->args->items[0], &tv_type_str)) {
        const tv_obj_str_t *s = tv_obj_to_ptr<const tv_obj_str_t>(e->args->items[0]);
        complete = s->len == fixed.used;
    }
    if (!complete) {
        tv_obj_str_t *str = (tv_obj_str_t *)TV_STATE_VM(memory_error_str);
        str->base.type = &tv_type_str;
        str->len = fixed.used;
        str->data = (const byte *)text;
        str->hash = qstr_compute_hash((const byte *)text, fixed.used);
        tv_obj_tuple_t *args = (tv_obj_tuple_t *)TV_STATE_VM(memory_error_args);
        args->base.type = &tv_type_tuple;
        args->len = 1;
        args->items[0] = tv_obj_from_ptr(str);
        e->args = args;
    }
    tv_raise(exc);
}
