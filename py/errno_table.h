// The errno numbers the system knows (the RTOS C library's numbering), their
// names and, for nine of them, a message text: one description,
// TV_ERRNO_LIST, that feeds the look-up table here, the errno module's
// constants and its errorcode dict (py/moderrno.cpp), OSError printing and
// strerror.
#pragma once

#include "py/errtext.h"
#include "py/obj.h"

// X(number, name qstr, message text or nullptr), in the errno module's order.
#define TV_ERRNO_LIST(X) \
    X(1, TV_QSTR_EPERM, TV_ERROR_TEXT("Operation not permitted")) \
    X(2, TV_QSTR_ENOENT, TV_ERROR_TEXT("No such file/directory")) \
    X(5, TV_QSTR_EIO, TV_ERROR_TEXT("Input/output error")) \
    X(9, TV_QSTR_EBADF, nullptr) \
    X(11, TV_QSTR_EAGAIN, nullptr) \
    X(12, TV_QSTR_ENOMEM, nullptr) \
    X(13, TV_QSTR_EACCES, TV_ERROR_TEXT("Permission denied")) \
    X(17, TV_QSTR_EEXIST, TV_ERROR_TEXT("File exists")) \
    X(19, TV_QSTR_ENODEV, TV_ERROR_TEXT("No such device")) \
    X(21, TV_QSTR_EISDIR, nullptr) \
    X(22, TV_QSTR_EINVAL, TV_ERROR_TEXT("Invalid argument")) \
    X(28, TV_QSTR_ENOSPC, TV_ERROR_TEXT("No space left on device")) \
    X(30, TV_QSTR_EROFS, TV_ERROR_TEXT("Read-only filesystem")) \
    X(95, TV_QSTR_EOPNOTSUPP, nullptr) \
    X(112, TV_QSTR_EADDRINUSE, nullptr) \
    X(113, TV_QSTR_ECONNABORTED, nullptr) \
    X(104, TV_QSTR_ECONNRESET, nullptr) \
    X(105, TV_QSTR_ENOBUFS, nullptr) \
    X(128, TV_QSTR_ENOTCONN, nullptr) \
    X(116, TV_QSTR_ETIMEDOUT, nullptr) \
    X(111, TV_QSTR_ECONNREFUSED, nullptr) \
    X(118, TV_QSTR_EHOSTUNREACH, nullptr) \
    X(120, TV_QSTR_EALREADY, nullptr) \
    X(119, TV_QSTR_EINPROGRESS, nullptr)

struct tv_errno_entry_t {
    uint8_t number;
    qstr_short_t name;
    tv_rom_error_text_t text; // null: described by its name
};

extern const tv_errno_entry_t tv_errno_table[];
extern const size_t tv_errno_table_len;

// The qstr of an errno's name, or 0 when the number has none.
qstr tv_errno_to_str(tv_obj_t errno_val);

// A C string describing the errno: its message text decompressed into buf
// when it has one that fits in len bytes, else its name; null for a number
// without a name (or a word that is no small integer).
const char *tv_common_errno_to_str(tv_obj_t errno_val, char *buf, size_t len);
