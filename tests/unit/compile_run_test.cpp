// Compiled programs run by the interpreter: the behaviours that depend on
// how the compiler laid out names, cells, loops and handlers, checked on
// what the programs print (expected output as CPython 3.11 prints it).
#include <string>

#include "tests/unit/vm_run_util.h"

namespace {

using CompileRunTest = TvVmRunFixture;

// Runs small programs through the compiler and interpreter and checks what they print, so a fault
// in the handling of names, cells, loops or handlers shows up as wrong output. Most programs sit
// in a table that one test walks with the fixture's run(). A name assigned late in a function has
// its own test, as only part of its output is fixed. The last test does without run(): it sets the
// globals, parses, compiles and calls the module function itself, then reads the result from the
// dictionary.
struct run_case_t {
    const char *name;
    const char *src;
    // Must match the whole output, including the newline that each print adds.
    const char *out;
};

// Several results depend on order or sharing. The three lambdas share one cell for i, which holds
// 2 once the loop ends, hence [2, 2, 2]. In the nonlocal case c() raises n from 0 to 1 and c(10)
// makes it 11. In the call with stars, y=2 is written before **kw, so y comes first in the printed
// dictionary.
const run_case_t run_cases[] = {
    {"closure over a loop variable sees its latest value",
     "def f():\n    fs = []\n    for i in range(3):\n        fs.append(lambda: i)\n    return [g() for g in fs]\nprint(f())\n",
     "[2, 2, 2]\n"},
    {"counting range loop with a negative step",
     "for i in range(10, 0, -2):\n    print(i)\n", "10\n8\n6\n4\n2\n"},
    {"counting range loop ignores a rebinding of range",
     "range = list\nfor i in range(3):\n    print(i)\n", "0\n1\n2\n"},
    {"range loop with the end on the stack, break and else",
     "n = 5\nfor i in range(1, n):\n    if i == 3:\n        break\n    print(i)\nelse:\n    print('no')\n"
     "for i in range(2):\n    pass\nelse:\n    print('else', i)\n",
     "1\n2\nelse 1\n"},
    {"break inside try/finally runs the finally block",
     "for x in [1, 2]:\n    try:\n        print('body', x)\n        break\n    finally:\n        print('finally', x)\nprint('after')\n",
     "body 1\nfinally 1\nafter\n"},
    {"continue through finally inside while",
     "i = 0\nwhile i < 2:\n    i += 1\n    try:\n        continue\n    finally:\n        print('f', i)\n",
     "f 1\nf 2\n"},
    {"except as leaves the name unbound",
     "try:\n    raise ValueError('v')\nexcept ValueError as e:\n    print('caught', e)\ntry:\n    e\nexcept NameError:\n    print('unbound')\n",
     "caught v\nunbound\n"},
    {"try, except, else and finally in order",
     "def f(x):\n    try:\n        if x:\n            raise KeyError(x)\n    except KeyError:\n        print('except')\n    else:\n        print('else')\n"
     "    finally:\n        print('finally')\nf(0)\nf(1)\n",
     "else\nfinally\nexcept\nfinally\n"},
    {"parameters bind in frame order",
     "def f(a, *args, b, **kw):\n    return a, args, b, kw\nprint(f(1, 2, 3, b=4, c=5))\n"
     "def g(a, b=2, *, c=3):\n    return a + b + c\nprint(g(1), g(1, 1), g(1, c=0))\n",
     "(1, (2, 3), 4, {'c': 5})\n6 5 3\n"},
    {"nonlocal counter",
     "def counter():\n    n = 0\n    def inc(step=1):\n        nonlocal n\n        n += step\n        return n\n    return inc\n"
     "c = counter()\nc()\nprint(c(10))\n",
     "11\n"},
    {"globals from functions",
     "def f():\n    global g\n    g = 7\nf()\nprint(g)\n", "7\n"},
    {"comprehensions of every kind",
     "x = [1, 2, 3, 4]\nprint([i * i for i in x if i % 2])\nd = {i: -i for i in x if i > 2}\nprint(d[3], d[4], 2 in d)\n"
     "print(list(i + 1 for i in x))\nprint([(a, b) for a in range(2) for b in 'xy'])\ns = {i % 3 for i in x}\nprint(0 in s, 2 in s, 3 in s)\n",
     "[1, 9]\n-3 -4 False\n[2, 3, 4, 5]\n[(0, 'x'), (0, 'y'), (1, 'x'), (1, 'y')]\nTrue True False\n"},
    {"chained comparisons, walrus and conditional expressions",
     "a = 2\nprint(1 < a < 3, 1 < a > 3, (y := a * 2), y, 'yes' if a else 'no')\n",
     "True False 4 4 yes\n"},
    {"unpacking, swapping and augmented subscripts",
     "a, *b, c = [1, 2, 3, 4]\nprint(a, b, c)\na, c = c, a\nprint(a, c)\nd = {'k': 1}\nd['k'] += 5\nl = [0]\nl[0] -= 1\nprint(d, l)\n",
     "1 [2, 3] 4\n4 1\n{'k': 6} [-1]\n"},
    {"generators and yield from",
     "def g():\n    yield 1\n    yield from [2, 3]\nprint(list(g()))\n", "[1, 2, 3]\n"},
    {"while with else and a constant-true loop",
     "i = 0\nwhile i < 2:\n    i += 1\nelse:\n    print('done', i)\nwhile True:\n    i -= 1\n    if i == 0:\n        break\nprint(i)\n",
     "done 2\n0\n"},
    {"call forms with star and double star",
     "def f(*a, **k):\n    return a, k\nargs = [2, 3]\nkw = {'x': 1}\nprint(f(1, *args, 4, y=2, **kw))\n",
     "((1, 2, 3, 4), {'y': 2, 'x': 1})\n"},
    {"assert raises AssertionError with the message",
     "try:\n    assert 1 == 2, 'bad'\nexcept AssertionError as e:\n    print('assert', e)\n", "assert bad\n"},
    {"del of names, items and slices",
     "x = [1, 2, 3, 4]\ndel x[0]\ndel x[1:]\nprint(x)\ny = 1\ndel y\ntry:\n    y\nexcept NameError:\n    print('gone')\n",
     "[2]\ngone\n"},
    {"zero-argument super in a method and through a nested function",
     "class A:\n    def m(self, x):\n        return 'A' + x\nclass B(A):\n    def m(self, x):\n        return 'B' + super().m(x)\n"
     "    def n(self):\n        def inner():\n            return super(B, self).m('!')\n        return inner()\n"
     "    def o(self):\n        return super().m\nb = B()\nprint(b.m('x'), b.n(), b.o()('y'))\n",
     "BAx A! Ay\n"},
    {"with calls __exit__ on the way out, also by break",
     "class M:\n    def __init__(self, n):\n        self.n = n\n    def __enter__(self):\n        print('enter', self.n)\n        return self.n\n"
     "    def __exit__(self, t, v, tb):\n        print('exit', self.n)\nfor i in [1]:\n    with M(1) as a, M(2) as b:\n        print(a + b)\n        break\n",
     "enter 1\nenter 2\n3\nexit 2\nexit 1\n"},
};

TEST_F(CompileRunTest, CompiledProgramsPrintWhatPythonPrints) {
    for (const run_case_t &c : run_cases) {
        // The label tells which program failed, and the loop goes on to the remaining ones.
        EXPECT_EQ(run(c.src), c.out) << c.name;
    }
}

// The assignment after the print makes x local to the whole body, so the print must fail rather
// than fall back to the module's x = 1.
TEST_F(CompileRunTest, ANameAssignedLaterInAFunctionIsLocalThroughout) {
    std::string out = run("x = 1\ndef f():\n    print(x)\n    x = 2\ntry:\n    f()\nexcept NameError as e:\n    print(type(e).__name__)\n");
    // Only "Error" is looked for, so both NameError and a subclass such as UnboundLocalError pass.
    EXPECT_NE(out.find("Error"), std::string::npos) << out;
    // Had the print found the module's x, the output would hold a 1 and a newline.
    EXPECT_EQ(out.find("1\n"), std::string::npos) << out; // the global is never read
}

} // namespace

