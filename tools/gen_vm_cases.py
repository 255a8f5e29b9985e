#!/usr/bin/env python3
"""Writes tests/unit/vm_cases.inc: small programs for the interpreter with
the output CPython prints for them, for tests/unit/vm_cases_test.cpp.

    python3 tools/gen_vm_cases.py > tests/unit/vm_cases.inc

Only behaviour the firmware shares with CPython is listed here (control
flow, handler blocks, unwinding, chaining, generators, closures, argument
passing); messages that are the firmware's own are tested by hand. The
programs use print with positional arguments only.
"""
import io
import sys

CASES = []


def case(name, src):
    CASES.append((name, src.strip("\n") + "\n"))


case("return_runs_finally_first", """
def f():
    try:
        return 1
    finally:
        print("x")
print(f())
""")

case("return_in_finally_replaces_value", """
def f():
    try:
        return 1
    finally:
        return 2
print(f())
def g():
    try:
        raise ValueError("lost")
    finally:
        return "kept"
print(g())
""")

case("nested_finally_run_innermost_first_on_return", """
def f():
    try:
        try:
            return "v"
        finally:
            print("inner")
    finally:
        print("outer")
print(f())
""")

case("break_and_continue_run_finally", """
for i in range(4):
    try:
        if i == 1:
            continue
        if i == 3:
            break
        print("body", i)
    finally:
        print("fin", i)
print("after")
""")

case("break_through_two_finally_blocks_drops_iterator", """
def f():
    total = 0
    for i in range(10):
        for j in range(10):
            try:
                try:
                    if j == 2:
                        break
                    total = total + j
                finally:
                    print("a", i, j)
            finally:
                print("b", i, j)
        if i == 1:
            break
    return total
print(f())
""")

case("break_out_of_except_clause", """
for i in range(3):
    try:
        raise ValueError(i)
    except ValueError as e:
        print("caught", e)
        if i == 1:
            break
print("done", i)
""")

case("while_else_and_for_else", """
n = 0
while n < 3:
    n = n + 1
else:
    print("while else", n)
for i in range(3):
    if i == 5:
        break
else:
    print("for else", i)
for i in range(3):
    if i == 1:
        break
else:
    print("not printed")
print(i)
""")

case("try_except_else_finally_order", """
def f(fail):
    try:
        print("try")
        if fail:
            raise KeyError("k")
    except KeyError:
        print("except")
    else:
        print("else")
    finally:
        print("finally")
f(False)
f(True)
""")

case("except_clauses_matched_in_order", """
def f(exc):
    try:
        raise exc
    except (TypeError, KeyError) as e:
        return "tuple " + type(e).__name__
    except LookupError as e:
        return "base " + type(e).__name__
    except Exception:
        return "any"
print(f(KeyError("a")))
print(f(IndexError("b")))
print(f(ValueError("c")))
print(f(TypeError))
""")

case("unmatched_exception_propagates_through_finally", """
def f():
    try:
        try:
            raise ValueError("v")
        except KeyError:
            print("wrong")
        finally:
            print("inner finally")
    except ValueError as e:
        print("outer caught", e)
f()
""")

case("bare_raise_reraises_the_handled_exception", """
def f():
    try:
        raise ValueError("first")
    except ValueError:
        try:
            raise KeyError("second")
        except KeyError:
            pass
        raise
try:
    f()
except ValueError as e:
    print("got", type(e).__name__, e)
""")

case("exception_in_except_block_records_context", """
try:
    try:
        raise ValueError("a")
    except ValueError:
        raise KeyError("b")
except KeyError as e:
    c = e.__context__
    print(type(c).__name__, c, e.__cause__, e.__suppress_context__)
""")

case("raise_from_sets_cause_and_suppresses_context", """
try:
    try:
        raise ValueError("a")
    except ValueError as v:
        raise KeyError("b") from v
except KeyError as e:
    print(type(e.__cause__).__name__, e.__cause__, e.__suppress_context__)
    print(type(e.__context__).__name__)
try:
    raise KeyError("c") from None
except KeyError as e:
    print(e.__cause__, e.__suppress_context__)
try:
    raise KeyError("d") from ValueError
except KeyError as e:
    print(type(e.__cause__).__name__, e.__suppress_context__)
""")

case("exception_from_called_function_in_handler_gets_context", """
def fail():
    raise KeyError("inner")
try:
    try:
        raise ValueError("outer")
    except ValueError:
        fail()
except KeyError as e:
    print(type(e.__context__).__name__, e.__context__)
""")

