// The generic stream layer over the three primitives of a stream record
// (py/stream.h): the transfer loop, seek/flush/close, writing a printer's
// text into a stream, line iteration and the shared Python methods read,
// readinto, readline, readlines, write, seek, tell, flush, close, __enter__
// and __exit__. Errors become OSError here; EAGAIN becomes None.
#include "py/stream.h"

#include <errno.h>
#include <string.h>

#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

static_assert(EAGAIN == 11 && EINVAL == 22, "the stream layer's errno numbers are the POSIX ones");

const tv_stream_p_t *tv_get_stream(tv_obj_t obj) {
    return static_cast<const tv_stream_p_t *>(tv_proto_get(0, obj));
}

const tv_stream_p_t *tv_get_stream_raise(tv_obj_t obj, int needed) {
    const tv_stream_p_t *stream = tv_get_stream(obj);
    if (stream != nullptr && !((needed & TV_STREAM_OP_READ) && stream->read == nullptr) &&
        !((needed & TV_STREAM_OP_WRITE) && stream->write == nullptr) &&
        !((needed & TV_STREAM_OP_IOCTL) && stream->ioctl == nullptr)) {
        return stream;
    }
    tv_raise_OSError_msg(TV_ERROR_TEXT("stream operation not supported"));
}

// The methods below are only placed in the tables of types that have the
// primitive they use, so they read the record without checking it.
static inline const tv_stream_p_t *stream_of(tv_obj_t obj) {
    return static_cast<const tv_stream_p_t *>(TV_OBJ_TYPE_GET_SLOT(tv_obj_get_type(obj), protocol));
}

tv_uint_t tv_stream_rw(tv_obj_t obj, void *buf_in, tv_uint_t size, int *errcode, uint8_t options) {
    const tv_stream_p_t *stream = stream_of(obj);
    uint8_t *buf = static_cast<uint8_t *>(buf_in);
    tv_uint_t done = 0;
    *errcode = 0;
    while (size > 0) {
        tv_uint_t out = (options & TV_STREAM_RW_WRITE) ? stream->write(obj, buf, size, errcode)
                                                       : stream->read(obj, buf, size, errcode);
        if (out == 0) {
            return done; // end of stream, or nothing accepted
        }
        if (out == TV_STREAM_ERROR) {
            if (tv_is_nonblocking_error(*errcode) && done != 0) {
                *errcode = 0; // a partial transfer is a success
            }
            return done;
        }
        done += out;
        buf += out;
        size -= out;
        if (options & TV_STREAM_RW_ONCE) {
            return done;
        }
    }
    return done;
}

tv_obj_t tv_stream_write(tv_obj_t self, const void *buf, size_t len, uint8_t options) {
    int errcode;
    tv_uint_t out = tv_stream_rw(self, const_cast<void *>(buf), len, &errcode, options);
    if (errcode != 0) {
        if (tv_is_nonblocking_error(errcode) && out == 0) {
            return tv_const_none;
        }
        tv_raise_OSError(errcode);
    }
    return tv_obj_new_small_int(static_cast<tv_int_t>(out));
}

void tv_stream_write_adaptor(void *self_in, const char *buf, size_t len) {
    tv_obj_t self = tv_obj_from_ptr(self_in);
    tv_get_stream_raise(self, TV_STREAM_OP_WRITE);
    tv_stream_write(self, buf, len, TV_STREAM_RW_WRITE);
}

int32_t tv_stream_seek(tv_obj_t stream, int32_t offset, int whence, int *errcode) {
    const tv_stream_p_t *s = tv_get_stream(stream);
    if (s == nullptr || s->ioctl == nullptr) {
        *errcode = EINVAL;
        return -1;
    }
    tv_stream_seek_t seek = {offset, whence};
    if (s->ioctl(stream, TV_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek), errcode) == TV_STREAM_ERROR) {
        return -1;
    }
    return seek.offset;
}

