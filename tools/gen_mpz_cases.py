#!/usr/bin/env python3
"""Writes tests/unit/mpz_cases.inc: big-integer operations on random
operands of many sizes and both signs, with the results CPython computes.

    python3 tools/gen_mpz_cases.py > tests/unit/mpz_cases.inc

Every row is one operation: {op, a, b, want} with a, b and want as decimal
texts (b is a small count for shifts and powers, and unused for unary
operations). The seed is fixed, so the output is reproducible.
"""
import random
import struct

random.seed(7_2026_1220)


def rand_int(max_digits):
    """A random integer whose size is spread evenly over 1..max_digits
    decimal digits, with runs of 0 and f digits in hex now and then (they
    exercise carries and borrows) and either sign."""
    nd = random.randint(1, max_digits)
    kind = random.random()
    if kind < 0.15:
        bits = int(nd * 3.32) + 1
        v = (1 << bits) - 1 - random.getrandbits(random.randint(0, 8))
    elif kind < 0.25:
        bits = int(nd * 3.32) + 1
        v = (1 << bits) + random.getrandbits(random.randint(0, 8))
    else:
        v = random.randint(10 ** (nd - 1), 10 ** nd - 1)
    return -v if random.random() < 0.5 else v


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fold_float(v):
    """The int-to-float conversion of the firmware: digits folded from the
    most significant (value * 65536 + digit) in single precision."""
    mag = abs(v)
    digs = []
    while mag:
        digs.append(mag & 0xFFFF)
        mag >>= 16
    r = 0.0
    for d in reversed(digs):
        try:
            r = f32(r * 65536.0 + d)
        except OverflowError:
            r = float("inf")
    return -r if v < 0 else r


def int_hash(v):
    low = v % (1 << 32)
    low = (low << 1) & 0xFFFFFFFF
    return low - (1 << 32) if low >= (1 << 31) else low  # then >> 1 below


def reduce_hash(v):
    return int_hash(v) >> 1


def rows():
    out = []
    binops = ["add", "sub", "mul", "floordiv", "mod", "and", "or", "xor", "cmp"]
    for _ in range(360):
        op = random.choice(binops)
        a = rand_int(random.choice([3, 12, 40, 120]))
        b = rand_int(random.choice([3, 12, 40, 120]))
        if op in ("floordiv", "mod") and b == 0:
            b = 7
        if op == "add":
            w = a + b
        elif op == "sub":
            w = a - b
        elif op == "mul":
            w = a * b
        elif op == "floordiv":
            w = a // b
        elif op == "mod":
            w = a % b
        elif op == "and":
            w = a & b
        elif op == "or":
            w = a | b
        elif op == "xor":
            w = a ^ b
        else:
            w = (a > b) - (a < b)
        out.append((op, a, b, w))
    # Division where the quotient estimate needs correcting: divisors with a
    # small top digit, dividends just below multiples of the divisor.
    for _ in range(40):
        b = rand_int(40)
        q = rand_int(40)
        a = q * b + random.choice([-1, 0, 1, abs(b) - 1])
        out.append(("floordiv", a, b, a // b))
        out.append(("mod", a, b, a % b))
    for _ in range(60):
        a = rand_int(60)
        s = random.randint(0, 200)
        out.append(("shl", a, s, a << s))
        out.append(("shr", a, s, a >> s))
    for _ in range(20):
        a = rand_int(6)
        e = random.randint(0, 40)
        out.append(("pow", a, e, a ** e))
    for _ in range(60):
        a = rand_int(random.choice([3, 12, 60]))
        u = random.choice(["neg", "invert", "abs", "bitlen", "hash", "str16", "str2", "str36",
                           "group10", "group16", "truncated"])
        if u == "neg":
            w = -a
        elif u == "invert":
            w = ~a
        elif u == "abs":
            w = abs(a)
        elif u == "bitlen":
            w = a.bit_length()
        elif u == "hash":
            w = reduce_hash(a)
        elif u == "truncated":
            w = struct.unpack("<i", struct.pack("<I", a % (1 << 32)))[0]
        elif u == "str16":
            w = format(a, "#x")
        elif u == "str2":
            w = format(a, "b")
        elif u == "str36":
            digits = "0123456789abcdefghijklmnopqrstuvwxyz"
            m = abs(a)
            s = ""
            while m:
                s = digits[m % 36] + s
                m //= 36
            w = ("-" if a < 0 else "") + (s or "0")
        elif u == "group10":
            w = format(a, ",")
        else:
            w = format(a, "#_x")
        out.append((u, a, 0, w))
    # Edge values around the machine-word and digit boundaries.
    edges = [0, 1, -1, 2**15, 2**16 - 1, 2**16, 2**30 - 1, 2**30, -2**30, 2**31 - 1, 2**31,
             -2**31, -2**31 - 1, 2**32 - 1, 2**32, 2**48, -2**48, 2**63 - 1, -2**63, 2**64]
    for a in edges:
        for b in (1, -1, 2**16, -(2**16 + 1), 2**31, -3):
            out.append(("floordiv", a, b, a // b))
            out.append(("mod", a, b, a % b))
            out.append(("and", a, b, a & b))
            out.append(("xor", a, b, a ^ b))
        out.append(("truncated", a, 0, struct.unpack("<i", struct.pack("<I", a % (1 << 32)))[0]))
        out.append(("hash", a, 0, reduce_hash(a)))
    return out


def float_rows():
    out = []
    for _ in range(40):
        a = rand_int(random.choice([5, 20, 38, 45]))
        w = fold_float(a)
        out.append((a, struct.unpack("<I", struct.pack("<f", w))[0] if w not in (float("inf"), float("-inf"))
                    else (0x7F800000 if w > 0 else 0xFF800000)))
    return out


def bytes_rows():
    out = []
    for _ in range(60):
        n = random.randint(0, 12)
        signed = random.random() < 0.5
        bits = 8 * n
        if signed and n > 0:
            lo, hi = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
        else:
            lo, hi = 0, (1 << bits) - 1
        # inside, at the limits, or just outside the range
        a = random.choice([random.randint(lo, hi), lo, hi, hi + 1, lo - 1])
        big = random.random() < 0.5
        try:
            data = a.to_bytes(n, "big" if big else "little", signed=signed).hex()
        except OverflowError:
            data = None
        out.append((a, n, big, signed, data))
    return out


def main():
    print("// Generated by tools/gen_mpz_cases.py from CPython results; do not edit.")
    print("struct MpzCase { const char *op; const char *a; const char *b; const char *want; };")
    print("static const MpzCase MPZ_CASES[] = {")
    for op, a, b, w in rows():
        print('    {"%s", "%d", "%d", "%s"},' % (op, a, b, w))
    print("};")
    print("struct MpzFloatCase { const char *a; uint32_t bits; };")
    print("static const MpzFloatCase MPZ_FLOAT_CASES[] = {")
    for a, b in float_rows():
        print('    {"%d", 0x%08xu},' % (a, b))
    print("};")
    print("struct MpzBytesCase { const char *a; unsigned len; bool big; bool is_signed; const char *hex; };")
    print("static const MpzBytesCase MPZ_BYTES_CASES[] = {")
    for a, n, big, signed, data in bytes_rows():
        print('    {"%d", %d, %s, %s, %s},' % (a, n, "true" if big else "false", "true" if signed else "false",
                                               "nullptr" if data is None else '"%s"' % data))
    print("};")


if __name__ == "__main__":
    main()
