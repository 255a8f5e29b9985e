# cpython-agrees
# Dicts and sets keyed by small ints in small and big tables: keys that
# collide and probe past each other, deleted slots that are reused, keys
# of other kinds equal to a small int (floats, bools, int objects holding a
# small value) found by the int and keeping their own form, and keys whose
# __eq__ empties or refills the table while a lookup compares them.


def check_collisions(size):
    # Keys that are equal modulo many table sizes probe one long run.
    d = {}
    keys = [size * m + 3 for m in range(60)] + [-k for k in range(1, 40)]
    for i, k in enumerate(keys):
        d[k] = i
    for k in keys[::3]:
        del d[k]
    missing = sum(1 for k in keys[::3] if k in d)
    present = sum(d[k] for k in keys if k in d)
    for k in keys[::3]:
        d[k] = -1  # refills the deleted slots
    print(size, len(d), missing, present, sum(d.values()), sorted(d)[:4])


for size in (2, 17, 97, 389, 1223):
    check_collisions(size)

# A table filled to its last slot, then emptied and refilled in part: the
# probe of an absent key must still end.
d = {}
for i in range(12):
    d[i * 12] = i
for i in range(0, 12, 2):
    del d[i * 12]
print(len(d), 5 in d, d.get(13, "absent"), 48 in d, 36 in d)
d[1000] = 1
print(len(d), d[1000], sorted(d.items())[:3])

# Keys of other kinds equal to small ints.
q, r = divmod(2**40 + 3, 2**40)  # int objects holding 1 and 3
d = {}
d[1.0] = "float one"
d[True] = "bool one"
d[2] = "two"
d[q] = "object one"
d[r] = "object three"
print(len(d), d[1], d[1.0], d[2.0], d[3], list(d.keys()) == [1.0, 2, 3])
print([type(k).__name__ for k in d])
big = {i: i for i in range(400)}
big[400.0] = "f"
big[q] = "q"
print(len(big), big[400], big[1], type(list(big)[400]).__name__)
s = set(range(300))
s.add(5.0)
s.add(r)
print(len(s), 5 in s, 3.0 in s, 300 in s)


class Counted:
    calls = 0

    def __init__(self, v):
        self.v = v

    def __hash__(self):
        return self.v

    def __eq__(self, other):
        Counted.calls += 1
        return other == self.v


d = {Counted(7): "seven", 7 + 19: "twenty-six"}
print(d[7], d.get(26), Counted.calls)


class Emptier:
    def __init__(self, table):
        self.table = table

    def __hash__(self):
        return 4

    def __eq__(self, other):
        self.table.clear()
        return False


d = {}
d[Emptier(d)] = 1
print(d.get(4, "gone"), len(d))
d[Emptier(d)] = 1
d[4] = "four"
print(len(d), d[4])
s = set()
s.add(Emptier(s))
print(4 in s, len(s))


class Refiller:
    def __init__(self, table):
        self.table = table

    def __hash__(self):
        return 9

    def __eq__(self, other):
        if other == 9 and len(self.table) < 50:
            for i in range(100, 150):
                self.table[i] = i
        return False


d = {}
d[Refiller(d)] = 0
print(d.get(9, "no nine"), len(d))
