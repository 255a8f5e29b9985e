#!/usr/bin/env python3
"""Builds the interned-string pools of the firmware at build time.

The sources name interned strings as TV_QSTR_<text>, where every character
of the text that cannot appear in an identifier is written as _0x<hex>_
(so "<module>" is TV_QSTR__0x3c_module_0x3e_ and "" is TV_QSTR_; an
underscore that would begin such an escape is escaped too). This
script scans the given source folders for those names and writes:

  qstrdefs.generated.h   the enumeration of every build-time qstr number
  qstr_pools.generated.h the two read-only pools (texts, hashes, lengths)
                         and a hash index over them, included only by
                         py/qstr.cpp
  qstrs.txt              "number<TAB>text" lines (text with C escapes), in
                         number order, for other generators

The static pool below is fixed: its numbers are an external contract
(compiled module files and one-byte operator tables rely on them). Every
other name lands in the main pool, sorted bytewise ascending, numbered
after the static pool. Files are rewritten only when their content changes,
so that an edit elsewhere does not rebuild everything.
"""

import argparse
import os
import re
import sys

STATIC_POOL = [
    # 0-9
    None, "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__",
    # 10-19
    "__class__", "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__", "__init__", "__int__", "__iter__",
    # 20-29
    "__len__", "__main__", "__module__", "__name__", "__new__", "__next__", "__qualname__", "__repr__", "__setitem__", "__str__",
    # 30-39
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "EOFError", "Ellipsis", "Exception", "GeneratorExit", "ImportError", "IndentationError",
    # 40-49
    "IndexError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError", "NameError", "NoneType", "NotImplementedError", "OSError", "OverflowError",
    # 50-59
    "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError", "ValueError", "ZeroDivisionError", "abs", "all", "any",
    # 60-69
    "append", "args", "bool", "builtins", "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod",
    # 70-79
    "clear", "close", "const", "copy", "count", "dict", "dir", "divmod", "end", "endswith",
    # 80-89
    "eval", "exec", "extend", "find", "format", "from_bytes", "get", "getattr", "globals", "hasattr",
    # 90-99
    "hash", "id", "index", "insert", "int", "isalpha", "isdigit", "isinstance", "islower", "isspace",
    # 100-109
    "issubclass", "isupper", "items", "iter", "join", "key", "keys", "len", "list", "little",
    # 110-119
    "locals", "lower", "lstrip", "main", "map", "tovrik", "next", "object", "open", "ord",
    # 120-129
    "pop", "popitem", "pow", "print", "range", "read", "readinto", "readline", "remove", "replace",
    # 130-139
    "repr", "reverse", "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep",
    # 140-149
    "set", "setattr", "setdefault", "sort", "sorted", "split", "start", "startswith", "staticmethod", "step",
    # 150-159
    "stop", "str", "strip", "sum", "super", "throw", "to_bytes", "tuple", "type", "update",
    # 160-169
    "upper", "utf-8", "value", "values", "write", "zip", "<dictcomp>", "<genexpr>", "<lambda>", "<listcomp>",
    # 170-179
    "<setcomp>", "__abs__", "__add__", "__and__", "__bool__", "__complex__", "__contains__", "__delete__", "__divmod__", "__eq__",
    # 180-189
    "__float__", "__floordiv__", "__ge__", "__get__", "__gt__", "__iadd__", "__invert__", "__isub__", "__le__", "__lshift__",
    # 190-199
    "__lt__", "__matmul__", "__mod__", "__mul__", "__ne__", "__neg__", "__or__", "__pos__", "__pow__", "__radd__",
    # 200-209
    "__rand__", "__rfloordiv__", "__rlshift__", "__rmatmul__", "__rmod__", "__rmul__", "__ror__", "__rpow__", "__rrshift__", "__rshift__",
    # 210-216
    "__rsub__", "__rtruediv__", "__rxor__", "__set__", "__sub__", "__truediv__", "__xor__",
]

