#!/usr/bin/env python3
"""Runs Python programs through `ferrolite --run` and checks each against its
expected output: stdout must equal NAME.py.exp byte for byte, and the exit
status must be the one the program's "# exit-status: N" line names (0
without one). The program runs from its own folder under its bare file name,
so tracebacks show "NAME.py"; stdin is empty.

With --qemu the first argument is the Cortex-M33 image instead
(build/m33/ferrolite-m33.elf), and each program runs on the emulated MPS2
AN505 board under qemu-system-arm, which reads it from the host through
semihosting; the same expected output applies. A program that needs a
module some builds leave out says so in a line "# needs: NAME[, NAME...]";
before running it, the runner asks the image to import each one, and when
the image reports ImportError the program is skipped with the reason
(status 77, which ctest counts as skipped). The host build has every module.

usage: run_tests.py [--qemu] FERROLITE PROGRAM.py [PROGRAM.py ...]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 30  # seconds; generous for a loaded machine or a sanitizer build
SKIPPED = 77  # the exit status ctest's SKIP_RETURN_CODE names


def expected_status(source):
    m = re.search(rb"^# exit-status: (\d+)$", source, re.MULTILINE)
    return int(m.group(1)) if m else 0


def needed_modules(source):
    names = []
    for m in re.finditer(rb"^# needs: (.+)$", source, re.MULTILINE):
        names += [n.strip().decode() for n in m.group(1).split(b",")]
    for n in names:
        if not n.isidentifier():
            raise SystemExit(f"run_tests.py: '# needs:' names {n!r}, which is not a module name")
    return names


def modules_the_image_lacks(image, names):
    """Runs a probe on the image that imports each module in `names` and
    returns those it reports missing, with the ImportError's message. Any
    other outcome of the probe (a crash, another error) ends the run: a
    program must never be skipped on a guess."""
    lines = []
    for name in names:
        lines += ["try:", f"    import {name}", "except ImportError as e:",
                  f"    print('{name} missing:', e)", "else:", f"    print('{name} present')"]
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "probe.py"), "w") as f:
            f.write("\n".join(lines) + "\n")
        proc = subprocess.run(qemu_command(image, "probe.py"), cwd=folder, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)
    report = proc.stdout.decode(errors="replace").splitlines()
    if proc.returncode != 0 or len(report) != len(names) or \
            any(not line.startswith(name + " ") for line, name in zip(report, names)):
        raise SystemExit(f"run_tests.py: the module probe failed (status {proc.returncode}): "
                         f"{proc.stdout!r} {proc.stderr[-300:]!r}")
    return [line for line in report if " missing: " in line]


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


def qemu_command(image, name):
    """The command that runs program `name` (in the current folder) on the
    emulated board: no display, serial port or monitor, and semihosting
    reaching the host's files, with the program's name on its command line."""
    qemu = os.environ.get("QEMU_SYSTEM_ARM") or shutil.which("qemu-system-arm")
    if qemu is None:
        raise SystemExit("run_tests.py: qemu-system-arm not found (tools/setup.sh installs it)")
    return [qemu, "-M", "mps2-an505", "-nographic", "-monitor", "none", "-serial", "none",
            "-semihosting-config", f"enable=on,target=native,arg=ferrolite-m33,arg={name}",
            "-kernel", os.path.abspath(image)]


def run_one(ferrolite, program, qemu=False):
    folder, name = os.path.split(os.path.abspath(program))
    with open(program, "rb") as f:
        source = f.read()
    exp_path = program + ".exp"
    if not os.path.exists(exp_path):
        print(f"{name}: no {name}.exp")
        return False
    with open(exp_path, "rb") as f:
        expected = f.read()
    needs = needed_modules(source)
    if qemu and needs:
        missing = modules_the_image_lacks(ferrolite, needs)
        if missing:
            print(f"{name}: SKIPPED on this image, which lacks a module the program needs: " + "; ".join(missing))
            return None
    try:
        command = qemu_command(ferrolite, name) if qemu else [os.path.abspath(ferrolite), "--run", name]
        proc = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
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
    args = sys.argv[1:]
    qemu = bool(args) and args[0] == "--qemu"
    if qemu:
        args = args[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    ferrolite = args[0]
    if not os.path.exists(ferrolite):
        print(f"run_tests.py: {ferrolite} does not exist (was it built?)")
        return 1
    results = [run_one(ferrolite, p, qemu) for p in args[1:]]
    failed = results.count(False)
    skipped = results.count(None)
    total = len(results)
    print(f"{total - failed - skipped} of {total} programs passed" + (f", {skipped} skipped" if skipped else ""))
    if failed:
        return 1
    return SKIPPED if skipped == total else 0


if __name__ == "__main__":
    sys.exit(main())
