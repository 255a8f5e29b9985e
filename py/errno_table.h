// The errno numbers the system knows (the RTOS C library's numbering), their
// names and, for some, a message text: one table that feeds the errno
// module's constants and errorcode dict, OSError printing and strerror.
#pragma once

#include "py/errtext.h"
#include "py/obj.h"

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
