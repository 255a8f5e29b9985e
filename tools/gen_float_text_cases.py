#!/usr/bin/env python3
"""Writes tests/unit/float_text_cases.inc: expected results for the float
text tests, computed with CPython on values rounded the way the firmware holds
them (IEEE single precision, and for repr the 30-bit object word, whose two
lowest mantissa bits are refilled from bits 2-3).

    python3 tools/gen_float_text_cases.py > tests/unit/float_text_cases.inc

The random cases use a fixed seed, so the output is reproducible.
"""
import math
from fractions import Fraction
import random
import struct

random.seed(20261220)


def f32(x):
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def exact_f32_bits(text):
    """The pattern of the float nearest to the decimal text (ties to even),
    worked out exactly: going through a double first could round twice."""
    t = text.replace("_", "").strip()
    if "e" in t.lower() and abs(int(t.lower().split("e")[1])) > 400:
        return bits(f32(float(t)))  # far out of range: infinity or zero either way
    v = Fraction(t)
    if v == 0:
        return 0x80000000 if text.strip().startswith("-") else 0
    b = bits(f32(float(v)))
    cands = [c for c in (b - 1, b, b + 1) if 0 <= (c & 0x7FFFFFFF) < 0x7F800000 and (c >> 31) == (b >> 31)]
    best = min(cands, key=lambda c: (abs(Fraction(from_bits(c)) - v), c & 1))
    if (b & 0x7FFFFFFF) == 0x7F800000:
        return b
    # Past the largest float by half a unit or more rounds to infinity.
    top = Fraction(from_bits(0x7F7FFFFF)) + Fraction(2) ** 103
    if abs(v) >= top:
        return 0xFF800000 if v < 0 else 0x7F800000
    return best


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def word_value(b):
    """The float an object word gives back for pattern b."""
    r = b & ~3
    return from_bits(r | ((r >> 2) & 3))


def same_word(x, y):
    return (bits(x) & ~3) == (bits(y) & ~3)


def c_str(s):
    out = []
    for ch in s:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def ulp(v):
    m, e = math.frexp(abs(v))
    return math.ldexp(1.0, max(e - 24, -149))


def layout_g(digits, e, pos_limit):
    """G-style text of significant digits with the first digit's exponent e."""
    n = len(digits)
    if -4 <= e < pos_limit:
        if e >= 0:
            ip = (digits + "0" * (e + 1))[: e + 1]
            fr = digits[e + 1:]
        else:
            ip = "0"
            fr = "0" * (-e - 1) + digits
        fr = fr.rstrip("0")
        return ip + ("." + fr if fr else "")
    fr = digits[1:].rstrip("0")
    return digits[0] + ("." + fr if fr else "") + "e%s%02d" % ("-" if e < 0 else "+", abs(e))


def parse_cases():
    exact = [
        "0", "-0", "1", "2.5", "0.1", "-1.5", "  -1.5e3  ", "1_000.5", "1_0e1_0", ".5", "5.",
        "1e10", "1e15", "1e16", "-1e-5", "0.0001", "123456", "1234567", "3.141592", "2.718282",
        "1e129", "-1e129", "1e-200", "-1e-200", "1e39", "3.4028235e38", "1.4e-45", "1e-45",
        "1e-38", "1.17549435e-38", "+7", "\t42\n", "000123.4500", "0.000", "1e0", "1E+2", "1e-0",
        "inf", "-inf", "+INF", "Infinity", "-iNfInItY", "12345678e-4", "0.3e1",
        "100000000000000000000000000000", "0." + "0" * 50 + "1e51",
        "1" + "0" * 60 + "e-60", "1e99999999999", "-1e-99999999999", "0e999",
    ]
    # Subnormal results: rounded once at their own last place.
    for _ in range(60):
        nd = random.randint(1, 7)
        ds = "".join(random.choice("0123456789") for _ in range(nd - 1)) + random.choice("123456789")
        exact.append("%se%d" % (ds, random.randint(-45 - nd, -38 - nd)))
    out = []
    for t in exact:
        if t.strip().lstrip("+-").lower().startswith("inf"):
            out.append((t, bits(f32(float(t)))))
        else:
            out.append((t, exact_f32_bits(t)))
    near = []
    for _ in range(400):
        nd = random.randint(1, 12)
        ds = "".join(random.choice("0123456789") for _ in range(nd))
        t = "%se%d" % (ds, random.randint(-50, 40))
        near.append((t, exact_f32_bits(t)))
    invalid = ["", " ", "1e", "1e+", "-e5", ".", "-", "+-1", "1_", "_1", "1__0", "1._5",
               "1.2.3", "abc", "infx", "nanx", "in", "1 2", "0x10", "1e5.5", "1j", "--1", "1e_5"]
    for t in invalid:
        try:
            float(t)
        except ValueError:
            continue
        raise SystemExit("CPython accepts %r" % t)
    return out, near, invalid


