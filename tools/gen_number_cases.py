#!/usr/bin/env python3
"""Writes tests/unit/int_cases.inc and tests/unit/float_cases.inc: binary
operations on ints, and on floats with floats and ints, with the results
CPython 3.11 gives, for the number tests to check the int and float types
against.

Each case is {lhs, op, rhs, kind, expected}. Operands are literal texts the
number parsers read (base 0 for ints, decimal for floats). kind 'i' means the
repr must equal expected exactly (ints, bools, int tuples); 'f' means a float
whose value must equal expected (printed with 9 significant digits) after the
float is encoded in a 30-bit word; 'e' means the operation raises the
exception "Type: message" given in expected.

Float results are rounded like the target holds them: to IEEE single
precision, then the two low mantissa bits are refilled from bits 2-3. Float
operands are chosen exactly representable in 21 bits, so that rounding the
operands changes nothing and + - * / of two such operands rounded once
equals the single-precision result.

    python3 tools/gen_number_cases.py tests/unit
"""
import math
import os
import struct
import sys

OPS = ["+", "-", "*", "//", "%", "/", "**", "&", "|", "^", "<<", ">>", "<", "==", ">=", "divmod"]

INTS = [0, 1, -1, 7, -7, 3, -2, 2**30 - 1, 2**30, -2**30, -2**30 - 1, 2**31, 2**32 + 5, -(2**40),
        2**64 - 1, -(2**64), 12345678901234567890, -98765432109876543210123, 2**100 + 1]
FLOATS = [0.0, -0.0, 7.0, -7.0, 2.5, -0.5, 3.0, 1024.0, 1e6, 0.375]
SHIFTS = [0, 1, 7, 16, 31, 32, 33, 64, 100, -1]
POWERS = [0, 1, 2, 3, 7, 40, -1, -2]


def f30(x):
    if x != x:
        return x
    try:
        b = struct.unpack("<I", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)
    r = b & ~3
    b = r | ((r >> 2) & 3)
    return struct.unpack("<f", struct.pack("<I", b))[0]


def r32(x):
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def int_as_f32(v):
    """An int folded into single precision from its most significant 16-bit
    digit (value * 65536 + digit, rounded at each step), as the target does."""
    mag = abs(v)
    digits = []
    while mag:
        digits.append(mag & 0xFFFF)
        mag >>= 16
    f = 0.0
    for d in reversed(digits):
        f = r32(f * 65536.0 + d)
    return -f if v < 0 else f


def apply(op, a, b):
    if op == "/" and isinstance(a, int) and isinstance(b, int):
        if b == 0:
            raise ZeroDivisionError
        return r32(int_as_f32(a) / int_as_f32(b))
    if op == "divmod":
        return divmod(a, b)
    if op in ("<", "==", ">="):
        return eval(f"a {op} b")
    return eval(f"a {op} b")


def lit(v):
    if isinstance(v, float):
        if v == 0 and math.copysign(1, v) < 0:
            return "-0.0"
        return repr(v)
    return str(v)


def fmt_float(x):
    if x != x:
        return "nan"
    if math.isinf(x):
        return "-inf" if x < 0 else "inf"
    return "%.9g" % x


def case(a, op, b):
    try:
        r = apply(op, a, b)
    except ZeroDivisionError:
        err = "ZeroDivisionError: division by zero"
        return (lit(a), op, lit(b), "e", err)
    except ValueError as e:
        return (lit(a), op, lit(b), "e", "ValueError: " + str(e))
    except OverflowError:
        return None
    if isinstance(r, float):
        return (lit(a), op, lit(b), "f", fmt_float(f30(r)))
    if isinstance(r, tuple):
        if any(isinstance(x, float) for x in r):
            return None  # float divmod is checked part by part
        return (lit(a), op, lit(b), "i", "(%d, %d)" % r)
    if isinstance(r, complex):
        return None
    return (lit(a), op, lit(b), "i", repr(r))


def main():
    cases = []
    for a in INTS:
        for b in INTS:
            for op in OPS:
                if op in ("<<", ">>", "**"):
                    continue
                c = case(a, op, b)
                if c:
                    cases.append(c)
        for s in SHIFTS:
            for op in ("<<", ">>"):
                if s < 0:
                    cases.append((lit(a), op, lit(s), "e", "ValueError: negative shift count"))
                else:
                    cases.append(case(a, op, s))
        for p in POWERS:
            if abs(a) > 2**40 and p > 3:
                continue
            if p < 0:
                if a == 0:
                    cases.append((lit(a), "**", lit(p), "e", "ZeroDivisionError: division by zero"))
                elif abs(a) in (1, 2):  # exact results: no dependence on powf's last bit
                    cases.append((lit(a), "**", lit(p), "f", fmt_float(f30(float(a) ** p))))
                continue
            c = case(a, "**", p)
            cases.append(c)
    int_cases = cases
    cases = []
    mixed_ints = [0, 1, -7, 3, 2**40, -(3 * 2**35)]
    for a in FLOATS:
        for b in FLOATS + mixed_ints:
            for op in ["+", "-", "*", "//", "%", "/", "<", "==", ">="]:
                for x, y in ((a, b), (b, a)):
                    c = case(x, op, y)
                    if c:
                        cases.append(c)
    for name, table in (("int_cases.inc", int_cases), ("float_cases.inc", cases)):
        with open(os.path.join(sys.argv[1], name), "w") as out:
            out.write("// Generated by tools/gen_number_cases.py from CPython 3.11; do not edit.\n")
            seen = set()
            for c in table:
                if c in seen:
                    continue
                seen.add(c)
                out.write('{"%s", "%s", "%s", \'%s\', "%s"},\n' % c)


main()
