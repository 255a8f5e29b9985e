// The warnings module: warn(message, category=Warning) and
// simplefilter(action) with the actions "error", "ignore" and "always".
#include "shared-module/warnings/__init__.h"

#include <string.h>

#include "shared-bindings/library_modules.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype_user.h"
#include "py/runtime.h"

// Checks the category and hands the message on unchecked; what happens to the warning is decided
// by common_hal_warnings_warn.
static tv_obj_t warnings_warn(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_message, ARG_category };
    // Without a category argument the default is tv_type_Warning itself, which then goes through
    // the same check as a given one.
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_message, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_category, TV_ARG_OBJ, {.u_rom_obj = &tv_type_Warning}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_obj_t category = vals[ARG_category].u_obj;
    tv_obj_t warning = tv_obj_from_ptr(&tv_type_Warning);
    // The order matters: the subclass test expects a type object, so an instance or a number must
    // be turned away by the first half.
    if (!tv_obj_is_type(category, &tv_type_type) || !tv_obj_is_subclass_fast(category, warning)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be a subclass of %q"), (qstr)TV_QSTR_category,
                                (qstr)TV_QSTR_Warning);
    }
    common_hal_warnings_warn(vals[ARG_message].u_obj, tv_obj_to_ptr<const tv_obj_type_t>(category));
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 1, warnings_warn);

// Compares the text with a fixed table and sets the filter on the first match.
static tv_obj_t warnings_simplefilter(tv_obj_t action_in) {
    size_t len;
    const char *action = (const char *)tv_obj_str_get_data(action_in, &len);
    static constexpr struct {
        const char *name;
        warnings_action_t action;
    } actions[] = {{"error", WARNINGS_ERROR}, {"ignore", WARNINGS_IGNORE}, {"always", WARNINGS_ALWAYS}};
    // Other objects that yield data, but are not str, skip the search and end in the same
    // ValueError as an unknown name.
    if (tv_obj_is_str(action_in)) {
        for (const auto &a : actions) {
            // The length is compared first, so memcmp stays inside both texts and a prefix does
            // not match: "err" has 3 characters against 5. Case counts as well.
            if (len == strlen(a.name) && memcmp(action, a.name, len) == 0) {
                common_hal_warnings_simplefilter(a.action);
                return tv_const_none;
            }
        }
    }
    // Raised without a message text. The call does not return, so the function needs no value
    // here.
    tv_raise_msg(&tv_type_ValueError, nullptr);
}
static TV_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

static constinit const tv_rom_map_elem_t warnings_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_warnings)},
    {TV_ROM_QSTR(TV_QSTR_warn), TV_ROM_PTR(&warnings_warn_obj)},
    {TV_ROM_QSTR(TV_QSTR_simplefilter), TV_ROM_PTR(&warnings_simplefilter_obj)},
};
TV_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);
