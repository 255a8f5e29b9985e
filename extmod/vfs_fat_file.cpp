// File objects of FAT volumes: FileIO (bytes) and TextIOWrapper (text), both
// streams (py/stream.h) over the FAT library's open-file record, opened by
// the volume's open (fat_vfs_open). Files opened only for reading get a
// fast-seek cluster map when memory allows. The finaliser closes a file
// that a program dropped without closing, so its data reaches the disk.
#include <errno.h>
#include <string.h>

#include "extmod/vfs_fat.h"
#include "py/malloc.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/filesystem.h"

namespace {

// The library's record points into the middle of the volume object, which
// the collector does not count as a reference: `volume` keeps it alive for
// as long as the file is.
struct file_obj_t {
    tv_obj_base_t base;
    tv_obj_t volume;
    FIL fp;
};

file_obj_t *as_file(tv_obj_t o) {
    return tv_obj_to_ptr<file_obj_t>(o);
}

tv_uint_t file_read(tv_obj_t self_in, void *buf, tv_uint_t size, int *errcode) {
    file_obj_t *self = as_file(self_in);
    UINT n = 0;
    FRESULT res = f_read(&self->fp, buf, size, &n);
    if (res != FR_OK) {
        *errcode = tv_fresult_to_errno(res);
        return TV_STREAM_ERROR;
    }
    return n;
}

// A short write without a library error means the disk is full.
tv_uint_t file_write(tv_obj_t self_in, const void *buf, tv_uint_t size, int *errcode) {
    file_obj_t *self = as_file(self_in);
    UINT n = 0;
    FRESULT res = f_write(&self->fp, buf, size, &n);
    if (res != FR_OK) {
        *errcode = tv_fresult_to_errno(res);
        return TV_STREAM_ERROR;
    }
    if (n != size) {
        *errcode = ENOSPC;
        return TV_STREAM_ERROR;
    }
    return n;
}

void file_close(file_obj_t *self) {
    if (self->fp.obj.fs != nullptr) {
        f_close(&self->fp); // closing twice is harmless
        self->fp.obj.fs = nullptr;
    }
}

// A finaliser runs inside a collection, and a collection can start inside a
// Python block device's readblocks or writeblocks, in the middle of a FAT
// library call on that volume. Entering the library again there would
// replace the sector window under the outer call, and the device's Python
// code cannot run while the heap is locked anyway. So a dropped file on a
// Python device is only forgotten; files on native devices (the drive),
// whose block operations never collect, are closed and flushed. (A Python
// volume swept in the same collection reads as not native either way: its
// flags are intact or cleared, and nothing is allocated during a sweep.)
tv_obj_t file___del__(tv_obj_t self_in) {
    file_obj_t *self = as_file(self_in);
    const fs_user_mount_t *vfs = tv_obj_to_ptr<const fs_user_mount_t>(self->volume);
    if (vfs != nullptr && !(vfs->blockdev.flags & BLOCKDEV_FLAG_NATIVE)) {
        self->fp.obj.fs = nullptr;
    } else {
        file_close(self);
    }
    return tv_const_none;
}

// Seeks in 64-bit arithmetic; a position before the start is taken as the
// start (a write-mode seek past the end would otherwise try to grow the
// file to an absurd size). Errors of the move itself are not reported: the
// record always gets the position the file is at afterwards.
tv_uint_t file_ioctl(tv_obj_t self_in, tv_uint_t request, uintptr_t arg, int *errcode) {
    file_obj_t *self = as_file(self_in);
    switch (request) {
    case TV_STREAM_SEEK: {
        tv_stream_seek_t *s = reinterpret_cast<tv_stream_seek_t *>(arg);
        int64_t base = 0;
        if (s->whence == 1) {
            base = static_cast<int64_t>(f_tell(&self->fp));
        } else if (s->whence == 2) {
            base = static_cast<int64_t>(f_size(&self->fp));
        }
        int64_t pos = base + s->offset;
        if (pos < 0) {
            pos = 0;
        }
        f_lseek(&self->fp, static_cast<FSIZE_t>(pos));
        s->offset = static_cast<int32_t>(f_tell(&self->fp));
        return 0;
    }
    case TV_STREAM_FLUSH: {
        FRESULT res = f_sync(&self->fp);
        if (res != FR_OK) {
            *errcode = tv_fresult_to_errno(res);
            return TV_STREAM_ERROR;
        }
        return 0;
    }
    case TV_STREAM_CLOSE:
        file_close(self);
        return 0;
    default:
        *errcode = EINVAL;
        return TV_STREAM_ERROR;
    }
}

void file_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    TV_UNUSED(kind);
    tv_printf(print, "<io.%q %p>", (qstr)tv_obj_get_type(self)->name, tv_obj_to_ptr(self));
}

TV_DEFINE_CONST_FUN_OBJ_1(file___del___obj, file___del__);

