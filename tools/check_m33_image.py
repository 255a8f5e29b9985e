#!/usr/bin/env python3
"""Checks the Cortex-M33 image (build/m33/ferrolite-m33.elf) as built:

- its code (text) stays within the size budget (300 KiB by default);
- it has no start-up constructors: the linker script's init array is empty,
  since every read-only table must be constant data;
- it links none of the C++ runtime the firmware must not use: operator
  new/delete, exceptions, thread-safe static guards.

Prints the image's text, data and bss. Uses arm-none-eabi-size and
arm-none-eabi-nm from the cross toolchain.

usage: check_m33_image.py [--max-text BYTES] IMAGE.elf
"""

import argparse
import shutil
import subprocess
import sys

FORBIDDEN = {
    "_Znwj": "operator new",
    "_Znaj": "operator new[]",
    "_ZdlPv": "operator delete",
    "_ZdaPv": "operator delete[]",
    "__cxa_throw": "C++ exceptions",
    "__cxa_begin_catch": "C++ exceptions",
    "__gxx_personality_v0": "C++ exception tables",
    "__cxa_guard_acquire": "a function-local static with a constructor",
    "__cxa_atexit": "a static object with a destructor",
}


def tool(name):
    path = shutil.which(name)
    if path is None:
        raise SystemExit(f"check_m33_image.py: {name} not found (tools/setup.sh installs the toolchain)")
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--max-text", type=int, default=300 * 1024)
    ap.add_argument("image")
    args = ap.parse_args()

    sizes = subprocess.run([tool("arm-none-eabi-size"), "-B", args.image], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    text, data, bss = (int(v) for v in sizes[1].split()[:3])
    print(f"{args.image}: text {text} data {data} bss {bss}")

    symbols = {}
    nm = subprocess.run([tool("arm-none-eabi-nm"), args.image], capture_output=True, text=True, check=True)
    for line in nm.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3:
            symbols[parts[2]] = int(parts[0], 16)
        elif len(parts) == 2:
            symbols[parts[1]] = None

    failures = []
    if text > args.max_text:
        failures.append(f"text is {text} bytes, over the budget of {args.max_text}")
    if "__init_array_start" not in symbols or "__init_array_end" not in symbols:
        failures.append("the image has no init array bounds (was it linked with mps2-an505.ld?)")
    elif symbols["__init_array_end"] != symbols["__init_array_start"]:
        count = (symbols["__init_array_end"] - symbols["__init_array_start"]) // 4
        failures.append(f"the image has {count} start-up constructor(s)")
    for name, what in FORBIDDEN.items():
        if name in symbols:
            failures.append(f"the image links {name} ({what})")

    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
