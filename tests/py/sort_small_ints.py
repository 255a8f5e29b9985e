# cpython-agrees
# Sorting lists of small ints without a key: random, sorted, reversed,
# constant and few-valued runs of many lengths, both directions, the
# extremes of the small-int range; and lists that are almost all small
# ints (one big int, float or bool among them) or sorted with a key, which
# take the general sort and must agree.
seed = 99


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return (seed >> 8) % n


def shapes(n):
    yield [rand(1000) - 500 for _ in range(n)]
    yield list(range(n))
    yield list(range(n, 0, -1))
    yield [7] * n
    yield [rand(3) for _ in range(n)]
    yield [(i * 7919) % 101 - 50 for i in range(n)]
    yield [(-1) ** i * (1073741823 - i) for i in range(n)]
    yield list(range(n // 2)) + list(range(n // 2, 0, -1))


def digest(xs):
    h = 0
    for x in xs:
        h = (h * 31 + x) % 1000000007
    return h


for n in (0, 1, 2, 3, 15, 16, 17, 18, 40, 257, 3000):
    out = []
    for xs in shapes(n):
        a = sorted(xs)
        b = sorted(xs, reverse=True)
        c = list(xs)
        c.sort()
        out.append((digest(a), digest(b), c == a, b == a[::-1]))
    print(n, out)

mixed = [5, 3, 2**40, -1, 0, 9]
print(sorted(mixed), sorted(mixed, reverse=True))
print(sorted([3, 1.5, 2, -4]), sorted([3, True, 0, 2]))
print(sorted([4, -2, 9, 1], key=abs), sorted([4, -2, 9, 1], key=lambda v: -v))
try:
    sorted([3, 1, "a", 2])
except TypeError:
    print("TypeError")
print(sorted([-1073741824, 1073741823, 0, -1, 1]))
