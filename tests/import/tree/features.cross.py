# Everything a compiled module must carry: nested functions, closures, a
# class, big integers, floats, tuples, bytes, generators and exceptions.
def outer(a):
    def middle(b):
        def inner(c):
            return (a, b, c)
        return inner
    return middle
print("nested", outer(1)(2)(3))

def make_counter():
    count = 0
    def step(by=1):
        nonlocal count
        count += by
        return count
    return step
c = make_counter()
c(); c(5)
print("closure", c(), [f() for f in [lambda i=i: i * i for i in range(5)]])

class Shape:
    sides = 0
    def __init__(self, name):
        self.name = name
    def describe(self):
        return "%s with %d sides" % (self.name, self.sides)
class Square(Shape):
    sides = 4
    def __init__(self):
        super().__init__("square")
    @property
    def angles(self):
        return (90,) * self.sides
sq = Square()
print("class", sq.describe(), sq.angles, isinstance(sq, Shape), Square.__name__)

big = 123456789012345678901234567890
print("big", big, -big // 7, big * big, 2 ** 64 - 1, -(2 ** 31))
print("float", 0.1, 1.0 / 3.0, 3.25e-12, -7.5e20, 16777216.0)
print("tuple", (1, (2.5, ("three", (b"four", None))), True, ...))
print("bytes", b"\x00\x01\xfe\xff", b"", b"text", "caf\u00e9")
print("complex", 1 + 2j, -0.5j)

def gen(n):
    for i in range(n):
        yield i * i
    return "done"
print("gen", list(gen(4)), sum(x for x in gen(5)))
try:
    raise KeyError("k")
except KeyError as e:
    print("except", repr(e))
