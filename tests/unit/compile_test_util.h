// Test support for the compiler: compiles source text through the lexer,
// parser and compiler under a handler, and hands back what was raised (type
// and message), the disassembly of every code block and the traceback
// entry a compile error carries.
#pragma once

#include <string>

#include "py/compile.h"
#include "py/disasm.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/vstr.h"
#include "tests/unit/obj_test_util.h"
#include "tests/unit/vm_fixture.h"

struct TvCompiled {
    TvRaised raised;
    std::string listing;
    size_t error_line = 0;     // of the traceback entry a SyntaxError carries
    std::string error_block;   // and its block name
    size_t n_children = 0;     // of the module's raw code
};

// Everything the collector must see during a compilation, on the C stack.
struct TvCompileCtx {
    tv_parse_tree_t tree;
    tv_raw_code_t *rc;
    tv_module_constants_t consts;
    vstr_t vstr;
};

inline TvCompiled tv_test_compile(const std::string &src, tv_parse_input_kind_t kind = TV_PARSE_FILE_INPUT,
                                  bool is_repl = false, bool want_listing = true) {
    TvCompiled out;
    TvCompileCtx c;
    memset(&c, 0, sizeof(c));
    void *thrown = nullptr;
    out.raised.raised = tv_test_raises(
        [&] {
            tv_lexer_t *lex = tv_lexer_new_from_str_len(qstr_from_str("test.py"), src.data(), src.size(), 0);
            c.tree = tv_parse(lex, kind);
            c.rc = tv_compile_to_raw_code(&c.tree, qstr_from_str("test.py"), is_repl, &c.consts);
            out.n_children = c.rc->n_children;
            if (want_listing) {
                tv_print_t print;
                vstr_init_print(&c.vstr, 256, &print);
                tv_disasm_raw_code(&print, c.rc, &c.consts);
                out.listing.assign(c.vstr.buf, c.vstr.len);
                vstr_clear(&c.vstr);
            }
        },
        &thrown);
    if (out.raised.raised && thrown != nullptr) {
        tv_obj_t exc = tv_obj_from_ptr(thrown);
        out.raised.type = tv_obj_get_type(exc);
        char buf[256];
        vstr_t vstr;
        vstr_init_fixed_buf(&vstr, sizeof(buf), buf);
        tv_print_t print = {&vstr, vstr_print_strn};
        tv_obj_print_helper(&print, exc, PRINT_STR);
        out.raised.message.assign(vstr.buf, vstr.len);
        size_t n = 0;
        size_t *values = nullptr;
        if (tv_obj_is_native_exception_instance(exc)) {
            tv_obj_exception_get_traceback(exc, &n, &values);
        }
        if (n >= 3) {
            out.error_line = values[1];
            out.error_block = values[2] != 0 ? qstr_str((qstr)values[2]) : "";
        }
    }
    return out;
}
