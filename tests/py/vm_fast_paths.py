# cpython-agrees
# Operations the interpreter loop does inline for small ints, floats and
# lists must give what the general operations give, at the edges too:
# overflow into big ints, division by zero, NaN and signed zeros in
# comparisons (also when a jump tests them), negative and out-of-range list
# indexes, and operands of other types falling back.
big = 1 << 29
for a, b in ((big, 2), (-big, 2), (-1073741824, -1), (46341, 46341), (-46341, 46340), (7, -6), (0, -5)):
    p = a * b
    q = a
    q *= b
    print(a, b, p, q, p == q, type(p).__name__)

nan = float("nan")
inf = float("inf")
cases = [(1.5, 2.25), (-0.0, 0.0), (nan, 1.0), (nan, nan), (inf, -inf), (3.0, 3.0), (6.0, 4.0)]
for x, y in cases:
    print(x + y, x - y, x * y, x < y, x <= y, x > y, x >= y, x == y, x != y)
    if x < y:
        print("jump less")
    if not (x == y):
        print("jump not equal")
    print(round(x / y, 4) if y != 0.0 else "skip")

for x, y in ((1.0, 0.0), (1.0, -0.0), (0.0, 0.0)):
    try:
        print(x / y)
    except ZeroDivisionError:
        print("ZeroDivisionError", x, y)
    z = x
    try:
        z /= y
    except ZeroDivisionError:
        print("in-place ZeroDivisionError")

print(2.5 * 2, 2 * 2.5, 1.5 + 1, 3 - 0.5, 7 / 2, 1e30 * 1e30 > 1e38, -1e30 * 1e30 < -1e38)
print(2 < 2.5, 2.5 < 3, 3 == 3.0, True + 1.5, 1.0 < True)

items = [10, 20, 30]
for i in (0, 2, -1, -3):
    print(i, items[i])
for i in (3, -4, 1 << 20):
    try:
        print(items[i])
    except IndexError as e:
        print("IndexError", i)
print(items[True], items[False])
for i, v in ((0, 1), (-1, 3), (1, "two")):
    items[i] = v
print(items)
del items[-1]
del items[0]
print(items)
items += [7, 8]
for i in (3, -4):
    try:
        items[i] = 0
    except IndexError:
        print("store IndexError", i)
t = (1, 2)
try:
    t[0] = 5
except TypeError:
    print("TypeError")


class L(list):
    def __getitem__(self, i):
        return "sub" + str(i)


print(L([1, 2])[0], (5, 6)[-1], "abc"[1], {0: "d"}[0])
total = 0.0
for k in range(1000):
    total = total * 0.5 + k / 3
    if total > 100.0:
        total -= 50.0
print(round(total, 3))