case("handled_exception_is_not_context_after_handler", """
try:
    raise ValueError("a")
except ValueError:
    pass
try:
    raise KeyError("b")
except KeyError as e:
    print(e.__context__)
""")

case("unwinding_from_deep_calls_runs_every_finally", """
def down(n):
    try:
        if n == 0:
            raise ValueError("bottom")
        return down(n - 1)
    finally:
        if n % 10 == 0:
            print("unwound", n)
try:
    down(40)
except ValueError as e:
    print("caught", e)
""")

case("class_raised_without_arguments", """
try:
    raise ValueError
except ValueError as e:
    print(type(e).__name__, e.args)
""")

case("name_bound_by_except_is_deleted", """
try:
    raise ValueError("x")
except ValueError as e:
    pass
try:
    print(e)
except NameError:
    print("e is gone")
""")

case("generators_send_and_return_value", """
def h():
    x = yield 1
    print("got", x)
    y = yield x + 1
    return y
it = h()
print(next(it))
print(it.send(10))
try:
    it.send(5)
except StopIteration as e:
    print("stop", e.value)
try:
    next(it)
except StopIteration as e:
    print("again", e.value)
""")

case("generator_throw_reaches_handler_at_yield", """
def g():
    while True:
        try:
            yield "ready"
        except ValueError as e:
            print("handled", e)
it = g()
print(next(it))
print(it.throw(ValueError("boom")))
print(it.throw(ValueError, ValueError("two")))
""")

case("generator_close_runs_finally", """
def g():
    try:
        yield 1
        yield 2
    finally:
        print("cleanup")
it = g()
print(next(it))
print(it.close())
print(it.close())
fresh = g()
print(fresh.close())
""")

case("throw_into_unstarted_generator_raises_at_once", """
def g():
    try:
        yield 1
    except ValueError:
        print("never")
it = g()
try:
    it.throw(ValueError("early"))
except ValueError as e:
    print("raised", e)
try:
    next(it)
except StopIteration:
    print("finished")
""")

case("stop_iteration_inside_generator_becomes_runtime_error", """
def g():
    yield 1
    raise StopIteration
it = g()
print(next(it))
try:
    next(it)
except RuntimeError as e:
    print("RuntimeError", e)
""")

case("generator_refusals", """
def g():
    yield 1
it = g()
try:
    it.send(1)
except TypeError as e:
    print("TypeError", e)
print(it.send(None))
def selfish():
    next(me)
    yield 1
me = selfish()
try:
    next(me)
except ValueError as e:
    print("ValueError", e)
def stubborn():
    try:
        yield 1
    except GeneratorExit:
        yield 2
it = stubborn()
next(it)
try:
    it.close()
except RuntimeError as e:
    print("RuntimeError", e)
def leaky():
    try:
        yield 1
    except GeneratorExit:
        raise KeyError("k")
it = leaky()
next(it)
try:
    it.close()
except KeyError:
    print("close let KeyError through")
""")

case("yield_from_delegates_send_throw_and_return", """
def inner():
    try:
        x = yield "i1"
        print("inner got", x)
        yield "i2"
    except ValueError as e:
        print("inner caught", e)
        yield "i3"
    return "result"
def outer():
    r = yield from inner()
    print("outer got", r)
    yield "o1"
it = outer()
print(next(it))
print(it.send("s"))
print(it.throw(ValueError("k")))
print(next(it))
print(list(outer()))
""")

case("yield_from_iterables_and_generator_expressions", """
def g():
    yield from range(3)
    yield from [7, 8]
print(list(g()))
print(list(x * 2 for x in range(4) if x != 2))
print(list(zip(range(3), "abc")))
""")

case("stop_iteration_from_a_native_iterator_ends_loops_and_delegation", """
def stop(x):
    if x == 2:
        raise StopIteration("v")
    return x
def g():
    r = yield from map(stop, range(5))
    yield ("r", r)
print(list(g()))
for v in map(stop, range(5)):
    print("for", v)
print("after")
""")

case("generator_in_for_loop_and_finished_state", """
def count(n):
    i = 0
    while i < n:
        yield i
        i = i + 1
for v in count(3):
    print(v)
it = count(1)
print(list(it), list(it))
""")

