#!/usr/bin/env python3
"""Checks the Cortex-M33 image's entry on the emulated board beyond what the
tests/py programs show: a missing program, no program on the command line, a
program larger than the image's buffer, one whose output and status
come through unchanged (bytes above 127, a NUL byte, no final newline,
output on stdout only), and the host's standard input reaching input() line
by line, its end raising EOFError.

usage: entry_test.py IMAGE.elf
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "py"))
import run_tests  # noqa: E402  (the runner's QEMU command line)

TIMEOUT = 30


def run(image, folder, args, stdin=b""):
    command = run_tests.qemu_command(image, "x")
    i = command.index("-semihosting-config")
    command[i + 1] = "enable=on,target=native," + ",".join("arg=" + a for a in args)
    return subprocess.run(command, cwd=folder, input=stdin, capture_output=True, timeout=TIMEOUT)


def main():
    image = os.path.abspath(sys.argv[1])
    failures = []
    checks = 0

    def check(what, cond, proc):
        nonlocal checks
        checks += 1
        if not cond:
            failures.append(f"{what}: status {proc.returncode}, stdout {proc.stdout[:200]!r}, "
                            f"stderr {proc.stderr[-300:]!r}")

    with tempfile.TemporaryDirectory() as folder:
        proc = run(image, folder, ["ferrolite-m33", "absent.py"])
        check("a missing program ends with status 2 and says so",
              proc.returncode == 2 and proc.stdout == b"" and b"ferrolite: cannot read absent.py" in proc.stderr,
              proc)

        proc = run(image, folder, ["ferrolite-m33"])
        check("no program on the command line ends with status 2 and the usage",
              proc.returncode == 2 and proc.stdout == b"" and b"usage:" in proc.stderr, proc)

        with open(os.path.join(folder, "huge.py"), "wb") as f:
            f.write(b"#" * ((1 << 20) + 1))
        proc = run(image, folder, ["ferrolite-m33", "huge.py"])
        check("a program over 1 MiB is refused with status 2",
              proc.returncode == 2 and b"larger than 1 MiB" in proc.stderr, proc)

        with open(os.path.join(folder, "bytes.py"), "w", encoding="utf-8") as f:
            f.write("print('\\u00e9\\u20ac\\x00')\nprint('end', end='')\nraise SystemExit(7)\n")
        proc = run(image, folder, ["ferrolite-m33", "bytes.py"])
        check("output bytes and the exit status come through unchanged",
              proc.returncode == 7 and proc.stdout == "\u00e9\u20ac\x00\nend".encode(), proc)

        with open(os.path.join(folder, "stdin.py"), "w") as f:
            f.write("print(repr(input('? ')))\nprint(repr(input()))\n"
                    "try:\n    input()\nexcept EOFError:\n    print('EOFError')\n")
        proc = run(image, folder, ["ferrolite-m33", "stdin.py"], stdin=b"one\ntwo words\n")
        check("the host's standard input reaches input() line by line and its end raises EOFError",
              proc.returncode == 0 and proc.stdout == b"? 'one'\n'two words'\nEOFError\n", proc)

    for f in failures:
        print("FAIL: " + f)
    print(f"{checks - len(failures)} of {checks} checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
