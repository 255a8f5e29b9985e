#!/usr/bin/env python3
"""Writes tests/unit/str_cases.inc: cases of percent formatting, str.format
and the str and bytes methods with the results CPython gives, for the string
tests.

    python3 tools/gen_str_cases.py > tests/unit/str_cases.inc

Only cases whose behaviour the firmware shares with CPython are listed;
errors whose wording is the firmware's own are tested by hand.
Floats are first rounded the way an object word holds them (IEEE single
precision with the two lowest mantissa bits refilled from bits 2-3), so the
expected text is that of the value the firmware actually formats. Errors
are written as "!TypeName: message".
"""
import struct


def word_float(x):
    b = struct.unpack("<I", struct.pack("<f", x))[0]
    b = (b & ~3) | ((b >> 2) & 3)
    return struct.unpack("<f", struct.pack("<I", b))[0]


class F:
    """A float argument: written as its decimal text, formatted as the word value."""

    def __init__(self, text):
        self.text = text
        self.value = word_float(float(text))


def encode_arg(a):
    if a is None:
        return "n:"
    if isinstance(a, bool):
        return "b:" + ("1" if a else "0")
    if isinstance(a, int):
        return "i:" + str(a)
    if isinstance(a, F):
        return "f:" + a.text
    if isinstance(a, str):
        return "s:" + a
    if isinstance(a, bytes):
        return "y:" + a.hex()
    if isinstance(a, tuple) and all(isinstance(x, str) and "|" not in x for x in a):
        return "t:" + "|".join(a)
    raise ValueError(a)


def value_of(a):
    return a.value if isinstance(a, F) else a


BIG = 123456789012345678901234567890

# (format, arguments) for "%".
PERCENT = [
    ("%d", (42,)), ("%-5d|", (42,)), ("%5d|", (-42,)), ("%05d", (-42,)), ("%+d", (7,)), ("% d", (7,)),
    ("%i", (-3,)), ("%u", (12,)), ("%x", (255,)), ("%X", (255,)), ("%#x", (255,)), ("%#X", (255,)),
    ("%o", (8,)), ("%#o", (8,)), ("%08x", (48879,)), ("%-8x|", (48879,)), ("%#010x", (255,)),
    ("%.3d", (7,)), ("%5.3d", (7,)), ("%08.3d", (7,)), ("%-8.3d|", (7,)), ("%#08.3x", (7,)), ("%+08.3d", (7,)), ("%d", (BIG,)), ("%x", (-BIG,)), ("%30d", (BIG,)), ("%d", (True,)),
    ("%s", ("abc",)), ("%5s|", ("ab",)), ("%-5s|", ("ab",)), ("%.2s", ("abcdef",)), ("%5.1s|", ("xyz",)),
    ("%r", ("it's",)), ("%r", ('a"b',)), ("%s", (12,)), ("%r", (b"a\x00",)), ("%s and %s", ("x", "y")),
    ("%*d|", (6, 42)), ("%-*d|", (6, 42)), ("%.*s|", (2, "abcdef")), ("%*d|", (-6, 42)),
    ("%c", ("z",)), ("%c", (65,)), ("%c", (0xE9,)), ("%c", (0x20AC,)), ("%3c|", (66,)), ("%c", ("é",)),
    ("100%%", ()), ("%d%%", (50,)), ("%s|%s", ("é", 3)), ("%5s|", ("é",)),
    ("%d", (F("3.99"),)), ("%d", (F("-3.99"),)), ("%5.2f", (F("3.14159"),)), ("%.1f", (F("2.25"),)),
    ("%e", (F("1.5"),)), ("%.3e", (F("12345.0"),)), ("%g", (F("0.5"),)), ("%G", (F("1e-10"),)),
    ("%08.3f", (F("-1.5"),)), ("%-8.2f|", (F("2.5"),)), ("%+.1f", (F("2.5"),)), ("%f", (F("0.0"),)),
    # errors the firmware words as CPython does
    ("%z", (1,)), ("abc%y", (1,)), ("%", (1,)), ("%5", (1,)), ("%x", (F("1.5"),)), ("%X", (F("2.0"),)),
    ("%c", (0x110000,)), ("%c", (-1,)),
]