case("closures_share_cells", """
def make():
    n = 0
    def inc():
        nonlocal n
        n = n + 1
        return n
    def get():
        return n
    return inc, get
inc, get = make()
inc(); inc()
print(get())
fs = []
for i in range(3):
    fs.append(lambda: i)
print([f() for f in fs])
def capture(a, b):
    def f(c):
        return a + b + c
    return f
print(capture(1, 2)(3))
""")

case("closure_over_parameter_and_many_cells", """
def outer(a, b, c):
    def inner(x, y, z):
        return a * 100 + b * 10 + c + x + y + z
    return inner
print(outer(1, 2, 3)(0, 0, 1))
print(outer(4, 5, 6)(1, 1, 1))
""")

case("unpacking_forms", """
a, b = 1, 2
a, b = b, a
print(a, b)
x, *y, z = range(6)
print(x, y, z)
*h, t = [1, 2, 3]
print(h, t)
(p, q), r = (1, 2), 3
print(p, q, r)
for k, v in [(1, "a"), (2, "b")]:
    print(k, v)
try:
    a, b = [1, 2, 3]
except ValueError:
    print("too many")
""")

case("call_forms_and_defaults", """
def f(a, b=2, *args, k=3, **kw):
    return (a, b, args, k, kw)
print(f(1))
print(f(1, 5, 6, 7))
print(f(1, k=9))
print(f(b=4, a=3))
print(f(*[1, 2, 3], **{"k": 4, "z": 5}))
print(f(1, *(2, 3), k=4, **{"w": 6}))
def g(*, k, m=2):
    return k, m
print(g(k=1), g(m=3, k=4))
lam = lambda x, y=10: x + y
print(lam(1), lam(1, 2))
""")

case("comprehension_forms", """
print([x * y for x in range(3) for y in range(3) if x != y])
print({x % 3 for x in range(10)})
print({x: x * x for x in range(4)})
print([[j for j in range(i)] for i in range(4)])
""")

case("boolean_operators_and_comparisons", """
print(1 and 2, 0 and 2, 0 or 3, 4 or 5, not 0, not 7)
print(1 < 2 < 3, 3 < 2 < 1, 1 == 1 != 2)
print(1 if 0 else 2, 3 if 1 else 4)
x = None
print(x is None, x is not None, 2 in [1, 2], 2 not in [1, 2])
""")

case("small_int_arithmetic_and_overflow", """
a = 1073741823
print(a + 1, -a - 2, a * 2, 7 // 2, -7 // 2, 7 % 3, -7 % 3, 2 ** 40)
x = 0
for i in range(100):
    x = x + i
print(x)
x += 5
x -= 2
x *= 3
print(x)
""")

case("globals_shadow_builtins_and_restore", """
print(range(3))
def range(n):
    return "mine"
print(range(3))
del range
print(list(range(3)))
def f():
    global g
    g = 5
f()
print(g)
""")

case("global_loads_see_rebinding_growth_and_deletion", """
def f():
    return g()
def g():
    return 1
print(f())
def g():
    return 2
print(f())
x = 10
def h():
    return x
print(h(), h())
x = 11
print(h())
""" + "".join("v%d = %d\n" % (i, i) for i in range(60)) + """
print(h(), v59)
del x
try:
    h()
except NameError:
    print("x is gone")
x = 5
print(h())
""")

case("subscripts_attributes_and_deletion", """
d = {}
d["a"] = 1
d["b"] = 2
del d["a"]
print(d)
l = [1, 2, 3, 4]
l[1:3] = [9]
print(l, l[-1], l[::2])
del l[0]
print(l)
""")

case("nested_functions_and_recursion", """
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)
print(fib(15))
def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)
print(fact(20))
""")


def run(src):
    out = io.StringIO()

    def tprint(*args):
        out.write(" ".join(str(a) for a in args) + "\n")

    try:
        exec(compile(src, "test.py", "exec"), {"print": tprint, "__name__": "__main__"})
    except BaseException as e:  # noqa: BLE001 - a case must not raise
        sys.exit("case raised %r:\n%s" % (e, src))
    return out.getvalue()


def main():
    print("// Generated by tools/gen_vm_cases.py from CPython %d.%d; do not edit." % sys.version_info[:2])
    print("// Each entry: name, program, the output CPython prints.")
    for name, src in CASES:
        exp = run(src)
        print("{%s, R\"tvsrc(%s)tvsrc\", R\"tvexp(%s)tvexp\"}," % ('"' + name + '"', src, exp))


if __name__ == "__main__":
    main()
