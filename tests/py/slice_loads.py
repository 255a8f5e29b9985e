# Slices of strings, lists, tuples, bytes and bytearrays taken straight
# in an expression, with bad bounds and a zero step, through a str
# subclass with its own __getitem__, and a slice split over several lines
# whose error names the line of the subscript.
# exit-status: 1
s = "hello world"
print(s[1:4], s[::-1], s[-3:], s[:100], s[5:2], "abc"[1:])
l = [1, 2, 3, 4, 5]
print(l[1:3], l[::2], l[-2:], (1, 2, 3)[1:], b"bytes"[1:3], bytearray(b"xyz")[1:])
for bad in ("s['a':2]", "l[1.5:]", "(1,2)[::0]"):
    try:
        eval(bad)
    except Exception as e:
        print(type(e).__name__, e)
class S(str):
    def __getitem__(self, i):
        return ("got", type(i).__name__, i.start, i.stop)
print(S("abc")[1:2])
def f(x):
    return x[
        1:
        2]
try:
    f(5)
except TypeError as e:
    print("TypeError", e)
try:
    print(f("abc"), f(5))
except TypeError as e:
    print("TypeError", e)
f(7)