MAX_LEN = 255
TOKEN_RE = re.compile(r"\bTV_QSTR_([A-Za-z0-9_]*)")
ESCAPE_RE = re.compile(r"_0x([0-9a-f]{2})_")
ESCAPE_BYTES_RE = re.compile(rb"_0x[0-9a-f]{2}_")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".def", ".inc")


def is_ident_char(ch):
    return ch == "_" or ("0" <= ch <= "9") or ("a" <= ch <= "z") or ("A" <= ch <= "Z")


def encode_name(text):
    """The suffix after TV_QSTR_ for a text. An underscore that would start
    something read as an escape is escaped itself, so that every text has
    its own spelling."""
    out = []
    raw = text.encode("utf-8")
    for i, b in enumerate(raw):
        ch = chr(b)
        if b < 128 and is_ident_char(ch) and not (ch == "_" and ESCAPE_BYTES_RE.match(raw, i)):
            out.append(ch)
        else:
            out.append("_0x%02x_" % b)
    return "".join(out)


def decode_name(suffix):
    """The text a TV_QSTR_ suffix names. A suffix that is not the canonical
    spelling of its decoded text is taken literally."""
    raw = ESCAPE_RE.sub(lambda m: chr(int(m.group(1), 16)), suffix)
    try:
        text = raw.encode("latin-1").decode("utf-8")
    except (UnicodeDecodeError, UnicodeEncodeError):
        return suffix
    return text if encode_name(text) == suffix else suffix


def compute_hash32(data):
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    return h


def compute_hash(data):
    h = compute_hash32(data) & 0xFF
    return h if h != 0 else 1


# Multiplier of the index slot: the top bits of hash32 * INDEX_MULTIPLIER
# (mod 2**32) choose the slot, so every bit of the text's hash counts.
INDEX_MULTIPLIER = 0x9E3779B1


def build_index(entries):
    """An open-addressed table of the numbers of every build-time name
    except the two empty ones, probed linearly from the slot chosen by the
    text's 32-bit hash; 0 marks an empty slot. The table is at most half
    full, so a lookup of a name that is absent ends after a few slots."""
    bits = 1
    while (1 << bits) < 2 * len(entries):
        bits += 1
    size = 1 << bits
    table = [0] * size
    for number, text in enumerate(entries):
        if not text:
            continue
        h = compute_hash32(text.encode("utf-8"))
        slot = ((h * INDEX_MULTIPLIER) & 0xFFFFFFFF) >> (32 - bits)
        while table[slot] != 0:
            slot = (slot + 1) & (size - 1)
        table[slot] = number
    return bits, table


def c_string(text):
    out = ['"']
    for b in text.encode("utf-8"):
        if b == 0x22 or b == 0x5C:
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def scan(roots):
    found = set()
    for root in roots:
        if os.path.isfile(root):
            files = [root]
        else:
            files = []
            for dirpath, dirnames, filenames in os.walk(root):
                dirnames.sort()
                for fn in sorted(filenames):
                    if fn.endswith(SOURCE_SUFFIXES):
                        files.append(os.path.join(dirpath, fn))
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as f:
                for m in TOKEN_RE.finditer(f.read()):
                    found.add(decode_name(m.group(1)))
    return found


def build(texts):
    static = STATIC_POOL[1:]
    static_set = set(static)
    assert len(STATIC_POOL) == 217 and len(static_set) == 216, "the static pool has 217 distinct entries"
    main = sorted((t for t in texts if t not in static_set), key=lambda t: t.encode("utf-8"))
    for t in main:
        if len(t.encode("utf-8")) > MAX_LEN:
            sys.exit("gen_qstr: interned string longer than %d bytes: %r" % (MAX_LEN, t))
    return static, main


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, path)


