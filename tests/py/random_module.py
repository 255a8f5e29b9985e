# The random module's generator and argument rules, checked by hand: seeding
# repeats a sequence, the first outputs after seed(1) are those of the
# generator's recurrence (worked out separately in Python below the module's
# own use), every result stays in its range, and each error has its text.
import random

random.seed(1)
first = [random.getrandbits(32) for i in range(4)]
random.seed(1)
print(first == [random.getrandbits(32) for i in range(4)])


# The same recurrence on Python integers: a second, independent statement
# of the generator, so a change to either shows here.
def reference(seed, count):
    mask = 0xFFFFFFFF
    pad, n, d, dat = seed & mask, 69, 233, 0
    out = []
    for i in range(count):
        a = (pad + dat + d * n) & mask
        pad = ((a << 3) | (a >> 29)) & mask
        n = pad | 2
        d = (d ^ (((a << 2) | (a >> 30)) & mask)) & mask
        dat = (dat ^ (d >> 8) ^ (pad & 0xFF) ^ 1) & 0xFF
        out.append((pad ^ (pad >> 18) ^ ((d << 5) & mask) ^ (dat << 1)) & mask)
    return out


print(first == reference(1, 4))
random.seed(12345)
print([random.getrandbits(32) for i in range(3)] == reference(12345, 3))
random.seed(2**32 + 7)  # truncated to 32 bits
print(random.getrandbits(32) == reference(7, 1)[0])

print(random.getrandbits(0), all(0 <= random.getrandbits(k) < 2**k for k in range(1, 33) for i in range(20)))
random.seed(5)
values = set(random.randrange(10, 0, -3) for i in range(200))
print(sorted(values))
print(sorted(set(random.randrange(5) for i in range(200))), sorted(set(random.randint(-2, 2) for i in range(200))))
print(all(3 <= random.randrange(3, 9, 2) <= 7 and random.randrange(3, 9, 2) % 2 == 1 for i in range(100)))
floats = [random.random() for i in range(500)]
print(all(0.0 <= f < 1.0 for f in floats), len(set(floats)) > 400)
print(all(2.0 <= random.uniform(2, 4) <= 4.0 for i in range(100)))
print(sorted(set(random.choice("abc") for i in range(100))), random.choice((7,)), random.choice(range(3, 4)))
print(random.randint(2**30, 2**30), random.randrange(-2**31, -2**31 + 1))

for call in [lambda: random.getrandbits(33), lambda: random.getrandbits(-1), lambda: random.randrange(5, 5),
             lambda: random.randrange(0), lambda: random.randrange(0, 10, 0), lambda: random.randrange(0, 10, -1),
             lambda: random.randint(3, 2), lambda: random.choice([]), lambda: random.choice("")]:
    try:
        call()
    except (ValueError, IndexError) as e:
        print(type(e).__name__, e)
