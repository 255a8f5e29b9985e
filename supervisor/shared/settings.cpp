// The settings file reader (supervisor/settings.h): a one-pass scanner over
// /settings.toml read in small chunks through the FAT library, writing the
// value into a sink that is either a fixed buffer (which only counts what no
// longer fits) or a growable vstr, and the typed conversions on top.
#include "supervisor/settings.h"

#include <string.h>

#include "lib/fatfs/ff.h"
#include "py/errtext.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum_float.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "supervisor/filesystem.h"

namespace {

constexpr int kEnd = -1; // end of the file

// The open file with a small read-ahead buffer. A byte that cannot be read
// is a NUL; once a read failed the scan ends there.
struct settings_file_t {
    FIL file;
    uint8_t buf[64];
    UINT len;
    UINT pos;
    bool failed;
};

int next_byte(settings_file_t *f) {
    if (f->pos == f->len) {
        if (f->failed) {
            return kEnd;
        }
        UINT got = 0;
        if (f_read(&f->file, f->buf, sizeof(f->buf), &got) != FR_OK) {
            f->failed = true;
            return 0;
        }
        if (got == 0) {
            return kEnd;
        }
        f->len = got;
        f->pos = 0;
    }
    return f->buf[f->pos++];
}

// Where a value's bytes go: a growable vstr, or a fixed buffer of `cap`
// bytes that keeps the first bytes and only counts the rest.
struct settings_sink_t {
    vstr_t *vstr;
    char *buf;
    size_t cap;
    size_t count;
};

void sink_add(settings_sink_t *sink, const char *bytes, size_t n) {
    if (sink->vstr != nullptr) {
        vstr_add_strn(sink->vstr, bytes, n);
    } else {
        for (size_t i = 0; i < n; i++) {
            if (sink->count + i < sink->cap) {
                sink->buf[sink->count + i] = bytes[i];
            }
        }
    }
    sink->count += n;
}

void sink_add_byte(settings_sink_t *sink, int c) {
    char b = static_cast<char>(c);
    sink_add(sink, &b, 1);
}

// Removes trailing bytes the sink counted (the unquoted value's trailing blanks).
void sink_cut(settings_sink_t *sink, size_t n) {
    if (sink->vstr != nullptr) {
        vstr_cut_tail_bytes(sink->vstr, n);
    }
    sink->count -= n;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

int skip_blanks(settings_file_t *f, int c) {
    while (is_blank(c)) {
        c = next_byte(f);
    }
    return c;
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the `digits` hex digits of a \u or \U escape and stores the code
// point as UTF-8. Surrogate halves are refused like code points beyond
// U+10FFFF, so the collected text is always valid UTF-8.
settings_err_t read_unicode_escape(settings_file_t *f, int digits, settings_sink_t *sink) {
    uint32_t cp = 0;
    for (int i = 0; i < digits; i++) {
        int v = hex_value(next_byte(f));
        if (v < 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        cp = cp << 4 | static_cast<uint32_t>(v);
    }
    if (cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return SETTINGS_ERR_UNICODE;
    }
    char enc[4];
    size_t n;
    if (cp < 0x80) {
        enc[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        enc[0] = static_cast<char>(0xC0 | cp >> 6);
        enc[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        enc[0] = static_cast<char>(0xE0 | cp >> 12);
        enc[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        enc[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        enc[0] = static_cast<char>(0xF0 | cp >> 18);
        enc[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        enc[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        enc[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    sink_add(sink, enc, n);
    return SETTINGS_OK;
}

// The quoted value after its opening quote, up to the closing one; then
// only blanks or a comment may follow on the line.
settings_err_t read_quoted(settings_file_t *f, settings_sink_t *sink) {
    for (;;) {
        int c = next_byte(f);
        if (c == '"') {
            break;
        }
        if (c == '\n' || c == kEnd || c == 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '\\') {
            c = next_byte(f);
            switch (c) {
            case 'b': c = 8; break;
            case 'f': c = 12; break;
            case 'n': c = 10; break;
            case 'r': c = 13; break;
            case 't': c = 9; break;
            case 'v': c = 11; break;
            case 'u':
            case 'U': {
                settings_err_t err = read_unicode_escape(f, c == 'u' ? 4 : 8, sink);
                if (err != SETTINGS_OK) {
                    return err;
                }
                continue;
            }
            case '\n':
            case kEnd:
            case 0:
                return SETTINGS_ERR_BAD_VALUE;
            default:
                break; // the escaped character itself
            }
        }
        sink_add_byte(sink, c);
    }
    int c = skip_blanks(f, next_byte(f));
    if (c != '\n' && c != kEnd && c != '#') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

// The unquoted value starting with `c`, up to the end of the line or a
// comment, without its trailing blanks. An empty one is a bad value.
settings_err_t read_unquoted(settings_file_t *f, int c, settings_sink_t *sink) {
    size_t start = sink->count;
    size_t blanks = 0;
    while (c != '\n' && c != kEnd && c != '#' && c != 0) {
        sink_add_byte(sink, c);
        blanks = is_blank(c) ? blanks + 1 : 0;
        c = next_byte(f);
    }
    sink_cut(sink, blanks);
    return sink->count == start ? SETTINGS_ERR_BAD_VALUE : SETTINGS_OK;
}

// Finds `key` among the assignments before the first table header and
// reads its value into the sink. The scan is one pass over the file; a line
// that does not start with the key followed by blanks and "=" is skipped.
settings_err_t lookup(const char *key, settings_sink_t *sink, bool *quoted) {
    if (quoted != nullptr) {
        *quoted = false;
    }
    fs_user_mount_t *drive = filesystem_ferrolite();
    if (drive == nullptr) {
        return SETTINGS_ERR_OPEN;
    }
    static settings_file_t f; // main thread only; too large for every caller's stack
    memset(&f, 0, sizeof(f));
    if (f_open(&drive->fatfs, &f.file, "/settings.toml", FA_READ) != FR_OK) {
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t result = SETTINGS_ERR_NOT_FOUND;
    size_t key_len = strlen(key);
    int c = next_byte(&f);
    while (c != kEnd) {
        c = skip_blanks(&f, c);
        if (c == '[' || c == 0 || c == kEnd) {
            break;
        }
        size_t i = 0;
        while (i < key_len && c == static_cast<uint8_t>(key[i])) {
            c = next_byte(&f);
            i++;
        }
        if (i == key_len && key_len > 0) {
            c = skip_blanks(&f, c);
            if (c == '=') {
                c = skip_blanks(&f, next_byte(&f));
                if (c == '\n' || c == kEnd) {
                    result = SETTINGS_ERR_BAD_VALUE;
                } else if (c == '"') {
                    if (quoted != nullptr) {
                        *quoted = true;
                    }
                    result = read_quoted(&f, sink);
                } else {
                    result = read_unquoted(&f, c, sink);
                }
                break;
            }
        }
        while (c != '\n' && c != kEnd) {
            c = next_byte(&f);
        }
        if (c == '\n') {
            c = next_byte(&f);
        }
    }
    f_close(&f.file);
    return result;
}

// The error message of the typed getters for the results worth reporting.
void report(const char *key, settings_err_t err) {
    if (err != SETTINGS_ERR_UNICODE && err != SETTINGS_ERR_LENGTH && err != SETTINGS_ERR_BAD_VALUE) {
        return;
    }
    tv_cprintf(&tv_plat_print, TV_ERROR_TEXT("An error occurred while retrieving '%s':\r\n"), key);
    if (err == SETTINGS_ERR_UNICODE) {
        tv_cprintf(&tv_plat_print, TV_ERROR_TEXT("Invalid unicode escape"));
    } else if (err == SETTINGS_ERR_BAD_VALUE) {
        tv_cprintf(&tv_plat_print, TV_ERROR_TEXT("Invalid format"));
    } else {
        tv_cprintf(&tv_plat_print, TV_ERROR_TEXT("Internal error"));
    }
    tv_print_str(&tv_plat_print, "\n");
}

// An integer with automatic base ("0x" hexadecimal, a leading "0" octal,
// else decimal), an optional sign, trailing blanks allowed. False for
// anything else, or for a value beyond 64 bits.
bool parse_int(const char *s, long long *out) {
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        s++;
    }
    unsigned base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    unsigned long long v = 0;
    size_t digits = 0;
    for (;; s++, digits++) {
        int d = hex_value(static_cast<uint8_t>(*s));
        if (d < 0 || static_cast<unsigned>(d) >= base) {
            break;
        }
        if (v > (~0ull - static_cast<unsigned>(d)) / base) {
            return false;
        }
        v = v * base + static_cast<unsigned>(d);
    }
    while (is_blank(static_cast<uint8_t>(*s))) {
        s++;
    }
    if (digits == 0 || *s != 0 || v > (negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull)) {
        return false;
    }
    *out = negative ? static_cast<long long>(0 - v) : static_cast<long long>(v);
    return true;
}

// A float: an optional sign, then exactly "inf" or "nan", or a number the
// interpreter's float reader accepts in full.
bool parse_float(const char *s, size_t len, tv_float_t *out) {
    bool negative = false;
    if (len > 0 && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s++;
        len--;
    }
    float f;
    if (len == 3 && memcmp(s, "inf", 3) == 0) {
        f = __builtin_inff();
    } else if (len == 3 && memcmp(s, "nan", 3) == 0) {
        f = __builtin_nanf("");
    } else if (len == 0 || tv_parse_float_internal(s, len, &f) != len) {
        return false;
    }
    *out = negative ? -f : f;
    return true;
}

// An unquoted value into a fixed buffer of `cap` bytes, for the numbers.
settings_err_t get_unquoted(const char *key, char *buf, size_t cap) {
    bool quoted = false;
    settings_err_t err = settings_get_buf_terminated(key, buf, cap, &quoted);
    if (err == SETTINGS_OK && quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    return err;
}

} // namespace

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    settings_sink_t sink = {vstr, nullptr, 0, 0};
    return lookup(key, &sink, quoted);
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) { return settings_get_vstr(key, vstr, nullptr); }

settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted) {
    if (len == 0) {
        return SETTINGS_ERR_LENGTH;
    }
    settings_sink_t sink = {nullptr, buf, len, 0};
    settings_err_t err = lookup(key, &sink, quoted);
    if (err == SETTINGS_OK && sink.count + 1 > len) {
        err = SETTINGS_ERR_LENGTH;
    }
    buf[sink.count < len ? sink.count : len - 1] = 0;
    return err;
}

settings_err_t settings_get_str(const char *key, char *buf, size_t len) {
    bool quoted = false;
    settings_err_t err = settings_get_buf_terminated(key, buf, len, &quoted);
    if (err == SETTINGS_OK && !quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_int(const char *key, tv_int_t *value) {
    char buf[16];
    settings_err_t err = get_unquoted(key, buf, sizeof(buf));
    long long v = 0;
    if (err == SETTINGS_OK) {
        if (!parse_int(buf, &v) || v < INTPTR_MIN || v > INTPTR_MAX) {
            err = SETTINGS_ERR_BAD_VALUE;
        } else {
            *value = static_cast<tv_int_t>(v);
        }
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_float(const char *key, tv_float_t *value) {
    char buf[48];
    settings_err_t err = get_unquoted(key, buf, sizeof(buf));
    if (err == SETTINGS_OK && !parse_float(buf, strlen(buf), value)) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    report(key, err);
    return err;
}

// One lookup into a heap vstr, then the conversions in the order the fixed
// buffers of the typed getters imply: an integer only when the text fits
// the 16-byte integer buffer, a float when it fits the 48-byte one.
settings_err_t settings_get_obj(const char *key, tv_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    bool quoted = false;
    settings_err_t err = settings_get_vstr(key, &vstr, &quoted);
    if (err != SETTINGS_OK) {
        vstr_clear(&vstr);
        return err;
    }
    const char *text = vstr_null_terminated_str(&vstr);
    size_t len = vstr_len(&vstr);
    long long i = 0;
    tv_float_t f = 0;
    if (quoted) {
        if (!utf8_check(reinterpret_cast<const byte *>(text), len)) {
            err = SETTINGS_ERR_BAD_VALUE;
        } else {
            *value = tv_obj_new_str(text, len);
        }
    } else if (strcmp(text, "true") == 0 || strcmp(text, "false") == 0) {
        *value = tv_obj_new_bool(text[0] == 't');
    } else if (len < 16 && parse_int(text, &i)) {
        *value = tv_obj_new_int_from_ll(i);
    } else if (len < 48 && parse_float(text, len, &f)) {
        *value = tv_obj_new_float(f);
    } else {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    vstr_clear(&vstr);
    return err;
}

tv_obj_t settings_getenv(const char *key, tv_obj_t default_value) {
    vstr_t vstr;
    vstr_init(&vstr, 64);
    settings_err_t err = settings_get_raw_vstr(key, &vstr);
    tv_obj_t result = default_value;
    if (err == SETTINGS_OK && utf8_check(reinterpret_cast<const byte *>(vstr.buf), vstr.len)) {
        result = tv_obj_new_str(vstr.buf, vstr.len);
    }
    vstr_clear(&vstr);
    return result;
}