def gen_enum(static, main):
    lines = [
        "// Generated by tools/gen_qstr.py from the names the sources use. Do not edit.",
        "#pragma once",
        "",
        "enum : uint16_t {",
        "    TV_QSTRnull = 0,",
    ]
    seen = {}
    for number, text in enumerate([None] + static + main):
        if text is None:
            continue
        name = "TV_QSTR_" + encode_name(text)
        if name in seen:
            sys.exit("gen_qstr: %r and %r share the name %s" % (seen[name], text, name))
        seen[name] = text
        lines.append("    %s = %d," % (name, number))
        if number == len(static):
            lines.append("    TV_QSTRnumber_of_static = %d," % (len(static) + 1))
    lines.append("    TV_QSTRnumber_of = %d," % (1 + len(static) + len(main)))
    lines.append("};")
    lines.append("")
    return "\n".join(lines)


def gen_pools(static, main):
    def arrays(prefix, entries):
        hashes = [compute_hash(t.encode("utf-8")) if t is not None else 0 for t in entries]
        lengths = [len(t.encode("utf-8")) if t is not None else 0 for t in entries]
        out = []
        out.append("constinit const qstr_hash_t %s[%d] = {%s};" % (
            "tv_qstr_const_hashes" + prefix, len(entries), ", ".join(map(str, hashes))))
        out.append("constinit const qstr_len_t %s[%d] = {%s};" % (
            "tv_qstr_const_lengths" + prefix, len(entries), ", ".join(map(str, lengths))))
        return out

    static_entries = [None] + static
    lines = [
        "// Generated by tools/gen_qstr.py from the names the sources use. Do not edit.",
        "// Included once, by py/qstr.cpp.",
        "",
    ]
    lines += arrays("_static", static_entries)
    lines += arrays("", main)
    lines.append("")
    lines.append("constinit const qstr_pool_t tv_qstr_const_pool_static = {")
    lines.append("    nullptr, 0, 0, 10, %d," % len(static_entries))
    lines.append("    tv_qstr_const_hashes_static, tv_qstr_const_lengths_static,")
    lines.append("    {")
    for number, t in enumerate(static_entries):
        lines.append("        %s, // %d" % (c_string(t if t is not None else ""), number))
    lines.append("    },")
    lines.append("};")
    lines.append("")
    lines.append("constinit const qstr_pool_t tv_qstr_const_pool = {")
    lines.append("    &tv_qstr_const_pool_static, %d, 1, 10, %d," % (len(static_entries), len(main)))
    lines.append("    tv_qstr_const_hashes, tv_qstr_const_lengths,")
    lines.append("    {")
    for i, t in enumerate(main):
        lines.append("        %s, // %d" % (c_string(t), len(static_entries) + i))
    lines.append("    },")
    lines.append("};")
    lines.append("")
    bits, table = build_index(static_entries + main)
    lines.append("// Every build-time name by the top bits of its 32-bit hash times")
    lines.append("// TV_QINDEX_MULTIPLIER, probed linearly; 0 is an empty slot.")
    lines.append("#define TV_QINDEX_MULTIPLIER (0x%08xu)" % INDEX_MULTIPLIER)
    lines.append("#define TV_QINDEX_CONST_BITS (%d)" % bits)
    lines.append("static constinit const uint16_t tv_qstr_const_index[%d] = {" % len(table))
    for i in range(0, len(table), 16):
        lines.append("    %s," % ", ".join(str(n) for n in table[i:i + 16]))
    lines.append("};")
    lines.append("")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--stamp")
    ap.add_argument("roots", nargs="+", help="source folders or files to scan")
    args = ap.parse_args()
    texts = scan(args.roots)
    static, main_pool = build(texts)
    os.makedirs(args.out_dir, exist_ok=True)
    write_if_changed(os.path.join(args.out_dir, "qstrdefs.generated.h"), gen_enum(static, main_pool))
    write_if_changed(os.path.join(args.out_dir, "qstr_pools.generated.h"), gen_pools(static, main_pool))
    listing = "".join("%d\t%s\n" % (n, c_string(t)[1:-1])
                      for n, t in enumerate(static + main_pool, start=1))
    write_if_changed(os.path.join(args.out_dir, "qstrs.txt"), listing)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("ok\n")


if __name__ == "__main__":
    main()
