// Inflate into a buffer on the collected heap that doubles whenever it is
// full, so large outputs cost linear time. zlib's own state is allocated on
// the collected heap too (through zalloc/zfree): an error that unwinds out
// of a call leaves nothing behind that a collection cannot reclaim.
#include "shared-module/zlib/__init__.h"

#include <string.h>
#include <zlib.h>

#include "py/malloc.h"
#include "py/objarray.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

namespace {

voidpf zlib_alloc(voidpf opaque, uInt items, uInt size) {
    (void)opaque;
    if (size != 0 && items > SIZE_MAX / size) {
        return Z_NULL;
    }
    return m_malloc_maybe((size_t)items * size); // traced: the state points to the window
}

void zlib_free(voidpf opaque, voidpf address) {
    (void)opaque;
    m_free(address);
}

TV_NORETURN void raise_status(int status) {
    if (status == Z_MEM_ERROR) {
        m_malloc_fail(sizeof(z_stream));
    }
    tv_raise_type_arg(&tv_type_ValueError, tv_obj_new_small_int(status));
}

} // namespace

tv_obj_t common_hal_zlib_decompress(const void *data, size_t len, tv_int_t wbits) {
    z_stream *strm = (z_stream *)m_malloc(sizeof(z_stream)); // the inflate state record
    memset(strm, 0, sizeof(*strm));
    strm->zalloc = zlib_alloc;
    strm->zfree = zlib_free;
    int window_bits = wbits > 15 ? 16 + MAX_WBITS : wbits < 0 ? -MAX_WBITS : MAX_WBITS;
    int status = inflateInit2(strm, window_bits);
    if (status != Z_OK) {
        raise_status(status);
    }
    vstr_t out;
    size_t start_size = len > SIZE_MAX - 15 ? len : (len + 15) & ~(size_t)15;
    vstr_init(&out, start_size < 16 ? 16 : start_size);
    strm->next_in = (Bytef *)data;
    // avail_in is 32 bits wide, as is size_t here.
    strm->avail_in = (uInt)len;
    for (;;) {
        if (out.len == out.alloc) {
            if (out.alloc > SIZE_MAX / 2) {
                inflateEnd(strm);
                m_malloc_fail(SIZE_MAX);
            }
            vstr_ensure_extra(&out, out.alloc); // doubles the capacity
        }
        strm->next_out = (Bytef *)out.buf + out.len;
        strm->avail_out = (uInt)(out.alloc - out.len);
        status = inflate(strm, Z_NO_FLUSH);
        out.len = out.alloc - strm->avail_out;
        if (status == Z_STREAM_END) {
            break;
        }
        if (status == Z_NEED_DICT) {
            status = Z_DATA_ERROR; // preset dictionaries are not supported
        }
        if (status != Z_OK) {
            inflateEnd(strm);
            raise_status(status);
        }
    }
    inflateEnd(strm);
    m_free(strm);
    if (out.len != 0 && out.len < out.alloc) {
        out.buf = (char *)m_realloc(out.buf, out.len); // give back the unused part of the last doubling
        out.alloc = out.len;
    }
    return tv_obj_new_bytearray_from_vstr(&out);
}
