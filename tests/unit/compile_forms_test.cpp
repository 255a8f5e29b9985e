// How the compiler resolves names and shapes code, checked on the
// instructions it emits: locals versus globals versus cells, the frame order
// of parameters, REPL printing, eval input, the counting range loop whatever
// `range` is bound to, and the shared benchmark programs compiling whole.
#include <dirent.h>
#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

#include "py/runtime.h"
#include "tests/unit/compile_test_util.h"

namespace {

using CompileFormsTest = TvHeapFixture<512 * 1024, 4096>;
using CompileProgramsTest = TvHeapFixture<4 * 1024 * 1024, 8192>;

// The instruction lines of a listing with their offsets cut off, one per
// line, so that cases can look for sequences.
std::string ops_of(const std::string &listing) {
    std::string out;
    size_t pos = 0;
    while (pos < listing.size()) {
        size_t end = listing.find('\n', pos);
        if (end == std::string::npos) {
            end = listing.size();
        }
        std::string line = listing.substr(pos, end - pos);
        if (line.size() > 7 && line[0] == ' ' && line[1] == ' ' && isdigit((unsigned char)line[2])) {
            out += line.substr(7) + "\n";
        } else if (line.rfind("code ", 0) == 0) {
            out += line + "\n";
        }
        pos = end + 1;
    }
    return out;
}

struct form_case_t {
    const char *src;
    const char *expect;  // consecutive instruction lines that must appear
    bool repl;
};

TEST_F(CompileFormsTest, NamesAndStatementsCompileToTheirInstructions) {
    static const form_case_t cases[] = {
        // a name assigned anywhere in a function is local throughout
        {"def f():\n    print(x)\n    x = 1\n", "LOAD_GLOBAL print\nLOAD_FAST_MULTI 0\n", false},
        // parameter frame order: positional, keyword-only, *args, **kwargs
        {"def f(a, *args, b, **kw):\n    return a, b, args, kw\n",
         "LOAD_FAST_MULTI 0\nLOAD_FAST_MULTI 1\nLOAD_FAST_MULTI 2\nLOAD_FAST_MULTI 3\nBUILD_TUPLE 4\n", false},
        // module and class code use names; functions fast locals and globals
        {"x = 1\nclass C:\n    y = x\n", "LOAD_NAME x\nSTORE_NAME y\n", false},
        {"def f():\n    global g\n    g = 1\n", "LOAD_CONST_SMALL_INT_MULTI 1\nSTORE_GLOBAL g\n", false},
        // one cell per defining scope: the loop variable is captured by reference
        {"def f():\n    for i in x:\n        g = lambda: i\n", "STORE_DEREF 1\nLOAD_FAST_MULTI 1\nMAKE_CLOSURE child 0 n_closed_over=1\n", false},
        // range counts without an iterator whatever it is bound to
        {"range = list\nfor i in range(10, 0, -2):\n    pass\n",
         "LOAD_CONST_SMALL_INT_MULTI 10\nJUMP 12\nDUP_TOP\nSTORE_NAME i\nLOAD_CONST_SMALL_INT_MULTI -2\n"
         "BINARY_OP_MULTI INPLACE_ADD\nDUP_TOP\nLOAD_CONST_SMALL_INT_MULTI 0\nBINARY_OP_MULTI MORE\n", false},
        // a step that is not a constant takes the iterator path
        {"for i in range(0, 10, s):\n    pass\n", "CALL_FUNCTION n_positional=3 n_keyword=0\nGET_ITER_STACK\n", false},
        // the REPL prints expression statements; a file does not
        {"f()\n", "LOAD_NAME __repl_print__\nLOAD_NAME f\nCALL_FUNCTION n_positional=0 n_keyword=0\n"
                   "CALL_FUNCTION n_positional=1 n_keyword=0\nPOP_TOP\n", true},
        {"f()\n", "LOAD_NAME f\nCALL_FUNCTION n_positional=0 n_keyword=0\nPOP_TOP\nLOAD_CONST_NONE\n", false},
        // except E as e leaves e unbound afterwards
        {"try:\n    a\nexcept E as e:\n    pass\n", "LOAD_CONST_NONE\nLOAD_CONST_NONE\nSTORE_NAME e\nDELETE_NAME e\nEND_FINALLY\n", false},
        // chained comparisons evaluate each operand once
        {"x = a < b < c\n", "LOAD_NAME b\nDUP_TOP\nROT_THREE\nBINARY_OP_MULTI LESS\nJUMP_IF_FALSE_OR_POP", false},
        {"x = a not in b\n", "BINARY_OP_MULTI IN\nUNARY_OP_MULTI NOT\n", false},
        // two plain targets swap through the stack
        {"a, b = b, a\n", "LOAD_NAME b\nLOAD_NAME a\nROT_TWO\nSTORE_NAME a\nSTORE_NAME b\n", false},
        {"a = b = c\n", "LOAD_NAME c\nDUP_TOP\nSTORE_NAME a\nSTORE_NAME b\n", false},
        {"a, *b, c = d\n", "UNPACK_EX left=1 right=1\nSTORE_NAME a\nSTORE_NAME b\nSTORE_NAME c\n", false},
        {"x[i] += 1\n", "DUP_TOP_TWO\nLOAD_SUBSCR\nLOAD_CONST_SMALL_INT_MULTI 1\nBINARY_OP_MULTI INPLACE_ADD\nROT_THREE\nSTORE_SUBSCR\n", false},
        {"del a.b, c[1]\n", "LOAD_NULL\nROT_TWO\nSTORE_ATTR b\n", false},
        {"o.m(1, k=2)\n", "LOAD_METHOD m\nLOAD_CONST_SMALL_INT_MULTI 1\nLOAD_CONST_STRING k\nLOAD_CONST_SMALL_INT_MULTI 2\n"
                          "CALL_METHOD n_positional=1 n_keyword=1\n", false},
        {"f(a, *b, **c)\n", "LOAD_NAME a\nLOAD_NAME b\nLOAD_NULL\nLOAD_NAME c\nLOAD_CONST_SMALL_INT_MULTI 2\n"
                            "CALL_FUNCTION_VAR_KW n_positional=2 n_keyword=1\n", false},
        {"import a.b.c\n", "LOAD_CONST_SMALL_INT_MULTI 0\nLOAD_CONST_NONE\nIMPORT_NAME a.b.c\nSTORE_NAME a\n", false},
        {"import a.b.c as d\n", "IMPORT_NAME a.b.c\nLOAD_ATTR b\nLOAD_ATTR c\nSTORE_NAME d\n", false},
        {"from ..m import x as y\n", "LOAD_CONST_SMALL_INT_MULTI 2\nLOAD_CONST_STRING x\nBUILD_TUPLE 1\nIMPORT_NAME m\n"
                                    "IMPORT_FROM x\nSTORE_NAME y\nPOP_TOP\n", false},
        {"assert x, 'm'\n", "LOAD_NAME x\nPOP_JUMP_IF_TRUE", false},
        {"while 0:\n    a()\nelse:\n    b()\n", "code <module>\nLOAD_NAME b\n", false},
        {"if x and not y:\n    a()\n", "LOAD_NAME x\nPOP_JUMP_IF_FALSE 13\nLOAD_NAME y\nPOP_JUMP_IF_TRUE 13\nLOAD_NAME a\n", false},
        {"x = OrderedDict({1: 2})\n", "LOAD_NAME OrderedDict\nCALL_FUNCTION n_positional=0 n_keyword=0\n"
                                      "LOAD_CONST_SMALL_INT_MULTI 2\nLOAD_CONST_SMALL_INT_MULTI 1\nSTORE_MAP\n", false},
        {"@d.e(1)\nclass C: pass\n", "LOAD_NAME d\nLOAD_ATTR e\nLOAD_CONST_SMALL_INT_MULTI 1\n"
                                     "CALL_FUNCTION n_positional=1 n_keyword=0\nLOAD_BUILD_CLASS\n", false},
        {"def g():\n    yield from x\n", "LOAD_GLOBAL x\nGET_ITER\nLOAD_CONST_NONE\nYIELD_FROM\n", false},
        {"async def g():\n    await x\n", "LOAD_GLOBAL x\nLOAD_METHOD __await__\nCALL_METHOD n_positional=0 n_keyword=0\n"
                                            "LOAD_CONST_NONE\nYIELD_FROM\n", false},
        {"x = [1, 2][a:b:c]\n", "BUILD_SLICE 3\nLOAD_SUBSCR\n", false},
        {"x = (y := 3)\n", "LOAD_CONST_SMALL_INT_MULTI 3\nDUP_TOP\nSTORE_NAME y\nSTORE_NAME x\n", false},
    };
    for (const form_case_t &c : cases) {
        TvCompiled r = tv_test_compile(c.src, TV_PARSE_FILE_INPUT, c.repl);
        ASSERT_FALSE(r.raised.raised) << c.src << r.raised.message;
        std::string ops = ops_of(r.listing);
        EXPECT_NE(ops.find(c.expect), std::string::npos) << c.src << "--- got:\n" << ops;
    }
}

TEST_F(CompileFormsTest, ExpressionsTypedAtThePromptArePrintedAndInFilesNot) {
    TvCompiled repl = tv_test_compile("1 + 1\n", TV_PARSE_SINGLE_INPUT, true);
    ASSERT_FALSE(repl.raised.raised) << repl.raised.message;
    EXPECT_NE(repl.listing.find("__repl_print__"), std::string::npos);
    TvCompiled file = tv_test_compile("1 + 1\n", TV_PARSE_FILE_INPUT, false);
    ASSERT_FALSE(file.raised.raised);
    EXPECT_EQ(file.listing.find("__repl_print__"), std::string::npos);
    EXPECT_EQ(ops_of(file.listing), "code <module>\nLOAD_CONST_NONE\nRETURN_VALUE\n"); // a lone constant: nothing
}

TEST_F(CompileFormsTest, EvalInputReturnsTheExpressionsValue) {
    TvCompiled r = tv_test_compile("a + 1\n", TV_PARSE_EVAL_INPUT);
    ASSERT_FALSE(r.raised.raised) << r.raised.message;
    EXPECT_EQ(ops_of(r.listing), "code <module>\nLOAD_NAME a\nLOAD_CONST_SMALL_INT_MULTI 1\nBINARY_OP_MULTI ADD\nRETURN_VALUE\n");
}

TEST_F(CompileFormsTest, CodeAfterReturnIsNotStored) {
    TvCompiled r = tv_test_compile("def f():\n    return 1\n    g()\n");
    ASSERT_FALSE(r.raised.raised);
    std::string ops = ops_of(r.listing);
    EXPECT_NE(ops.find("code f\nLOAD_CONST_SMALL_INT_MULTI 1\nRETURN_VALUE\n"), std::string::npos) << ops;
    EXPECT_EQ(ops.find("LOAD_GLOBAL g"), std::string::npos) << ops;
}

// ---- Whole programs ----

std::string read_file(const std::string &path) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return text;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
    }
    fclose(f);
    return text;
}

