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
