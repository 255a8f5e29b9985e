# cpython-agrees
# Cells and closures: shared cells between sibling closures, nonlocal at
# several depths, late binding in loops and defaults that bind early,
# closures over parameters, comprehensions and generator expressions that
# capture, and a class body that cannot see its enclosing function's names
# by assignment.
def counter_pair():
    n = 0
    def inc():
        nonlocal n
        n += 1
        return n
    def get():
        return n
    return inc, get

inc, get = counter_pair()
inc(); inc()
print(get(), inc(), get())

def depth3():
    x = "outer"
    def mid():
        def inner():
            nonlocal x
            x = x + "+inner"
            return x
        return inner()
    mid()
    return x
print(depth3())

late = [lambda: i for i in range(3)]
early = [lambda i=i: i for i in range(3)]
print([f() for f in late], [f() for f in early])

def make_adders(*bases):
    return [lambda v, b=b: v + b for b in bases]
print([f(10) for f in make_adders(1, 2, 3)])

def param_closure(a, b=5, *rest, key="k", **kw):
    def show():
        return (a, b, rest, key, sorted(kw))
    return show
print(param_closure(1)(), param_closure(1, 2, 3, 4, key="x", z=1, y=2)())

def capture_in_comprehension(k):
    squares = [x * k for x in range(4)]
    lookup = {x: x + k for x in range(3)}
    total = sum(x * k for x in range(4))
    return squares, lookup, total
print(capture_in_comprehension(3))

def rebinding():
    value = 1
    def read():
        return value
    value = 2
    return read()
print(rebinding())

def unbound():
    def read():
        return later
    try:
        read()
    except NameError as e:
        print("NameError before assignment")
    later = 1
    return read()
print(unbound())

def recursive_closure(n):
    def fact(k):
        return 1 if k <= 1 else k * fact(k - 1)
    return fact(n)
print(recursive_closure(10))

def class_in_function(tag):
    class Tagged:
        label = tag
        def describe(self):
            return "tagged " + tag
    return Tagged
T = class_in_function("blue")
print(T.label, T().describe())

def generator_closure(step):
    def gen(n):
        for i in range(n):
            yield i * step
    return gen
print(list(generator_closure(3)(4)))

x = "global"
def shadow():
    x = "local"
    def inner():
        global x
        return x
    return inner()
print(shadow())

def deleted():
    v = 1
    def read():
        return v
    del v
    try:
        read()
    except NameError:
        print("NameError after del")
deleted()
print([(lambda n: (lambda: n * n))(k)() for k in range(4)])
