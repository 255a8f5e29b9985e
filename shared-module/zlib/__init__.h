// One-shot decompression for the zlib module over zlib's inflate: zlib,
// gzip or raw deflate data by the wbits argument. Bindings in shared-bindings/zlib/.
#pragma once

#include <stddef.h>

#include "py/obj.h"

// wbits > 15: a gzip header; wbits < 0: raw deflate; 0-15: a zlib header.
// Returns the output as a bytearray; a malformed, truncated or corrupted stream
// raises ValueError whose argument is the inflate status (negative).
tv_obj_t common_hal_zlib_decompress(const void *data, size_t len, tv_int_t wbits);
