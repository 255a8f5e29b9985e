// The struct module: packing values into bytes and unpacking them by a
// format string. A format is an optional layout character and items of an
// optional count and a value code; the values themselves are read and
// written by py/binary.cpp, in the native layout aligned relative to the
// start of the packed data.
#include "py/modstruct.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

namespace {

// A parsed format: the layout ('@', '<', '>' or '='; '!' reads as '>') and
// the position of the first item.
struct format_t {
    char layout;
    const byte *p;
    const byte *end;
};

format_t parse_layout(tv_obj_t fmt_in) {
    size_t len;
    const byte *p = tv_obj_str_get_data(fmt_in, &len);
    format_t f = {'@', p, p + len};
    if (len > 0) {
        switch (p[0]) {
            case '@':
            case '<':
            case '>':
            case '=':
                f.layout = (char)p[0];
                f.p++;
                break;
            case '!':
                f.layout = '>';
                f.p++;
                break;
            default:
                break;
        }
    }
    return f;
}

// The next item: its count (1 when not written) and code. False at the end.
bool next_item(format_t *f, size_t *count, char *code) {
    while (f->p < f->end && unichar_isspace(*f->p)) {
        f->p++;
    }
    if (f->p >= f->end) {
        return false;
    }
    size_t n = 1;
    if (unichar_isdigit(*f->p)) {
        n = 0;
        while (f->p < f->end && unichar_isdigit(*f->p)) {
            if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, (size_t)(*f->p - '0'), &n)) {
                tv_raise_OverflowError_varg(TV_ERROR_TEXT("small int overflow"));
            }
            f->p++;
        }
        if (f->p >= f->end) {
            tv_raise_ValueError(TV_ERROR_TEXT("bad typecode")); // a count without a code
        }
    }
    *count = n;
    *code = (char)*f->p++;
    if (f->layout == '=') {
        tv_raise_ValueError(TV_ERROR_TEXT("bad typecode"));
    }
    return true;
}

// The packed size of a format and the number of values it consumes. Each
// repetition of an item is aligned on its own in the native layout.
size_t format_size(tv_obj_t fmt_in, size_t *n_values) {
    format_t f = parse_layout(fmt_in);
    size_t offset = 0;
    size_t values = 0;
    size_t count;
    char code;
    while (next_item(&f, &count, &code)) {
        if (code == 's') {
            offset += count;
            values++;
            continue;
        }
        size_t align;
        size_t size = tv_binary_get_size(f.layout, code, &align);
        for (size_t i = 0; i < count; i++) {
            offset = (offset + align - 1) / align * align + size;
        }
        if (code != 'x') {
            values += count;
        }
    }
    if (n_values != nullptr) {
        *n_values = values;
    }
    return offset;
}

// Writes the values into the size bytes at base, which are zero already.
// The number of values was checked by the caller before anything was
// written, so a wrong count never leaves a half-packed buffer.
void pack_values(tv_obj_t fmt_in, byte *base, size_t n_args, const tv_obj_t *args) {
    format_t f = parse_layout(fmt_in);
    byte *p = base;
    size_t arg = 0;
    size_t count;
    char code;
    while (next_item(&f, &count, &code)) {
        if (code == 's') {
            tv_buffer_info_t info;
            tv_get_buffer_raise(args[arg++], &info, TV_BUFFER_READ);
            memcpy(p, info.buf, info.len < count ? info.len : count);
            p += count; // the rest stays zero
            continue;
        }
        for (size_t i = 0; i < count; i++) {
            if (code == 'x') {
                size_t align;
                size_t size = tv_binary_get_size(f.layout, code, &align);
                p += size; // a pad byte is zero already
                continue;
            }
            TV_ASSERT(arg < n_args);
            tv_binary_set_val(f.layout, code, args[arg++], base, &p);
        }
    }
    TV_ASSERT(arg == n_args);
    TV_UNUSED(n_args);
}

// The size of the packed format, after checking that n_args values match it.
size_t checked_size(tv_obj_t fmt_in, size_t n_args) {
    size_t n_values;
    size_t size = format_size(fmt_in, &n_values);
    if (n_values != n_args) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("%q length must be %d"), (qstr)TV_QSTR_values, (int)n_values);
    }
    return size;
}

tv_obj_t struct_calcsize(tv_obj_t fmt_in) {
    return tv_obj_new_int_from_uint((tv_uint_t)format_size(fmt_in, nullptr));
}
TV_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

