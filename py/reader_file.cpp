// The byte reader over a file (py/stream.h), the compiler's source of bytes
// for programs and imported modules, and the lexer over a file built on it.
// The file is opened through the virtual file system (extmod/vfs.h) and read
// in small buffered pieces with the stream primitives.
#include <errno.h>

#include "extmod/vfs.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stream.h"

// Refills the buffer with one read. A failure raises OSError, so a source
// whose middle cannot be read is never compiled as if it ended there.
static void reader_fill(tv_reader_vfs_t *rd) {
    int errcode;
    tv_uint_t n = tv_stream_rw(rd->file, rd->buf, rd->bufsize, &errcode, TV_STREAM_RW_ONCE);
    if (errcode != 0) {
        rd->buflen = 0;
        rd->bufpos = 0;
        tv_raise_OSError(errcode);
    }
    rd->buflen = static_cast<uint8_t>(n);
    rd->bufpos = 0;
}

unichar tv_reader_vfs_readbyte(void *data) {
    tv_reader_vfs_t *rd = static_cast<tv_reader_vfs_t *>(data);
    if (rd->bufpos >= rd->buflen) {
        if (rd->buflen < rd->bufsize) {
            return TV_READER_EOF; // the last fill was short: the end was seen
        }
        reader_fill(rd);
        if (rd->buflen == 0) {
            return TV_READER_EOF;
        }
    }
    return rd->buf[rd->bufpos++];
}

size_t tv_reader_vfs_take_buffered(void *data, const uint8_t **bytes) {
    tv_reader_vfs_t *rd = static_cast<tv_reader_vfs_t *>(data);
    *bytes = rd->buf + rd->bufpos;
    size_t n = (size_t)(rd->buflen - rd->bufpos);
    rd->bufpos = rd->buflen; // a later readbyte refills, or sees the end
    return n;
}

// Closes without raising: close also runs while an error unwinds the
// lexer, and a file opened for reading has nothing to lose.
static void reader_close(void *data) {
    tv_reader_vfs_t *rd = static_cast<tv_reader_vfs_t *>(data);
    tv_obj_t file = rd->file;
    m_free(rd);
    const tv_stream_p_t *stream = tv_get_stream(file);
    if (stream != nullptr && stream->ioctl != nullptr) {
        int errcode;
        stream->ioctl(file, TV_STREAM_CLOSE, 0, &errcode);
    }
}

void tv_reader_new_file(tv_reader_t *reader, qstr filename) {
    tv_obj_t args[2] = {tv_obj_new_qstr(filename), tv_obj_new_qstr(TV_QSTR_rb)};
    tv_obj_t file = tv_vfs_open(2, args, nullptr);
    const tv_stream_p_t *stream = tv_get_stream_raise(file, TV_STREAM_OP_READ);
    size_t bufsize = 25;
    if (stream->ioctl != nullptr) {
        int errcode;
        tv_uint_t answer = stream->ioctl(file, TV_STREAM_GET_BUFFER_SIZE, 0, &errcode);
        if (answer != 0 && answer != TV_STREAM_ERROR) {
            bufsize = answer < 9 ? 9 : answer > 255 ? 255 : answer;
        }
    }
    tv_reader_vfs_t *rd = static_cast<tv_reader_vfs_t *>(m_malloc(sizeof(tv_reader_vfs_t) + bufsize));
    rd->file = file;
    rd->bufsize = static_cast<uint8_t>(bufsize);
    rd->buflen = 0;
    rd->bufpos = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        reader_fill(rd);
        nlr_pop();
    } else {
        reader_close(rd); // the file is not left open until a collection
        nlr_jump(nlr.ret_val);
    }
    reader->data = rd;
    reader->readbyte = tv_reader_vfs_readbyte;
    reader->close = reader_close;
}

tv_lexer_t *tv_lexer_new_from_file(qstr filename) {
    tv_reader_t reader;
    tv_reader_new_file(&reader, filename);
    return tv_lexer_new(filename, reader);
}
