// The stream protocol: the record a stream type puts in its protocol slot
// (three primitives that never raise, plus the text bit), the generic
// transfer, seek, flush and close helpers built on them, the shared Python
// method objects stream types put in their method tables (py/stream.cpp),
// and the byte reader that feeds the compiler from a file (py/reader_file.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/reader.h"

// A primitive answers this (all ones) on failure, with *errcode set to a
// positive errno. EAGAIN (11) means "nothing now".
#define TV_STREAM_ERROR ((tv_uint_t)(-1))

// Control requests.
#define TV_STREAM_FLUSH (1)
#define TV_STREAM_SEEK (2)
#define TV_STREAM_POLL (3)
#define TV_STREAM_CLOSE (4)
#define TV_STREAM_GET_BUFFER_SIZE (11)
#define STREAM_REQUEST_FLUSH TV_STREAM_FLUSH
#define STREAM_REQUEST_SEEK TV_STREAM_SEEK
#define STREAM_REQUEST_POLL TV_STREAM_POLL
#define STREAM_REQUEST_CLOSE TV_STREAM_CLOSE
#define STREAM_REQUEST_GET_BUFFER_SIZE TV_STREAM_GET_BUFFER_SIZE

// Poll flags (streams may define more bits above these).
#define TV_STREAM_POLL_RD (0x0001)
#define STREAM_POLL_READ TV_STREAM_POLL_RD

// Options of tv_stream_rw.
#define TV_STREAM_RW_READ (0)
#define TV_STREAM_RW_WRITE (2)
#define TV_STREAM_RW_ONCE (1)
#define STREAM_RW_ONCE TV_STREAM_RW_ONCE
#define STREAM_RW_WRITE TV_STREAM_RW_WRITE

// The primitives a caller of tv_get_stream_raise needs.
#define TV_STREAM_OP_READ (1)
#define TV_STREAM_OP_WRITE (2)
#define TV_STREAM_OP_IOCTL (4)

// The argument of TV_STREAM_SEEK: whence 0 from the start, 1 from the
// current position, 2 from the end. On success offset holds the new
// absolute position.
struct tv_stream_seek_t {
    int32_t offset;
    int whence;
};

typedef tv_uint_t (*tv_stream_read_fun_t)(tv_obj_t obj, void *buf, tv_uint_t size, int *errcode);
typedef tv_uint_t (*tv_stream_write_fun_t)(tv_obj_t obj, const void *buf, tv_uint_t size, int *errcode);
typedef tv_uint_t (*tv_stream_ioctl_fun_t)(tv_obj_t obj, tv_uint_t request, uintptr_t arg, int *errcode);

// The stream protocol record. name is 0 for streams (tv_proto_get finds
// streams by 0). A primitive returns the bytes transferred (0 from read
// means end of stream) or TV_STREAM_ERROR with *errcode set.
struct tv_stream_p_t {
    uint16_t name;
    tv_stream_read_fun_t read;   // null: cannot be read
    tv_stream_write_fun_t write; // null: cannot be written
    tv_stream_ioctl_fun_t ioctl; // null: no control requests
    uint8_t is_text : 1;         // reads give str, and read(n) counts characters
    // Set only by the USB serial stream; the generic layer ignores them.
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
};

// The shared Python methods (argument counts include self).
extern const tv_obj_fun_builtin_var_t tv_stream_read_obj;           // read([size])
extern const tv_obj_fun_builtin_var_t tv_stream_readinto_obj;       // readinto(buf[, nbytes])
extern const tv_obj_fun_builtin_var_t tv_stream_unbuffered_readline_obj; // readline([size])
extern const tv_obj_fun_builtin_fixed_t tv_stream_unbuffered_readlines_obj;
extern const tv_obj_fun_builtin_var_t tv_stream_write_obj;          // write(buf[, max_len]) / (buf, off, max_len)
extern const tv_obj_fun_builtin_var_t tv_stream_seek_obj;           // seek(offset[, whence])
extern const tv_obj_fun_builtin_fixed_t tv_stream_tell_obj;
extern const tv_obj_fun_builtin_fixed_t tv_stream_flush_obj;
extern const tv_obj_fun_builtin_fixed_t tv_stream_close_obj;
extern const tv_obj_fun_builtin_var_t tv_stream___exit___obj;       // __exit__(exc_type, exc, tb): close
extern const tv_obj_fun_builtin_fixed_t tv_stream___enter___obj;    // returns the stream itself

// The record of a stream object, or null when it is none.
const tv_stream_p_t *tv_get_stream(tv_obj_t obj);
// The record, checked to have every primitive in `needed` (TV_STREAM_OP_*);
// raises OSError "stream operation not supported" otherwise.
const tv_stream_p_t *tv_get_stream_raise(tv_obj_t obj, int needed);

// Transfers up to size bytes, calling the primitive until all are moved,
// it answers 0, or it fails (options: TV_STREAM_RW_WRITE, TV_STREAM_RW_ONCE).
// Answers the bytes moved; *errcode is 0 unless the transfer ended on an
// error (EAGAIN after a partial transfer counts as success).
tv_uint_t tv_stream_rw(tv_obj_t obj, void *buf, tv_uint_t size, int *errcode, uint8_t options);
#define tv_stream_write_exactly(stream, buf, size, err) \
    tv_stream_rw(stream, (byte *)(buf), size, err, TV_STREAM_RW_WRITE)
#define tv_stream_read_exactly(stream, buf, size, err) tv_stream_rw(stream, buf, size, err, TV_STREAM_RW_READ)

// The count moved as an int, None for EAGAIN with nothing moved; any other
// error raises OSError. Serves readinto too (options without WRITE).
tv_obj_t tv_stream_write(tv_obj_t self, const void *buf, size_t len, uint8_t options);
// Writes all of buf to the stream object `self_in` (a printer's print_strn
// over a stream: data is the stream object).
void tv_stream_write_adaptor(void *self_in, const char *buf, size_t len);
// The new position, or -1 with *errcode set.
int32_t tv_stream_seek(tv_obj_t stream, int32_t offset, int whence, int *errcode);
// Close and flush requests: None, or OSError(errcode).
tv_obj_t tv_stream_close(tv_obj_t stream);
tv_obj_t tv_stream_flush(tv_obj_t stream);
// The iteration of TV_TYPE_FLAG_ITER_STREAM types: the next line, or
// TV_OBJ_ABSENT (end of iteration) when it is empty or None.
tv_obj_t tv_stream_unbuffered_iter(tv_obj_t self);

// Whether an errno means "nothing now".
static inline bool tv_is_nonblocking_error(int errcode) {
    return errcode == 11; // EAGAIN
}

// ---- The file reader for the compiler (py/reader_file.cpp) ----

// The state of a reader over a file: the open file, the position and fill
// of the buffer and its size (each at most 255), then the buffer.
struct tv_reader_vfs_t {
    tv_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    uint8_t buf[];
};

// Opens `filename` in mode "rb" through the virtual file system and sets
// up `reader` over it; raises OSError when it cannot be opened or read.
// A read error after the first fill raises OSError from readbyte too, so a
// truncated source is never taken as a complete one.
void tv_reader_new_file(tv_reader_t *reader, qstr filename);

// The file reader's readbyte, and its part of tv_reader_take_buffered
// (py/reader.h): the rest of the buffer from the last fill.
unichar tv_reader_vfs_readbyte(void *data);
size_t tv_reader_vfs_take_buffered(void *data, const uint8_t **bytes);
