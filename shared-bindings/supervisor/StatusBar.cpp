// supervisor.status_bar: the one Status_Bar object, whose two bool
// properties switch the status line on the serial console and on the
// display terminal (supervisor/status_bar.h keeps the state).
#include "shared-bindings/supervisor/__init__.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "supervisor/status_bar.h"

namespace {

void status_bar_attr(tv_obj_t self, qstr attr, tv_obj_t *dest) {
    (void)self;
    if (attr != TV_QSTR_console && attr != TV_QSTR_display) {
        return;
    }
    if (dest[0] == TV_OBJ_ABSENT) {
        dest[0] = tv_obj_new_bool(attr == TV_QSTR_console ? supervisor_status_bar_get_console()
                                                          : supervisor_status_bar_get_display());
    } else if (dest[1] != TV_OBJ_ABSENT) {
        bool on = tv_obj_is_true(dest[1]);
        if (attr == TV_QSTR_console) {
            supervisor_status_bar_set_console(on);
        } else {
            supervisor_status_bar_set_display(on);
        }
        dest[0] = TV_OBJ_ABSENT;
    }
}

} // namespace

TV_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, TV_QSTR_Status_Bar, TV_TYPE_FLAG_NONE, attr, status_bar_attr);
constinit const tv_obj_base_t supervisor_status_bar_obj = {&supervisor_status_bar_type};
