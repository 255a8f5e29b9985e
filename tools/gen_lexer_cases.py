#!/usr/bin/env python3
"""Write the lexer test's table of expected token streams, taken from
CPython's own tokenizer (run at development time with CPython 3.11; the
output, tests/unit/lexer_cpython_cases.h, is committed).

Only sources on which the two lexers agree in meaning are listed here: no
f-strings (CPython keeps them as one token; ours rewrites them) and no
`__debug__`. The differences in form are bridged below: comments and
non-logical newlines are dropped, adjacent string literals are joined and
decoded, underscores leave numbers, and an exponent letter is written `e`.

usage: gen_lexer_cases.py OUTPUT_HEADER
"""

import ast
import io
import keyword
import sys
import tokenize

from gen_grammar import OPERATORS  # token text -> kind name, as the grammar uses them

SOURCES = [
    # statements, names and keywords
    "x = 1",
    "x = 1\n",
    "a, b = b, a\n",
    "def f(a, *args, b=2, **kw) -> None:\n    return a\n",
    "class C(Base, metaclass=M):\n    pass\n",
    "async def g():\n    await h()\n",
    "for i in range(10):\n    if i % 2 == 0:\n        continue\n    else:\n        break\n",
    "while True:\n    try:\n        pass\n    except E as e:\n        raise X from e\n    finally:\n        del x\n",
    "import a.b as c\nfrom . import d\nfrom ..e import (f, g,)\n",
    "global g1, g2\nnonlocal n\nassert x, 'msg'\n",
    "with open(p) as f, lock:\n    yield from f\n",
    "lambda x, y=1: x if x else y\n",
    "r = a and b or not c\nq = a is not b\np = a not in b\n",
    "None; True; False\n",
    "match = case = _ = __name__\n",
    # every operator and delimiter
    "a+b-c*d/e//f%g**h@i\n",
    "a<<b>>c&d|e^f~g\n",
    "a<b>c<=d>=e==f!=g\n",
    "a+=1;b-=1;c*=1;d/=1;e//=1;f%=1;g**=1;h@=1\n",
    "a&=1;b|=1;c^=1;d<<=1;e>>=1\n",
    "f(x)[y]{z}.w,:;=\n",
    "def f()->int: ...\n",
    "if (n:=10) > 5: pass\n",
    "a<<=b\n",
    "a->b\n",
    "x[1:2, ::3]\n",
    "x = ...\n",
    # indentation
    "if a:\n    b\nc\n",
    "if a:\n    if b:\n        c\n    d\ne\n",
    "if a:\n    if b:\n        if c:\n            d\n",
    "if a:\n\tb\n\tc\n",
    "if a:\n        b\n\tc\n",
    "if a:\n    b\n\n    # comment\n\n    c\n",
    "def f():\n    x = 1\n\n\n\ndef g():\n    pass\n",
    "x = 1  # trailing comment\ny = 2\n",
    # brackets and continuation lines
    "a = (1,\n 2)\n",
    "a = [\n    1,\n    2,\n]\n",
    "d = {\n  'k': [1,\n  2], # c\n}\n",
    "x = 1 + \\\n    2\n",
    "if a and \\\n   b:\n    pass\n",
    "f(a,\n\n  b)\n",
    # integers in every base
    "0 1 42 1_000_000 0x1F 0XAB 0o17 0O7 0b1010 0B1 0x_ff\n",
    "0x1e5\n",
    "00\n",
    # floats and imaginary numbers
    "1.5 .5 5. 1e5 1E5 1e-5 1e+5 1.5e10 1_000.5j 2j 3J 1.5E-3j\n",
    "x = 1.0\n",
    # strings and bytes
    "'abc'\n",
    "\"abc\"\n",
    "'a' \"b\"\n",
    "('a'\n 'b'\n 'c')\n",
    "'a' b'c'\n",
    "b'a' 'c'\n",
    "b'x' b\"y\"\n",
    "'''tri\nple''' \"\"\"quo\"ted\"\"\"\n",
    "r'\\n\\t' rb'\\x00' br'\\d'\n",
    "u'unicode'\n",
    "'\\n\\t\\r\\a\\b\\f\\v\\\\\\'\\\"'\n",
    "'\\x41\\x7a' '\\101\\7\\0' '\\u00e9\\U0001F600'\n",
    "b'\\x41\\xff\\101'\n",
    "'\\q\\w'\n",
    "'caf\xc3\xa9' 'x'\n".encode("latin-1").decode("utf-8"),
    "'line \\\ncontinued'\n",
    "''  \"\"\n",
    "'''a'b''c'''\n",
    "s = 'x' \\\n    'y'\n",
    # identifiers with non-ASCII letters
    "caf\u00e9 = \u00fcber\n",
]



