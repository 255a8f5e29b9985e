// The compiler's own memory while a program is compiled: scope records and
// identifier arrays are carved from shared chunks of the collected heap,
// and the heap collects and grows under them. A program with many scopes,
// closures and one scope of hundreds of names must compile to the same code
// on a heap that starts at the board's 8 KiB as on a roomy one, and run.
#include <gtest/gtest.h>

#include <string>

#include "py/objdict.h"
#include "py/runtime.h"
#include "tests/unit/compile_test_util.h"

namespace {

// Functions with closures and comprehensions (each a scope with cells and
// free variables), classes, and one function with `wide` local names, so
// that one identifier array outgrows any shared chunk.
std::string many_scopes_program(size_t n_funcs, size_t wide) {
    std::string src;
    for (size_t i = 0; i < n_funcs; i++) {
        std::string k = std::to_string(i);
        src += "def f" + k + "(a, b=" + k + ", *rest, c=1, **kw):\n";
        src += "    s = a + b + c\n";
        src += "    def g(x):\n";
        src += "        return x + s + len(rest)\n";
        src += "    return [g(v) for v in range(2) if v >= 0][-1]\n";
        src += "class C" + k + ":\n";
        src += "    def m(self):\n";
        src += "        return super().__init__ is not None\n";
    }
    src += "def wide():\n";
    for (size_t i = 0; i < wide; i++) {
        src += "    v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    src += "    return v0 + v" + std::to_string(wide - 1) + "\n";
    src += "total = wide()\n";
    for (size_t i = 0; i < n_funcs; i++) {
        std::string k = std::to_string(i);
        src += "total = total + f" + k + "(1)\n";
    }
    return src;
}

struct HeapRun {
    std::string code; // every code block in child order, then the qstr table
    bool raised = true;
    std::string message;
    size_t areas_added = 0;
    tv_obj_t total = TV_OBJ_ABSENT;
};

void append_code(std::string &out, const tv_raw_code_t *rc) {
    out += std::to_string(rc->kind) + ":" + std::to_string(rc->n_children) + ":";
    out.append((const char *)rc->fun_data, rc->fun_data_len);
    for (size_t i = 0; i < rc->n_children; i++) {
        append_code(out, rc->children[i]);
    }
}

// Compiles src (and, when run is set, runs it) on a fresh heap of
// heap_bytes that may grow from the outer heap.
HeapRun compile_on_heap(const std::string &src, size_t heap_bytes, bool run) {
    HeapRun out;
    void *heap, *pystack;
    tv_test_outer_heap_largest = 16 << 20;
    tv_test_vm_init(&heap, &pystack, heap_bytes, 4096);
    struct ctx_t {
        tv_parse_tree_t tree;
        tv_raw_code_t *rc;
        tv_module_constants_t consts;
        tv_obj_t fun;
        tv_obj_t globals;
    } c = {};
    void *thrown = nullptr;
    out.raised = tv_test_raises(
        [&] {
            tv_lexer_t *lex = tv_lexer_new_from_str_len(qstr_from_str("m.py"), src.data(), src.size(), 0);
            c.tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
            c.rc = tv_compile_to_raw_code(&c.tree, qstr_from_str("m.py"), false, &c.consts);
            append_code(out.code, c.rc);
            for (size_t i = 0; i < c.consts.n_qstr; i++) {
                out.code += std::string(" ") + qstr_str(c.consts.qstr_table[i]);
            }
            out.areas_added = tv_test_outer_heap_blocks;
            if (!run) {
                return;
            }
            c.globals = tv_obj_new_dict(4);
            tv_globals_set(tv_obj_to_ptr<tv_obj_dict_t>(c.globals));
            tv_locals_set(tv_obj_to_ptr<tv_obj_dict_t>(c.globals));
            lex = tv_lexer_new_from_str_len(qstr_from_str("m.py"), src.data(), src.size(), 0);
            c.tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
            c.fun = tv_compile(&c.tree, qstr_from_str("m.py"), false);
            tv_call_function_0(c.fun);
            tv_map_elem_t *e = tv_map_lookup(&tv_obj_to_ptr<tv_obj_dict_t>(c.globals)->map,
                                             tv_obj_new_qstr(qstr_from_str("total")), TV_MAP_LOOKUP);
            out.total = e != nullptr ? e->value : TV_OBJ_ABSENT;
        },
        &thrown);
    if (out.raised && thrown != nullptr) {
        out.message = qstr_str(tv_obj_get_type(tv_obj_from_ptr(thrown))->name);
    }
    tv_test_vm_deinit(heap, pystack);
    return out;
}

TEST(CompileScopeMemory, many_scopes_compile_alike_on_a_small_growing_heap_and_a_roomy_one) {
    const std::string src = many_scopes_program(60, 700);
    HeapRun roomy = compile_on_heap(src, 4 << 20, false);
    HeapRun small = compile_on_heap(src, 8192, false);
    ASSERT_FALSE(roomy.raised) << roomy.message;
    ASSERT_FALSE(small.raised) << small.message;
    EXPECT_EQ(roomy.areas_added, 0u);
    EXPECT_GT(small.areas_added, 0u) << "the small heap should have collected and grown while compiling";
    EXPECT_GT(roomy.code.size(), 10000u);
    EXPECT_TRUE(small.code == roomy.code) << "the code differs with collections during the compilation";
}

TEST(CompileScopeMemory, a_program_compiled_on_a_growing_heap_runs) {
    const size_t n = 60, wide = 700;
    HeapRun small = compile_on_heap(many_scopes_program(n, wide), 8192, true);
    ASSERT_FALSE(small.raised) << small.message;
    // wide() gives 0 + 699; f_k(1) gives (1 + k + 1) + 0 for v = 1.
    tv_int_t expected = (tv_int_t)(wide - 1);
    for (size_t k = 0; k < n; k++) {
        expected += (tv_int_t)(1 + (1 + k + 1));
    }
    EXPECT_EQ(small.total, tv_obj_new_small_int(expected));
}

} // namespace
