// Raw-code records: what the compiler (and the compiled-module loader)
// produce for each function, class body, comprehension and module, and the
// function objects are made from. A raw code is reserved when its scope is
// discovered and receives its code block when the emitter finishes it.
#include "py/emit.h"
#include "py/malloc.h"

tv_raw_code_t *tv_emit_glue_new_raw_code() {
    tv_raw_code_t *rc = (tv_raw_code_t *)m_malloc0(sizeof(tv_raw_code_t));
    rc->kind = TV_CODE_RESERVED;
    return rc;
}

void tv_emit_glue_assign_bytecode(tv_raw_code_t *rc, const uint8_t *code, size_t code_len,
                                  tv_raw_code_t **children, size_t n_children, uint16_t scope_flags) {
    rc->kind = TV_CODE_BYTECODE;
    rc->is_generator = (scope_flags & TV_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & TV_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->fun_data_len = (uint32_t)code_len;
    rc->children = children;
    rc->n_children = (uint16_t)n_children;
}
