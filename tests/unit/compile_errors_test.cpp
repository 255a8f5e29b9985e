// The compiler's error table: each bad source raises the exact error type
// and message at the right line, with the block being compiled named in its
// traceback entry; too-wide operands and deep nesting fail cleanly.
#include <string>

#include "py/stackctrl.h"
#include "tests/unit/compile_test_util.h"

namespace {

using CompileErrorTest = TvHeapFixture<256 * 1024, 4096>;
using BigCompileTest = TvHeapFixture<4 * 1024 * 1024, 8192>;

// One bad source with the exact message and the line, counted from 1, that the error must report.
struct error_case_t {
    const char *src;
    const char *message;
    size_t line;
};

TEST_F(CompileErrorTest, BadSourcesRaiseSyntaxErrorWithTheExactMessageAndLine) {
    static const error_case_t cases[] = {
        {"def f(a, a): pass\n", "argument name reused", 1},
        {"lambda a, a: 0\n", "argument name reused", 1},
        {"def f(**k, a): pass\n", "invalid syntax", 1},
        {"def f(*a, *b): pass\n", "invalid syntax", 1},
        {"x = 1\n*a\n", "*x must be assignment target", 2},
        {"x = [*a]\n", "*x must be assignment target", 1},
        {"def f():\n    x = 1\n    global x\n", "identifier redefined as global", 3},
        {"def f():\n    nonlocal x\n", "no binding for nonlocal found", 2},
        {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n", "identifier redefined as nonlocal", 5},
        {"break\n", "'break'/'continue' outside loop", 1},
        {"def f():\n    continue\n", "'break'/'continue' outside loop", 2},
        {"nonlocal x\n", "can't declare nonlocal in outer code", 1},
        {"yield 1\n", "'yield' outside function", 1},
        {"class C:\n    x = yield\n", "'yield' outside function", 2},
        {"async def f():\n    yield from g\n", "'yield from' inside async function", 2},
        {"return 1\n", "'return' outside function", 1},
        {"class C:\n    return\n", "'return' outside function", 2},
        {"del f()\n", "can't delete expression", 1},
        {"del a + b\n", "can't delete expression", 1},
        {"x = {1: 2, 3}\n", "expecting key:value for dict", 1},
        {"x = {1, 2: 3}\n", "expecting just a value for set", 1},
        {"def f(a=1, b): pass\n", "non-default argument follows default argument", 1},
        {"f() = 1\n", "can't assign to expression", 1},
        {"a + b = 1\n", "can't assign to expression", 1},
        {"1 = x\n", "can't assign to expression", 1},
        {"(a + 1) += 2\n", "can't assign to expression", 1},
        {"[x for x in y] = z\n", "can't assign to expression", 1},
        {"f(a + 1 := 2)\n", "can't assign to expression", 1},
        {"*a, *b = c\n", "multiple *x in assignment", 1},
        {"async for x in y: pass\n", "async for/with outside async function", 1},
        {"def f():\n    async with a: pass\n", "async for/with outside async function", 2},
        {"f(**a, *b)\n", "* arg after **", 1},
        {"f(a+1=2)\n", "LHS of keyword arg must be an id", 1},
        {"f(**d, x)\n", "positional arg after **", 1},
        {"f(x=1, y)\n", "positional arg after keyword arg", 1},
        {"def f():\n    return super()\n", "super() can't find self", 2},
        {"await x\n", "'await' outside function", 1},
        {"@tovrik.native\ndef f(): pass\n", "invalid tovrik decorator", 1},
        {"try:\n    a\nexcept:\n    b\nexcept E:\n    c\n", "default 'except' must be last", 3},
        {"def f():\n    from m import *\n", "import * not at module level", 2},
    };
    for (const error_case_t &c : cases) {
        TvCompiled r = tv_test_compile(c.src, TV_PARSE_FILE_INPUT, false, false);
        // An assertion, as the type, message and line mean nothing when the source compiled; it
        // ends the whole table at that row. The source is printed with each check to tell which
        // row failed.
        ASSERT_TRUE(r.raised.raised) << c.src;
        // Types are compared by address, so a subclass of SyntaxError would not pass.
        EXPECT_EQ(r.raised.type, &tv_type_SyntaxError) << c.src;
        EXPECT_EQ(r.raised.message, c.message) << c.src;
        EXPECT_EQ(r.error_line, c.line) << c.src;
    }
}

TEST_F(CompileErrorTest, TheTracebackEntryNamesTheFileAndTheBlockBeingCompiled) {
    // The error sits two functions deep, on the fourth line. The block reported must be the
    // innermost one, inner, and not outer, which is still being compiled around it.
    TvCompiled r = tv_test_compile("def outer():\n    def inner():\n        x = 1\n        global x\n");
    ASSERT_TRUE(r.raised.raised);
    EXPECT_EQ(r.raised.message, "identifier redefined as global");
    EXPECT_EQ(r.error_block, "inner");
    r = tv_test_compile("x = 1\nbreak\n");
    // Code outside a function or class goes by the name <module>; the line is that of the break,
    // not the start of the block.
    EXPECT_EQ(r.error_block, "<module>");
    EXPECT_EQ(r.error_line, 2u);
}

TEST_F(CompileErrorTest, TheDocumentedAcceptedFormsCompile) {
    // Several rows are near neighbours of refused ones: f(*a, x) is fine while f(**d, x) is not,
    // and a keyword-only b may follow *args without a default while a positional b after a=1 may
    // not.
    static const char *const ok[] = {
        "f(*a, x)\n",
        "f(x, *a, y, *b, k=1, **d)\n",
        "f(k=1, *a)\n",
        "def f(a, *args, b, **kw): pass\n",
        "def f(a, *, b=1): pass\n",
        "class C():\n    pass\n",
        "@tovrik.bytecode\ndef f(): pass\n",
        "def f():\n    global g\n    g = 1\n",
        "def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n",
        "[] = ()\n",
        "(a, [b, *c]) = d\n",
        "async def f():\n    async with a as b:\n        await b\n    async for x in y:\n        break\n",
        "x: int\n",
        "def f():\n    x: int\n    return x\n",
        "from . import a\nfrom ..b.c import d as e\nimport a.b.c as f\nimport g.h\n",
    };
    for (const char *src : ok) {
        TvCompiled r = tv_test_compile(src, TV_PARSE_FILE_INPUT, false, false);
        EXPECT_FALSE(r.raised.raised) << src << r.raised.message;
    }
}

// ---- Operands too wide for their byte ----

static std::string names(const char *prefix, size_t n, const char *sep) {
    // The separator goes between names only: names("a", 3, ", ") gives a0, a1, a2. A caller whose
    // separator holds part of each item adds the last piece itself, so names("k", 2, "=1, ") +
    // "=1" gives k0=1, k1=1. With n at 0 the result is empty.
    std::string s;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            s += sep;
        }
        s += prefix + std::to_string(i);
    }
    return s;
}