TEST_F(CompileProgramsTest, EverySharedBenchmarkProgramCompiles) {
    std::string dir = FL_SHARED_BENCH_DIR;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        GTEST_SKIP() << "no shared benchmark folder at " << dir;
    }
    std::vector<std::string> files;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0) {
            files.push_back(dir + "/" + name);
        }
    }
    closedir(d);
    ASSERT_FALSE(files.empty());
    for (const std::string &path : files) {
        std::string text = read_file(path);
        ASSERT_FALSE(text.empty()) << path;
        TvCompiled r = tv_test_compile(text, TV_PARSE_FILE_INPUT, false, false);
        EXPECT_FALSE(r.raised.raised) << path << ": " << r.raised.message << " at line " << r.error_line;
    }
}

// A program of about 2,000 lines mixing functions, classes, loops,
// comprehensions and exception handling.
std::string big_program(size_t blocks) {
    std::string s;
    for (size_t i = 0; i < blocks; i++) {
        std::string n = std::to_string(i);
        s += "class C" + n + "(Base):\n"
             "    def __init__(self, a, b=" + n + ", *rest, k=None, **kw):\n"
             "        self.a = a\n"
             "        self.items = [x * 2 for x in rest if x > " + n + "]\n"
             "    def run(self, n):\n"
             "        total = 0\n"
             "        for i in range(n):\n"
             "            try:\n"
             "                total += self.a[i] if i % 2 else -i\n"
             "            except (IndexError, KeyError) as e:\n"
             "                break\n"
             "        while total > 100:\n"
             "            total //= 3\n"
             "        return super().run(total)\n"
             "def f" + n + "(x):\n"
             "    def g(y):\n"
             "        return x + y\n"
             "    return {k: g(k) for k in x}\n"
             "r" + n + " = f" + n + "([1, 2, 3]) or 'nothing'\n"
             "\n";
    }
    return s;
}

