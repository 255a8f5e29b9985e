// StringIO and BytesIO: a vstr holding the contents and a byte position. A
// StringIO made from a str borrows the str's bytes until the first write,
// which makes a private copy. Writing past the end fills the gap with zero
// bytes; seeking before the start clamps to the start.
#include "py/objstringio.h"

#include <errno.h>
#include <string.h>

#include "py/malloc.h"
#include "py/objstr.h"
#include "py/objtype_user.h"
#include "py/runtime.h"
#include "py/stream.h"

// The native record of a StringIO or BytesIO, or of a user subclass of either.
static tv_obj_stringio_t *stringio_of(tv_obj_t obj) {
    tv_obj_t native = tv_obj_cast_to_native_base(obj, &tv_type_stringio);
    if (native == TV_OBJ_ABSENT) {
        native = tv_obj_cast_to_native_base(obj, &tv_type_bytesio);
    }
    TV_ASSERT(native != TV_OBJ_ABSENT);
    return tv_obj_to_ptr<tv_obj_stringio_t>(native);
}

static tv_obj_stringio_t *open_stringio_of(tv_obj_t obj) {
    tv_obj_stringio_t *self = stringio_of(obj);
    if (self->vstr == nullptr) {
        tv_raise_ValueError(TV_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

static void stringio_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    TV_UNUSED(kind);
    bool text = tv_obj_cast_to_native_base(self_in, &tv_type_stringio) != TV_OBJ_ABSENT;
    tv_printf(print, text ? "<io.StringIO 0x%x>" : "<io.BytesIO 0x%x>", (unsigned)self_in);
}

static tv_uint_t stringio_read(tv_obj_t self_in, void *buf, tv_uint_t size, int *errcode) {
    TV_UNUSED(errcode);
    tv_obj_stringio_t *self = open_stringio_of(self_in);
    if (self->pos >= self->vstr->len || size == 0) {
        return 0;
    }
    size_t remaining = self->vstr->len - self->pos;
    if (size > remaining) {
        size = remaining;
    }
    memcpy(buf, self->vstr->buf + self->pos, size);
    self->pos += size;
    return size;
}

// A borrowed buffer becomes a private copy before the first change.
static void stringio_copy_on_write(tv_obj_stringio_t *self) {
    if (!self->vstr->fixed_buf) {
        return;
    }
    size_t len = self->vstr->len;
    char *copy = (char *)m_malloc_without_collect(len > 0 ? len : 1);
    memcpy(copy, self->vstr->buf, len);
    self->vstr->buf = copy;
    self->vstr->alloc = len > 0 ? len : 1;
    self->vstr->fixed_buf = false;
    self->ref_obj = TV_OBJ_ABSENT;
}

static tv_uint_t stringio_write(tv_obj_t self_in, const void *buf, tv_uint_t size, int *errcode) {
    tv_obj_stringio_t *self = open_stringio_of(self_in);
    if (size == 0) {
        return 0; // the data of an empty buffer may be null
    }
    if (size > SIZE_MAX - self->pos) {
        *errcode = EFBIG;
        return TV_STREAM_ERROR;
    }
    size_t new_end = self->pos + size;
    // The data may lie inside the buffer that is about to move.
    const char *vstr_start = self->vstr->buf;
    bool inside = (const char *)buf >= vstr_start && (const char *)buf < vstr_start + self->vstr->alloc;
    size_t inside_offset = inside ? (size_t)((const char *)buf - vstr_start) : 0;
    stringio_copy_on_write(self);
    if (new_end > self->vstr->alloc) {
        vstr_ensure_extra(self->vstr, new_end - self->vstr->len); // raises MemoryError, stream unchanged
    }
    if (inside) {
        buf = self->vstr->buf + inside_offset;
    }
    if (self->pos > self->vstr->len) {
        memset(self->vstr->buf + self->vstr->len, 0, self->pos - self->vstr->len);
    }
    memmove(self->vstr->buf + self->pos, buf, size);
    self->pos = new_end;
    if (new_end > self->vstr->len) {
        self->vstr->len = new_end;
    }
    return size;
}

// Seeking: the reference is the start, the position or the end; a negative
// relative offset that passes the start clamps to 0, a positive one that
// overflows fails, and so does a position past 2 GiB, which the stream
// layer could not report.
static tv_uint_t stringio_ioctl(tv_obj_t self_in, tv_uint_t request, uintptr_t arg, int *errcode) {
    tv_obj_stringio_t *self = stringio_of(self_in);
    if (request != TV_STREAM_CLOSE && self->vstr == nullptr) {
        tv_raise_ValueError(TV_ERROR_TEXT("I/O operation on closed file"));
    }
    switch (request) {
        case TV_STREAM_SEEK: {
            tv_stream_seek_t *s = (tv_stream_seek_t *)arg;
            size_t ref = 0;
            if (s->whence == 1) {
                ref = self->pos;
            } else if (s->whence == 2) {
                ref = self->vstr->len;
            }
            size_t new_pos = ref + (size_t)(tv_int_t)s->offset;
            if (s->whence != 0 && s->offset < 0) {
                if (new_pos > ref) {
                    new_pos = 0; // wrapped past the start
                }
            } else if (new_pos < ref) {
                *errcode = EINVAL;
                return TV_STREAM_ERROR;
            }
            if (new_pos > INT32_MAX) {
                *errcode = EINVAL; // positions are reported as 32-bit signed numbers
                return TV_STREAM_ERROR;
            }
            self->pos = new_pos;
            s->offset = (int32_t)new_pos;
            return 0;
        }
        case TV_STREAM_FLUSH:
            return 0;
        case TV_STREAM_CLOSE:
            if (self->vstr != nullptr) {
                vstr_free(self->vstr); // a borrowed buffer stays with its str
                self->vstr = nullptr;
                self->ref_obj = TV_OBJ_ABSENT;
            }
            return 0;
        default:
            *errcode = EINVAL;
            return TV_STREAM_ERROR;
    }
}

static tv_obj_t stringio_getvalue(tv_obj_t self_in) {
    tv_obj_stringio_t *self = open_stringio_of(self_in);
    bool text = tv_obj_cast_to_native_base(self_in, &tv_type_stringio) != TV_OBJ_ABSENT;
    const byte *data = (const byte *)self->vstr->buf;
    size_t len = self->vstr->len;
    if (text) {
        return tv_obj_new_str((const char *)data, len); // written bytes may not be whole characters
    }
    return tv_obj_new_bytes(data, len);
}
static TV_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

static tv_obj_t stringio_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 1, false);
    tv_obj_stringio_t *self = tv_obj_malloc(tv_obj_stringio_t, type);
    self->vstr = nullptr;
    self->pos = 0;
    self->ref_obj = TV_OBJ_ABSENT;
    if (n_args == 0) {
        self->vstr = vstr_new(16);
        return tv_obj_from_ptr(self);
    }
    tv_obj_t arg = args[0];
    if (tv_obj_is_small_int(arg) || tv_obj_is_exact_type(arg, &tv_type_int)) {
        tv_int_t capacity = tv_arg_validate_int_min(tv_obj_get_int(arg), 0, TV_QSTR_size);
        self->vstr = vstr_new((size_t)capacity);
        return tv_obj_from_ptr(self);
    }
    if (tv_obj_is_str(arg)) {
        size_t len;
        const byte *data = tv_obj_str_get_data(arg, &len);
        vstr_t *vstr = (vstr_t *)m_malloc(sizeof(vstr_t));
        vstr_init_fixed_buf(vstr, len, (char *)data);
        vstr->len = len;
        self->vstr = vstr;
        self->ref_obj = arg; // keeps the borrowed bytes alive
        return tv_obj_from_ptr(self);
    }
    tv_buffer_info_t bufinfo;
    tv_get_buffer_raise(arg, &bufinfo, TV_BUFFER_READ);
    self->vstr = vstr_new(bufinfo.len);
    int errcode = 0;
    stringio_write(tv_obj_from_ptr(self), bufinfo.buf, bufinfo.len, &errcode);
    self->pos = 0;
    return tv_obj_from_ptr(self);
}

