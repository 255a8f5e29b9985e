# cpython-agrees
# Builtin functions over any object: sizes, repr, hashing, iteration,
# reductions, sorting, numeric helpers, characters and attributes by name.
print(len([1, 2, 3]), len("héllo"), len({}), len(b"ab"), len(range(10)))
print(repr("a'b"), repr([1, "x", None]), repr(b"\x00z"), abs(-5), abs(-2.5), abs(-(1 << 70)))
print(hash(5) == hash(5), hash("a") == hash("a"), hash((1, 2)) == hash((1, 2)))
it = iter([1, 2])
print(next(it), next(it), list(iter("abc")), iter(it) is it)

print(sum([1, 2, 3]), sum([1.5, 2], 10), sum([]), sum(range(101)), sum([[1], [2]], []))
print(min(3, 1, 2), max(3, 1, 2), min([4, 2, 8]), max("hello"), min([], default=9), max((), default=None))
print(max([(1, "a"), (1, "b")], key=lambda t: t[0]), min([(1, "a"), (1, "b")], key=lambda t: t[0]))
print(min([3, -4, 2], key=abs), max(["aa", "b", "cc"], key=len), max(1, 2, key=None), min(iter([5, 3, 4])))

print(sorted([3, 1, 2]), sorted("cba", reverse=True), sorted([(2, "a"), (1, "b")], key=lambda t: t[0]))
print(sorted([]), sorted({3: 0, 1: 0}), sorted([2, 1, 3], key=lambda v: -v))
src = [3, 1, 2]
print(sorted(src), src)
stable = sorted(["bb", "a", "cc", "d"], key=len)
print(stable)

print(divmod(7, 2), divmod(-7, 2), divmod(7, -2), divmod(7.5, 2), divmod(1 << 65, 7))
print(pow(2, 10), pow(2, -1), pow(-2, 3), pow(2.0, 2), pow(10, 30))
print(round(2.5), round(3.5), round(-2.5), round(0.4), round(-0.6), round(7), round(7, 2))
print(round(1234, -2), round(1250, -2), round(1350, -2), round(-1250, -2), round(-1251, -2), round(5, -1), round(15, -1))
print(round(1.5, 0), round(0.25, 1), round(2.5, None), round(1.5, 100), round(1.5, -100), round(-1.5, -100), round(1e30, 10), type(round(2.5)).__name__, type(round(2.5, 0)).__name__)

print(ord("a"), ord("é"), ord("€"), ord(b"z"), chr(65), chr(233), chr(0x20AC), chr(0x1F600) == "\U0001F600")
print(chr(0x10FFFF) == "\U0010ffff", chr(0) == "\x00", [ord(chr(i)) for i in (0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000)])
print(callable(len), callable(1), callable(int), callable(lambda: 0), id(len) == id(len), id([]) is not None)
print(any([0, 0, 3]), any([]), any(x > 2 for x in range(5)), all([1, 2]), all([1, 0]), all([]))
print(bin(5), bin(-5), bin(0), hex(255), hex(-255), hex(0), oct(8), oct(-8), hex(1 << 40))


class C:
    x = 1

    def m(self):
        return 42


c = C()
print(getattr(c, "x"), getattr(c, "y", "d"), getattr(c, "m")(), getattr(C, "x"), hasattr(c, "x"), hasattr(c, "nope"))
bound = getattr(c, "m")
print(bound(), getattr([], "append") is not None)
print(setattr(c, "y", 5), c.y, getattr(c, "y"))
delattr(c, "y")
print(hasattr(c, "y"), getattr(c, "y", 0))


class P:
    @property
    def v(self): return 7
    @classmethod
    def k(cls): return cls.__name__
    @staticmethod
    def s(): return "s"
p = P()
print(getattr(p, "v"), getattr(p, "k")(), getattr(P, "k")(), getattr(p, "s")(), hasattr(p, "v"))
print(getattr("ab", "upper")(), hasattr(1, "bit_length"))
print(sorted(x * x for x in range(-3, 3)), max(range(5), key=lambda v: -v), sum(x for x in range(4)))
print(min("b", "a", "c", key=str.upper), max([1, 2], [1, 3]), repr(1.5), repr(()), repr({"a": 1}))
class R:
    def __repr__(self): return "R!"
    def __len__(self): return 3
    def __hash__(self): return 11
print(repr(R()), len(R()), hash(R()), str([R()]))


for f in (lambda: min([]), lambda: max(x for x in ()), lambda: chr(-1), lambda: chr(0x110000),
          lambda: ord("ab"), lambda: ord(""), lambda: ord(b""), lambda: getattr(c, "zz"), lambda: delattr(c, "zz"),
          lambda: len(5), lambda: hash([]), lambda: abs("a"), lambda: divmod(1, 0), lambda: sum([1, "a"]),
          lambda: next(iter([])), lambda: iter(5), lambda: sorted([1, "a"]), lambda: round(float("inf"))):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__)
