#!/usr/bin/env python3
"""Checks how tests/py/run_tests.py --qemu treats a program's "# needs:"
line on the Cortex-M33 image: a program is skipped (status 77, reason
printed) only when the image itself reports ImportError for a module it
needs; with every needed module present it runs and is judged as usual; a
program without the line that imports a missing module fails rather than
being skipped.

usage: needs_test.py IMAGE.elf
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "..", "py", "run_tests.py")
ABSENT = "no_such_module_here"

# (what, program, expected output, runner's status, text its output must hold)
CASES = [
    ("a needed module the image lacks skips the program with the reason",
     f"# needs: json, {ABSENT}\nimport {ABSENT}\nprint('ran')\n", "ran\n", 77,
     f"{ABSENT} missing: no module named '{ABSENT}'"),
    ("with every needed module present the program runs and passes",
     "# needs: json, struct\nimport json\nprint(json.dumps([1]))\n", "[1]\n", 0, "1 of 1 programs passed"),
    ("with every needed module present a wrong output still fails",
     "# needs: json\nprint('other')\n", "expected\n", 1, "output differs"),
    ("importing a missing module without the line fails, never skips",
     f"import {ABSENT}\n", "", 1, "exit status 1, expected 0"),
]


def main():
    image = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for i, (what, program, expected, status, text) in enumerate(CASES):
            path = os.path.join(folder, f"case{i}.py")
            with open(path, "w") as f:
                f.write(program)
            with open(path + ".exp", "w") as f:
                f.write(expected)
            proc = subprocess.run([sys.executable, RUNNER, "--qemu", image, path], capture_output=True,
                                  text=True, timeout=120)
            if proc.returncode != status or text not in proc.stdout:
                failures.append(f"{what}: status {proc.returncode} (expected {status}), output {proc.stdout!r}")
    for f in failures:
        print("FAIL: " + f)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
