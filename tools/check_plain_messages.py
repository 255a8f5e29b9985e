#!/usr/bin/env python3
"""Checks that built firmware binaries hold no plain copy of a message text.

Reads the firmware's messages (one per line, C escapes, as the message
generator lists them), and fails when any binary contains one of the longer
ones byte for byte. So that a scan that never finds anything cannot pass,
each --control text must be found in every binary.
"""

import argparse
import sys


def unescape(line):
    out = bytearray()
    i = 0
    while i < len(line):
        c = line[i]
        if c == '\\':
            out.append(int(line[i + 1:i + 4], 8))
            i += 4
        else:
            out += c.encode('utf-8')
            i += 1
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--messages', required=True)
    ap.add_argument('--min-length', type=int, default=10,
                    help='shorter messages may occur inside unrelated text')
    ap.add_argument('--control', action='append', default=[],
                    help='a plain text the binaries are known to contain')
    ap.add_argument('binaries', nargs='+')
    args = ap.parse_args()

    with open(args.messages, encoding='utf-8') as fh:
        messages = [unescape(l.rstrip('\n')) for l in fh if l.strip()]
    checked = [m for m in messages if len(m) >= args.min_length]
    failed = False
    for path in args.binaries:
        with open(path, 'rb') as fh:
            blob = fh.read()
        for c in args.control:
            if c.encode() not in blob:
                print('%s: control text %r not found: the scan is not working' % (path, c))
                failed = True
        found = [m for m in checked if m in blob]
        for m in found:
            print('%s: plain message found: %r' % (path, m.decode('utf-8', 'replace')))
        failed = failed or bool(found)
        print('%s: %d bytes scanned, %d messages checked, %d found in plain text'
              % (path, len(blob), len(checked), len(found)))
    if failed:
        return 1
    if not checked:
        print('no message long enough to check: skipped')
        return 77  # ctest's SKIP_RETURN_CODE
    return 0


if __name__ == '__main__':
    sys.exit(main())