constinit const tv_rom_map_elem_t file_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_read), TV_ROM_PTR(&tv_stream_read_obj)},
    {TV_ROM_QSTR(TV_QSTR_readinto), TV_ROM_PTR(&tv_stream_readinto_obj)},
    {TV_ROM_QSTR(TV_QSTR_readline), TV_ROM_PTR(&tv_stream_unbuffered_readline_obj)},
    {TV_ROM_QSTR(TV_QSTR_readlines), TV_ROM_PTR(&tv_stream_unbuffered_readlines_obj)},
    {TV_ROM_QSTR(TV_QSTR_write), TV_ROM_PTR(&tv_stream_write_obj)},
    {TV_ROM_QSTR(TV_QSTR_flush), TV_ROM_PTR(&tv_stream_flush_obj)},
    {TV_ROM_QSTR(TV_QSTR_close), TV_ROM_PTR(&tv_stream_close_obj)},
    {TV_ROM_QSTR(TV_QSTR_seek), TV_ROM_PTR(&tv_stream_seek_obj)},
    {TV_ROM_QSTR(TV_QSTR_tell), TV_ROM_PTR(&tv_stream_tell_obj)},
    {TV_ROM_QSTR(TV_QSTR___del__), TV_ROM_PTR(&file___del___obj)},
    {TV_ROM_QSTR(TV_QSTR___enter__), TV_ROM_PTR(&tv_stream___enter___obj)},
    {TV_ROM_QSTR(TV_QSTR___exit__), TV_ROM_PTR(&tv_stream___exit___obj)},
};
TV_DEFINE_CONST_DICT(file_locals_dict, file_locals_table);

constinit const tv_stream_p_t fileio_stream_p = {
    .read = file_read,
    .write = file_write,
    .ioctl = file_ioctl,
};

constinit const tv_stream_p_t textio_stream_p = {
    .read = file_read,
    .write = file_write,
    .ioctl = file_ioctl,
    .is_text = 1,
};

// Builds the fast-seek cluster map of a file opened only for reading: a
// first request with a one-entry map reports the size the map needs. Any
// failure leaves the file without a map, which only makes seeks slower.
void build_cluster_map(file_obj_t *o) {
    DWORD probe[2] = {2, 0};
    o->fp.cltbl = probe;
    FRESULT res = f_lseek(&o->fp, CREATE_LINKMAP);
    o->fp.cltbl = nullptr;
    if (res != FR_OK && res != FR_NOT_ENOUGH_CORE) {
        return;
    }
    size_t size = probe[0];
    DWORD *map = static_cast<DWORD *>(m_malloc_maybe_without_collect((size + 1) * 8));
    if (map == nullptr) {
        return;
    }
    map[0] = static_cast<DWORD>((size + 1) * 2); // the map's length in words
    o->fp.cltbl = map;
    if (f_lseek(&o->fp, CREATE_LINKMAP) != FR_OK) {
        o->fp.cltbl = nullptr;
        m_free(map);
    }
}

} // namespace

TV_DEFINE_CONST_OBJ_TYPE(tv_type_vfs_fat_fileio, TV_QSTR_FileIO, TV_TYPE_FLAG_ITER_STREAM, print, file_print,
                         iternext, tv_stream_unbuffered_iter, protocol, &fileio_stream_p, locals_dict,
                         &file_locals_dict);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_vfs_fat_textio, TV_QSTR_TextIOWrapper, TV_TYPE_FLAG_ITER_STREAM, print, file_print,
                         iternext, tv_stream_unbuffered_iter, protocol, &textio_stream_p, locals_dict,
                         &file_locals_dict);

// open(path, mode): exactly one of "rwxa", at most one "+" and one of "b"/"t".
tv_obj_t fat_vfs_open(fs_user_mount_t *vfs, tv_obj_t path, tv_obj_t mode_in) {
    const char *mode = tv_obj_str_get_str(mode_in);
    BYTE bits = 0;
    int kinds = 0, pluses = 0, text_bytes = 0;
    const tv_obj_type_t *type = &tv_type_vfs_fat_textio;
    for (const char *m = mode; *m != '\0'; m++) {
        switch (*m) {
        case 'r':
            bits |= FA_READ;
            kinds++;
            break;
        case 'w':
            bits |= FA_WRITE | FA_CREATE_ALWAYS;
            kinds++;
            break;
        case 'x':
            bits |= FA_WRITE | FA_CREATE_NEW;
            kinds++;
            break;
        case 'a':
            bits |= FA_WRITE | FA_OPEN_ALWAYS;
            kinds++;
            break;
        case '+':
            bits |= FA_READ | FA_WRITE;
            pluses++;
            break;
        case 'b':
            type = &tv_type_vfs_fat_fileio;
            text_bytes++;
            break;
        case 't':
            type = &tv_type_vfs_fat_textio;
            text_bytes++;
            break;
        default:
            kinds = -100; // any other character
            break;
        }
    }
    if (kinds != 1 || pluses > 1 || text_bytes > 1) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("Invalid %q"), TV_QSTR_mode);
    }
    if ((bits & FA_WRITE) && !filesystem_is_writable_by_python(vfs)) {
        tv_raise_OSError(EROFS);
    }
    file_obj_t *o = static_cast<file_obj_t *>(tv_obj_malloc_with_finaliser_helper(sizeof(file_obj_t), type));
    o->volume = tv_obj_from_ptr(vfs);
    memset(&o->fp, 0, sizeof(o->fp));
    FRESULT res = f_open(&vfs->fatfs, &o->fp, tv_obj_str_get_str(path), bits);
    if (res != FR_OK) {
        o->fp.obj.fs = nullptr;
        m_free(o);
        tv_raise_OSError_errno_str(tv_fresult_to_errno(res), path);
    }
    if (bits == FA_READ) {
        build_cluster_map(o);
    }
    if (bits & FA_OPEN_ALWAYS) {
        f_lseek(&o->fp, f_size(&o->fp));
    }
    return tv_obj_from_ptr(o);
}
