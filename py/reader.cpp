// The byte reader over a memory buffer (compile, eval, exec and the REPL
// read their source this way). Its state lives on the collected heap and
// keeps the buffer alive while the lexer reads it.
#include "py/reader.h"

#include "py/malloc.h"
#include "py/stream.h"

static unichar tv_reader_mem_readbyte(void *data) {
    tv_reader_mem_t *rm = static_cast<tv_reader_mem_t *>(data);
    if (rm->cur < rm->end) {
        return *rm->cur++;
    }
    return TV_READER_EOF;
}

static void tv_reader_mem_close(void *data) {
    tv_reader_mem_t *rm = static_cast<tv_reader_mem_t *>(data);
    if (rm->free_len > 0 && rm->free_len != TV_READER_MEM_ROM) {
        m_free(const_cast<uint8_t *>(rm->beg));
    }
    m_free(rm);
}

void tv_reader_new_mem(tv_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    tv_reader_mem_t *rm = static_cast<tv_reader_mem_t *>(m_malloc(sizeof(tv_reader_mem_t)));
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = tv_reader_mem_readbyte;
    reader->close = tv_reader_mem_close;
}

size_t tv_reader_take_buffered(tv_reader_t *reader, const uint8_t **bytes) {
    if (reader->readbyte == tv_reader_mem_readbyte) {
        tv_reader_mem_t *rm = static_cast<tv_reader_mem_t *>(reader->data);
        *bytes = rm->cur;
        size_t n = (size_t)(rm->end - rm->cur);
        rm->cur = rm->end;
        return n;
    }
    if (reader->readbyte == tv_reader_vfs_readbyte) {
        return tv_reader_vfs_take_buffered(reader->data, bytes);
    }
    *bytes = nullptr;
    return 0;
}
