// Test support for the interpreter: compiles source text (lexer, parser,
// compiler), runs the module code through a bytecode function in a fresh
// module namespace, and collects what the program printed with a test
// print() plus the traceback of an exception that escaped.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "py/bc_frame.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "tests/unit/vm_fixture.h"

// Where the test print() writes. Host memory, appended to between raises
// only (an append is never interrupted by a jump).
inline std::string *tv_test_vm_out = nullptr;

inline void tv_test_vm_out_strn(void *, const char *str, size_t len) {
    tv_test_vm_out->append(str, len);
}

// print(*args): str() of each, separated by spaces, ended by a newline.
inline tv_obj_t tv_test_vm_print(size_t n_args, const tv_obj_t *args) {
    tv_print_t print = {nullptr, tv_test_vm_out_strn};
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            tv_print_str(&print, " ");
        }
        tv_obj_print_helper(&print, args[i], PRINT_STR);
    }
    tv_print_str(&print, "\n");
    return tv_const_none;
}
inline TV_DEFINE_CONST_FUN_OBJ_VAR(tv_test_vm_print_obj, 0, tv_test_vm_print);

// A fresh run per test with a Python stack large enough that deep
// recursion meets the C-stack limit first.
class TvVmRunFixture : public TvHeapFixture<512 * 1024, 256 * 1024> {
protected:
    void SetUp() override {
        TvHeapFixture::SetUp();
        qstr_init();
        tv_init();
        tv_test_vm_out = &out_;
        // Room for a few hundred Python calls in any build, sanitizers included.
        TV_STATE_THREAD(stack_limit) = tv_stack_usage_here() + 1024 * 1024;
    }
    void TearDown() override {
        tv_test_vm_out = nullptr;
        tv_deinit();
        qstr_reset();
        TvHeapFixture::TearDown();
    }
    static size_t tv_stack_usage_here() {
        char here;
        return (size_t)(TV_STATE_THREAD(stack_top) - &here);
    }

    // Runs src as a module; returns what it printed, followed by the
    // printed exception when one escaped. extra names are added to the
    // module's globals (constant objects only); patch, when given, may
    // change the compiled code before it runs.
    std::string run(const std::string &src, const std::vector<std::pair<const char *, tv_obj_t>> &extra = {},
                    void (*patch)(tv_raw_code_t *module_code) = nullptr) {
        out_.clear();
        struct ctx_t {
            tv_parse_tree_t tree;
            tv_raw_code_t *rc;
            tv_module_context_t *mc;
            tv_obj_t fun;
        };
        ctx_t c;
        memset(&c, 0, sizeof(c));
        void *thrown = nullptr;
        bool raised = tv_test_raises(
            [&] {
                qstr file = qstr_from_str("test.py");
                tv_lexer_t *lex = tv_lexer_new_from_str_len(file, src.data(), src.size(), 0);
                c.tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
                c.mc = (tv_module_context_t *)m_malloc0(sizeof(tv_module_context_t));
                c.rc = tv_compile_to_raw_code(&c.tree, file, false, &c.mc->constants);
                c.mc->module.base.type = &tv_type_module;
                c.mc->module.globals = tv_obj_to_ptr<tv_obj_dict_t>(tv_obj_new_dict(4));
                tv_obj_t g = tv_obj_from_ptr(c.mc->module.globals);
                tv_obj_dict_store(g, tv_obj_new_qstr(TV_QSTR___name__), tv_obj_new_qstr(TV_QSTR___main__));
                tv_obj_dict_store(g, tv_obj_new_qstr(qstr_from_str("print")), tv_obj_from_ptr(&tv_test_vm_print_obj));
                for (const auto &e : extra) {
                    tv_obj_dict_store(g, tv_obj_new_qstr(qstr_from_str(e.first)), e.second);
                }
                if (patch != nullptr) {
                    patch(c.rc);
                }
                tv_globals_set(c.mc->module.globals);
                tv_locals_set(c.mc->module.globals);
                c.fun = tv_make_function_from_raw_code(c.rc, c.mc, TV_OBJ_ABSENT, TV_OBJ_ABSENT);
                tv_call_function_0(c.fun);
            },
            &thrown);
        if (raised) {
            tv_print_t print = {nullptr, tv_test_vm_out_strn};
            tv_obj_print_exception(&print, tv_obj_from_ptr(thrown));
        }
        std::string r = out_;
        // The traceback printer ends some lines with \r\n; tests compare \n.
        std::string clean;
        for (char ch : r) {
            if (ch != '\r') {
                clean += ch;
            }
        }
        return clean;
    }

    std::string out_;
};
