#!/usr/bin/env python3
"""Build the parser's rule tables from the grammar description py/grammar.def.

Writes one header with the rule numbers (RULE_x and the compiler's PN_x),
the three tables the parser walks (rule_act_table, rule_arg_combined_table,
rule_arg_offset_table) and the rule-name table used by tree dumps and
error reports. Token elements are written with the token kind names of
py/token.h, so their numbers are defined in one place only.

usage: gen_grammar.py GRAMMAR_DEF OUTPUT_HEADER
"""

import re
import sys

# Encoding of one rule_act_table byte.
ACT_KIND = {"or": 1, "and": 2, "list": 3, "one_or_more": 3, "list_with_end": 3}
LIST_ARG = {"list": 1, "one_or_more": 2, "list_with_end": 3}
ACT_PASS = 0x40
ACT_BLANK = 0x80

# Encoding of one rule_arg_combined_table entry: kind in bits 12-15.
ARG_TOK = 0x1000
ARG_RULE = 0x2000
ARG_OPT_RULE = 0x3000

# Rules from this number on store their first element's index less 256.
OFFSET_SPLIT_RULE = 100

TOKEN_NAMES = {"NAME", "NEWLINE", "INDENT", "DEDENT", "INTEGER",
               "FLOAT_OR_IMAG", "STRING", "BYTES"}

OPERATORS = {
    "...": "ELLIPSIS",
    ":=": "OP_ASSIGN", "~": "OP_TILDE", "<": "OP_LESS", ">": "OP_MORE",
    "==": "OP_DBL_EQUAL", "<=": "OP_LESS_EQUAL", ">=": "OP_MORE_EQUAL",
    "!=": "OP_NOT_EQUAL", "|": "OP_PIPE", "^": "OP_CARET",
    "&": "OP_AMPERSAND", "<<": "OP_DBL_LESS", ">>": "OP_DBL_MORE",
    "+": "OP_PLUS", "-": "OP_MINUS", "*": "OP_STAR", "@": "OP_AT",
    "//": "OP_DBL_SLASH", "/": "OP_SLASH", "%": "OP_PERCENT",
    "**": "OP_DBL_STAR",
    "|=": "DEL_PIPE_EQUAL", "^=": "DEL_CARET_EQUAL",
    "&=": "DEL_AMPERSAND_EQUAL", "<<=": "DEL_DBL_LESS_EQUAL",
    ">>=": "DEL_DBL_MORE_EQUAL", "+=": "DEL_PLUS_EQUAL",
    "-=": "DEL_MINUS_EQUAL", "*=": "DEL_STAR_EQUAL", "@=": "DEL_AT_EQUAL",
    "//=": "DEL_DBL_SLASH_EQUAL", "/=": "DEL_SLASH_EQUAL",
    "%=": "DEL_PERCENT_EQUAL", "**=": "DEL_DBL_STAR_EQUAL",
    "(": "DEL_PAREN_OPEN", ")": "DEL_PAREN_CLOSE",
    "[": "DEL_BRACKET_OPEN", "]": "DEL_BRACKET_CLOSE",
    "{": "DEL_BRACE_OPEN", "}": "DEL_BRACE_CLOSE",
    ",": "DEL_COMMA", ":": "DEL_COLON", ".": "DEL_PERIOD",
    ";": "DEL_SEMICOLON", "=": "DEL_EQUAL", "->": "DEL_MINUS_MORE",
}

KEYWORDS = ["False", "None", "True", "__debug__", "and", "as", "assert",
            "async", "await", "break", "class", "continue", "def", "del",
            "elif", "else", "except", "finally", "for", "from", "global",
            "if", "import", "in", "is", "lambda", "nonlocal", "not", "or",
            "pass", "raise", "return", "try", "while", "with", "yield"]


class GrammarError(Exception):
    pass


def token_enum(text, where):
    """Map a quoted token text or a token kind name to its enum name."""
    if text.startswith("'"):
        if len(text) < 3 or not text.endswith("'"):
            raise GrammarError(f"{where}: bad token {text}")
        body = text[1:-1]
        if body in KEYWORDS:
            return "TV_TOKEN_KW_" + body.upper()
        if body in OPERATORS:
            return "TV_TOKEN_" + OPERATORS[body]
        raise GrammarError(f"{where}: unknown token {text}")
    if text in TOKEN_NAMES:
        return "TV_TOKEN_" + text
    return None