def format_cases():
    """Random values in e, f and g modes with up to six significant digits
    (beyond nine the firmware fills in zeros by design). Where the value lies
    within three units in the last place of a rounding midpoint, a text that
    reads back to the same word may differ from CPython's correctly rounded
    one; the neighbouring text is then recorded as the alternative."""
    cases = []
    while len(cases) < 600:
        b = random.getrandbits(32)
        if (b >> 23) & 0xFF == 0xFF:
            continue
        v = from_bits(b)
        fmt = random.choice("efgEG")
        prec = random.randint(0, 5)
        if fmt == "f":
            if v == 0 or abs(v) >= 1e6:
                continue
            e = math.floor(math.log10(abs(v)))
            if e + prec + 1 > 6:
                continue
        want = ("%%.%d%s" % (prec, fmt)) % v
        alt = ""
        av = abs(v)
        if av != 0:
            e = math.floor(math.log10(av))
            if fmt in "eE":
                q = e - prec
            elif fmt == "f":
                q = -prec
            else:
                q = e - max(prec, 1) + 1
            step = 10.0 ** q
            lo = math.floor(av / step) * step
            mid = lo + step / 2
            if abs(av - mid) <= 3 * ulp(av):
                other = lo if abs(float(want.lstrip("-")) - lo) > step / 2 else lo + step
                alt = ("%%.%d%s" % (prec, fmt)) % math.copysign(other, v)
        cases.append((b, fmt, prec, want, alt))
    return cases


def repr_cases():
    """Random object-word values: the shortest text of 6 to 9 significant
    digits that CPython reads back (rounded to single precision) as the same
    word, with every such text of that length."""
    cases = []
    while len(cases) < 600:
        b = random.getrandbits(32)
        if (b >> 23) & 0xFF == 0xFF:
            continue
        v = word_value(b)
        av = abs(v)
        if av == 0:
            continue
        for n in range(6, 10):
            s = "%.*e" % (n - 1, av)
            mant, ex = s.split("e")
            m = int(mant.replace(".", ""))
            e = int(ex)
            ok = []
            for mm in range(m - 12, m + 13):
                ee = e
                if mm >= 10 ** n:
                    mm //= 10
                    ee += 1
                if mm < 10 ** (n - 1):
                    continue
                text = "%de%d" % (mm, ee - n + 1)
                if same_word(f32(float(text)), av):
                    t = layout_g(str(mm), ee, 16)
                    if v < 0:
                        t = "-" + t
                    if t not in ok:
                        ok.append(t)
            if ok:
                cases.append((bits(v), ok))
                break
    return cases


def main():
    exact, near, invalid = parse_cases()
    print("// Generated by tools/gen_float_text_cases.py from CPython results; do not edit.")
    print("struct ParseCase { const char *text; uint32_t bits; };")
    print("static const ParseCase PARSE_EXACT[] = {")
    for t, b in exact:
        print("    {%s, 0x%08xu}," % (c_str(t), b))
    print("};")
    print("static const ParseCase PARSE_LONG[] = {")
    for t, b in near:
        print("    {%s, 0x%08xu}," % (c_str(t), b))
    print("};")
    print("static const char *const PARSE_INVALID[] = {")
    for t in invalid:
        print("    %s," % c_str(t))
    print("};")
    print("struct FormatCase { uint32_t bits; char fmt; int prec; const char *want; const char *alt; };")
    print("static const FormatCase FORMAT_CASES[] = {")
    for b, fmt, prec, want, alt in format_cases():
        print("    {0x%08xu, '%s', %d, %s, %s}," % (b, fmt, prec, c_str(want), c_str(alt)))
    print("};")
    print("struct ReprCase { uint32_t bits; const char *texts[25]; };")
    print("static const ReprCase REPR_CASES[] = {")
    for b, ok in repr_cases():
        print("    {0x%08xu, {%s}}," % (b, ", ".join(c_str(t) for t in ok)))
    print("};")


if __name__ == "__main__":
    main()