tv_obj_t struct_pack(size_t n_args, const tv_obj_t *args) {
    size_t size = checked_size(args[0], n_args - 1);
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    memset(vstr.buf, 0, size);
    pack_values(args[0], (byte *)vstr.buf, n_args - 1, args + 1);
    return tv_obj_new_bytes_from_vstr(&vstr);
}
TV_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// pack_into(fmt, buffer, offset, *values): the packed bytes at offset (a
// negative one counts from the end) must lie inside the writable buffer.
tv_obj_t struct_pack_into(size_t n_args, const tv_obj_t *args) {
    size_t size = checked_size(args[0], n_args - 3);
    tv_buffer_info_t info;
    tv_get_buffer_raise(args[1], &info, TV_BUFFER_WRITE);
    tv_int_t offset = tv_obj_get_int(args[2]);
    if (offset < 0) {
        offset += (tv_int_t)info.len;
    }
    if (offset < 0 || (size_t)offset > info.len || size > info.len - (size_t)offset) {
        tv_raise_RuntimeError(TV_ERROR_TEXT("Buffer too small"));
    }
    byte *base = (byte *)info.buf + offset;
    memset(base, 0, size);
    pack_values(args[0], base, n_args - 3, args + 3);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// The values of a format packed at base, as a tuple.
tv_obj_t unpack_values(tv_obj_t fmt_in, const byte *base) {
    size_t n_values;
    format_size(fmt_in, &n_values);
    tv_obj_t tuple = tv_obj_new_tuple(n_values, nullptr);
    size_t n;
    tv_obj_t *items;
    tv_obj_tuple_get(tuple, &n, &items);
    format_t f = parse_layout(fmt_in);
    const byte *p = base;
    size_t out = 0;
    size_t count;
    char code;
    while (next_item(&f, &count, &code)) {
        if (code == 's') {
            items[out++] = tv_obj_new_bytes(p, count);
            p += count;
            continue;
        }
        for (size_t i = 0; i < count; i++) {
            tv_obj_t v = tv_binary_get_val(f.layout, code, base, &p);
            if (code != 'x') {
                items[out++] = v;
            }
        }
    }
    return tuple;
}

tv_obj_t struct_unpack(tv_obj_t fmt_in, tv_obj_t buffer) {
    size_t size = format_size(fmt_in, nullptr);
    tv_buffer_info_t info;
    tv_get_buffer_raise(buffer, &info, TV_BUFFER_READ);
    if (info.len != size) {
        tv_raise_RuntimeError(TV_ERROR_TEXT("buffer size must match format"));
    }
    return unpack_values(fmt_in, (const byte *)info.buf);
}
TV_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

enum { ARG_format, ARG_buffer, ARG_offset };

// unpack_from(format, buffer, offset=0): at least the format's size must
// remain from the offset, which counts from the end when negative.
tv_obj_t struct_unpack_from(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_format, TV_ARG_OBJ | TV_ARG_REQUIRED, {.u_obj = TV_OBJ_ABSENT}},
        {TV_QSTR_buffer, TV_ARG_OBJ | TV_ARG_REQUIRED, {.u_obj = TV_OBJ_ABSENT}},
        {TV_QSTR_offset, TV_ARG_INT, {.u_int = 0}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_obj_t fmt_in = vals[ARG_format].u_obj;
    size_t size = format_size(fmt_in, nullptr);
    tv_buffer_info_t info;
    tv_get_buffer_raise(vals[ARG_buffer].u_obj, &info, TV_BUFFER_READ);
    tv_int_t offset = vals[ARG_offset].u_int;
    if (offset < 0) {
        offset += (tv_int_t)info.len;
        if (offset < 0) {
            tv_raise_RuntimeError(TV_ERROR_TEXT("Buffer too small"));
        }
    }
    if ((size_t)offset > info.len || info.len - (size_t)offset < size) {
        tv_raise_RuntimeError(TV_ERROR_TEXT("buffer too small"));
    }
    return unpack_values(fmt_in, (const byte *)info.buf + offset);
}
TV_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 2, struct_unpack_from);

constinit const tv_rom_map_elem_t struct_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_struct)},
    {TV_ROM_QSTR(TV_QSTR_calcsize), TV_ROM_PTR(&struct_calcsize_obj)},
    {TV_ROM_QSTR(TV_QSTR_pack), TV_ROM_PTR(&struct_pack_obj)},
    {TV_ROM_QSTR(TV_QSTR_pack_into), TV_ROM_PTR(&struct_pack_into_obj)},
    {TV_ROM_QSTR(TV_QSTR_unpack), TV_ROM_PTR(&struct_unpack_obj)},
    {TV_ROM_QSTR(TV_QSTR_unpack_from), TV_ROM_PTR(&struct_unpack_from_obj)},
};

} // namespace

TV_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);
