// The errno table and the two look-ups over it (see py/errno_table.h). The
// numbers are newlib's, which the RTOS uses.
#include "py/errno_table.h"

// Expands TV_ERRNO_LIST into a constant table and serves both look-ups through one linear search,
// so they agree on which numbers are known.
#define TV_ERRNO_ENTRY(number, name, text) {number, name, text},
constinit const tv_errno_entry_t tv_errno_table[] = {TV_ERRNO_LIST(TV_ERRNO_ENTRY)};
#undef TV_ERRNO_ENTRY
constinit const size_t tv_errno_table_len = TV_ARRAY_SIZE(tv_errno_table);

static const tv_errno_entry_t *errno_find(tv_obj_t errno_val) {
    if (!tv_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    tv_int_t number = tv_obj_small_int_value(errno_val);
    // The list is not in numeric order (113 stands before 104), so a binary search would miss
    // entries.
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
    // The null test must come first: 9 (EBADF) has no text to measure. Callers must use the
    // returned pointer, since buf stays unwritten when the name is returned.
    if (entry->text != nullptr && decompress_length(entry->text) <= len) {
        return decompress(entry->text, buf);
    }
    return qstr_str(entry->name);
}
