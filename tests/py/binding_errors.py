# Argument binding errors: the TypeError texts are this system's own (they
# name no function and count positional parameters, including self), so
# this .exp is checked by hand against the binding rules, not CPython.
def f(a, b, c=3, *, d, e=5):
    return (a, b, c, d, e)

def g(x):
    return x

def h(*, k):
    return k

class C:
    def m(self, y):
        return y

cases = [
    lambda: f(1, 2, d=4),
    lambda: f(1, d=4),
    lambda: f(1, 2, 3, 4, d=4),
    lambda: f(1, 2),
    lambda: f(1, 2, d=4, z=9),
    lambda: f(1, 2, a=1, d=4),
    lambda: g(),
    lambda: g(1, 2),
    lambda: h(1),
    lambda: C().m(),
    lambda: C().m(1, 2),
    lambda: g(**{"x": 1}),
    lambda: g(*[1, 2, 3]),
]
for case in cases:
    try:
        print(case())
    except TypeError as e:
        print("TypeError:", e)
