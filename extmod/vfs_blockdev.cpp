// The block-device layer under FAT volumes (extmod/vfs_blockdev.h): native
// devices are called directly; Python devices through their prepared
// readblocks/writeblocks calls and the new (ioctl) or old (count/sync)
// control protocol. Answers follow one convention: 0 or a negative errno.
#include <errno.h>

#include "extmod/vfs_blockdev.h"
#include "extmod/vfs_blockdev_buf.h"
#include "py/runtime.h"

void tv_vfs_blockdev_init(tv_vfs_blockdev_t *self, tv_obj_t bdev) {
    tv_load_method(bdev, TV_QSTR_readblocks, self->readblocks);
    tv_load_method_maybe(bdev, TV_QSTR_writeblocks, self->writeblocks);
    tv_load_method_maybe(bdev, TV_QSTR_ioctl, self->u.ioctl);
    if (self->u.ioctl[0] != TV_OBJ_ABSENT) {
        self->flags |= BLOCKDEV_FLAG_HAVE_IOCTL;
    } else {
        tv_load_method_maybe(bdev, TV_QSTR_sync, self->u.old.sync);
        tv_load_method(bdev, TV_QSTR_count, self->u.old.count);
    }
}

// A Python device's answer to readblocks or writeblocks: None or True is
// success, False an I/O error, an int <= 0 a negative errno, any other
// int an invalid request.
static int python_answer(tv_obj_t ret) {
    if (ret == tv_const_none || ret == tv_const_true) {
        return 0;
    }
    if (ret == tv_const_false) {
        return -EIO;
    }
    tv_int_t v;
    if (tv_obj_get_int_maybe(ret, &v)) {
        return v <= 0 ? static_cast<int>(v) : -EINVAL;
    }
    return -EINVAL;
}

static int python_transfer(tv_obj_t *call, size_t block_size, uint8_t *buf, uint32_t block, uint32_t count) {
    call[2] = tv_obj_new_small_int(static_cast<tv_int_t>(block));
    call[3] = tv_vfs_blockdev_buf_new(buf, count * block_size);
    tv_obj_t ret = tv_call_method_n_kw(2, 0, call);
    call[2] = call[3] = TV_OBJ_ABSENT; // the buffer must not outlive the call
    return python_answer(ret);
}

int tv_vfs_blockdev_read(fs_user_mount_t *vfs, uint8_t *buf, uint32_t block, uint32_t count) {
    tv_vfs_blockdev_t *bd = &vfs->blockdev;
    if (bd->flags & BLOCKDEV_FLAG_NATIVE) {
        return bd->native->readblocks(buf, block, count);
    }
    if (bd->readblocks[0] == TV_OBJ_ABSENT) {
        return -ENODEV;
    }
    return python_transfer(bd->readblocks, bd->block_size, buf, block, count);
}

int tv_vfs_blockdev_write(fs_user_mount_t *vfs, const uint8_t *buf, uint32_t block, uint32_t count) {
    tv_vfs_blockdev_t *bd = &vfs->blockdev;
    if (bd->flags & BLOCKDEV_FLAG_NATIVE) {
        if (bd->native->writeblocks == nullptr) {
            return -EROFS;
        }
        return bd->native->writeblocks(buf, block, count);
    }
    if (bd->writeblocks[0] == TV_OBJ_ABSENT) {
        return -EROFS;
    }
    return python_transfer(bd->writeblocks, bd->block_size, const_cast<uint8_t *>(buf), block, count);
}

// An answer of a Python control call: None is no answer; an int (or bool)
// is its value; anything else is answered as -1.
static bool python_ioctl_answer(tv_obj_t ret, int32_t *result) {
    if (ret == tv_const_none) {
        return false;
    }
    tv_int_t v;
    *result = tv_obj_get_int_maybe(ret, &v) ? static_cast<int32_t>(v) : -1;
    return true;
}

bool tv_vfs_blockdev_ioctl(fs_user_mount_t *vfs, uint32_t request, uint32_t arg, int32_t *result) {
    tv_vfs_blockdev_t *bd = &vfs->blockdev;
    if (bd->flags & BLOCKDEV_FLAG_HAVE_IOCTL) {
        if (bd->flags & BLOCKDEV_FLAG_NATIVE) {
            return bd->native->ioctl(request, arg, result);
        }
        bd->u.ioctl[2] = tv_obj_new_small_int(static_cast<tv_int_t>(request));
        bd->u.ioctl[3] = tv_obj_new_small_int(static_cast<tv_int_t>(arg));
        return python_ioctl_answer(tv_call_method_n_kw(2, 0, bd->u.ioctl), result);
    }
    if (bd->flags & BLOCKDEV_FLAG_NATIVE) {
        return false;
    }
    if (request == BDEV_OP_SYNC) {
        if (bd->u.old.sync[0] != TV_OBJ_ABSENT) {
            tv_call_method_n_kw(0, 0, bd->u.old.sync);
        }
        return false;
    }
    if (request == BDEV_OP_BLOCK_COUNT && bd->u.old.count[0] != TV_OBJ_ABSENT) {
        return python_ioctl_answer(tv_call_method_n_kw(0, 0, bd->u.old.count), result);
    }
    return false;
}
