// What the message generator writes for the tests only (genhdr/errtext_test_data.cpp,
// linked into the unit tests and never into the firmware): every message's
// plain text beside its record, and the figures of the firmware's tables.
#pragma once

#include <stddef.h>

#include "py/errtext.h"

struct tv_errtext_test_entry_t {
    tv_rom_error_text_t record;
    const char *plain;
    size_t len;           // bytes of plain text
    unsigned qstr_refs;   // interned-string references in the record
    unsigned escapes;     // bytes written as escaped raw bytes
    bool test_only;       // the message occurs only in the tests
};

struct tv_errtext_test_stats_t {
    unsigned messages;    // firmware messages (the empty one included)
    unsigned text_bytes;  // their plain text
    unsigned record_bytes;
    unsigned table_bytes; // lengths, values, words and wlencount together
    unsigned codes;
    unsigned words;
};

extern const tv_errtext_test_entry_t tv_errtext_test_entries[];
extern const size_t tv_errtext_test_entry_count;
extern const tv_errtext_test_stats_t tv_errtext_test_stats;
