# cpython-agrees
def gen(n):
    for i in range(n):
        yield i * 10
    return "done"

print(list(gen(4)))
g = gen(2)
print(next(g), next(g))
try:
    next(g)
except StopIteration as e:
    print("stop", e.value)

def inner():
    x = yield 1
    print("inner got", x)
    yield 2
    return "inner result"

def outer():
    r = yield from inner()
    print("outer got", r)
    yield 3

o = outer()
print(next(o))
print(o.send("hello"))
print(next(o))
total = 0
for x in (x * x for x in range(10)):
    total += x
print(total)

def closing():
    try:
        yield 1
        yield 2
    finally:
        print("cleanup")

c = closing()
print(next(c))
c.close()
print(list(gen(0)), [y for y in gen(3)])
