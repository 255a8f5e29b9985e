# cpython-agrees
# Attribute and method lookups repeated in loops, with every kind of change
# in between that must show at the next lookup: a method replaced, added to
# a subclass, or deleted from a class; an instance attribute that shadows a
# method and is deleted again; __getattr__ and __setattr__ added to a class
# after its instances were used; a base's class attribute changed; a
# property replaced by a plain value; and classes made anew in a loop.


class Base:
    kind = "base"

    def who(self):
        return "Base.who"

    def twice(self):
        return self.who() + "+" + self.who()


class Mid(Base):
    pass


class Leaf(Mid):
    def __init__(self):
        self.n = 0


def calls(obj, name, times=3):
    return [getattr(obj, name)() for _ in range(times)]


x = Leaf()
print(calls(x, "who"), x.twice(), x.kind)

Mid.who = lambda self: "Mid.who"
print(calls(x, "who"), x.twice())

Leaf.who = lambda self: "Leaf.who"
print(calls(x, "who"))

del Leaf.who
print(calls(x, "who"))
del Mid.who
print(calls(x, "who"))

x.who = lambda: "instance who"
print(calls(x, "who"), x.twice())
del x.who
print(calls(x, "who"))

Base.kind = "changed"
print(x.kind, Leaf.kind, Leaf().kind)
Mid.kind = "mid"
print(x.kind, Base().kind)
del Mid.kind
print(x.kind)

# A name looked up and missing, then made to exist in several ways.
for step in range(4):
    try:
        print(step, x.later())
    except AttributeError:
        print(step, "missing")
    if step == 0:
        Base.later = lambda self: "from Base"
    elif step == 1:
        Leaf.later = lambda self: "from Leaf"
    elif step == 2:
        x.later = lambda: "from instance"


class Plain:
    pass


p = Plain()
for i in range(3):
    try:
        print(p.anything)
    except AttributeError:
        print("no anything")
    if i == 1:
        Plain.__getattr__ = lambda self, name: "got " + name
print(p.anything, p.other)

log = []
for i in range(3):
    p.value = i
    if i == 1:
        Plain.__setattr__ = lambda self, name, v: log.append((name, v))
print(p.value, log)


class WithProp:
    @property
    def size(self):
        return 10


w = WithProp()
print([w.size for _ in range(3)])
WithProp.size = 20
print([w.size for _ in range(3)])


# Classes built anew in a loop, each with its own method under one name.
results = []
for i in range(5):
    class Fresh(Base):
        def who(self, i=i):
            return "fresh %d" % i
    f = Fresh()
    results.append(f.who() + "/" + f.twice())
print(results)


# Methods of classes with several bases, and a base gaining a method.
class A:
    def name(self):
        return "A"


class B:
    def name(self):
        return "B"

    def only_b(self):
        return "only B"


class C(A, B):
    pass


c = C()
print(calls(c, "name", 2), calls(c, "only_b", 2))
A.only_b = lambda self: "A now"
print(calls(c, "only_b", 2))
del A.name
print(calls(c, "name", 2))

# Many objects and names, so that lookups share the caches' entries.
objs = [Leaf() for _ in range(40)]
for k in range(40):
    setattr(objs[k], "a%d" % k, k)
total = 0
for rounds in range(3):
    for k in range(40):
        total += getattr(objs[k], "a%d" % k) + len(objs[k].twice())
        if hasattr(objs[k], "a%d" % (k + 1)):
            total += 1000
print(total)