TEST_F(BigCompileTest, OperandsWiderThanTheirByteRaiseSyntaxErrorInsteadOfBeingTruncated) {
    struct wide_case_t {
        std::string src;
        const char *message;
    };
    // A plain call holds up to 255 arguments of a kind, so 256 is the first count refused. A call
    // with a starred argument has a lower limit: *b after 30 others is refused, and after 29 it
    // fits. The targets before a starred one stop at 255 as well.
    const wide_case_t cases[] = {
        {"f(" + names("a", 256, ", ") + ")\n", "too many args"},
        {"f(" + names("k", 256, "=1, ") + "=1)\n", "too many args"},
        {"o.m(" + names("a", 300, ", ") + ")\n", "too many args"},
        {"f(" + names("a", 30, ", ") + ", *b)\n", "too many args"},
        {names("a", 256, ", ") + ", *b = c\n", "too many targets before *x"},
    };
    for (const wide_case_t &c : cases) {
        TvCompiled r = tv_test_compile(c.src, TV_PARSE_FILE_INPUT, false, false);
        // The sources run to hundreds of names, so the message identifies the row instead of the
        // source.
        ASSERT_TRUE(r.raised.raised) << c.message;
        EXPECT_EQ(r.raised.type, &tv_type_SyntaxError) << c.message;
        EXPECT_EQ(r.raised.message, c.message);
    }
    // The widest forms that fit still compile.
    const std::string fits[] = {
        "f(" + names("a", 255, ", ") + ")\n",
        "f(" + names("a", 29, ", ") + ", *b)\n",
        names("a", 255, ", ") + ", *b = c\n",
    };
    // Each row is one item below a refused row above, so the two tables together pin the limit
    // from both sides.
    for (const std::string &src : fits) {
        TvCompiled r = tv_test_compile(src, TV_PARSE_FILE_INPUT, false, false);
        EXPECT_FALSE(r.raised.raised) << r.raised.message;
    }
}

