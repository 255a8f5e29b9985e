# cpython-agrees
# An instance of a class derived from a named tuple prints under its own
# class's name with the base's fields; the base keeps its name.
from collections import namedtuple

P0 = namedtuple("P0", "x y")


class P(P0):
    def norm(self):
        return abs(self.x) + abs(self.y)


class P3(P):
    pass


class Shown(P0):
    def __repr__(self):
        return "Shown!"


p = P(1, y=-2)
print(p, repr(p), str(P3(3, 4)), P0(5, 6), p.norm())
print([p, P3(0, 0)], (P0(1, 2), p), {"k": P3(7, 8)})
print("%s %r" % (p, P3(1, 1)), "{} {!r}".format(p, P0(2, 2)), f"{P3(9, 9)}")
print(repr(Shown(1, 2)), [Shown(3, 4)])
print(type(p).__name__, isinstance(p, P0), p == P0(1, -2), p[1], len(P3(1, 2)))
