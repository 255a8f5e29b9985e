// The builtins that let a user look around: dir, which lists the names an
// object answers to (or the local namespace), and help, which greets,
// lists the built-in modules in columns, or shows an object's type and the
// table of names behind it.
#include "py/builtin_help.h"

#include "py/builtin_print.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/version.h"

// The highest interned-string number in use now.
static qstr last_qstr() {
    const qstr_pool_t *pool = TV_STATE_ROOT(last_pool);
    return pool->total_prev_len + pool->len - 1;
}

// dir() lists the local namespace's keys in table order. dir(obj) tries
// every interned name in ascending order; a lookup that raises leaves the
// name out (an interrupt, exit or reload still propagates). An object with
// a __dir__ method of its own answers with that method's result instead.
static tv_obj_t builtin_dir(size_t n_args, const tv_obj_t *args) {
    tv_obj_t list = tv_obj_new_list(0, nullptr);
    if (n_args == 0) {
        tv_map_t *map = &tv_locals_get()->map;
        for (size_t i = 0; i < map->alloc; i++) {
            if (tv_map_slot_is_filled(map, i)) {
                tv_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    tv_obj_t dest[2];
    tv_load_method_protected(args[0], TV_QSTR___dir__, dest, true);
    if (dest[0] != TV_OBJ_ABSENT && dest[1] == args[0]) {
        return tv_call_method_n_kw(0, 0, dest);
    }
    qstr last = last_qstr();
    for (qstr q = TV_QSTR___dir__; q <= last; q++) {
        tv_load_method_protected(args[0], q, dest, true);
        if (dest[0] != TV_OBJ_ABSENT) {
            tv_obj_list_append(list, tv_obj_new_qstr(q));
        }
    }
    return list;
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin_dir_obj, 0, 1, builtin_dir);

// ---- help ----

static void print_str(const tv_print_t *print, tv_obj_t o) {
    tv_obj_print_helper(print, o, PRINT_STR);
}

// Both built-in module tables, sorted, in four columns read downwards, each
// column 18 characters wide.
static void help_modules(const tv_print_t *print) {
    tv_obj_t list = tv_obj_new_list(0, nullptr);
    const tv_obj_dict_t *tables[2] = {&tv_builtin_module_map, &tv_builtin_extensible_module_map};
    for (const tv_obj_dict_t *table : tables) {
        for (size_t i = 0; i < table->map.alloc; i++) {
            if (tv_map_slot_is_filled(&table->map, i)) {
                tv_obj_list_append(list, table->map.table[i].key);
            }
        }
    }
    tv_obj_list_sort(1, &list, nullptr);
    size_t n;
    tv_obj_t *names;
    tv_obj_list_get(list, &n, &names);
    const size_t columns = 4;
    const size_t width = 18;
    size_t rows = (n + columns - 1) / columns;
    for (size_t r = 0; r < rows; r++) {
        for (size_t c = 0; c < columns; c++) {
            size_t i = r + c * rows;
            if (i >= n) {
                break;
            }
            size_t len;
            const char *text = (const char *)tv_obj_str_get_data(names[i], &len);
            print->print_strn(print->data, text, len);
            bool last_in_row = c + 1 == columns || i + rows >= n;
            if (!last_in_row) {
                for (size_t pad = width - len % width; pad > 0; pad--) {
                    print->print_strn(print->data, " ", 1);
                }
            }
        }
        print->print_strn(print->data, "\n", 1);
    }
    tv_cprintf(print, TV_ERROR_TEXT("Plus any modules on the filesystem\r\n"));
}

// The names and values of one table, one per line.
static void help_table(const tv_print_t *print, const tv_map_t *map) {
    for (size_t i = 0; i < map->alloc; i++) {
        if (!tv_map_slot_is_filled(map, i)) {
            continue;
        }
        tv_print_str(print, "  ");
        print_str(print, map->table[i].key);
        tv_print_str(print, " -- ");
        print_str(print, map->table[i].value);
        tv_print_str(print, "\n");
    }
}

static tv_obj_t builtin_help(size_t n_args, const tv_obj_t *args) {
    const tv_print_t *print = &tv_sys_stdout_print;
    if (n_args == 0) {
        tv_cprintf(print,
                   TV_ERROR_TEXT("Welcome to Osterfield Ferrolite %s!\r\n\r\nVisit https://ferrolite.osterfield.org"
                                 " for more information.\r\n\r\nTo list built-in modules type "
                                 "`help(\"modules\")`.\r\n"),
                   FL_VERSION_TEXT);
        return tv_const_none;
    }
    tv_obj_t obj = args[0];
    if (obj == tv_obj_new_qstr(TV_QSTR_modules)) {
        help_modules(print);
        return tv_const_none;
    }
    tv_print_str(print, "object ");
    print_str(print, obj);
    const tv_obj_type_t *type = tv_obj_get_type(obj);
    tv_printf(print, " is of type %q\r\n", (qstr)type->name);
    const tv_map_t *map = nullptr;
    if (type == &tv_type_module) {
        map = &tv_obj_to_ptr<tv_obj_module_t>(obj)->globals->map;
    } else {
        const tv_obj_type_t *shown = type == &tv_type_type ? tv_obj_to_ptr<const tv_obj_type_t>(obj) : type;
        if (TV_OBJ_TYPE_HAS_SLOT(shown, locals_dict)) {
            map = &TV_OBJ_TYPE_GET_SLOT(shown, locals_dict)->map;
        }
    }
    if (map != nullptr) {
        help_table(print, map);
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin_help_obj, 0, 1, builtin_help);
