// vstr_t: the growable byte buffer behind string building, reading and
// formatting. It grows on the collected heap through py/malloc.h, or lies
// over a fixed buffer supplied by the caller, which never grows. A printer
// over a vstr (vstr_init_print) lets the formatter of py/print.h write into it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"

struct tv_print_t;

typedef uint32_t unichar;

struct vstr_t {
    size_t alloc;   // bytes allocated
    size_t len;     // bytes used
    char *buf;
    bool fixed_buf; // the caller supplied buf; it must not grow
};
static_assert(sizeof(vstr_t) == 16, "four words on a 32-bit target");

// Initialisation. vstr_init allocates at least one byte; vstr_init_len also
// counts the `len` bytes as used (their content is undefined).
void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_print(vstr_t *vstr, size_t alloc, tv_print_t *print);
// The printer function over a vstr (its data is the vstr), for a printer
// over a vstr that was initialised otherwise, e.g. over a fixed buffer.
void vstr_print_strn(void *data, const char *str, size_t len);
// Frees the buffer unless the caller supplied it; the vstr is then empty.
void vstr_clear(vstr_t *vstr);

// A vstr record of its own on the heap, and its release.
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);

static inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }
static inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
static inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }

// Makes room for `size` more bytes after the used ones and returns their
// address (they are not counted as used). Raises MemoryError when the heap
// has no room, RuntimeError when the buffer is fixed and too small.
char *vstr_ensure_extra(vstr_t *vstr, size_t size);
// Grows the allocation by exactly `size` bytes and returns the address of
// the first new byte, just past the old allocation.
char *vstr_extend(vstr_t *vstr, size_t size);
// Reserves `len` bytes at the end, counts them as used and returns them.
char *vstr_add_len(vstr_t *vstr, size_t len);
// Terminates the text with a NUL that is not counted, and returns it.
char *vstr_null_terminated_str(vstr_t *vstr);

void vstr_add_byte(vstr_t *vstr, uint8_t b);
// Appends the 1-4 byte UTF-8 encoding of code point c (at most U+10FFFF).
void vstr_add_char(vstr_t *vstr, unichar c);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);

// Insertions at a byte position (clamped to the end of the text).
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b);
void vstr_ins_char(vstr_t *vstr, size_t byte_pos, unichar c);

// Removals; counts larger than the text are clamped.
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
