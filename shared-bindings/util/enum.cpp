// The shared helpers of enum types (shared-bindings/util/enum.h): lookup by
// value over the type's locals dictionary, the checked value, the printer.
#include "shared-bindings/util/enum.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objtype.h"

// Walks the whole table, since the dictionary is keyed by name and not by value. A type without a
// locals dictionary gives None, as does a value that no member has.
tv_obj_t fl_enum_find(const tv_obj_type_t *type, int value) {
    const tv_obj_dict_t *locals = TV_OBJ_TYPE_GET_SLOT_OR_NULL(type, locals_dict);
    if (locals == nullptr) {
        return tv_const_none;
    }
    const tv_map_t *map = &locals->map;
    for (size_t i = 0; i < map->alloc; i++) {
        tv_obj_t member = map->table[i].value;
        // Skips unused slots and entries that are not members, such as methods; only then may the
        // entry be read as fl_enum_obj_t.
        if (!tv_map_slot_is_filled(map, i) || !tv_obj_is_type(member, type)) {
            continue;
        }
        if (tv_obj_to_ptr<fl_enum_obj_t>(member)->value == value) {
            return member;
        }
    }
    return tv_const_none;
}

// The type check must come first, because the cast itself checks nothing.
int fl_enum_value(const tv_obj_type_t *type, tv_obj_t obj, qstr arg_name) {
    tv_arg_validate_type(obj, type, arg_name);
    return tv_obj_to_ptr<fl_enum_obj_t>(obj)->value;
}

void fl_enum_obj_print_helper(qstr module, const tv_print_t *print, tv_obj_t obj) {
    const fl_enum_obj_t *self = tv_obj_to_ptr<fl_enum_obj_t>(obj);
    tv_printf(print, "%q.%q.%q", module, static_cast<qstr>(tv_obj_get_type(obj)->name), static_cast<qstr>(self->name));
}
