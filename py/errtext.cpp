// The decoder of compressed message texts. The records and the tables are
// generated at build time (tools/gen_errtext.py into genhdr/errtext_data.cpp);
// this file only turns a record back into its plain UTF-8 text. The printer
// (py/print.cpp) calls it for the %S directive and for compressed formats.
#include "py/errtext.h"

#include <string.h>

#include "py/misc.h"
#include "py/qstr.h"

namespace {

// Symbol values with a meaning of their own; every other value below 128
// (and every value past the dictionary) is a character.
constexpr unsigned SYM_ESCAPE = 0; // then 8 bits: one raw byte of the text
constexpr unsigned SYM_QSTR = 1;   // then 10 bits: an interned-string number
constexpr unsigned FIRST_WORD = 128;
constexpr unsigned N_LENGTHS = 13;
constexpr unsigned N_WLENCOUNT = 10;

struct bit_reader {
    const uint8_t *p;
    uint8_t mask;

    unsigned bit() {
        unsigned b = (*p & mask) ? 1 : 0;
        mask >>= 1;
        if (mask == 0) {
            mask = 0x80;
            p++;
        }
        return b;
    }

    unsigned bits(unsigned n) {
        unsigned v = 0;
        while (n--) {
            v = v * 2 + bit();
        }
        return v;
    }
};

struct out_buf {
    char *p;
};

unsigned word_count(const tv_errtext_tables_t &t) {
    unsigned n = 0;
    for (unsigned i = 0; i < N_WLENCOUNT; i++) {
        n += t.wlencount[i];
    }
    return n;
}

// Appends the text of one symbol value: a dictionary word (whose bytes are
// themselves symbol values) or a character written as UTF-8. Values 0 and 1
// never reach here; the caller handles them with their extra bits.
void append_value(const tv_errtext_tables_t &t, unsigned n_words, unsigned v, out_buf &out) {
    if (v >= FIRST_WORD && v < FIRST_WORD + n_words) {
        unsigned w = v - FIRST_WORD;
        unsigned len = 2, offset = 0;
        for (unsigned i = 0; i < N_WLENCOUNT; i++) {
            unsigned c = t.wlencount[i];
            if (w < c) {
                const uint8_t *word = t.words + offset + w * len;
                for (unsigned k = 0; k < len; k++) {
                    append_value(t, n_words, word[k], out);
                }
                return;
            }
            w -= c;
            offset += c * len;
            len++;
        }
        TV_ASSERT(!"dictionary word out of range");
        return;
    }
    if (v < 0x80) {
        *out.p++ = (char)v;
    } else {
        *out.p++ = (char)(0xC0 | (v >> 6));
        *out.p++ = (char)(0x80 | (v & 0x3F));
    }
}

} // namespace

// Decodes symbol after symbol until the record's length is reached. The
// canonical code is walked bit by bit: after k bits, `limit` is one past the
// last code of length k and `base` the number of codes of at most k bits,
// so a code below `limit` is complete and indexes `values` directly.
char *tv_errtext_decompress_with(const tv_errtext_tables_t &t, tv_rom_error_text_t text,
                                 char *buffer) {
    const unsigned n_words = word_count(t);
    bit_reader in{text->tail, 0x80};
    out_buf out{buffer};
    char *const end = buffer + text->data;
    while (out.p < end) {
        unsigned code = 0, limit = 0, base = 0, k = 0;
        for (;;) {
            code = code * 2 + in.bit();
            k++;
            if (code < limit) {
                break;
            }
            TV_ASSERT(k < N_LENGTHS);
            limit = limit * 2 + t.lengths[k];
            base += t.lengths[k];
        }
        unsigned v = t.values[base + code - limit];
        if (v == SYM_QSTR) {
            size_t len;
            const uint8_t *data = qstr_data(in.bits(10), &len);
            memcpy(out.p, data, len);
            out.p += len;
        } else if (v == SYM_ESCAPE) {
            *out.p++ = (char)in.bits(8);
        } else {
            append_value(t, n_words, v, out);
        }
    }
    TV_ASSERT(out.p == end);
    *out.p = '\0';
    return buffer;
}

char *decompress(tv_rom_error_text_t text, char *buffer) {
    return tv_errtext_decompress_with(tv_errtext_tables, text, buffer);
}