namespace {

// Goes through the steps by hand so that the dictionary in use as globals is known to the test and
// can be searched afterwards.
TEST_F(CompileRunTest, TheModuleFunctionRunsInTheCurrentGlobals) {
    // Declared outside the lambda, so the tree, function and dictionary stay on the C stack for
    // the collector to see while later steps allocate, and can still be read after the lambda
    // returns.
    struct ctx_t {
        tv_parse_tree_t tree;
        tv_obj_t fun;
        tv_obj_t globals;
    } c = {};
    bool raised = tv_test_raises([&] {
        c.globals = tv_obj_new_dict(2);
        // Has to come before the call, since the module body stores f and x by name and then looks
        // f up again for f(21).
        tv_globals_set(tv_obj_to_ptr<tv_obj_dict_t>(c.globals));
        // At module level locals and globals are the same dictionary, so a name stored through one
        // is found through the other.
        tv_locals_set(tv_obj_to_ptr<tv_obj_dict_t>(c.globals));
        const char *src = "def f(a):\n    return a * 2\nx = f(21)\n";
        tv_lexer_t *lex = tv_lexer_new_from_str_len(qstr_from_str("m.py"), src, strlen(src), 0);
        c.tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
        // The tree goes in by address because the compiler uses it up: its chunk is expected to be
        // null afterwards, so a second compile needs a fresh parse.
        c.fun = tv_compile(&c.tree, qstr_from_str("m.py"), false);
        // Compiling alone binds nothing; this call runs the module body, which defines f and
        // assigns x.
        tv_call_function_0(c.fun);
    });
    // Checked first, because after a raise the dictionary may never have been created or may lack
    // x.
    ASSERT_FALSE(raised);
    EXPECT_EQ(c.tree.chunk, nullptr);
    tv_map_elem_t *x = tv_map_lookup(&tv_obj_to_ptr<tv_obj_dict_t>(c.globals)->map, tv_obj_new_qstr(qstr_from_str("x")),
                                     TV_MAP_LOOKUP);
    // Stops here if x was never stored, as the next line reads through the pointer.
    ASSERT_NE(x, nullptr);
    // f(21) returns 21 * 2 = 42.
    EXPECT_EQ(x->value, tv_obj_new_small_int(42));
}

} // namespace
