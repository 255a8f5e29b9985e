# cpython-agrees
# Classes beyond the basics: properties with setters and deleters and their
# inheritance, super through three levels and in class methods, special
# methods for calls, iteration, truth, hashing, containment, attribute
# hooks and ordering, and named tuples.
from collections import namedtuple

class Temperature:
    def __init__(self):
        self._c = 0
    @property
    def celsius(self):
        return self._c
    @celsius.setter
    def celsius(self, v):
        if v < -273:
            raise ValueError("below absolute zero")
        self._c = v
    @celsius.deleter
    def celsius(self):
        print("deleting")
        self._c = None
    @property
    def fahrenheit(self):
        return self._c * 9 // 5 + 32

t = Temperature()
t.celsius = 100
print(t.celsius, t.fahrenheit)
try:
    t.celsius = -300
except ValueError as e:
    print("ValueError", e)
try:
    t.fahrenheit = 5
except AttributeError:
    print("read-only property")
del t.celsius
print(t.celsius)

class Kelvin(Temperature):
    @property
    def kelvin(self):
        return self.celsius + 273
k = Kelvin()
k.celsius = 27
print(k.kelvin, k.fahrenheit)

class A:
    def who(self):
        return ["A"]
    @classmethod
    def make(cls):
        return "made " + cls.__name__
class B(A):
    def who(self):
        return ["B"] + super().who()
    @classmethod
    def make(cls):
        return super().make() + " via B"
class C(B):
    def who(self):
        return ["C"] + super().who()
print(C().who(), C.make(), B.make(), super(C, C()).who())

class Countdown:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n <= 0:
            raise StopIteration
        self.n -= 1
        return self.n
print(list(Countdown(4)), [x for x in Countdown(2)], sum(Countdown(5)))

class Multiplier:
    def __init__(self, k):
        self.k = k
    def __call__(self, x, *, twice=False):
        return x * self.k * (2 if twice else 1)
m = Multiplier(3)
print(m(5), m(5, twice=True), callable(m), callable(5))

class Box:
    def __init__(self, items):
        self.items = items
    def __bool__(self):
        return bool(self.items)
    def __len__(self):
        return len(self.items)
    def __contains__(self, x):
        return x in self.items
    def __eq__(self, other):
        return isinstance(other, Box) and self.items == other.items
    def __hash__(self):
        return hash(tuple(self.items))
    def __getitem__(self, i):
        return self.items[i]
print(bool(Box([])), bool(Box([0])), len(Box([1, 2])), 2 in Box([1, 2]), 3 in Box([1, 2]))
print(Box([1]) == Box([1]), Box([1]) != Box([2]), len({Box([1]), Box([1]), Box([2])}), Box([7, 8])[1])

class Dynamic:
    def __init__(self):
        self.real = "real"
    def __getattr__(self, name):
        if name.startswith("x"):
            return "made " + name
        raise AttributeError(name)
d = Dynamic()
print(d.real, d.xyz, hasattr(d, "xa"), hasattr(d, "nope"), getattr(d, "nope", "default"))

class Recorder:
    def __setattr__(self, name, value):
        print("set", name, value)
        object.__setattr__(self, name, value)
r = Recorder()
r.a = 1
print(r.a)

class Version:
    def __init__(self, *parts):
        self.parts = parts
    def __lt__(self, other):
        return self.parts < other.parts
    def __repr__(self):
        return "V" + ".".join(str(p) for p in self.parts)
    def __str__(self):
        return "version " + ".".join(str(p) for p in self.parts)
vs = [Version(1, 2), Version(1, 0, 5), Version(0, 9)]
print(sorted(vs), min(vs), max(vs, key=lambda v: v.parts), str(vs[0]), repr(vs[0]))

Point = namedtuple("Point", "x y")
p = Point(1, y=2)
print(p, p.x + p.y, p[0], tuple(p), p == (1, 2), len(p))
x, y = p
print(x, y, Point(*p), Point(y=9, x=8))
Color = namedtuple("Color", ["r", "g", "b"])
print(Color(255, 0, 128), isinstance(Color(1, 2, 3), tuple))
try:
    p.x = 10
except AttributeError:
    print("named tuples are read-only")

class Pair(namedtuple("PairBase", "a b")):
    def total(self):
        return self.a + self.b
print(Pair(3, 4).total(), Pair(3, 4).a, isinstance(Pair(1, 2), tuple))

class MyError(Exception):
    def __init__(self, code):
        super().__init__("code %d" % code)
        self.code = code
try:
    raise MyError(7)
except Exception as e:
    print(type(e).__name__, e.code, e.args, isinstance(e, MyError))

class Meta:
    instances = 0
    def __new__(cls, *args):
        Meta.instances += 1
        return super().__new__(cls)
    def __init__(self, v):
        self.v = v
print(Meta(1).v, Meta(2).v, Meta.instances)
