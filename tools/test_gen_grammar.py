#!/usr/bin/env python3
"""Tests of tools/gen_grammar.py: the real grammar description generates,
and faulty descriptions are refused with a message naming the line."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_grammar.py")
GRAMMAR = os.path.join(HERE, "..", "py", "grammar.def")


def run(text):
    """Runs the generator on a description; returns (exit code, stderr, header)."""
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "g.def")
        out = os.path.join(d, "g.h")
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        p = subprocess.run([sys.executable, GEN, src, out], capture_output=True, text=True)
        header = None
        if os.path.exists(out):
            with open(out, encoding="utf-8") as f:
                header = f.read()
        return p.returncode, p.stderr, header


GOOD = """\
0 start and pass : item NEWLINE
1 item or : NAME 'None' group
2 group and : '(' list? ')'
3 list list_with_end : item ','
"""


class GeneratorTest(unittest.TestCase):
    def test_the_real_grammar_generates_176_rules(self):
        with open(GRAMMAR, encoding="utf-8") as f:
            code, err, header = run(f.read())
        self.assertEqual(code, 0, err)
        self.assertIn("#define TV_RULE_NUMBER_OF 176", header)
        self.assertIn("#define TV_RULE_ARG_NUMBER_OF 452", header)

    def test_a_small_grammar_is_encoded(self):
        code, err, header = run(GOOD)
        self.assertEqual(code, 0, err)
        self.assertIn("0x62,  // 0 start: and pass", header)
        self.assertIn("0x13,  // 1 item: or", header)
        self.assertIn("0x33,  // 3 list: list_with_end", header)
        self.assertIn("TV_RULE_ARG_OPT_RULE | RULE_list,", header)
        self.assertIn("TV_RULE_ARG_TOK | TV_TOKEN_KW_NONE,", header)

    def test_faulty_descriptions_are_refused(self):
        cases = [
            ("0 a and : b\n", "unknown rule b"),
            ("0 a and : 'bogus'\n", "unknown token 'bogus'"),
            ("1 a and : NAME\n", "numbered 1, expected 0"),
            ("0 a and : NAME\n1 a and : NAME\n", "defined twice"),
            ("0 a or pass : NAME\n", "flag pass on a non-and rule"),
            ("0 a list : NAME\n", "list takes 2 element(s)"),
            ("0 a one_or_more : NAME ','\n", "one_or_more takes 1 element(s)"),
            ("0 a and :\n", "and takes 1 to 15 elements"),
            ("0 a sequence : NAME\n", "unknown rule kind sequence"),
            ("0 a and\n", "missing ':'"),
            ("0 a and NAME\n", "unknown flag NAME"),
            ("0 a const : NAME\n", "a const rule has no elements"),
            ("0 a and : const_object\n1 const_object const\n",
             "const_object cannot be an element"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                code, err, header = run(text)
                self.assertEqual(code, 1)
                self.assertIn(message, err)
                self.assertIn("g.def:", err)


if __name__ == "__main__":
    unittest.main()
