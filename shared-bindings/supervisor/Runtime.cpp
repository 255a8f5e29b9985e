// supervisor.runtime: the one Runtime object, with no state of its own; each
// property reads or steers a piece of the run cycle (serial state, the run
// reason, auto-reload, the status LED's brightness, the primary display).
#include "py/argcheck.h"
#include "py/errtext.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/serial.h"
#include "supervisor/shared/reload.h"
#include "supervisor/status_led.h"
#include "supervisor/usb.h"

namespace {

tv_obj_t load(qstr attr) {
    switch (attr) {
    case TV_QSTR_usb_connected:
        return tv_obj_new_bool(usb_connected());
    case TV_QSTR_serial_connected:
        return tv_obj_new_bool(serial_connected());
    case TV_QSTR_serial_bytes_available:
        return tv_obj_new_small_int(static_cast<tv_int_t>(serial_bytes_available()));
    case TV_QSTR_run_reason:
        return fl_enum_find(&supervisor_run_reason_type, supervisor_get_run_reason());
    case TV_QSTR_safe_mode_reason:
        tv_raise_NotImplementedError(nullptr);
    case TV_QSTR_autoreload:
        return tv_obj_new_bool(autoreload_is_enabled());
    case TV_QSTR_ble_workflow:
        return tv_const_false;
    case TV_QSTR_rgb_status_brightness:
        return tv_obj_new_small_int(rgb_status_brightness);
    case TV_QSTR_display:
        return tv_const_none; // no display stack on this build yet
    default:
        return TV_OBJ_ABSENT;
    }
}

// Answers true when the property takes the store.
bool store(qstr attr, tv_obj_t value) {
    switch (attr) {
    case TV_QSTR_autoreload:
        if (tv_obj_is_true(value)) {
            autoreload_enable();
        } else {
            autoreload_disable();
        }
        return true;
    case TV_QSTR_ble_workflow:
        tv_raise_NotImplementedError(nullptr);
    case TV_QSTR_rgb_status_brightness:
        rgb_status_brightness =
            static_cast<uint8_t>(tv_arg_validate_int_range(tv_obj_get_int(value), 0, 255, TV_QSTR_brightness));
        return true;
    default:
        return false;
    }
}

void runtime_attr(tv_obj_t self, qstr attr, tv_obj_t *dest) {
    (void)self;
    if (dest[0] == TV_OBJ_ABSENT) {
        dest[0] = load(attr);
    } else if (dest[1] != TV_OBJ_ABSENT && store(attr, dest[1])) {
        dest[0] = TV_OBJ_ABSENT;
    }
}

} // namespace

TV_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, TV_QSTR_Runtime, TV_TYPE_FLAG_NONE, attr, runtime_attr);