static constinit const tv_rom_map_elem_t stringio_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_read), TV_ROM_PTR(&tv_stream_read_obj)},
    {TV_ROM_QSTR(TV_QSTR_readinto), TV_ROM_PTR(&tv_stream_readinto_obj)},
    {TV_ROM_QSTR(TV_QSTR_readline), TV_ROM_PTR(&tv_stream_unbuffered_readline_obj)},
    {TV_ROM_QSTR(TV_QSTR_write), TV_ROM_PTR(&tv_stream_write_obj)},
    {TV_ROM_QSTR(TV_QSTR_seek), TV_ROM_PTR(&tv_stream_seek_obj)},
    {TV_ROM_QSTR(TV_QSTR_tell), TV_ROM_PTR(&tv_stream_tell_obj)},
    {TV_ROM_QSTR(TV_QSTR_flush), TV_ROM_PTR(&tv_stream_flush_obj)},
    {TV_ROM_QSTR(TV_QSTR_close), TV_ROM_PTR(&tv_stream_close_obj)},
    {TV_ROM_QSTR(TV_QSTR_getvalue), TV_ROM_PTR(&stringio_getvalue_obj)},
    {TV_ROM_QSTR(TV_QSTR___enter__), TV_ROM_PTR(&tv_stream___enter___obj)},
    {TV_ROM_QSTR(TV_QSTR___exit__), TV_ROM_PTR(&tv_stream___exit___obj)},
};
static TV_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_table);

static constexpr tv_stream_p_t stringio_stream_p = {
    .name = 0,
    .read = stringio_read,
    .write = stringio_write,
    .ioctl = stringio_ioctl,
    .is_text = true,
};
static constexpr tv_stream_p_t bytesio_stream_p = {
    .name = 0,
    .read = stringio_read,
    .write = stringio_write,
    .ioctl = stringio_ioctl,
};

TV_DEFINE_CONST_OBJ_TYPE(tv_type_stringio, TV_QSTR_StringIO, TV_TYPE_FLAG_ITER_STREAM, make_new, stringio_make_new,
                         print, stringio_print, iternext, tv_stream_unbuffered_iter, protocol, &stringio_stream_p,
                         locals_dict, &stringio_locals_dict);
TV_DEFINE_CONST_OBJ_TYPE(tv_type_bytesio, TV_QSTR_BytesIO, TV_TYPE_FLAG_ITER_STREAM, make_new, stringio_make_new,
                         print, stringio_print, iternext, tv_stream_unbuffered_iter, protocol, &bytesio_stream_p,
                         locals_dict, &stringio_locals_dict);
