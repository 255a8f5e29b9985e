# cpython-agrees
# Products, sums, differences and quotients of big numbers of many
# lengths, odd and even in digits, with every pairing of long and short
# operands and of signs: multiplication, addition and subtraction go two
# digits at a time with a one-digit tail, and multiplication takes its
# rows from the shorter operand.
seed = 12345


def rand_bits(bits):
    global seed
    v = 0
    while bits > 0:
        seed = (seed * 1103515245 + 12345) % 2147483648
        v = (v << 15) | (seed >> 16)
        bits -= 15
    return v


total = 0
for a_bits in (1, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 200, 1000, 3001):
    for b_bits in (1, 16, 17, 32, 33, 100, 999, 3000):
        a = rand_bits(a_bits) | (1 << (a_bits - 1))
        b = rand_bits(b_bits) | 1
        for sa, sb in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
            p = (sa * a) * (sb * b)
            assert p == (sb * b) * (sa * a)
            assert p // (sb * b) == sa * a
            s_ = (sa * a) + (sb * b)
            d_ = (sa * a) - (sb * b)
            assert s_ - (sb * b) == sa * a and d_ + (sb * b) == sa * a
            total = (total * 31 + p % 1000000007 + s_ % 65537 + d_ % 257) % 998244353
        all_ones = (1 << a_bits) - 1
        print(a_bits, b_bits, (all_ones * all_ones) % 4294967291, (a * b) >> max(0, a_bits + b_bits - 40))
print("total", total)
print(2 ** 200 * 3 ** 100 == 3 ** 100 * 2 ** 200, (2 ** 64 - 1) * (2 ** 64 - 1))
print((10 ** 50 + 7) * 9, 9 * (10 ** 50 + 7))
print(2 ** 64 - 1 + 1, 2 ** 64 - (2 ** 64 - 1), (2 ** 96 - 2 ** 32) - (2 ** 96 - 1), -(2 ** 80) + 2 ** 80 - 1)