// A control request without argument whose only answer is success or an error.
static tv_obj_t simple_request(tv_obj_t stream, tv_uint_t request) {
    const tv_stream_p_t *s = tv_get_stream_raise(stream, TV_STREAM_OP_IOCTL);
    int errcode;
    if (s->ioctl(stream, request, 0, &errcode) == TV_STREAM_ERROR) {
        tv_raise_OSError(errcode);
    }
    return tv_const_none;
}

tv_obj_t tv_stream_close(tv_obj_t stream) {
    return simple_request(stream, TV_STREAM_CLOSE);
}

tv_obj_t tv_stream_flush(tv_obj_t stream) {
    return simple_request(stream, TV_STREAM_FLUSH);
}

// ---- read ----

// The result of a read: a str built with the validating constructor for
// text streams (so a str always holds valid UTF-8), bytes otherwise.
static tv_obj_t finish_read(const tv_stream_p_t *stream, vstr_t *vstr) {
    return stream->is_text ? tv_obj_new_str_from_vstr(vstr) : tv_obj_new_bytes_from_vstr(vstr);
}

// read() without a size: in chunks of 256 bytes until end of stream.
static tv_obj_t stream_readall(tv_obj_t self) {
    const tv_stream_p_t *stream = stream_of(self);
    constexpr size_t kChunk = 256;
    vstr_t vstr;
    vstr_init(&vstr, kChunk);
    size_t total = 0;
    uint8_t *p = reinterpret_cast<uint8_t *>(vstr.buf);
    size_t room = kChunk;
    for (;;) {
        int errcode;
        tv_uint_t out = stream->read(self, p, room, &errcode);
        if (out == TV_STREAM_ERROR) {
            if (tv_is_nonblocking_error(errcode)) {
                if (total == 0) {
                    vstr_clear(&vstr);
                    return tv_const_none;
                }
                break;
            }
            vstr_clear(&vstr);
            tv_raise_OSError(errcode);
        }
        if (out == 0) {
            break;
        }
        total += out;
        room -= out;
        if (room == 0) {
            vstr.len = total;
            p = reinterpret_cast<uint8_t *>(vstr_extend(&vstr, kChunk)); // may move the buffer
            vstr.len = total;
            room = kChunk;
        } else {
            p += out;
        }
    }
    vstr.len = total;
    return finish_read(stream, &vstr);
}

// The length of a UTF-8 character from its first byte; 5 for a byte that
// cannot start one (a stray continuation byte or 0xF8-0xFF), which then
// never completes and is counted when the stream ends.
static size_t utf8_char_len(uint8_t b) {
    if (b < 0x80) {
        return 1;
    }
    if (b >= 0xc0 && b <= 0xdf) {
        return 2;
    }
    if (b >= 0xe0 && b <= 0xef) {
        return 3;
    }
    if (b >= 0xf0 && b <= 0xf7) {
        return 4;
    }
    return 5;
}

