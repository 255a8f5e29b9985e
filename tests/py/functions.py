# cpython-agrees
def f(a, b=2, *args, c=3, **kw):
    return (a, b, args, c, list(kw.items()))

print(f(1))
print(f(1, 5, 6, 7, c=8, d=9))
print(f(*[1, 2, 3], **{"c": 4, "e": 5}))
print(f(b=7, a=0))

def counter():
    n = 0
    def inc(step=1):
        nonlocal n
        n += step
        return n
    return inc

c = counter()
c()
c(5)
print(c(), c.__name__)

def make_adders():
    return [lambda x, i=i: x + i for i in range(3)]

print([g(10) for g in make_adders()])
print((lambda *a, **k: (a, k))(1, x=2))

def deco(fn):
    def wrapper(*a):
        return "<" + str(fn(*a)) + ">"
    return wrapper

@deco
def sq(x):
    return x * x

print(sq(7))

def rec(n):
    return 1 if n <= 1 else n * rec(n - 1)

print(rec(25))

def kwonly(*, key):
    return key

print(kwonly(key="k"))
g = 1
def uses_global():
    global g
    g += 1
    return g
print(uses_global(), g)
