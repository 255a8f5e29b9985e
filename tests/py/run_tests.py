#!/usr/bin/env python3
"""Runs Python programs through `ferrolite --run` and checks each against its
expected output: stdout must equal NAME.py.exp byte for byte, and the exit
status must be the one the program's "# exit-status: N" line names (0
without one). The program runs from its own folder under its bare file name,
so tracebacks show "NAME.py"; stdin is empty.

usage: run_tests.py FERROLITE PROGRAM.py [PROGRAM.py ...]
"""

import os
import re
import subprocess
import sys

TIMEOUT = 30  # seconds; generous for a loaded machine or a sanitizer build


def expected_status(source):
    m = re.search(rb"^# exit-status: (\d+)$", source, re.MULTILINE)
    return int(m.group(1)) if m else 0


def show_difference(expected, actual):
    exp_lines = expected.split(b"\n")
    act_lines = actual.split(b"\n")
    for i in range(max(len(exp_lines), len(act_lines))):
        e = exp_lines[i] if i < len(exp_lines) else None
        a = act_lines[i] if i < len(act_lines) else None
        if e != a:
            print(f"  first difference at line {i + 1}:")
            print(f"    expected: {e!r}")
            print(f"    actual:   {a!r}")
            return


def run_one(ferrolite, program):
    folder, name = os.path.split(os.path.abspath(program))
    with open(program, "rb") as f:
        source = f.read()
    exp_path = program + ".exp"
    if not os.path.exists(exp_path):
        print(f"{name}: no {name}.exp")
        return False
    with open(exp_path, "rb") as f:
        expected = f.read()
    try:
        proc = subprocess.run([ferrolite, "--run", name], cwd=folder, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        print(f"{name}: did not finish within {TIMEOUT} s")
        return False
    ok = True
    status = expected_status(source)
    if proc.returncode != status:
        print(f"{name}: exit status {proc.returncode}, expected {status}")
        ok = False
    if proc.stdout != expected:
        print(f"{name}: output differs from {name}.exp")
        show_difference(expected, proc.stdout)
        ok = False
    if not ok and proc.stderr:
        print("  stderr: " + proc.stderr.decode(errors="replace").strip())
    return ok


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    ferrolite = sys.argv[1]
    failed = [p for p in sys.argv[2:] if not run_one(ferrolite, p)]
    total = len(sys.argv) - 2
    print(f"{total - len(failed)} of {total} programs passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