// read(size) on a text stream: size counts characters. Bytes are requested
// for the characters still wanted, plus what the last incomplete character
// still lacks, until enough complete characters have arrived.
static tv_obj_t stream_read_text(tv_obj_t self, size_t size) {
    const tv_stream_p_t *stream = stream_of(self);
    vstr_t vstr;
    vstr_init(&vstr, size);
    size_t more_bytes = size;
    size_t last_start = 0; // where the character being walked starts
    while (more_bytes > 0) {
        char *p = vstr_add_len(&vstr, more_bytes);
        int errcode;
        tv_uint_t out = tv_stream_rw(self, p, more_bytes, &errcode, TV_STREAM_RW_READ);
        if (errcode != 0) {
            vstr_cut_tail_bytes(&vstr, more_bytes - out);
            if (!tv_is_nonblocking_error(errcode)) {
                vstr_clear(&vstr);
                tv_raise_OSError(errcode);
            }
            if (vstr.len == 0) {
                vstr_clear(&vstr);
                return tv_const_none;
            }
            break;
        }
        if (out < more_bytes) {
            vstr_cut_tail_bytes(&vstr, more_bytes - out);
            if (out == 0) {
                break; // end of stream
            }
        }
        // Count the complete characters among the bytes so far.
        const uint8_t *data = reinterpret_cast<const uint8_t *>(vstr.buf);
        size_t pos = last_start;
        size_t missing = 0;
        while (pos < vstr.len) {
            size_t clen = utf8_char_len(data[pos]);
            if (pos + clen > vstr.len) {
                missing = pos + clen - vstr.len;
                break;
            }
            pos += clen;
            size--;
        }
        last_start = pos;
        // An incomplete last character is one of the wanted ones: ask for
        // the bytes it lacks and one byte for each other character wanted.
        more_bytes = missing != 0 ? missing + size - 1 : size;
    }
    return finish_read(stream, &vstr);
}

static tv_obj_t stream_read_generic(size_t n_args, const tv_obj_t *args) {
    tv_obj_t self = args[0];
    const tv_stream_p_t *stream = stream_of(self);
    tv_int_t size = -1;
    if (n_args > 1 && args[1] != tv_const_none) {
        size = tv_obj_get_int(args[1]);
    }
    if (size < 0) {
        return stream_readall(self);
    }
    if (stream->is_text) {
        return stream_read_text(self, static_cast<size_t>(size));
    }
    vstr_t vstr;
    vstr_init_len(&vstr, static_cast<size_t>(size));
    int errcode;
    tv_uint_t out = tv_stream_rw(self, vstr.buf, static_cast<tv_uint_t>(size), &errcode, TV_STREAM_RW_READ);
    if (errcode != 0) {
        vstr_clear(&vstr);
        if (tv_is_nonblocking_error(errcode)) {
            return tv_const_none; // partial data is dropped
        }
        tv_raise_OSError(errcode);
    }
    vstr.len = out;
    return finish_read(stream, &vstr);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_stream_read_obj, 1, 2, stream_read_generic);

// ---- readinto and write ----

// The byte range of buf named by the optional arguments: with one extra
// argument the maximum length, with two an offset (clamped to the buffer)
// and the maximum length. A negative maximum means no limit.
static size_t buffer_range(size_t n_args, const tv_obj_t *args, size_t buf_len, size_t *offset) {
    *offset = 0;
    size_t max_len = static_cast<size_t>(-1);
    if (n_args == 3) {
        max_len = static_cast<size_t>(tv_obj_get_int_truncated(args[2]));
    } else if (n_args == 4) {
        tv_int_t off = tv_obj_get_int_truncated(args[2]);
        *offset = off < 0 ? 0 : static_cast<size_t>(off);
        if (*offset > buf_len) {
            *offset = buf_len;
        }
        max_len = static_cast<size_t>(tv_obj_get_int_truncated(args[3]));
    }
    size_t avail = buf_len - *offset;
    return avail < max_len ? avail : max_len;
}

static tv_obj_t stream_write_method(size_t n_args, const tv_obj_t *args) {
    tv_buffer_info_t info;
    tv_get_buffer_raise(args[1], &info, TV_BUFFER_READ);
    size_t offset;
    size_t len = buffer_range(n_args, args, info.len, &offset);
    return tv_stream_write(args[0], static_cast<uint8_t *>(info.buf) + offset, len, TV_STREAM_RW_WRITE);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_stream_write_obj, 2, 4, stream_write_method);

static tv_obj_t stream_readinto(size_t n_args, const tv_obj_t *args) {
    tv_buffer_info_t info;
    tv_get_buffer_raise(args[1], &info, TV_BUFFER_WRITE);
    size_t offset;
    size_t len = buffer_range(n_args == 3 ? 3 : 2, args, info.len, &offset);
    return tv_stream_write(args[0], info.buf, len, TV_STREAM_RW_READ);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_stream_readinto_obj, 2, 3, stream_readinto);

