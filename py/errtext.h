// Compressed message texts: every fixed message of the firmware is written in
// the source as TV_ERROR_TEXT("...") and stored only as a compressed record.
// tools/gen_errtext.py scans the core's and the port's sources (and the unit
// tests) at build time and writes the records and the shared decoding tables
// into genhdr/; errtext.cpp holds the decoder.
#pragma once

#include <stddef.h>
#include <stdint.h>

// One message record: the length of the plain text in bytes, then the bit
// stream of its symbols (most significant bit first). Records are byte
// aligned and packed; each is exactly as long as its bit stream needs.
struct compressed_string {
    uint8_t data;
    uint8_t tail[];
};
static_assert(sizeof(compressed_string) == 1 && alignof(compressed_string) == 1,
              "message records must have no padding");

typedef const compressed_string *tv_rom_error_text_t;

// The shared decoding tables. The firmware has one set, generated together
// with the records; the decoder takes them by reference so that a test can
// check it against tables of its own as well.
struct tv_errtext_tables_t {
    const uint8_t *lengths;   // 13 entries: number of codes of 1..13 bits
    const uint8_t *values;    // one symbol value per code, in code order
    const uint8_t *words;     // the dictionary texts, shortest first
    const uint8_t *wlencount; // 10 entries: number of words of 2..11 bytes
};

// The size of the buffer decompress needs: the text and its NUL.
static inline size_t decompress_length(tv_rom_error_text_t text) { return (size_t)text->data + 1; }

// Writes the plain NUL-terminated text of `text` into `buffer`, which holds
// at least decompress_length(text) bytes, and returns `buffer`. Allocates
// nothing.
char *decompress(tv_rom_error_text_t text, char *buffer);

// The same with an explicit set of tables.
char *tv_errtext_decompress_with(const tv_errtext_tables_t &tables, tv_rom_error_text_t text,
                                 char *buffer);

extern const tv_errtext_tables_t tv_errtext_tables;

// The compile-time lookup. A message literal is never stored: its 64-bit
// FNV-1a hash is computed while compiling and searched in the generated,
// hash-sorted index, and the expression becomes the address of the record.
// A literal the index lacks (the generator has not seen it, for instance
// because it is built from a macro argument) stops the compilation with a
// call of tv_errtext_literal_missing_from_generated_table.
consteval uint64_t tv_errtext_hash(const char *text, size_t len) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < len; i++) {
        h ^= (uint8_t)text[i];
        h *= 1099511628211ull;
    }
    return h;
}

void tv_errtext_literal_missing_from_generated_table();

#include "genhdr/errtext_index.h"

template <size_t N>
consteval tv_rom_error_text_t tv_errtext_lookup(const char (&text)[N]) {
    uint64_t h = tv_errtext_hash(text, N - 1);
    size_t lo = 0, hi = TV_ARRAY_SIZE_ERRTEXT_INDEX;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (tv_errtext_index_hashes[mid] < h) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == TV_ARRAY_SIZE_ERRTEXT_INDEX || tv_errtext_index_hashes[lo] != h) {
        tv_errtext_literal_missing_from_generated_table();
    }
    return tv_errtext_index_records[lo];
}

#define TV_ERROR_TEXT(s) (tv_errtext_lookup(s))