# (format, arguments) for str.format.
STRFORMAT = [
    ("{:,}", (1234567,)), ("{:_}", (1234567,)), ("{:_x}", (0xDEADBEEF,)), ("{:_b}", (37,)), ("{:_o}", (4095,)),
    ("{:,}", (-1234567,)), ("{:,}", (123,)), ("{:,}", (BIG,)), ("{:_x}", (BIG,)), ("{:,}", (0,)),
    ("{:>8}", ("ab",)), ("{:<8}|", ("ab",)), ("{:^8}|", ("ab",)), ("{:^7}|", ("ab",)), ("{:*^7}", ("ab",)),
    ("{:8}|", ("ab",)), ("{:8}|", (42,)), ("{:<8}|", (42,)), ("{:^8}|", (42,)), ("{:=8}", (-42,)),
    ("{:*=8}", (-42,)), ("{:*>8}", (-42,)), ("{:*<8}", (-42,)), ("{:08}", (-42,)), ("{:08}", (42,)),
    ("{:+}", (5,)), ("{:+}", (-5,)), ("{: }", (5,)), ("{:-}", (5,)), ("{:+08}", (5,)),
    ("{:x}", (255,)), ("{:X}", (255,)), ("{:#x}", (255,)), ("{:#X}", (255,)), ("{:#b}", (5,)), ("{:b}", (5,)),
    ("{:#o}", (8,)), ("{:o}", (8,)), ("{:#010x}", (255,)), ("{:#10x}|", (255,)), ("{:<#10x}|", (255,)),
    ("{:d}", (42,)), ("{:n}", (42,)), ("{:c}", (65,)), ("{:c}", (0x20AC,)), ("{:3c}|", (65,)),
    ("{:010,}", (1234,)), ("{:09,}", (1234,)), ("{:012,}", (1234567,)), ("{:010_x}", (0xABCDE,)),
    ("{:+010,}", (1234,)), ("{:010,}", (-1234,)), ("{:x}", (-255,)), ("{:#x}", (-255,)),
    ("{}", (True,)), ("{:d}", (True,)), ("{:>5}", (True,)), ("{}", (None,)), ("{!r}", ("ab",)),
    ("{!s:>5}", ("ab",)), ("{!r:>6}", ("ab",)), ("{:.2}", ("abcdef",)), ("{:5.2}|", ("abcdef",)),
    ("{:s}", ("ab",)), ("{:05}", ("ab",)), ("{:^05}", ("ab",)), ("{:*<05}", ("ab",)), ("{:5}|", ("é",)), ("{:^5}|", ("é",)), ("{:.1}", ("éa",)),
    ("{} {}", (1, 2, 3)), ("{0} {1} {0}", ("a", "b")), ("{1}{0}", ("a", "b")), ("{{}}", ()), ("{{{}}}", (7,)),
    ("a{}b", ("",)), ("{:{}}|", ("ab", 5)), ("{:>{}}|", ("ab", 6)), ("{0:{1}}|", ("ab", 4)),
    ("{:f}", (F("-1.5"),)), ("{:08.3f}", (F("-1.5"),)), ("{:.2f}", (F("3.14159"),)), ("{:e}", (F("1.5"),)),
    ("{:.2e}", (F("12345.0"),)), ("{:g}", (F("0.5"),)), ("{:.0%}", (F("0.25"),)), ("{:.1%}", (F("0.5"),)),
    ("{:f}", (3,)), ("{:.1f}", (2,)), ("{:e}", (1,)), ("{:>8.2f}|", (F("2.5"),)), ("{:<8.2f}|", (F("2.5"),)),
    ("{:+.1f}", (F("2.5"),)), ("{}", (F("1.5"),)), ("{:%}", (F("0.5"),)),
    ("{:,}", (F("1234.5"),)), ("{:,.2f}", (F("123456.0"),)), ("{:_.1f}", (F("-65536.5"),)), ("{:,.1f}", (F("12.5"),)),
    ("{:012,.1f}", (F("1234.5"),)), ("{:>12,.1f}|", (F("-1234.5"),)), ("{:<12,.1f}|", (F("1234.5"),)),
    ("{:,.0%}", (F("123.0"),)), ("{:,e}", (F("12345.0"),)),
    # errors the firmware words as CPython does
    ("{:=8}", ("ab",)), ("{:=}", ("",)),
]


E = "\u00e9"  # two bytes in UTF-8
EURO = "\u20ac"  # three bytes
SMILE = "\U0001f600"  # four bytes

