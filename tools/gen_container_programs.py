#!/usr/bin/env python3
"""Writes tests/unit/container_programs.inc: small Python programs on the
containers (list, tuple, dict, set, range, slice and the iterator types),
with the output CPython 3.11 prints. The programs print only what this
system prints alike: dicts and sets with more than one entry are printed
through sorted lists (their order is the table's slot order here), and
errors by type name where the messages differ on purpose. Until the
builtins module has len and sorted, each program defines size() and srt()
from iteration and list.sort.

    python3 tools/gen_container_programs.py tests/unit
"""
import contextlib
import io
import os
import sys

PRELUDE = r'''def srt(x):
    r = list(x)
    r.sort()
    return r
def size(x):
    n = 0
    for _ in x:
        n += 1
    return n
'''

PROGRAMS = {
    "lists_grow_slice_and_sort": r'''
a = []
for i in range(10):
    a.append(i * i % 7)
print(a, a[2:5], a[::-3], a[-2:], a[8:2:-2])
a[1:3] = [10, 20, 30]
del a[-2:]
a.insert(0, -1)
print(a, a.pop(), a.pop(0), a.index(30), a.count(2))
b = a.copy()
b.sort()
print(b, a == b, srt(a) == b)
b.sort(reverse=True)
print(b)
b.sort(key=lambda v: (v % 3, v))
print(b)
x, *rest = b
print(x, rest)
c = [1, 2] * 3 + [3]
c += (4, 5)
c *= 2
print(c, [1, 2] < [1, 3], [1, 2] == [1, 2], [] == (), 3 in c)
for bad in [lambda: [].pop(), lambda: [1].remove(2), lambda: [1, 'a'].sort(), lambda: [1][5]]:
    try:
        bad()
    except (IndexError, ValueError, TypeError) as e:
        print(type(e).__name__)
''',
    "tuples_compare_repeat_and_unpack": r'''
t = (3, 1, 2)
u = t + (9,)
print(t, u, t * 2, (1,), (), t[1:], t[-1], t.index(2), t.count(1))
print((1, 2) < (1, 3), (1, 2) == (1, 2), (1, 2) != (1, 2, 3), (2,) > (1, 99))
a, b, c = t
print(a + b + c, tuple([5, 6]), tuple(range(3)), tuple("ab"))
print(() == tuple(), t == tuple(t))
try:
    t[5]
except IndexError:
    print("IndexError")
''',
    "dicts_update_views_and_errors": r'''
d = dict([(1, "a"), (2, "b")], c=3)
d[4] = [4]
d.update({5: 5}, e=6)
keys = list(d.keys())
print(len(d), 1 in d, "z" in d, d.get("z"), d.get("z", 0), d["c"], d.setdefault(7, 70), d[7])
print(d.pop(7), d.pop(7, None), 4 in d.keys(), (2, "b") in d.items(), "a" in d.values())
items = [(str(k), v) for k, v in d.items()]
items.sort()
print(items)
m = {1: 2} | {3: 4}
m |= {1: 5}
print(sorted(m.items()), {1: 2} == {1: 2}, {1: 2} == {1: 3}, dict.fromkeys("ab", 0) == {"a": 0, "b": 0})
total = 0
for k in {10: 1, 20: 2}:
    total += k
print(total, {1: 2}.keys(), {1: 2}.items(), {}.values())
for bad in [lambda: {}["x"], lambda: {}.popitem(), lambda: dict([(1, 2, 3)]), lambda: {[]: 1}]:
    try:
        bad()
    except (KeyError, ValueError, TypeError) as e:
        print(type(e).__name__)
''',
    "sets_algebra_and_subsets": r'''
s = set([3, 1, 2, 3])
f = frozenset([2, 3, 4])
print(sorted(s), sorted(s | f), sorted(s & f), sorted(s - f), sorted(s ^ f), type(f | s).__name__)
print(s < s, {1} < s, s <= s, s == {1, 2, 3}, {2, 3} == frozenset({3, 2}), s.isdisjoint([7]), s.issuperset([1]))
s.add(5)
s.discard(99)
s.remove(1)
s ^= {5, 6}
print(sorted(s), sorted(s.union([0])), sorted(s.intersection(range(4))), sorted(s.difference([2], [3])))
g = s
s |= {9}
print(g is s, 9 in g, len(s), set(), frozenset(), {7}, frozenset({7}))
while s:
    s.pop()
print(s)
for bad in [lambda: set().pop(), lambda: {1}.remove(2), lambda: {[1]}, lambda: {frozenset(): 1}[{1}]]:
    try:
        bad()
    except (KeyError, TypeError) as e:
        print(type(e).__name__)
''',
    "ranges_slices_and_iterators": r'''
r = range(2, 20, 3)
print(r, list(r), r[2], r[-1], r[1:4], r[::-1], len(range(10, 0, -3)), list(range(5, 0)), 8 in r, 9 in r)
print(range(4), range(0, 10, 3)[-1], range(10)[::2], bool(range(0)), r.start, r.stop, r.step)
s = slice(1, None, -1)
print(s, s.indices(5), slice(None).indices(3), slice(5).stop)
print(list(enumerate("ab", start=5)), list(zip([1, 2, 3], "ab")), list(zip()))
print(list(map(lambda a, b: a * b, [2, 3], [4, 5])), list(filter(None, [0, 1, "", "x"])))
print(list(filter(lambda v: v % 2, range(7))), list(reversed([1, 2, 3])), list(reversed(range(3))))
total = 0
for i, (a, b) in enumerate(zip("xyz", range(100))):
    total += i * b
print(total, [v * 2 for v in range(4)], {v % 3 for v in range(9)} == {0, 1, 2})
print([n for n in range(2147483645, 2147483647, 3)], range(-2147483648, 2147483647)[-1])
for bad in [lambda: range(1, 2, 0), lambda: slice(0, 1, 0).indices(3), lambda: range(3)[3]]:
    try:
        bad()
    except (ValueError, IndexError) as e:
        print(type(e).__name__)
''',
    "collections_deque_and_ordereddict": r'''
from collections import deque, OrderedDict, namedtuple
P = namedtuple("P", ["x", "y"])
p = P(1, y=2)
print(p.x + p.y, p[0], p[-1], tuple(p), p == (1, 2), list(p[:1]))
d = deque((), 3)
for i in range(5):
    d.append(i)
d.appendleft(-1)
print(list(d), len(d), d[0], d[-1], d.pop(), d.popleft(), list(d), bool(deque((), 2)))
d.extend([7, 8, 9])
print(list(d), [x * 2 for x in d])
o = OrderedDict()
o["b"] = 1
o["a"] = 2
o["c"] = 3
o.move_to_end("b")
print(list(o.items()))
o.move_to_end("c", False)
print(list(o), o.popitem(), list(o), OrderedDict(a=1) == {"a": 1}, OrderedDict(x=1, y=2) == OrderedDict(y=2, x=1))
for bad in [lambda: deque((), 2).pop(), lambda: deque((), -1), lambda: OrderedDict().popitem(), lambda: o.move_to_end("q")]:
    try:
        bad()
    except (IndexError, ValueError, KeyError) as e:
        print(type(e).__name__)
''',
}


def main():
    out_path = os.path.join(sys.argv[1], "container_programs.inc")
    with open(out_path, "w") as out:
        out.write("// Generated by tools/gen_container_programs.py from CPython 3.11; do not edit.\n")
        out.write("// Each entry: name, program, the output CPython prints.\n")
        for name, src in PROGRAMS.items():
            src = PRELUDE + src.lstrip("\n").replace("sorted(", "srt(").replace("len(", "size(")
            buf = io.StringIO()
            with contextlib.redirect_stdout(buf):
                exec(compile(src, name, "exec"), {})
            out.write('{"%s", R"tvsrc(%s)tvsrc", R"tvexp(%s)tvexp"},\n' % (name, src, buf.getvalue()))


main()
