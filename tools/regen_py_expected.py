#!/usr/bin/env python3
"""Regenerates tests/py/NAME.py.exp from CPython for the programs whose first
line is "# cpython-agrees": for those the expected output is what CPython
3.11 prints on stdout, so it cannot drift. Other programs keep hand-checked
.exp files (each says why in a comment). With --check nothing is written;
the script lists the .exp files that differ and exits 1 if any does.

usage: regen_py_expected.py [--check] [PROGRAM.py ...]   (default: all of tests/py)
"""

import glob
import os
import subprocess
import sys

MARKER = b"# cpython-agrees"
HERE = os.path.dirname(os.path.abspath(__file__))
PY_DIR = os.path.join(os.path.dirname(HERE), "tests", "py")


def agrees(path):
    with open(path, "rb") as f:
        return f.readline().rstrip(b"\r\n") == MARKER


def cpython_output(path):
    folder, name = os.path.split(os.path.abspath(path))
    proc = subprocess.run([sys.executable, name], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=60)
    return proc.stdout, proc.returncode


def main():
    args = sys.argv[1:]
    check = "--check" in args
    programs = [a for a in args if a != "--check"]
    if sys.version_info[:2] != (3, 11):
        print(f"warning: this is Python {sys.version.split()[0]}; the expected output is CPython 3.11's")
    if not programs:
        programs = sorted(p for p in glob.glob(os.path.join(PY_DIR, "*.py")) if not p.endswith("run_tests.py"))
    differ = 0
    for path in programs:
        if not agrees(path):
            continue
        out, _ = cpython_output(path)
        exp_path = path + ".exp"
        old = open(exp_path, "rb").read() if os.path.exists(exp_path) else None
        if old == out:
            continue
        differ += 1
        print(("differs: " if check else "writing: ") + os.path.relpath(exp_path))
        if not check:
            with open(exp_path, "wb") as f:
                f.write(out)
    return 1 if check and differ else 0


if __name__ == "__main__":
    sys.exit(main())