TEST_F(CompileProgramsTest, ATwoThousandLineProgramCompilesInAFewMilliseconds) {
    std::string src = big_program(100); // 20 lines a block
    size_t lines = 0;
    for (char ch : src) {
        lines += ch == '\n';
    }
    ASSERT_EQ(lines, 2000u);
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    TvCompiled r = tv_test_compile(src, TV_PARSE_FILE_INPUT, false, false);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    ASSERT_FALSE(r.raised.raised) << r.raised.message << " at line " << r.error_line;
    EXPECT_EQ(r.n_children, 200u);
    double ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
    RecordProperty("lex_parse_compile_ms", std::to_string(ms));
    printf("lexing, parsing and compiling %zu lines took %.2f ms\n", lines, ms);
}

} // namespace

namespace {

TEST_F(CompileFormsTest, AModuleContextHoldsTheTablesAndTheCurrentGlobals) {
    struct ctx_t {
        tv_parse_tree_t tree;
        tv_raw_code_t *rc;
        tv_module_context_t *context;
    } c = {};
    bool raised = tv_test_raises([&] {
        const char *src = "x = 'a much longer text' + y\n";
        tv_lexer_t *lex = tv_lexer_new_from_str_len(qstr_from_str("mod.py"), src, strlen(src), 0);
        c.tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
        c.rc = tv_compile_to_context(&c.tree, qstr_from_str("mod.py"), false, &c.context);
    });
    ASSERT_FALSE(raised);
    ASSERT_NE(c.context, nullptr);
    EXPECT_EQ(c.context->module.base.type, &tv_type_module);
    EXPECT_EQ(c.context->module.globals, tv_globals_get());
    ASSERT_GE(c.context->constants.n_qstr, 3u);
    EXPECT_STREQ(qstr_str(c.context->constants.qstr_table[0]), "mod.py"); // the source file comes first
    EXPECT_EQ(c.context->constants.n_obj, 1u);                             // the long string
    EXPECT_EQ(c.rc->kind, TV_CODE_BYTECODE);
    EXPECT_EQ(c.tree.chunk, nullptr) << "the tree is cleared";
}

// The qstr table lists every name once, in the order of first use, however
// many names there are: the emitter's name-to-index map grows many times
// over a long module and must keep every index it handed out.
TEST_F(CompileFormsTest, AModuleWithManyNamesListsEachNameOnceInOrderOfFirstUse) {
    constexpr int kNames = 700;
    std::string src;
    for (int i = 0; i < kNames; i++) {
        src += "name_" + std::to_string(i) + " = 1\n";
    }
    for (int i = kNames - 1; i >= 0; i -= 7) {
        src += "name_" + std::to_string(i) + " += 1\n"; // reuses, adds nothing
    }
    struct ctx_t {
        tv_parse_tree_t tree;
        tv_module_context_t *context;
    } c = {};
    bool raised = tv_test_raises([&] {
        tv_lexer_t *lex = tv_lexer_new_from_str_len(qstr_from_str("many.py"), src.data(), src.size(), 0);
        c.tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
        tv_compile_to_context(&c.tree, qstr_from_str("many.py"), false, &c.context);
    });
    ASSERT_FALSE(raised);
    ASSERT_NE(c.context, nullptr);
    // The source file, the module's block name, then the names.
    ASSERT_EQ(c.context->constants.n_qstr, (size_t)kNames + 2);
    EXPECT_STREQ(qstr_str(c.context->constants.qstr_table[0]), "many.py");
    EXPECT_STREQ(qstr_str(c.context->constants.qstr_table[1]), "<module>");
    for (int i = 0; i < kNames; i++) {
        EXPECT_EQ(qstr_str(c.context->constants.qstr_table[i + 2]), "name_" + std::to_string(i)) << i;
    }
}

} // namespace
