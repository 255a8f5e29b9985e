// Warnings: ignored, raised as the category with the message as its text,
// or printed as "Category: message" on the console, by the global filter.
#include "shared-module/warnings/__init__.h"

#include "py/builtin_print.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

void common_hal_warnings_warn(tv_obj_t message, const tv_obj_type_t *category) {
    switch ((warnings_action_t)TV_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return;
        case WARNINGS_ERROR:
            tv_raise(tv_call_function_1(tv_obj_from_ptr(category), message));
        default:
            break;
    }
    const tv_print_t *print = &tv_sys_stdout_print;
    tv_printf(print, "%q: ", (qstr)category->name);
    tv_obj_print_helper(print, message, PRINT_STR);
    tv_print_str(print, "\n");
}

void common_hal_warnings_simplefilter(warnings_action_t action) {
    TV_STATE_THREAD(warnings_action) = (uint8_t)action;
}
