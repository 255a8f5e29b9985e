# cpython-agrees
# eval, exec and compile with the default and explicit namespaces, globals
# and locals, next on iterators and generators, and dir on objects and on the locals.
print(eval("1 + 1"), eval("x * 2", {"x": 21}), eval(b"3 * 3"))
g = {"base": 10}
exec("def add(n):\n    return base + n\nresult = add(5)", g)
print(g["result"], g["add"](1), sorted(k for k in g if k != "__builtins__"))
loc = {}
exec("y = base * 3", g, loc)
print(loc, "y" in g)
code = compile("40 + 2", "calc", "eval")
print(eval(code), type(code).__name__)
code = compile("z = 7\nprint('exec ran', z)", "prog", "exec")
ns = {}
exec(code, ns)
print(ns["z"])
for mode in ("bad", "EXEC"):
    try:
        compile("1", "f", mode)
    except ValueError:
        print("ValueError for", mode)
for bad in ([], 5):
    try:
        eval("1", bad)
    except TypeError:
        print("TypeError for", type(bad).__name__)
try:
    eval("1 +")
except SyntaxError:
    print("SyntaxError")
try:
    exec("raise KeyError('inside')")
except KeyError as e:
    print("KeyError", e.args)
print(eval("unknown_here", {"unknown_here": 5}))
try:
    eval("unknown_here")
except NameError:
    print("NameError")

def f():
    return globals()
print(f() is globals(), locals() is globals(), "f" in globals())

def next_or(it, default):
    try:
        return next(it)
    except StopIteration:
        return default
it = iter([1, 2])
print(next(it), next_or(it, "dflt"), next_or(it, "dflt"), next_or(iter(()), None))
def gen():
    yield 1
g2 = gen()
print(next_or(g2, 0), next_or(g2, 0), next_or(g2, 0))
try:
    next(iter([]))
except StopIteration:
    print("StopIteration")

class WithDir:
    def __dir__(self):
        return ["custom", "names"]
class Plain:
    cls_attr = 1
    def method(self):
        pass
p = Plain()
p.inst = 2
names = dir(p)
print(dir(WithDir()), [n for n in ("cls_attr", "method", "inst", "missing") if n in names])
print([n for n in ("append", "pop", "sort", "upper") if n in dir([])])
print([n for n in ("bit_length", "to_bytes", "upper") if n in dir(5)])
print("sqrt" in dir(__import__("math")))
