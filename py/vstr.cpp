// The growable byte buffer. Buffers hold raw bytes, so they are allocated
// untraced: the collector never takes their contents for pointers. Growth
// goes through vstr_ensure_extra, the one place that decides sizes and
// raises; everything else is copying.
#include "py/vstr.h"

#include <string.h>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/print.h"

namespace {

// Raw bytes: raise MemoryError on failure, no tracing.
constexpr unsigned VSTR_ALLOC_FLAGS = M_ALLOC_RAISE;

TV_NORETURN TV_NOINLINE void vstr_fixed_overflow() {
    tv_raise_msg(&tv_type_RuntimeError, nullptr);
}

// The UTF-8 encoding of c into out (4 bytes of room); returns its length.
size_t utf8_encode(unichar c, char *out) {
    if (c < 0x80) {
        out[0] = (char)c;
        return 1;
    }
    if (c < 0x800) {
        out[0] = (char)(0xC0 | (c >> 6));
        out[1] = (char)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = (char)(0xE0 | (c >> 12));
        out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (char)(0x80 | (c & 0x3F));
        return 3;
    }
    TV_ASSERT(c <= 0x10FFFF);
    if (c > 0x10FFFF) {
        return 0; // not a code point: nothing is written
    }
    out[0] = (char)(0xF0 | (c >> 18));
    out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[3] = (char)(0x80 | (c & 0x3F));
    return 4;
}

} // namespace

void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->buf = static_cast<char *>(m_malloc_helper(alloc, VSTR_ALLOC_FLAGS));
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    vstr_init(vstr, len);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

void vstr_init_print(vstr_t *vstr, size_t alloc, tv_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
        vstr->buf = nullptr;
        vstr->alloc = 0;
    }
    vstr->len = 0;
}

vstr_t *vstr_new(size_t alloc) {
    // The record is traced: its buf is what keeps the buffer alive.
    vstr_t *vstr = static_cast<vstr_t *>(m_malloc(sizeof(vstr_t)));
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

// Grows to the used length plus `size`, rounded down to a multiple of 8, plus
// 24 bytes of slack, so that a run of small appends reallocates rarely.
char *vstr_ensure_extra(vstr_t *vstr, size_t size) {
    if (size > vstr->alloc - vstr->len) {
        if (vstr->fixed_buf) {
            vstr_fixed_overflow();
        }
        if (size > SIZE_MAX - 32 - vstr->len) {
            m_malloc_fail(size); // the size itself does not fit a word
        }
        size_t new_alloc = ((vstr->len + size) & ~(size_t)7) + 24;
        vstr->buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc)); // may move the buffer
        vstr->alloc = new_alloc;
    }
    return vstr->buf + vstr->len;
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    if (size > SIZE_MAX - vstr->alloc) {
        m_malloc_fail(size);
    }
    size_t old_alloc = vstr->alloc;
    vstr->buf = static_cast<char *>(m_realloc(vstr->buf, old_alloc + size));
    vstr->alloc = old_alloc + size;
    return vstr->buf + old_alloc;
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    char *p = vstr_ensure_extra(vstr, len);
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    *vstr_ensure_extra(vstr, 1) = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) {
    *vstr_add_len(vstr, 1) = (char)b;
}

void vstr_add_char(vstr_t *vstr, unichar c) {
    char enc[4];
    size_t n = utf8_encode(c, enc);
    memcpy(vstr_add_len(vstr, n), enc, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    // `str` may point into the buffer itself, which growing can move.
    uintptr_t start = (uintptr_t)vstr->buf;
    if (len > vstr->alloc - vstr->len && (uintptr_t)str >= start &&
        (uintptr_t)str < start + vstr->alloc) {
        size_t offset = (uintptr_t)str - start;
        vstr_ensure_extra(vstr, len);
        str = vstr->buf + offset;
    }
    char *dest = vstr_add_len(vstr, len);
    memmove(dest, str, len);
}

static void vstr_ins_bytes(vstr_t *vstr, size_t byte_pos, const char *bytes, size_t n) {
    if (byte_pos > vstr->len) {
        byte_pos = vstr->len;
    }
    vstr_ensure_extra(vstr, n);
    memmove(vstr->buf + byte_pos + n, vstr->buf + byte_pos, vstr->len - byte_pos);
    memcpy(vstr->buf + byte_pos, bytes, n);
    vstr->len += n;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) {
    char c = (char)b;
    vstr_ins_bytes(vstr, byte_pos, &c, 1);
}

void vstr_ins_char(vstr_t *vstr, size_t byte_pos, unichar c) {
    char enc[4];
    size_t n = utf8_encode(c, enc);
    vstr_ins_bytes(vstr, byte_pos, enc, n);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr->len = bytes_to_cut >= vstr->len ? 0 : vstr->len - bytes_to_cut;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut,
            vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}