def show(kind, text):
    """One token as the test prints it: KIND or KIND(text), with the text's
    bytes escaped (backslash, ')' and anything outside printable ASCII)."""
    if text is None:
        return kind
    out = []
    for b in text:
        if b == 0x5C or b == 0x29 or b < 0x20 or b > 0x7E:
            out.append("\\x%02x" % b)
        else:
            out.append(chr(b))
    return kind + "(" + "".join(out) + ")"


def number_text(text):
    hexlike = len(text) > 1 and text[0] == "0" and text[1] in "xXoObB"
    t = text.replace("_", "")
    if not hexlike:
        t = t.replace("E", "e")
    return t


def number_kind(text):
    return "INTEGER" if isinstance(ast.literal_eval(text), int) else "FLOAT_OR_IMAG"


def tokens_of(source):
    return " ".join(token_list(source))


def token_list(source):
    out = []
    pending = None  # (kind, bytes) of a run of adjacent literals
    toks = tokenize.tokenize(io.BytesIO(source.encode("utf-8")).readline)
    for tok in toks:
        name = tokenize.tok_name[tok.exact_type if tok.type == tokenize.OP else tok.type]
        if name in ("ENCODING", "COMMENT", "NL"):
            continue
        if tok.type == tokenize.STRING:
            value = ast.literal_eval(tok.string)
            kind = "BYTES" if isinstance(value, bytes) else "STRING"
            data = value if isinstance(value, bytes) else value.encode("utf-8")
            if pending and pending[0] == kind:
                pending = (kind, pending[1] + data)
                continue
            if pending:
                out.append(show(*pending))
            pending = (kind, data)
            continue
        if pending:
            out.append(show(*pending))
            pending = None
        if tok.type == tokenize.NAME:
            if keyword.iskeyword(tok.string):
                out.append("KW_" + tok.string.upper())
            else:
                out.append(show("NAME", tok.string.encode("utf-8")))
        elif tok.type == tokenize.NUMBER:
            out.append(show(number_kind(tok.string), number_text(tok.string).encode()))
        elif tok.type == tokenize.OP:
            out.append(OPERATORS[tok.string])
        elif tok.type == tokenize.NEWLINE:
            out.append("NEWLINE")
        elif tok.type == tokenize.INDENT:
            out.append("INDENT")
        elif tok.type == tokenize.DEDENT:
            out.append("DEDENT")
        elif tok.type == tokenize.ENDMARKER:
            out.append("END")
        else:
            raise SystemExit(f"unexpected token {tok} in {source!r}")
    return out


def c_literal(data):
    """A C++ string literal for arbitrary bytes (octal escapes, which cannot
    run into the following character)."""
    out = []
    for b in data:
        if b in (0x22, 0x5C) or b < 0x20 or b > 0x7E or b == 0x3F:
            out.append("\\%03o" % b)
        else:
            out.append(chr(b))
    return '"' + "".join(out) + '"'


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    lines = [
        "// Generated by tools/gen_lexer_cases.py with CPython 3.11's tokenize; do not edit.",
        "// Sources and the token streams CPython gives for them, in the form the",
        "// lexer test prints (tests/unit/lexer_test.cpp).",
        "#pragma once",
        "",
        "struct LexerCpythonCase {",
        "    const char *source;",
        "    const char *tokens;",
        "};",
        "",
        "inline constexpr LexerCpythonCase lexer_cpython_cases[] = {",
    ]
    for src in SOURCES:
        lines.append(f"    {{{c_literal(src.encode('utf-8'))},")
        lines.append(f"     {c_literal(tokens_of(src).encode())}}},")
    lines.append("};")
    lines.append("")
    with open(argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