# (self, method, arguments) for the str and bytes methods; the expected
# result is its repr. Methods whose behaviour is deliberately ASCII-only
# (case, classes, default strip characters) are listed with ASCII text only.
METHODS = [
    ("hello", "find", ("l",)), ("hello", "rfind", ("l",)), ("hello", "find", ("z",)), ("hello", "find", ("",)),
    ("hello", "find", ("l", 3)), ("hello", "find", ("l", -2)), ("hello", "find", ("h", 1, 3)),
    ("hello", "find", ("l", None, 3)), ("hello", "rfind", ("l", 0, 3)),
    (E + "a" + E + "b", "find", ("b",)), (E + "a" + E + "b", "rfind", (E,)), (E + "a" + E + "b", "find", (E, 1)),
    (SMILE + EURO + "x", "index", ("x",)), ("hello", "index", ("l",)), ("hello", "rindex", ("l",)),
    ("hello", "index", ("z",)), ("hello", "rindex", ("z",)),
    ("abcabca", "count", ("a",)), ("aaaa", "count", ("aa",)), ("abc", "count", ("",)),
    (E + EURO + SMILE + "ab", "count", ("",)), (E + EURO + SMILE + "ab", "count", ("", 1)),
    ("abcabc", "count", ("bc", 2)), ("abcabc", "count", ("a", 0, 3)),
    ("hello", "startswith", ("he",)), ("hello", "startswith", ("lo",)), ("hello", "endswith", ("lo",)),
    ("hello", "startswith", (("x", "he"),)), ("hello", "endswith", (("x", "y"),)),
    ("hello", "startswith", ("ll", 2)), ("hello", "endswith", ("ll", 0, 4)), (E + "x", "startswith", ("x", 1)),
    ("hello", "startswith", ("",)), ("hi", "startswith", ("hi there",)),
    ("  a b  ", "strip", ()), ("\t\na\r\n", "strip", ()), ("  a  ", "lstrip", ()), ("  a  ", "rstrip", ()),
    ("xxaxx", "strip", ("x",)), ("abcba", "strip", ("ab",)), ("aaa", "strip", ("a",)), ("", "strip", ()),
    (E + "a" + E, "strip", (E,)), (EURO + "a" + E, "strip", (E + EURO,)), (E + "a" + E, "lstrip", (E,)),
    (E + "a" + E, "rstrip", (E,)), (E + "a", "strip", ("\u00c3",)), ("a" + EURO, "rstrip", ("\u20ad",)),
    (SMILE + "x" + SMILE, "strip", (SMILE,)),
    ("ab", "replace", ("", "-")), ("ab", "replace", ("", "-", 2)), ("", "replace", ("", "-")),
    (E + EURO, "replace", ("", "-")), (E + EURO, "replace", ("", "", 1)), ("aaa", "replace", ("a", "bb")),
    ("aaa", "replace", ("a", "b", 2)), ("aaa", "replace", ("a", "b", 0)), ("aaa", "replace", ("x", "y")),
    ("aaa", "replace", ("aa", "")), ("a" + E + "a", "replace", (E, EURO)), ("abc", "replace", ("b", "", -1)),
    ("a,b,c", "partition", (",",)), ("a,b,c", "rpartition", (",",)), ("abc", "partition", (",",)),
    ("abc", "rpartition", (",",)), (E + "=" + EURO, "partition", ("=",)), ("a::b", "partition", ("::",)),
    ("ab", "center", (6,)), ("ab", "center", (2,)), ("ab", "center", (0,)), ("abc", "center", (7,)),
    (E + "b", "center", (4,)),
    ("Hello World", "lower", ()), ("Hello World", "upper", ()), ("123", "lower", ()),
    (" \t\n", "isspace", ()), ("", "isspace", ()), (" a", "isspace", ()), ("abc", "isalpha", ()),
    ("ab1", "isalpha", ()), ("123", "isdigit", ()), ("12a", "isdigit", ()), ("ABC1", "isupper", ()),
    ("AbC", "isupper", ()), ("123", "isupper", ()), ("abc1", "islower", ()), ("", "islower", ()),
    (",", "join", (("a", "b", "c"),)), (", ", "join", (("x",),)), ("-", "join", ((),)), (E, "join", ((EURO, EURO),)),
    ("abc", "encode", ()), (E, "encode", ()), (E, "encode", ("utf-8", "strict")), ("", "encode", ()),
    (b"a\x00b", "find", (b"\x00",)), (b"hello", "count", (b"l",)), (b"  ab  ", "strip", ()),
    (b"xyx", "strip", (b"x",)), (b"ab", "replace", (b"", b"-")), (b"Ab", "upper", ()), (b"a,b", "partition", (b",",)),
    (b"ab", "center", (6,)), (b"\x00\xffA", "hex", ()), (b"", "hex", ()), (b"\x01\x02\x03", "hex", (":",)),
    (b"\x01\x02", "hex", (b"-",)), (b"\xc3\xa9", "decode", ()), (b"abc", "decode", ("utf-8",)),
    (b"abc", "startswith", (b"ab",)), (b"abc", "index", (b"c",)),
]


