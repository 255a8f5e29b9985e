# cpython-agrees
# Floor division and remainder of big numbers of every length pairing up to
# 40 digits, odd and even, with all-ones dividends, divisors just above a
# power of two, negative operands, and dividend/divisor pairs whose first
# quotient estimate is one too large, so the divisor is added back.
seed = 1
def rnd(bits):
    global seed
    v = 0
    while bits > 0:
        seed = (seed * 1103515245 + 12345) % 2147483648
        v = (v << 15) | (seed >> 16)
        bits -= 15
    return v
h = 0
cnt = 0
for la in range(1, 40):
    for lb in range(1, la + 2):
        for t in range(6):
            a = rnd(la * 16)
            b = rnd(lb * 16) | 1
            if t == 1: a = (1 << (16 * la)) - 1
            if t == 2: b = (1 << (16 * lb - 1)) + 1
            if t == 3: a = (b << (16 * (la - lb + 1))) - 1 if la >= lb else a
            if t == 4: a, b = -a, b
            if t == 5: b = -(b | (0xffff << (16 * (lb - 1))))
            q, r = divmod(a, b)
            h = (h * 1000003 + q % 1000000007 + r % 998244353) % (1 << 61)
            h ^= (a // b) % 65521 + (a % b) % 65519
            cnt += 1
# Known add-back triggers: divisor with top digits that make qhat one too large.
for k in range(2, 30):
    B = 1 << 16
    v = (B - 1) * B ** (k - 1) + (B - 1)
    u = (B - 1) * B ** k + (B - 2) * B ** (k - 1)
    for uu in (u, u * B + 12345, u - 1, u + v):
        q, r = divmod(uu, v)
        h = (h * 31 + q + r) % (1 << 61)
        assert q * v + r == uu
    v2 = 0x8000 * B ** (k - 1) + 1
    u2 = 0x7fff * B ** k + 0xffff * B ** (k-1) + 3
    q, r = divmod(u2, v2)
    h = (h * 31 + q + r) % (1 << 61)
print(cnt, h)

# Floor division where the divisor is much longer than the dividend and
# the signs differ, so the correction adds the whole divisor.
vals = [0, 1, -1, 7, -7, 2**40 + 5, -(2**40 + 5), 2**500 - 1, -(2**500 - 1), 2**600 + 3, -(2**600 + 3), 3**300, -(3**300)]
h = 0
for a in vals:
    for b in vals:
        if b == 0:
            continue
        q = a // b
        m = a % b
        h = (h * 1000003 + q % 999983 + m % 999979) % (1 << 61)
        assert q * b + m == a
print(h)
