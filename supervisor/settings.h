// The settings file reader: looks one key up in /settings.toml on the
// FERROLITE drive, straight through the FAT library, re-reading the file at
// every lookup. The typed getters work in fixed buffers (no interpreter
// needed); the vstr and object getters grow their buffer on the collected heap.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#include "py/obj.h"
#include "py/vstr.h"

typedef enum {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,      // no drive, or the file cannot be opened
    SETTINGS_ERR_UNICODE = 2,   // a \u or \U escape names no Unicode scalar value
    SETTINGS_ERR_LENGTH = 3,    // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4, // the key does not occur before the first table header
    SETTINGS_ERR_BAD_VALUE = 5, // syntax error, empty value, or wrong type
} settings_err_t;

// Appends the value's text to vstr and reports whether it was quoted.
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);

// The value into buf (len bytes), always NUL-terminated. SETTINGS_ERR_LENGTH
// when text and NUL need more than len bytes; buf then holds the first
// len - 1 bytes of the text.
settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted);

// Typed getters. They write "An error occurred while retrieving ..." on the
// console for results 2, 3 and 5 and leave *value unchanged on any error.
settings_err_t settings_get_str(const char *key, char *buf, size_t len);
settings_err_t settings_get_int(const char *key, tv_int_t *value);
settings_err_t settings_get_float(const char *key, tv_float_t *value);

// A quoted value as a str, true/false as a bool, an integer as an int, a
// number as a float. Silent; needs an interpreter instance.
settings_err_t settings_get_obj(const char *key, tv_obj_t *value);

// os.getenv's answer: the value's text as a str, or default_value on any error.
tv_obj_t settings_getenv(const char *key, tv_obj_t default_value);