# (self, method, arguments) for the splitting methods; the expected result
# is the repr of the list.
SPLITS = [
    ("  a  b  ", "split", ()), ("a b c", "split", (None, 1)), ("  a  b  c ", "split", (None, 1)),
    ("a b c", "split", (None, 0)), ("  a b", "split", (None, 0)), ("", "split", ()), ("   ", "split", ()),
    ("\ta\nb\x0bc\x0cd\re", "split", ()), ("a,,b", "split", (",",)), (",a,", "split", (",",)),
    ("a,b,c", "split", (",", 1)), ("a,b,c", "split", (",", -1)), ("a,b,c", "split", (",", 0)),
    ("a::b::c", "split", ("::",)), ("", "split", (",",)), (E + "," + EURO, "split", (",",)),
    ("a" + E + "b" + E, "split", (E,)),
    ("a,b,c", "rsplit", (",", 1)), ("a,b,c", "rsplit", (",",)), ("a,b,c", "rsplit", (",", 0)),
    ("a,b,c", "rsplit", (",", 5)), ("a::b::c", "rsplit", ("::", 1)), (",a,", "rsplit", (",", 1)),
    ("  a  b  ", "rsplit", ()), ("  a  b  ", "rsplit", (None, -1)),
    ("a\nb\r\nc\rd", "splitlines", ()), ("a\nb\r\nc\rd\n", "splitlines", (True,)),
    ("a\n\nb", "splitlines", ()), ("", "splitlines", ()), ("\n", "splitlines", ()), ("\n", "splitlines", (True,)),
    ("a\r", "splitlines", ()), (E + "\n" + EURO, "splitlines", ()),
    (b"a b", "split", ()), (b"a,b", "split", (b",",)), (b"a,b,c", "rsplit", (b",", 1)), (b"x\ny", "splitlines", ()),
]


def run(thunk):
    try:
        return thunk()
    except Exception as e:  # the case's expected error
        return "!%s: %s" % (type(e).__name__, e)


def c_string(s):
    if isinstance(s, bytes):
        raw = s
    else:
        raw = s.encode("utf-8")
    out = []
    for b in raw:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\x%02x\"\"" % b)
    return '"' + "".join(out) + '"'


def emit(name, cases, thunk_of):
    print("static const StrFormatCase %s[] = {" % name)
    for fmt, args in cases:
        expected = run(thunk_of(fmt, tuple(value_of(a) for a in args)))
        if isinstance(expected, bytes):
            expected = expected.decode("latin-1")
        arg_list = ", ".join(c_string(encode_arg(a)) for a in args)
        print("    {%s, {%s}, %d, %s}," % (c_string(fmt), arg_list, len(args), c_string(expected)))
    print("};")


def main():
    print("// Generated by tools/gen_str_cases.py from CPython %s; do not edit." % (
        ".".join(str(v) for v in __import__("sys").version_info[:3])))
    print("// Arguments: i:<int> b:<bool> f:<float text> s:<str> y:<hex of bytes>;")
    print("// an expected text starting with ! is \"Type: message\" of the error.")
    emit("PERCENT_CASES", PERCENT, lambda f, a: (lambda: f % a))
    emit("STRFORMAT_CASES", STRFORMAT, lambda f, a: (lambda: f.format(*a)))
    for name, table in (("METHOD_CASES", METHODS), ("SPLIT_CASES", SPLITS)):
        emit_methods(name, table)


def emit_methods(name, table):
    print("static const StrMethodCase %s[] = {" % name)
    for self_value, method, args in table:
        expected = run(lambda: repr(getattr(self_value, method)(*args)))
        arg_list = ", ".join(c_string(encode_arg(a)) for a in args)
        print("    {%s, %s, {%s}, %d, %s}," % (c_string(encode_arg(self_value)), c_string(method), arg_list,
                                           len(args), c_string(expected)))
    print("};")


if __name__ == "__main__":
    main()
