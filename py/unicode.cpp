// The ASCII class table and the UTF-8 helpers declared in py/unicode.h. The
// string type, its methods and the formatters step through text with these.
#include "py/unicode.h"

namespace {

// Ranges overlap, so the bits add up: 'a' gets printable, letter, lower and xdigit, 0x01 + 0x08 +
// 0x20 + 0x40 = 0x69. Space starts below the printable range and gets only the space bit.
constexpr uint8_t class_of(unsigned c) {
    uint8_t f = 0;
    if (c >= 0x21 && c <= 0x7e) {
        f |= TV_CHAR_PRINTABLE;
    }
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        f |= TV_CHAR_SPACE;
    }
    if (c >= '0' && c <= '9') {
        f |= TV_CHAR_DIGIT | TV_CHAR_XDIGIT;
    }
    if (c >= 'A' && c <= 'Z') {
        f |= TV_CHAR_LETTER | TV_CHAR_UPPER;
    }
    if (c >= 'a' && c <= 'z') {
        f |= TV_CHAR_LETTER | TV_CHAR_LOWER;
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        f |= TV_CHAR_XDIGIT;
    }
    return f;
}

struct class_table_t {
    uint8_t v[128];
};

constexpr class_table_t make_class_table() {
    class_table_t t{};
    for (unsigned c = 0; c < 128; c++) {
        t.v[c] = class_of(c);
    }
    return t;
}

constexpr class_table_t class_table = make_class_table();
static_assert(class_table.v[(unsigned)' '] == TV_CHAR_SPACE && class_table.v[(unsigned)'a'] == 0x69);

} // namespace

// An array cannot be initialised from another array, so C8 spells out eight elements at a time,
// and sixteen groups fill the 128 entries.
constinit const uint8_t tv_char_class_table[128] = {
#define C8(b) class_table.v[b], class_table.v[b + 1], class_table.v[b + 2], class_table.v[b + 3], \
              class_table.v[b + 4], class_table.v[b + 5], class_table.v[b + 6], class_table.v[b + 7]
    C8(0), C8(8), C8(16), C8(24), C8(32), C8(40), C8(48), C8(56),
    C8(64), C8(72), C8(80), C8(88), C8(96), C8(104), C8(112), C8(120),
#undef C8
};

// Empty input passes.
bool utf8_check(const byte *p, size_t len) {
    size_t need = 0; // continuation bytes still expected
    for (size_t i = 0; i < len; i++) {
        byte c = p[i];
        if (need > 0) {
            if (!utf8_is_continuation(c)) {
                return false;
            }
            need--;
        } else if (c < 0x80) {
            // ASCII
        } else if (c < 0xc0) {
            return false; // a continuation byte with no lead
        } else if (c < 0xe0) {
            need = 1;
        } else if (c < 0xf0) {
            need = 2;
        } else if (c < 0xf8) {
            need = 3;
        } else {
            return false;
        }
    }
    // A nonzero count means the text ends inside a character.
    return need == 0;
}

// The first byte is read before n is looked at, so s must point at a readable byte even when n is
// 0.
unichar utf8_get_char_n(const byte *s, size_t n) {
    unichar c = *s++;
    if (c < 0x80 || n < 2) {
        return c;
    }
    int extra = c >= 0xf0 ? 3 : (c >= 0xe0 ? 2 : 1);
    if ((size_t)extra > n - 1) {
        extra = (int)(n - 1);
    }
    // Strips the lead byte's length marker. For E2 82 AC, extra is 2 and the mask 0x0f, so c goes
    // 0x02, 0x82, 0x20AC.
    c &= 0x3f >> extra;
    while (extra-- > 0 && utf8_is_continuation(*s)) {
        c = (c << 6) | (*s++ & 0x3f);
    }
    return c;
}

unichar utf8_get_char(const byte *s) {
    // Four bytes is the longest sequence; a shorter one reads no further than its own length.
    return utf8_get_char_n(s, 4);
}

const byte *utf8_next_char(const byte *s, const byte *end) {
    // Steps off the lead byte first, since the loop below skips only continuation bytes.
    if (s < end) {
        s++;
    }
    while (s < end && utf8_is_continuation(*s)) {
        s++;
    }
    return s;
}

size_t utf8_charlen(const byte *s, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        n += !utf8_is_continuation(s[i]);
    }
    return n;
}

size_t utf8_ptr_to_index(const byte *s, const byte *ptr) {
    // ptr must not lie before s, or the difference wraps to a huge length.
    return utf8_charlen(s, (size_t)(ptr - s));
}