// ---- readline, readlines and iteration ----

static tv_obj_t stream_readline(size_t n_args, const tv_obj_t *args) {
    tv_obj_t self = args[0];
    const tv_stream_p_t *stream = stream_of(self);
    tv_int_t max_size = -1;
    if (n_args > 1 && args[1] != tv_const_none) {
        max_size = tv_obj_get_int(args[1]);
    }
    vstr_t vstr;
    vstr_init(&vstr, max_size < 0 ? 16 : static_cast<size_t>(max_size));
    while (max_size != 0) {
        uint8_t b;
        int errcode;
        tv_uint_t out = stream->read(self, &b, 1, &errcode);
        if (out == TV_STREAM_ERROR) {
            if (tv_is_nonblocking_error(errcode)) {
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return tv_const_none;
                }
                break;
            }
            vstr_clear(&vstr);
            tv_raise_OSError(errcode);
        }
        if (out == 0) {
            break; // end of stream
        }
        vstr_add_byte(&vstr, b);
        if (b == '\n') {
            break;
        }
        if (max_size > 0) {
            max_size--;
        }
    }
    return finish_read(stream, &vstr);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_stream_unbuffered_readline_obj, 1, 2, stream_readline);

static tv_obj_t stream_readlines(tv_obj_t self) {
    tv_obj_t lines = tv_obj_new_list(0, nullptr);
    for (;;) {
        tv_obj_t line = stream_readline(1, &self);
        if (!tv_obj_is_true(line)) {
            break;
        }
        tv_obj_list_append(lines, line);
    }
    return lines;
}
TV_DEFINE_CONST_FUN_OBJ_1(tv_stream_unbuffered_readlines_obj, stream_readlines);

tv_obj_t tv_stream_unbuffered_iter(tv_obj_t self) {
    tv_obj_t line = stream_readline(1, &self);
    if (line == tv_const_none || !tv_obj_is_true(line)) {
        return TV_OBJ_ABSENT;
    }
    return line;
}

// ---- seek, tell, flush, close, context manager ----

static tv_obj_t stream_seek_method(size_t n_args, const tv_obj_t *args) {
    tv_int_t offset = tv_obj_get_int(args[1]);
    int whence = 0;
    if (n_args == 3) {
        whence = static_cast<int>(tv_obj_get_int(args[2]));
    }
    if (whence == 0 && offset < 0) {
        tv_raise_OSError(EINVAL);
    }
    tv_get_stream_raise(args[0], TV_STREAM_OP_IOCTL);
    int errcode;
    int32_t pos = tv_stream_seek(args[0], static_cast<int32_t>(offset), whence, &errcode);
    if (pos < 0) {
        tv_raise_OSError(errcode);
    }
    return tv_obj_new_small_int(pos); // positions are below 2 GiB
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_stream_seek_obj, 2, 3, stream_seek_method);

static tv_obj_t stream_tell(tv_obj_t self) {
    tv_obj_t args[3] = {self, tv_obj_new_small_int(0), tv_obj_new_small_int(1)};
    return stream_seek_method(3, args);
}
TV_DEFINE_CONST_FUN_OBJ_1(tv_stream_tell_obj, stream_tell);

TV_DEFINE_CONST_FUN_OBJ_1(tv_stream_flush_obj, tv_stream_flush);
TV_DEFINE_CONST_FUN_OBJ_1(tv_stream_close_obj, tv_stream_close);

static tv_obj_t stream___exit__(size_t n_args, const tv_obj_t *args) {
    TV_UNUSED(n_args);
    tv_stream_close(args[0]);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_stream___exit___obj, 4, 4, stream___exit__);

TV_DEFINE_CONST_FUN_OBJ_1(tv_stream___enter___obj, tv_identity);
