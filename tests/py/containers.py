# cpython-agrees
a = [3, 1, 2]
a.append(5)
a.extend([0, 4])
a.sort()
print(a, a[::2], a[1:3], a[-2:], a.index(4), a.pop(), a)
a.sort(reverse=True)
print(a)
b = a + [9]
b.insert(0, -1)
del b[1]
b[0] = 100
print(b, b.count(2), b * 2, [] == [], [1, [2, 3]] == [1, [2, 3]])
t = (1, "two", 3.0)
x, y, z = t
first, *rest = [1, 2, 3, 4]
print(t, x, y, z, t[1:], (1,) * 3, first, rest)
d = {"one": 1, "two": 2}
d["three"] = 3
# Dict order is the hash table's, not insertion order: compare, don't print.
print(d == {"three": 3, "two": 2, "one": 1}, d["three"], d.get("four", 4), "two" in d)
total = 0
for k, v in d.items():
    total += v
print(total)
print(d.pop("one"), d.pop("nine", None))
d.update({"four": 4})
print(d == {"two": 2, "three": 3, "four": 4}, dict(d, five=5) == {"two": 2, "three": 3, "four": 4, "five": 5})
print({"solo": [1, 2]}, dict(a=1))
s = {3, 1, 2}
print(s | {5} == {1, 2, 3, 5}, s & {1, 9}, s - {1, 2}, 2 in s, set() == set(), {3} < s)
print([i * i for i in range(6) if i % 2], {i: i * 2 for i in range(3)}, {c for c in "aaa"})
print(list(zip("ab", [1, 2])), list(enumerate("xy", 1)), list(map(str, [1, 2])), list(filter(None, [0, 1, 2])))
print(list(range(10, 0, -3)), list(reversed([1, 2, 3])), tuple(range(3)))
try:
    [][0]
except IndexError as e:
    print("IndexError")
try:
    {}["k"]
except KeyError as e:
    print("KeyError", e.args)