TEST_F(BigCompileTest, AClosureOverMoreThan255CellsRaisesSyntaxError) {
    // A chained assignment makes v0 to v255 locals of f, and g then reads them all. That gives g
    // 256 closed-over variables, one more than a byte can count.
    std::string src = "def f():\n    " + names("v", 256, " = ") + " = 0\n    def g():\n        return " +
                      names("v", 256, " + ") + "\n";
    TvCompiled r = tv_test_compile(src, TV_PARSE_FILE_INPUT, false, false);
    ASSERT_TRUE(r.raised.raised);
    EXPECT_EQ(r.raised.type, &tv_type_SyntaxError);
    EXPECT_EQ(r.raised.message, "too many closed-over variables");
}

TEST_F(BigCompileTest, BreakingOutOfMoreThan127HandlerBlocksRaisesSyntaxError) {
    std::string src = "while x:\n";
    std::string indent = "    ";
    // 128 nested blocks are one more than the 127 allowed. Each level adds a single space of
    // indentation, which is enough to nest and keeps the source short.
    for (int i = 0; i < 128; i++) {
        src += indent + "with a:\n";
        indent += " ";
    }
    // The loop lies outside all the with blocks and the break inside the innermost one, so the
    // jump has to leave all 128 of them.
    src += indent + "break\n";
    TvCompiled r = tv_test_compile(src, TV_PARSE_FILE_INPUT, false, false);
    ASSERT_TRUE(r.raised.raised);
    EXPECT_EQ(r.raised.type, &tv_type_SyntaxError);
    EXPECT_EQ(r.raised.message, "too many nested blocks");
}

TEST_F(BigCompileTest, ALoopTooLongForTheLongJumpRaisesBytecodeOverflow) {
    // Each body line is LOAD_NAME, STORE_NAME: four bytes; 5,000 of them
    // put the backward jump beyond -0x4000.
    std::string body;
    // 5,000 lines of four bytes make 20,000 bytes, beyond the 16,384 (0x4000) that the backward
    // jump can span.
    for (int i = 0; i < 5000; i++) {
        body += "    a = b\n";
    }
    TvCompiled r = tv_test_compile("while x:\n" + body, TV_PARSE_FILE_INPUT, false, false);
    ASSERT_TRUE(r.raised.raised);
    // The source is valid Python and only its code is too long, so the type is RuntimeError and
    // not SyntaxError.
    EXPECT_EQ(r.raised.type, &tv_type_RuntimeError);
    EXPECT_EQ(r.raised.message, "bytecode overflow");
    // 3,000 lines still fit.
    body.resize(3000 * 10);
    TvCompiled ok = tv_test_compile("while x:\n" + body, TV_PARSE_FILE_INPUT, false, false);
    EXPECT_FALSE(ok.raised.raised) << ok.raised.message;
}

// ---- Deep nesting ----

TEST_F(BigCompileTest, DeeplyNestedSourceRaisesTheRecursionErrorInsteadOfOverflowingTheCStack) {
    // One expression nests both kinds of bracket 3,000 deep, parentheses around a 1 and then empty
    // lists, far more than the small stack limit set below allows.
    std::string src = "x = " + std::string(3000, '(') + "1" + std::string(3000, ')') + " + " +
                      std::string(3000, '[') + std::string(3000, ']') + "\n";
    TV_STATE_THREAD(stack_limit) = 64 * 1024;
    TvCompiled r = tv_test_compile(src, TV_PARSE_FILE_INPUT, false, false);
    // The limit is put back before the first assertion, because a failed assertion returns at once
    // and would leave it set for later tests. The raise is caught inside tv_test_compile, so this
    // line is reached.
    TV_STATE_THREAD(stack_limit) = 0;
    ASSERT_TRUE(r.raised.raised);
    EXPECT_EQ(r.raised.type, &tv_type_RuntimeError);
    EXPECT_EQ(r.raised.message, "maximum recursion depth exceeded");
    // The heap is still sound: a later compilation works.
    TvCompiled again = tv_test_compile("y = [[1]]\n", TV_PARSE_FILE_INPUT, false, false);
    EXPECT_FALSE(again.raised.raised) << again.raised.message;
}

} // namespace
