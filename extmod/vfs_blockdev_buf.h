// The buffer a Python block device's readblocks/writeblocks receives: a
// writable view of the FAT library's sector memory, valid for that one call.
// It offers what a device needs to fill or drain it: len, the buffer access
// (so readinto, bytes() and slice copies take it), indexing and slice
// assignment of bytes, and slices read as bytes.
#pragma once

#include <stddef.h>

#include "py/obj.h"

extern const tv_obj_type_t tv_type_blockdev_buf;

tv_obj_t tv_vfs_blockdev_buf_new(void *data, size_t len);
