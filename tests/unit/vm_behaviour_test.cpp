// The interpreter's own behaviour, where the firmware's texts or its
// host-side hooks matter: argument-binding errors, tracebacks and their
// line numbers, chained tracebacks, the recursion limit, undefined opcodes,
// with blocks over a native context manager, pend_throw, and the check
// points for background work and a keyboard interrupt from another thread.
#include <atomic>
#include <chrono>
#include <thread>

#include "py/objstr.h"
#include "supervisor/background_callback.h"
#include "tests/unit/vm_run_util.h"

namespace {

// ---- Argument binding ----

struct BindCase {
    // Python call expression, pasted as it stands into the script's print().
    const char *call;
    // The whole printed line without its newline: "ok" and the result, or the exception's type
    // name and text.
    const char *expected;
};

// The functions are defined in the test's script. For f(a, b=2) the count in the message depends
// on the direction of the error: too few arguments name the minimum, 1, and too many name the
// maximum, 2. h(), which has a keyword-only parameter, reports the missing position instead of a
// count.
constexpr BindCase kBindCases[] = {
    {"f()", "TypeError function takes 1 positional arguments but 0 were given"},
    {"f(1, 2, 3)", "TypeError function takes 2 positional arguments but 3 were given"},
    {"f(1, a=2)", "TypeError function got multiple values for argument 'a'"},
    {"f(1, c=3)", "TypeError unexpected keyword argument 'c'"},
    {"f(b=1)", "TypeError function missing required positional argument #1"},
    {"f(1)", "ok (1, 2)"},
    {"f(1, b=5)", "ok (1, 5)"},
    {"g()", "TypeError function missing keyword-only argument"},
    {"g(x=1)", "TypeError unexpected keyword argument 'x'"},
    {"g(k=1)", "ok 1"},
    {"g(1)", "TypeError function takes 0 positional arguments but 1 were given"},
    {"h()", "TypeError function missing required positional argument #1"},
    {"h(1)", "ok (1, 5)"},
    {"h(1, k=6)", "ok (1, 6)"},
    {"m(a=1)", "TypeError function missing required keyword argument 'k'"},
    {"m(1, k=2, z=3)", "TypeError unexpected keyword argument 'z'"},
    {"v(1, 2, 3, q=4)", "ok (1, (2, 3), {'q': 4})"},
    {"v()", "TypeError function takes 1 positional arguments but 0 were given"},
};

class VmBinding : public TvVmRunFixture, public ::testing::WithParamInterface<BindCase> {};

TEST_P(VmBinding, BindingErrorsHaveTheirExactTexts) {
    // All five functions are defined for every case, so a row can call any of them. The call is
    // evaluated before print() starts, so a binding error leaves no "ok" behind and the handler's
    // line is the entire output.
    std::string src = "def f(a, b=2):\n    return (a, b)\n"
                      "def g(*, k):\n    return k\n"
                      "def h(a, *, k=5):\n    return (a, k)\n"
                      "def m(a, *, k):\n    return (a, k)\n"
                      "def v(a, *args, **kw):\n    return (a, args, kw)\n"
                      "try:\n    print('ok', " +
                      std::string(GetParam().call) +
                      ")\nexcept TypeError as e:\n    print(type(e).__name__, e)\n";
    EXPECT_EQ(run(src), std::string(GetParam().expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Calls, VmBinding, ::testing::ValuesIn(kBindCases));

using VmBehaviour = TvVmRunFixture;

TEST_F(VmBehaviour, ReadingAnUnassignedLocalRaisesNameError) {
    // Three ways to an empty local: a later assignment makes x local to the whole function, del
    // empties y again, and inner() reads the closure variable z before h() has assigned it.
    EXPECT_EQ(run("def f():\n    print(x)\n    x = 1\ntry:\n    f()\nexcept NameError as e:\n    print(e)\n"
                  "def g():\n    y = 1\n    del y\n    return y\ntry:\n    g()\nexcept NameError as e:\n    print(e)\n"
                  "def h():\n    def inner():\n        return z\n    r = inner()\n    z = 1\n    return r\n"
                  "try:\n    h()\nexcept NameError as e:\n    print(e)\n"),
              "local variable referenced before assignment\n"
              "local variable referenced before assignment\n"
              "local variable referenced before assignment\n");
}

// ---- Tracebacks ----

TEST_F(VmBehaviour, TracebackNamesEveryFrameAndItsLine) {
    EXPECT_EQ(run("def inner():\n    raise ValueError('deep')\ndef outer():\n    inner()\nouter()\n"),
              "Traceback (most recent call last):\n"
              "  File \"test.py\", line 5, in <module>\n"
              "  File \"test.py\", line 4, in outer\n"
              "  File \"test.py\", line 2, in inner\n"
              "ValueError: deep\n");
}

TEST_F(VmBehaviour, TracebackLineIsRightAtTheEndOfALongFunction) {
    // Thousands of lines, and a gap of more than 2047 blank lines, need
    // several two-byte entries of the line table.
    std::string src = "def f():\n";
    for (int i = 0; i < 1500; i++) {
        src += "    x = 1\n";
    }
    src += std::string(3000, '\n');
    src += "    raise ValueError('end')\nf()\n";
    size_t raise_line = 1 + 1500 + 3000 + 1;
    EXPECT_EQ(run(src), "Traceback (most recent call last):\n"
                        "  File \"test.py\", line " +
                            std::to_string(raise_line + 1) +
                            ", in <module>\n"
                            "  File \"test.py\", line " +
                            std::to_string(raise_line) + ", in f\nValueError: end\n");
}

TEST_F(VmBehaviour, RaiseFromPrintsTheCauseNotTheContext) {
    // Raised inside the handler, the new exception has the old one as context as well as cause.
    // The explicit cause must win, which shows in the sentence between the two tracebacks.
    EXPECT_EQ(run("try:\n    raise ValueError('a')\nexcept ValueError as e:\n    raise RuntimeError('b') from e\n"),
              "Traceback (most recent call last):\n"
              "  File \"test.py\", line 2, in <module>\n"
              "ValueError: a\n"
              "\n"
              "The above exception was the direct cause of the following exception:\n"
              "\n"
              "Traceback (most recent call last):\n"
              "  File \"test.py\", line 4, in <module>\n"
              "RuntimeError: b\n");
}

TEST_F(VmBehaviour, RaiseInsideHandlerPrintsDuringHandling) {
    // Without "from" there is a context but no cause, so the joining sentence differs while both
    // tracebacks keep the same form.
    EXPECT_EQ(run("try:\n    raise ValueError('a')\nexcept ValueError:\n    raise RuntimeError('b')\n"),
              "Traceback (most recent call last):\n"
              "  File \"test.py\", line 2, in <module>\n"
              "ValueError: a\n"
              "\n"
              "During handling of the above exception, another exception occurred:\n"
              "\n"
              "Traceback (most recent call last):\n"
              "  File \"test.py\", line 4, in <module>\n"
              "RuntimeError: b\n");
}

TEST_F(VmBehaviour, ReraiseAddsNoSecondTracebackEntry) {
    EXPECT_EQ(run("try:\n    raise ValueError('a')\nexcept ValueError:\n    raise\n"),
              "Traceback (most recent call last):\n"
              "  File \"test.py\", line 2, in <module>\n"
              "ValueError: a\n");
    // With nothing being handled there is no exception to throw again, so the statement raises an
    // error of its own.
    EXPECT_EQ(run("raise\n"), "Traceback (most recent call last):\n"
                              "  File \"test.py\", line 1, in <module>\n"
                              "RuntimeError: no active exception to reraise\n");
}

// ---- Limits and bad code ----

TEST_F(VmBehaviour, UnboundedRecursionRaisesRuntimeErrorAndTheRunGoesOn) {
    EXPECT_EQ(run("def r(n):\n    return r(n + 1)\ntry:\n    r(0)\nexcept RuntimeError as e:\n    print(e)\n"),
              "maximum recursion depth exceeded\n");
    // fib(12) nests and returns many calls, so the right answer shows that the depth count was
    // unwound after the overflow.
    EXPECT_EQ(run("def fib(n):\n    return n if n < 2 else fib(n - 1) + fib(n - 2)\nprint(fib(12))\n"), "144\n");
    // The Python stack is back where it started.
    EXPECT_EQ(tv_pystack_usage(), 0u);
}

// Given to run() as a hook on the compiled module. The first child is the script's first function,
// and its prelude must be decoded to find where the opcodes begin. Overwriting the first one with
// 0xFF breaks that function alone, so the module's own code can still call it and catch the error.
void patch_first_function_opcode(tv_raw_code_t *module) {
    tv_raw_code_t *f = module->children[0];
    tv_bc_prelude_t prelude;
    tv_bc_decode_prelude(f->fun_data, &prelude);
    const_cast<uint8_t *>(prelude.opcodes)[0] = 0xFF;
}

TEST_F(VmBehaviour, UndefinedOpcodeRaisesNotImplementedError) {
    EXPECT_EQ(run("def f():\n    return 1\ntry:\n    f()\nexcept NotImplementedError as e:\n    print('caught', e)\n",
                  {}, patch_first_function_opcode),
              "caught opcode\n");
}

// ---- with over a native context manager ----

struct test_mgr_t {
    // Must stay the first member, because a pointer to the object is also used as a pointer to its
    // base, which holds the type.
    tv_obj_base_t base;
    tv_obj_t name;
    // The value __exit__ returns; true makes the with statement swallow the exception.
    bool suppress;
};

// Prints "enter" and the name. The returned name is what "as v" binds, hence "body a" in the first
// check.
tv_obj_t mgr_enter(tv_obj_t self_in) {
    test_mgr_t *self = tv_obj_to_ptr<test_mgr_t>(self_in);
    tv_obj_t args[2] = {tv_obj_new_qstr(qstr_from_str("enter")), self->name};
    tv_test_vm_print(2, args);
    return self->name;
}
TV_DEFINE_CONST_FUN_OBJ_1(mgr_enter_obj, mgr_enter);

// Receives exactly four arguments: the manager, then the exception's type, value and traceback. On
// a normal exit the type and value are None and print as such; otherwise the type is printed by
// its name, as in "exit d ValueError hidden". The traceback is left out of the output.
tv_obj_t mgr_exit(size_t n_args, const tv_obj_t *args) {
    test_mgr_t *self = tv_obj_to_ptr<test_mgr_t>(args[0]);
    tv_obj_t out[4] = {tv_obj_new_qstr(qstr_from_str("exit")), self->name,
                       args[1] == tv_const_none ? tv_const_none : tv_obj_new_qstr(tv_obj_to_ptr<tv_obj_type_t>(args[1])->name),
                       args[2]};
    tv_test_vm_print(4, out);
    return tv_obj_new_bool(self->suppress);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(mgr_exit_obj, 4, 4, mgr_exit);

constinit const tv_rom_map_elem_t mgr_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___enter__), TV_ROM_PTR(&mgr_enter_obj)},
    {TV_ROM_QSTR(TV_QSTR___exit__), TV_ROM_PTR(&mgr_exit_obj)},
};
TV_DEFINE_CONST_DICT(mgr_locals_dict, mgr_locals_table);
// The type offers nothing but its locals dict, where the with statement finds __enter__ and
// __exit__. It has no constructor, so scripts make instances through mgr_new.
TV_DEFINE_CONST_OBJ_TYPE(test_type_mgr, TV_QSTR_object, TV_TYPE_FLAG_NONE, locals_dict, &mgr_locals_dict);

// Scripts see this function under the name Mgr, so Mgr('a', False) reads like a constructor call.
// Any Python value is accepted for suppress and reduced to its truth.
tv_obj_t mgr_new(tv_obj_t name, tv_obj_t suppress) {
    test_mgr_t *m = tv_obj_malloc(test_mgr_t, &test_type_mgr);
    m->name = name;
    m->suppress = tv_obj_is_true(suppress);
    return tv_obj_from_ptr(m);
}
TV_DEFINE_CONST_FUN_OBJ_2(mgr_new_obj, mgr_new);

TEST_F(VmBehaviour, WithBlocksCallExitOnEveryWayOut) {
    // These names are added to the script's globals; the same list serves all the runs below.
    std::vector<std::pair<const char *, tv_obj_t>> extra = {{"Mgr", tv_obj_from_ptr(&mgr_new_obj)}};
    EXPECT_EQ(run("with Mgr('a', False) as v:\n    print('body', v)\nprint('after')\n", extra),
              "enter a\nbody a\nexit a None None\nafter\n");
    // In the second round break leaves the block before "loop 1" is printed, but exit still runs,
    // and i keeps the value 1.
    EXPECT_EQ(run("for i in range(3):\n    with Mgr('b', False):\n        if i == 1:\n            break\n"
                  "        print('loop', i)\nprint('i', i)\n",
                  extra),
              "enter b\nloop 0\nexit b None None\nenter b\nexit b None None\ni 1\n");
    // The exit line comes before "r": the return value is held while __exit__ runs and reaches the
    // caller afterwards.
    EXPECT_EQ(run("def f():\n    with Mgr('c', False):\n        return 'r'\nprint(f())\n", extra),
              "enter c\nexit c None None\nr\n");
    EXPECT_EQ(run("with Mgr('d', True):\n    raise ValueError('hidden')\nprint('suppressed')\n", extra),
              "enter d\nexit d ValueError hidden\nsuppressed\n");
    EXPECT_EQ(run("try:\n    with Mgr('e', False):\n        raise ValueError('seen')\nexcept ValueError as x:\n"
                  "    print('caught', x)\n",
                  extra),
              "enter e\nexit e ValueError seen\ncaught seen\n");
    // Two managers in one statement behave like nested blocks, so the one entered last exits
    // first.
    EXPECT_EQ(run("with Mgr('o', False), Mgr('i', False):\n    print('both')\n", extra),
              "enter o\nenter i\nboth\nexit i None None\nexit o None None\n");
    // continue has to pass through two layers on its way to the loop: the inner finally runs
    // first, then __exit__, and this happens in both rounds.
    EXPECT_EQ(run("for i in range(2):\n    with Mgr('n', False):\n        try:\n            continue\n"
                  "        finally:\n            print('fin', i)\nprint('done')\n",
                  extra),
              "enter n\nfin 0\nexit n None None\nenter n\nfin 1\nexit n None None\ndone\n");
}

// ---- pend_throw ----

TEST_F(VmBehaviour, PendThrowRaisesAtTheNextResumption) {
    // pend_throw stores an exception and returns the one stored before, None at first. send(None)
    // then raises 'p' at the first yield, so the handler prints and yields 3. 'q' is stored next,
    // but pend_throw(None) takes it back and returns it, so the last next() simply runs the
    // generator to its end.
    EXPECT_EQ(run("def g():\n    try:\n        yield 1\n        yield 2\n    except ValueError as e:\n"
                  "        print('pending', e)\n        yield 3\n"
                  "it = g()\nprint(next(it))\nprint(it.pend_throw(ValueError('p')))\nprint(it.send(None))\n"
                  "print(it.pend_throw(ValueError('q')))\nprint(it.pend_throw(None))\n"
                  "try:\n    next(it)\nexcept StopIteration:\n    print('end')\n"),
              "1\nNone\npending p\n3\nNone\nq\nend\n");
}

// ---- Check points ----

std::atomic<int> callbacks_run{0};
// Global, so that the record outlives the thread that queues it.
background_callback_t test_callback;

void count_callback(void *) {
    callbacks_run++;
}

// Reads the counter and does nothing else, so the script can watch for the callback without
// causing it to run.
tv_obj_t callback_seen() {
    return tv_obj_new_bool(callbacks_run.load() > 0);
}
TV_DEFINE_CONST_FUN_OBJ_0(callback_seen_obj, callback_seen);

TEST_F(VmBehaviour, BackgroundWorkRunsWhileALoopSpins) {
    callbacks_run = 0;
    std::thread poster([] {
        // The delay gives the script time to be spinning in its loop when the work arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        background_callback_add(&test_callback, count_callback, nullptr);
    });
    // The loop calls nothing that would run the queue itself: only the
    // check point at its backward jump can.
    std::string out = run("n = 0\nwhile not seen():\n    n = n + 1\nprint('seen')\n",
                          {{"seen", tv_obj_from_ptr(&callback_seen_obj)}});
    poster.join();
    EXPECT_EQ(out, "seen\n");
    // The callback was queued once, so it must have run once, however many check points the loop
    // passed. Had it never run, the loop would not have ended.
    EXPECT_EQ(callbacks_run.load(), 1);
}

TEST_F(VmBehaviour, KeyboardInterruptStopsAnEmptyLoopPromptly) {
    std::atomic<int64_t> posted_ns{0};
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The time is stored before the interrupt is sent, so the measured delay covers the whole
        // delivery.
        posted_ns = std::chrono::steady_clock::now().time_since_epoch().count();
        tv_sched_keyboard_interrupt();
    });
    std::string out = run("try:\n    while True:\n        pass\nexcept KeyboardInterrupt:\n    print('interrupted')\n");
    // Taken before the join, so waiting for the thread to finish is not counted.
    int64_t done_ns = std::chrono::steady_clock::now().time_since_epoch().count();
    interrupter.join();
    EXPECT_EQ(out, "interrupted\n");
    // The clock's counts are treated as nanoseconds, so dividing by 1e6 gives milliseconds.
    // posted_ns is set by now, because the thread has been joined.
    double ms = (double)(done_ns - posted_ns.load()) / 1e6;
    EXPECT_LT(ms, 100.0) << "the interrupt took " << ms << " ms to land";
    // Uncaught, it ends the program with a traceback at the loop.
    std::thread again([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        tv_sched_keyboard_interrupt();
    });
    out = run("x = 0\nwhile True:\n    x = x + 1\n");
    again.join();
    EXPECT_EQ(out, "Traceback (most recent call last):\n  File \"test.py\", line 3, in <module>\nKeyboardInterrupt: \n");
}

} // namespace
