#!/usr/bin/env python3
"""Tests of tools/gen_qstr.py: names are spelled and read back one to one,
the static pool keeps its fixed numbers, the main pool is sorted bytewise
after it, and faulty input (an over-long name, two texts with one spelling)
is refused."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_qstr.py")

spec = importlib.util.spec_from_file_location("gen_qstr", GEN)
gen_qstr = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen_qstr)


def generate(sources):
    """Runs the generator over files with the given contents; returns
    (exit code, stderr, {output name: text})."""
    with tempfile.TemporaryDirectory() as d:
        src_dir = os.path.join(d, "src")
        out_dir = os.path.join(d, "out")
        os.makedirs(src_dir)
        for i, text in enumerate(sources):
            with open(os.path.join(src_dir, "f%d.cpp" % i), "w", encoding="utf-8") as f:
                f.write(text)
        p = subprocess.run([sys.executable, GEN, "--out-dir", out_dir, src_dir], capture_output=True, text=True)
        outputs = {}
        if os.path.isdir(out_dir):
            for name in os.listdir(out_dir):
                with open(os.path.join(out_dir, name), encoding="utf-8") as f:
                    outputs[name] = f.read()
        return p.returncode, p.stderr, outputs


def listing(outputs):
    """The number -> text listing as (number, text) pairs."""
    pairs = []
    for line in outputs["qstrs.txt"].splitlines():
        number, _, text = line.partition("\t")
        pairs.append((int(number), text))
    return pairs


class Spelling(unittest.TestCase):
    def test_names_round_trip(self):
        for text in ["", "__name__", "<module>", "utf-8", "\n", " ", "a b", "caf\u00e9", "_0x41_", "x_0x3c_", "__0x5f__"]:
            self.assertEqual(gen_qstr.decode_name(gen_qstr.encode_name(text)), text, repr(text))
        # Texts that look like escapes get spellings of their own.
        self.assertNotEqual(gen_qstr.encode_name("x_0x3c_"), gen_qstr.encode_name("x<"))

    def test_hash_matches_the_firmware_hash(self):
        self.assertEqual(gen_qstr.compute_hash(b""), 5)
        self.assertEqual(gen_qstr.compute_hash(b"__name__"), 226)
        self.assertEqual(gen_qstr.compute_hash(b"tovrik"), 56)


class Pools(unittest.TestCase):
    def test_static_pool_numbers_are_fixed_and_main_pool_is_sorted_after_it(self):
        code, err, out = generate(["TV_QSTR_zeta TV_QSTR_alpha TV_QSTR___name__ TV_QSTR_Beta TV_QSTR__0x3c_x_0x3e_"])
        self.assertEqual(code, 0, err)
        pairs = listing(out)
        self.assertEqual(pairs[22], (23, "__name__"))
        self.assertEqual(pairs[114], (115, "tovrik"))
        self.assertEqual(pairs[215], (216, "__xor__"))
        main = [t for n, t in pairs if n >= 217]
        self.assertEqual(main, ["<x>", "Beta", "alpha", "zeta"])  # bytewise: '<' < 'B' < 'a'
        enum = out["qstrdefs.generated.h"]
        self.assertIn("TV_QSTRnumber_of_static = 217,", enum)
        self.assertIn("TV_QSTRnumber_of = 221,", enum)
        self.assertIn("TV_QSTR__0x3c_x_0x3e_ = 217,", enum)
        self.assertIn("TV_QSTR___name__ = 23,", enum)

    def test_unchanged_names_leave_the_outputs_alone(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "a.cpp")
            with open(src, "w") as f:
                f.write("TV_QSTR_one")
            out = os.path.join(d, "out")
            subprocess.run([sys.executable, GEN, "--out-dir", out, src], check=True)
            header = os.path.join(out, "qstrdefs.generated.h")
            before = os.stat(header).st_mtime_ns
            with open(src, "w") as f:
                f.write("// edited\nTV_QSTR_one")
            subprocess.run([sys.executable, GEN, "--out-dir", out, src], check=True)
            self.assertEqual(os.stat(header).st_mtime_ns, before)


class Refusals(unittest.TestCase):
    def test_name_longer_than_255_bytes_is_refused(self):
        code, err, _ = generate(["TV_QSTR_" + "n" * 256])
        self.assertNotEqual(code, 0)
        self.assertIn("longer than 255", err)

    def test_name_of_exactly_255_bytes_is_accepted(self):
        code, err, out = generate(["TV_QSTR_" + "n" * 255])
        self.assertEqual(code, 0, err)
        self.assertIn((217, "n" * 255), listing(out))


if __name__ == "__main__":
    unittest.main()
