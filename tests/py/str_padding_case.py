# cpython-agrees
# Padding and case methods of str, bytes and bytearray, percent formatting
# from tuple-like and dict-like values, and int methods reached from bool.
from collections import OrderedDict, namedtuple

for s in ["42", "-42", "+7", "abc", "", "-", "h\u00e9"]:
    print(repr(s.zfill(5)), repr(s.ljust(4, "*")), repr(s.rjust(4)), repr(s.center(6, "\u00fc")), repr(s.zfill(1)))
print(b"-3".zfill(4), b"ab".ljust(4, b"."), b"ab".rjust(3), b"ab".center(4, b"-"), bytearray(b"7").zfill(3))
for s in ["hello wORLD", "they're 3rd-rate", "", "ABC def", "a1b2 c3", "  x"]:
    print(repr(s.title()), repr(s.swapcase()), repr(s.capitalize()))
print(b"ab cd".title(), b"aBc".swapcase(), bytearray(b"xYZ").capitalize())
for bad in [lambda: "a".center(5, "xy"), lambda: "a".ljust(3, ""), lambda: "a".rjust(3, b"x"), lambda: b"a".zfill("3")]:
    try:
        bad()
    except TypeError as e:
        print("TypeError")

Point = namedtuple("Point", "x y")


class Pair(tuple):
    pass


class Settings(dict):
    pass


class Shouting(dict):
    def __getitem__(self, key):
        return key.upper()


print("%d,%d" % Point(3, 4), "%s-%s" % Pair(("a", "b")), "%r" % (Pair((1,)),), "%s" % [Point(1, 2)])
print("%(name)s is %(age)d" % Settings(name="Ada", age=36), "%(x)s%(y)s" % Shouting(), "%(k)s" % OrderedDict(k="v"))
print(b"%s=%d" % (b"n", 5), "%(a)s" % {"a": Point(0, 0)})
for bad in [lambda: "%s %s" % Pair(("one",)), lambda: "%(missing)s" % Settings(), lambda: "%d" % Pair((1, 2))]:
    try:
        bad()
    except (TypeError, KeyError) as e:
        print(type(e).__name__)

print(True.bit_length(), False.bit_length(), True.to_bytes(2, "big"), isinstance(True, int), issubclass(bool, int))
print(bool.from_bytes(b"\x00\x02", "big"), bool.from_bytes(b"\x00", "little"), int.from_bytes(b"\x02\x00", "little"))
print((5).bit_length(), (-255).bit_length(), (2 ** 100).bit_length(), True + True, -True, True * 2.5)