def parse(path):
    rules = []
    for lineno, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        where = f"{path}:{lineno}"
        head, sep, body = line.partition(":")
        words = head.split()
        if len(words) < 3:
            raise GrammarError(f"{where}: expected '<id> <name> <kind>'")
        rid, name, kind, flags = words[0], words[1], words[2], words[3:]
        if not rid.isdigit() or int(rid) != len(rules):
            raise GrammarError(f"{where}: rule {name} numbered {rid}, expected {len(rules)}")
        if not re.fullmatch(r"[a-z_][a-z0-9_]*", name):
            raise GrammarError(f"{where}: bad rule name {name}")
        if kind not in ACT_KIND and kind != "const":
            raise GrammarError(f"{where}: unknown rule kind {kind}")
        for f in flags:
            if f not in ("pass", "blank"):
                raise GrammarError(f"{where}: unknown flag {f}")
            if kind != "and":
                raise GrammarError(f"{where}: flag {f} on a non-and rule")
        elems = body.split()
        if kind == "const":
            if sep or elems:
                raise GrammarError(f"{where}: a const rule has no elements")
        elif not sep:
            raise GrammarError(f"{where}: missing ':' before the elements")
        want = {"list": 2, "list_with_end": 2, "one_or_more": 1}.get(kind)
        if want is not None and len(elems) != want:
            raise GrammarError(f"{where}: {kind} takes {want} element(s)")
        if kind in ("or", "and") and not 1 <= len(elems) <= 15:
            raise GrammarError(f"{where}: {kind} takes 1 to 15 elements")
        rules.append({"id": len(rules), "name": name, "kind": kind,
                      "flags": flags, "elems": elems, "where": where})
    return rules


def encode(rules):
    ids = {}
    for r in rules:
        if r["name"] in ids:
            raise GrammarError(f"{r['where']}: rule {r['name']} defined twice")
        ids[r["name"]] = r["id"]
    if len(rules) > 256:
        raise GrammarError("rule ids must fit in 8 bits")

    act, offsets, args = [], [], []
    for r in rules:
        kind = r["kind"]
        if kind == "const":
            act.append((0, "const"))
        else:
            n = len(r["elems"]) if kind in ("or", "and") else LIST_ARG[kind]
            byte = (ACT_KIND[kind] << 4) | n
            if "pass" in r["flags"]:
                byte |= ACT_PASS
            if "blank" in r["flags"]:
                byte |= ACT_BLANK
            act.append((byte, kind + "".join(" " + f for f in r["flags"])))

        first = len(args)
        stored = first - 256 if r["id"] >= OFFSET_SPLIT_RULE else first
        if not 0 <= stored <= 255:
            raise GrammarError(f"{r['where']}: first element index {first} does not fit the offset table")
        offsets.append(stored)

        for e in r["elems"]:
            tok = token_enum(e, r["where"])
            if tok is not None:
                args.append(f"TV_RULE_ARG_TOK | {tok}")
                continue
            opt = e.endswith("?")
            target = e[:-1] if opt else e
            if target not in ids:
                raise GrammarError(f"{r['where']}: unknown rule {target}")
            if ids[target] == ids.get("const_object"):
                raise GrammarError(f"{r['where']}: const_object cannot be an element")
            kind_name = "TV_RULE_ARG_OPT_RULE" if opt else "TV_RULE_ARG_RULE"
            args.append(f"{kind_name} | RULE_{target}")
    return act, offsets, args


def emit(rules, act, offsets, args, out):
    w = out.append
    w("// Generated by tools/gen_grammar.py from py/grammar.def; do not edit.")
    w("// The parser's rule numbers and tables; py/grammar.h explains the encoding.")
    w("#pragma once")
    w("")
    w("#include <stdint.h>")
    w("")
    w('#include "py/token.h"')
    w("")
    w("#ifndef TV_RULE_ARG_TOK")
    w('#error "include py/grammar.h, which defines the table encoding"')
    w("#endif")
    w("")
    w("// Each rule has its parser name RULE_x and the compiler's name PN_x.")
    w("enum tv_rule_id_t : uint8_t {")
    for r in rules:
        w(f"    RULE_{r['name']} = {r['id']},")
        w(f"    PN_{r['name']} = {r['id']},")
    w("};")
    w("")
    w(f"#define TV_RULE_NUMBER_OF {len(rules)}")
    w(f"#define TV_RULE_ARG_NUMBER_OF {len(args)}")
    w(f"#define TV_RULE_OFFSET_SPLIT {OFFSET_SPLIT_RULE}")
    w("")
    w("inline constexpr uint8_t rule_act_table[TV_RULE_NUMBER_OF] = {")
    for r, (byte, text) in zip(rules, act):
        w(f"    0x{byte:02x},  // {r['id']} {r['name']}: {text}")
    w("};")
    w("")
    w("inline constexpr uint16_t rule_arg_combined_table[TV_RULE_ARG_NUMBER_OF] = {")
    i = 0
    for r in rules:
        if r["elems"]:
            w(f"    // {r['id']} {r['name']}")
        for _ in r["elems"]:
            w(f"    {args[i]},")
            i += 1
    w("};")
    w("")
    w("inline constexpr uint8_t rule_arg_offset_table[TV_RULE_NUMBER_OF] = {")
    for r, off in zip(rules, offsets):
        w(f"    {off},  // {r['id']} {r['name']}")
    w("};")
    w("")
    w("inline constexpr const char *rule_name_table[TV_RULE_NUMBER_OF] = {")
    for r in rules:
        w(f'    "{r["name"]}",')
    w("};")
    w("")


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        rules = parse(argv[1])
        act, offsets, args = encode(rules)
    except GrammarError as e:
        print(f"gen_grammar: {e}", file=sys.stderr)
        return 1
    out = []
    emit(rules, act, offsets, args, out)
    text = "\n".join(out)
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
