// usb_cdc.Serial: a byte stream over a USB serial port (the stream methods
// of py/stream.h on the primitives below, iterable by lines), with the
// pyserial-style properties. Objects are made only by the USB start.
#include "shared-bindings/usb_cdc/Serial.h"

#include <math.h>

#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

usb_cdc_serial_obj_t *self_of(tv_obj_t obj) { return tv_obj_to_ptr<usb_cdc_serial_obj_t>(obj); }

// A request for no bytes returns at once, without touching the port or errcode.
tv_uint_t serial_read(tv_obj_t obj, void *buf, tv_uint_t size, int *errcode) {
    if (size == 0) {
        return 0;
    }
    return common_hal_usb_cdc_serial_read(self_of(obj), static_cast<uint8_t *>(buf), size, errcode);
}

tv_uint_t serial_write(tv_obj_t obj, const void *buf, tv_uint_t size, int *errcode) {
    return common_hal_usb_cdc_serial_write(self_of(obj), static_cast<const uint8_t *>(buf), size, errcode);
}

// The same bit serves as the write request in arg and as the write-ready answer.
constexpr uintptr_t kPollWrite = 0x0004;

// Flush succeeds at once because serial_write has sent its bytes by the time it returns. Poll
// reports readiness without waiting, and other requests fail with an error code.
tv_uint_t serial_ioctl(tv_obj_t obj, tv_uint_t request, uintptr_t arg, int *errcode) {
    if (request == TV_STREAM_FLUSH) {
        return 0;
    }
    // The answer holds only bits that were asked for: with both read and write requested and an
    // empty receive queue, the result is kPollWrite alone.
    if (request == TV_STREAM_POLL) {
        uintptr_t ready = 0;
        if ((arg & TV_STREAM_POLL_RD) && common_hal_usb_cdc_serial_get_in_waiting(self_of(obj)) > 0) {
            ready |= TV_STREAM_POLL_RD;
        }
        if (arg & kPollWrite) {
            ready |= kPollWrite; // nothing ever waits to be sent
        }
        return ready;
    }
    *errcode = 22; // EINVAL
    // The return value only says that the call failed; the reason travels in errcode, so both must
    // be set.
    return TV_STREAM_ERROR;
}

// The initialisers are positional and must follow the member order of tv_stream_p_t.
constexpr tv_stream_p_t serial_stream_p = {0, serial_read, serial_write, serial_ioctl, 0, 1, 1, 1};

tv_obj_t serial_flush(tv_obj_t self) {
    (void)self;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(serial_flush_obj, serial_flush);

tv_obj_t serial_reset_input_buffer(tv_obj_t self) {
    common_hal_usb_cdc_serial_reset_input_buffer(self_of(self));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

// Does nothing, since no output is held back that could be dropped; out_waiting is a constant 0
// for the same reason.
tv_obj_t serial_reset_output_buffer(tv_obj_t self) {
    (void)self;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

// The reverse of timeout_arg: the stored -1 reads back as None, while 0 stays the number 0.0.
tv_obj_t timeout_obj(tv_float_t seconds) { return seconds < 0 ? tv_const_none : tv_obj_new_float(seconds); }

// None, or a number of seconds that is not negative.
tv_float_t timeout_arg(tv_obj_t value) {
    if (value == tv_const_none) {
        return -1.0f;
    }
    tv_float_t t = tv_obj_get_float(value);
    // Written as a negation so that NaN is refused too; a plain t < 0 would let it through.
    if (!(t >= 0)) {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("%q must be >= %d"), TV_QSTR_timeout, 0);
    }
    return t;
}

// The properties; the methods are found in the locals table.
void serial_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    usb_cdc_serial_obj_t *self = self_of(self_in);
    // An absent dest[0] means the attribute is being read. Otherwise dest[1] holds the value to
    // store, or is absent for a deletion.
    if (dest[0] == TV_OBJ_ABSENT) {
        switch (attr) {
        case TV_QSTR_in_waiting:
            dest[0] = tv_obj_new_small_int(static_cast<tv_int_t>(common_hal_usb_cdc_serial_get_in_waiting(self)));
            return;
        case TV_QSTR_out_waiting:
            dest[0] = tv_obj_new_small_int(0);
            return;
        case TV_QSTR_timeout:
            dest[0] = timeout_obj(common_hal_usb_cdc_serial_get_timeout(self));
            return;
        case TV_QSTR_write_timeout:
            dest[0] = timeout_obj(common_hal_usb_cdc_serial_get_write_timeout(self));
            return;
        case TV_QSTR_connected:
            dest[0] = tv_obj_new_bool(common_hal_usb_cdc_serial_get_connected(self));
            return;
        default:
            dest[1] = TV_OBJ_MARKER; // go on to the methods
            return;
        }
    }
    if (dest[1] == TV_OBJ_ABSENT) {
        return; // nothing can be deleted
    }
    // Clearing dest[0] reports the store as done. For other names, such as in_waiting, dest stays
    // as it was, which marks the store as refused.
    if (attr == TV_QSTR_timeout) {
        // timeout_arg runs before the setter, so a refused value leaves the old timeout in place.
        common_hal_usb_cdc_serial_set_timeout(self, timeout_arg(dest[1]));
        dest[0] = TV_OBJ_ABSENT;
    } else if (attr == TV_QSTR_write_timeout) {
        common_hal_usb_cdc_serial_set_write_timeout(self, timeout_arg(dest[1]));
        dest[0] = TV_OBJ_ABSENT;
    }
}

constinit const tv_rom_map_elem_t serial_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_flush), TV_ROM_PTR(&serial_flush_obj)},
    {TV_ROM_QSTR(TV_QSTR_read), TV_ROM_PTR(&tv_stream_read_obj)},
    {TV_ROM_QSTR(TV_QSTR_readinto), TV_ROM_PTR(&tv_stream_readinto_obj)},
    {TV_ROM_QSTR(TV_QSTR_readline), TV_ROM_PTR(&tv_stream_unbuffered_readline_obj)},
    {TV_ROM_QSTR(TV_QSTR_readlines), TV_ROM_PTR(&tv_stream_unbuffered_readlines_obj)},
    {TV_ROM_QSTR(TV_QSTR_write), TV_ROM_PTR(&tv_stream_write_obj)},
    {TV_ROM_QSTR(TV_QSTR_reset_input_buffer), TV_ROM_PTR(&serial_reset_input_buffer_obj)},
    {TV_ROM_QSTR(TV_QSTR_reset_output_buffer), TV_ROM_PTR(&serial_reset_output_buffer_obj)},
};
TV_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

} // namespace

// Because the type has its own attr slot, the methods in serial_locals_dict are reached only when
// serial_attr leaves the marker in dest[1].
TV_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, TV_QSTR_Serial, TV_TYPE_FLAG_ITER_STREAM, attr, serial_attr, iternext,
                         tv_stream_unbuffered_iter, protocol, &serial_stream_p, locals_dict, &serial_locals_dict);
