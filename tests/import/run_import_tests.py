#!/usr/bin/env python3
"""Runs import programs against a drive holding a tree of modules.

A drive is made once: a fresh flash file (the board's first-start drive)
onto which every file under tree/ is copied with mtools, except that a
NAME.cross.py file is compiled by build/tvy-cross and lands as NAME.tvy,
with its source beside it as NAME_src.py for comparisons.
Each program then runs with `ferrolite --flash COPY --run NAME.py` on its
own copy of that drive, from this folder; stdout must equal NAME.py.exp and
the exit status the program's "# exit-status: N" line (0 without one).

usage: run_import_tests.py [--show] FERROLITE TVY_CROSS PROGRAM.py [PROGRAM.py ...]
With --show each program's output and status are printed instead of judged.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.join(HERE, "tree")
TIMEOUT = 30
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0")


def mtools(*args):
    subprocess.run(args, check=True, env=MTOOLS_ENV, capture_output=True)


def make_drive(ferrolite, tvy_cross, work):
    flash = os.path.join(work, "drive.bin")
    empty = os.path.join(work, "empty.py")
    with open(empty, "w") as f:
        f.write("")
    subprocess.run([ferrolite, "--flash", flash, "--run", empty], check=True, capture_output=True,
                   timeout=TIMEOUT)
    image = flash + "@@0"
    for root, dirs, files in os.walk(TREE):
        dirs.sort()
        rel = os.path.relpath(root, TREE)
        target = "::" if rel == "." else "::" + rel.replace(os.sep, "/")
        if rel != ".":
            mtools("mmd", "-i", image, target)
        for name in sorted(files):
            src = os.path.join(root, name)
            if name.endswith(".cross.py"):
                stem = name[: -len(".cross.py")]
                mtools("mcopy", "-o", "-i", image, src, target.rstrip("/") + "/" + stem + "_src.py")
                out = os.path.join(work, stem + ".tvy")
                subprocess.run([tvy_cross, src, "-o", out], check=True, timeout=TIMEOUT)
                src, name = out, os.path.basename(out)
            mtools("mcopy", "-o", "-i", image, src, target.rstrip("/") + "/" + name)
    return flash


def expected_status(source):
    m = re.search(rb"^# exit-status: (\d+)$", source, re.MULTILINE)
    return int(m.group(1)) if m else 0


def run_one(ferrolite, drive, work, program, show):
    name = os.path.basename(program)
    with open(program, "rb") as f:
        source = f.read()
    flash = os.path.join(work, "run.bin")
    shutil.copyfile(drive, flash)
    try:
        proc = subprocess.run([ferrolite, "--flash", flash, "--run", name], cwd=os.path.dirname(program),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        print(f"{name}: did not finish within {TIMEOUT} s")
        return False
    if show:
        sys.stdout.write(f"==== {name}: status {proc.returncode}\n" + proc.stdout.decode(errors="replace"))
        return True
    with open(program + ".exp", "rb") as f:
        expected = f.read()
    ok = True
    if proc.returncode != expected_status(source):
        print(f"{name}: exit status {proc.returncode}, expected {expected_status(source)}")
        ok = False
    if proc.stdout != expected:
        print(f"{name}: output differs from {name}.exp")
        exp_lines, act_lines = expected.split(b"\n"), proc.stdout.split(b"\n")
        for i in range(max(len(exp_lines), len(act_lines))):
            e = exp_lines[i] if i < len(exp_lines) else None
            a = act_lines[i] if i < len(act_lines) else None
            if e != a:
                print(f"  line {i + 1}: expected {e!r}\n  line {i + 1}: actual   {a!r}")
                break
        ok = False
    if not ok and proc.stderr:
        print("  stderr: " + proc.stderr.decode(errors="replace").strip())
    return ok


def main():
    args = sys.argv[1:]
    show = bool(args) and args[0] == "--show"
    if show:
        args = args[1:]
    if len(args) < 3:
        print(__doc__)
        return 2
    ferrolite, tvy_cross = args[0], args[1]
    programs = [os.path.abspath(p) for p in args[2:]]
    with tempfile.TemporaryDirectory() as work:
        drive = make_drive(ferrolite, tvy_cross, work)
        failed = [p for p in programs if not run_one(ferrolite, drive, work, p, show)]
    print(f"{len(programs) - len(failed)} of {len(programs)} programs passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
