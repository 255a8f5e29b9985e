// Source text for the compiler's benchmarks: a block of ordinary code
// repeated with fresh names up to a given number of lines, so that every
// benchmark of the front end reads programs of the same shape.
#pragma once

#include <stddef.h>

#include <string>

// Repeats block until the text has exactly `lines` lines; every '@' in the
// block becomes the number of the copy, so names do not repeat.
inline std::string fl_bench_program(const char *block, size_t lines) {
    std::string src;
    size_t n = 0;
    for (size_t k = 0; n < lines; ++k) {
        std::string b = block;
        std::string tag = std::to_string(k);
        for (size_t p = b.find('@'); p != std::string::npos; p = b.find('@', p)) {
            b.replace(p, 1, tag);
        }
        for (char c : b) {
            if (n < lines) {
                src += c;
            }
            n += c == '\n';
        }
    }
    return src;
}

// A 25-line block of ordinary code (a class, functions, loops,
// comprehensions, constants to fold) for fl_bench_program; '@' marks the
// copy number.
inline constexpr char fl_bench_block[] =
    "_SCALE_@ = const(1 << 4)\n"
    "class Meter@:\n"
    "    \"\"\"Counts readings and keeps their running mean.\"\"\"\n"
    "    def __init__(self, name, window=8):\n"
    "        self.name = name\n"
    "        self.window = window * _SCALE_@\n"
    "        self.items = []\n"
    "    def add(self, value):\n"
    "        if value < 0 or value > 0xFFFF:\n"
    "            raise ValueError('reading out of range: %d' % value)\n"
    "        self.items.append(value)\n"
    "        while len(self.items) > self.window:\n"
    "            self.items.pop(0)\n"
    "        return sum(self.items) / len(self.items)\n"
    "def scan@(meters, limit=2 ** 10 - 1):\n"
    "    seen = {m.name: m for m in meters if m.items}\n"
    "    for i, m in enumerate(meters):\n"
    "        try:\n"
    "            m.add((i * 37 + 11) % limit)\n"
    "        except ValueError as e:\n"
    "            print(e, (1, 2, 3), [i, i + 1], errno.ENOENT)\n"
    "        finally:\n"
    "            seen[m.name] = not False\n"
    "    return seen, lambda x, *a, **k: (x, a, k)\n"
    "\n";

