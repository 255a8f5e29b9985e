// The errno table and the two look-ups over it (see py/errno_table.h). The
// numbers are newlib's, which the RTOS uses.
#include "py/errno_table.h"

constinit const tv_errno_entry_t tv_errno_table[] = {
    {1, TV_QSTR_EPERM, TV_ERROR_TEXT("Operation not permitted")},
    {2, TV_QSTR_ENOENT, TV_ERROR_TEXT("No such file/directory")},
    {5, TV_QSTR_EIO, TV_ERROR_TEXT("Input/output error")},
    {9, TV_QSTR_EBADF, nullptr},
    {11, TV_QSTR_EAGAIN, nullptr},
    {12, TV_QSTR_ENOMEM, nullptr},
    {13, TV_QSTR_EACCES, TV_ERROR_TEXT("Permission denied")},
    {17, TV_QSTR_EEXIST, TV_ERROR_TEXT("File exists")},
    {19, TV_QSTR_ENODEV, TV_ERROR_TEXT("No such device")},
    {21, TV_QSTR_EISDIR, nullptr},
    {22, TV_QSTR_EINVAL, TV_ERROR_TEXT("Invalid argument")},
    {28, TV_QSTR_ENOSPC, TV_ERROR_TEXT("No space left on device")},
    {30, TV_QSTR_EROFS, TV_ERROR_TEXT("Read-only filesystem")},
    {95, TV_QSTR_EOPNOTSUPP, nullptr},
    {112, TV_QSTR_EADDRINUSE, nullptr},
    {113, TV_QSTR_ECONNABORTED, nullptr},
    {104, TV_QSTR_ECONNRESET, nullptr},
    {105, TV_QSTR_ENOBUFS, nullptr},
    {128, TV_QSTR_ENOTCONN, nullptr},
    {116, TV_QSTR_ETIMEDOUT, nullptr},
    {111, TV_QSTR_ECONNREFUSED, nullptr},
    {118, TV_QSTR_EHOSTUNREACH, nullptr},
    {120, TV_QSTR_EALREADY, nullptr},
    {119, TV_QSTR_EINPROGRESS, nullptr},
};
constinit const size_t tv_errno_table_len = TV_ARRAY_SIZE(tv_errno_table);

static const tv_errno_entry_t *errno_find(tv_obj_t errno_val) {
    if (!tv_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    tv_int_t number = tv_obj_small_int_value(errno_val);
    for (const tv_errno_entry_t &entry : tv_errno_table) {
        if (entry.number == number) {
            return &entry;
        }
    }
    return nullptr;
}

qstr tv_errno_to_str(tv_obj_t errno_val) {
    const tv_errno_entry_t *entry = errno_find(errno_val);
    return entry != nullptr ? entry->name : 0;
}

const char *tv_common_errno_to_str(tv_obj_t errno_val, char *buf, size_t len) {
    const tv_errno_entry_t *entry = errno_find(errno_val);
    if (entry == nullptr) {
        return nullptr;
    }
    if (entry->text != nullptr && decompress_length(entry->text) <= len) {
        return decompress(entry->text, buf);
    }
    return qstr_str(entry->name);
}
