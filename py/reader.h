// Byte readers: the source of bytes the lexer (py/lexer.h) pulls from, one
// byte at a time through a function pointer, so that a program need not be
// in memory; readers that do hold bytes in memory can also hand them over
// in one piece. This file has the record and the reader over a memory
// buffer; the reader over a file lives with the stream layer.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint32_t unichar;

// Returned by readbyte at the end of the input, and again on every later call.
#define TV_READER_EOF ((unichar)(-1))

// A byte source, passed by value: readbyte(data) gives the next byte or
// TV_READER_EOF; close(data) releases the source and the reader's state.
struct tv_reader_t {
    void *data;
    unichar (*readbyte)(void *data);
    void (*close)(void *data);
};

// The state of a reader over memory. free_len 0: the caller keeps the
// buffer; TV_READER_MEM_ROM: the buffer is read-only memory; any other
// value: close frees the buffer (its start is beg).
struct tv_reader_mem_t {
    size_t free_len;
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};

#define TV_READER_MEM_ROM ((size_t)(-1))

// Hands over the bytes the reader already holds in memory, so that the
// caller can read them directly instead of one call per byte: *bytes is set
// to them and their count is returned (0 for a reader without a buffer or
// with an empty one). They count as read, and stay valid until the next
// readbyte or close. The memory reader and the file reader have buffers.
size_t tv_reader_take_buffered(tv_reader_t *reader, const uint8_t **bytes);

// Sets up `reader` to read the len bytes at buf. Allocates the state on the
// collected heap (raises MemoryError when it cannot); close frees it.
void tv_reader_new_mem(tv_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);
