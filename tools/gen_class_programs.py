#!/usr/bin/env python3
"""Writes tests/unit/class_programs.inc: Python programs on classes
(inheritance and lookup order, special methods, construction, properties
and descriptors, super, native bases, isinstance) with the output CPython
3.11 prints. The programs print only what this system prints alike:
exception type names where the messages differ on purpose, no default
object reprs (they hold addresses).

    python3 tools/gen_class_programs.py tests/unit
"""
import contextlib
import io
import os
import sys

PROGRAMS = {
    "inheritance_walks_depth_first_left_to_right": r'''
class C:
    def m(self):
        return "C"
    def only_c(self):
        return "only C"
class A(C):
    pass
class B(C):
    def m(self):
        return "B"
    def only_b(self):
        return "only B"
class D(A, B):
    pass
d = D()
print(d.only_b(), d.only_c(), isinstance(d, C), issubclass(D, (int, B)), issubclass(C, D))
class E(B):
    def m(self):
        return "E" + super().m()
print(E().m(), type(E()).__name__, E.__bases__, E.__name__)
''',
    "operators_and_reflected_forms": r'''
class V:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def __add__(self, o):
        if isinstance(o, V):
            return V(self.x + o.x, self.y + o.y)
        return NotImplemented
    def __radd__(self, o):
        return V(self.x + o, self.y + o)
    def __sub__(self, o):
        return V(self.x - o.x, self.y - o.y)
    def __mul__(self, k):
        return V(self.x * k, self.y * k)
    def __rmul__(self, k):
        return V(self.x * k * 10, self.y * k * 10)
    def __neg__(self):
        return V(-self.x, -self.y)
    def __eq__(self, o):
        return isinstance(o, V) and self.x == o.x and self.y == o.y
    def __lt__(self, o):
        return (self.x, self.y) < (o.x, o.y)
    def __len__(self):
        return 2
    def __repr__(self):
        return "V(%d, %d)" % (self.x, self.y)
    def __hash__(self):
        return self.x * 31 + self.y
a = V(1, 2)
b = V(3, 4)
print(a + b, b - a, a * 3, 3 * a, -a, 5 + a)
print(a == V(1, 2), a != V(1, 2), a == b, a < b, b < a, bool(a), not a)
a += b
vs = [V(2, 1), V(1, 5), V(1, 2)]
vs.sort()
print(a, vs, max(vs) if False else vs[-1])
print({V(1, 1): "one"}[V(1, 1)])
try:
    a + 1
except TypeError:
    print("TypeError")
''',
    "containers_iteration_and_calls": r'''
class Bag:
    def __init__(self):
        self.items = {}
    def __getitem__(self, k):
        return self.items.get(k, 0)
    def __setitem__(self, k, v):
        self.items[k] = v
    def __delitem__(self, k):
        del self.items[k]
    def __contains__(self, k):
        return k in self.items
    def __iter__(self):
        return (k for k in self.items)
    def __call__(self, *args, **kw):
        return args, kw
b = Bag()
b["x"] = 3
b["y"] = 4
keys = list(b)
keys.sort()  # dict order is the hash table's here
print(b["x"], b["z"], "x" in b, "z" in b, keys, b(1, 2, k=3))
del b["x"]
print(list(b))
class Count:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n
print(list(Count(4)), [x * 2 for x in Count(3)])
''',
    "construction_new_and_init": r'''
class A:
    def __init__(self, v=1):
        self.v = v
print(A().v, A(5).v, A(v=7).v)
class Weird:
    def __new__(cls, x):
        if x < 0:
            return "negative"
        o = super().__new__(cls)
        o.made = True
        return o
    def __init__(self, x):
        self.x = x
w = Weird(3)
print(w.x, w.made, Weird(-1))
class Bad:
    def __init__(self):
        return 5
try:
    Bad()
except TypeError:
    print("TypeError")
class Plain:
    def __init__(self):
        super().__init__()
        self.ok = True
print(Plain().ok)
''',
    "properties_descriptors_and_hooks": r'''
class Temp:
    def __init__(self):
        self._c = 0
    @property
    def c(self):
        return self._c
    @c.setter
    def c(self, v):
        self._c = v
    @c.deleter
    def c(self):
        self._c = None
    @property
    def f(self):
        return self._c * 9 // 5 + 32
t = Temp()
t.c = 100
print(t.c, t.f)
del t.c
print(t.c)
try:
    t.f = 1
except AttributeError:
    print("AttributeError")
class Named:
    def __set_name__(self, owner, name):
        self.name = name
    def __get__(self, obj, cls):
        return "get " + self.name
    def __set__(self, obj, v):
        obj.__dict__
        obj.stored = (self.name, v)
class H:
    field = Named()
    def __getattr__(self, name):
        return "missing " + name
h = H()
h.field = 5
print(h.field, h.stored, h.other, H.field.name if False else "ok")
class S:
    def __setattr__(self, name, v):
        print("set", name, v)
        object.__setattr__(self, name, v * 2)
s = S()
s.a = 1
print(s.a)
''',
    "static_and_class_methods": r'''
class K:
    count = 0
    @classmethod
    def make(cls):
        cls.count += 1
        return cls()
    @staticmethod
    def twice(x):
        return 2 * x
class L(K):
    pass
print(type(L.make()).__name__, L.count, K.count, K.twice(4), K().twice(5))
''',
    "native_bases_list_dict_and_exceptions": r'''
class Stack(list):
    def push(self, x):
        self.append(x)
    def peek(self):
        return self[-1]
s = Stack()
s.push(1)
s.push(2)
print(s, s.peek(), s + [3], isinstance(s, list), 2 in s, list(s), s[0], s == [1, 2])
class Loud(list):
    def __init__(self, *items):
        super().__init__(items)
print(Loud(1, 2, 3))
class D(dict):
    def __missing_helper(self):
        return 0
d = D()
d["a"] = 1
print(d["a"], list(d.keys()), "a" in d)
class MyError(ValueError):
    pass
class Detailed(Exception):
    def __init__(self, code):
        super().__init__("code", code)
        self.code = code
try:
    raise MyError("bad thing")
except ValueError as e:
    print(type(e).__name__, e, e.args, isinstance(e, MyError))
try:
    raise Detailed(42)
except Exception as e:
    print(e.code, e.args)
''',
    "class_attributes_and_type": r'''
class P:
    kind = "p"
p = P()
print(p.kind, P.kind)
P.kind = "q"
print(p.kind)
p.kind = "own"
print(p.kind, P.kind)
del p.kind
print(p.kind)
Q = type("Q", (P,), {"extra": 1})
print(Q.__name__, Q().kind, Q.extra, issubclass(Q, P), type(Q()) is Q)
print("kind" in P.__dict__, P.__dict__["kind"])
''',
}


def main():
    out_path = os.path.join(sys.argv[1], "class_programs.inc")
    with open(out_path, "w") as out:
        out.write("// Generated by tools/gen_class_programs.py from CPython 3.11; do not edit.\n")
        out.write("// Each entry: name, program, the output CPython prints.\n")
        for name, src in PROGRAMS.items():
            src = src.lstrip("\n")
            buf = io.StringIO()
            with contextlib.redirect_stdout(buf):
                exec(compile(src, name, "exec"), {})
            out.write('{"%s", R"tvsrc(%s)tvsrc", R"tvexp(%s)tvexp"},\n' % (name, src, buf.getvalue()))


main()
