// The import statement's runtime side. Names resolve against sys.modules
// and the built-in module tables; module files on sys.path are searched at
// the marked place once the file system's import lookup and the module
// loader exist, so for now a name that is neither registered nor built in
// raises ImportError.
#include "py/builtinimport.h"

#include <string.h>

#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"

// Interns the concatenation of up to three texts, built on the Python stack.
static qstr intern_joined(const char *a, size_t a_len, const char *b, size_t b_len, const char *c, size_t c_len) {
    size_t total = a_len + b_len + c_len;
    char *buf = (char *)tv_pystack_alloc(total);
    memcpy(buf, a, a_len);
    memcpy(buf + a_len, b, b_len);
    memcpy(buf + a_len + b_len, c, c_len);
    qstr q = qstr_from_strn(buf, total);
    tv_pystack_free(buf);
    return q;
}

// The absolute name of a relative import of `name` at `level` from the
// namespace globals_in (None or absent: the current globals).
static qstr resolve_relative(const char *name, size_t name_len, tv_obj_t globals_in, tv_int_t level) {
    const tv_obj_dict_t *ns = tv_globals_get();
    if (globals_in != TV_OBJ_ABSENT && globals_in != tv_const_none) {
        if (!tv_obj_is_exact_type(globals_in, &tv_type_dict)) {
            tv_raise_TypeError(nullptr);
        }
        ns = tv_obj_to_ptr<const tv_obj_dict_t>(globals_in);
    }
    tv_map_t *map = const_cast<tv_map_t *>(&ns->map);
    tv_map_elem_t *name_elem = tv_map_lookup(map, tv_obj_new_qstr(TV_QSTR___name__), TV_MAP_LOOKUP);
    if (name_elem == nullptr) {
        tv_raise_type_arg(&tv_type_KeyError, tv_obj_new_qstr(TV_QSTR___name__));
    }
    size_t len;
    const char *text = (const char *)tv_obj_str_get_data(name_elem->value, &len);
    if (tv_map_lookup(map, tv_obj_new_qstr(TV_QSTR___path__), TV_MAP_LOOKUP) != nullptr) {
        level--; // a package's __init__ is its own base
    }
    size_t base_len = len;
    if (level > 0) {
        size_t i = len;
        for (;;) {
            if (i == 0) {
                tv_raise_msg(&tv_type_ImportError, TV_ERROR_TEXT("can't perform relative import"));
            }
            i--;
            if (text[i] == '.' && --level == 0) {
                break;
            }
        }
        base_len = i;
    }
    if (base_len == 0) {
        tv_raise_msg(&tv_type_ImportError, TV_ERROR_TEXT("can't perform relative import"));
    }
    if (name_len == 0) {
        return intern_joined(text, base_len, "", 0, "", 0);
    }
    return intern_joined(text, base_len, ".", 1, name, name_len);
}

TV_NOINLINE TV_NORETURN static void raise_no_module(qstr full_name) {
    tv_raise_msg_varg(&tv_type_ImportError, TV_ERROR_TEXT("no module named '%q'"), full_name);
}

// The module for one component of a dotted name.
static tv_obj_t find_component(qstr full_name, qstr component, tv_obj_t outer, bool use_registry) {
    if (use_registry) {
        tv_map_elem_t *entry =
            tv_map_lookup(&TV_STATE_ROOT(tv_loaded_modules_dict).map, tv_obj_new_qstr(full_name), TV_MAP_LOOKUP);
        if (entry != nullptr) {
            return entry->value;
        }
    }
    if (outer == TV_OBJ_ABSENT) {
        tv_obj_t module = tv_module_get_builtin(component, false);
        if (module != TV_OBJ_ABSENT) {
            return module;
        }
        // The sys.path entries are searched for files here, in order.
        module = tv_module_get_builtin(component, true);
        if (module == TV_OBJ_ABSENT) {
            raise_no_module(full_name);
        }
        return module;
    }
    // A submodule of a built-in package is bound in its fixed table.
    const tv_map_t *outer_map = &tv_obj_to_ptr<tv_obj_module_t>(outer)->globals->map;
    if (outer_map->is_fixed) {
        tv_map_elem_t *elem =
            tv_map_lookup(const_cast<tv_map_t *>(outer_map), tv_obj_new_qstr(component), TV_MAP_LOOKUP);
        if (elem != nullptr && tv_obj_is_exact_type(elem->value, &tv_type_module)) {
            return elem->value;
        }
    }
    // A package's directory is searched for the component's file here.
    raise_no_module(full_name);
}

tv_obj_t tv_builtin___import___default(size_t n_args, const tv_obj_t *args) {
    tv_obj_t fromlist = n_args > 3 ? args[3] : tv_const_none;
    tv_int_t level = n_args > 4 ? tv_obj_get_int(args[4]) : 0;
    if (level < 0) {
        tv_raise_msg(&tv_type_ValueError, nullptr);
    }
    size_t len;
    const char *text = (const char *)tv_obj_str_get_data(args[0], &len);
    if (level > 0) {
        qstr absolute = resolve_relative(text, len, n_args > 1 ? args[1] : TV_OBJ_ABSENT, level);
        text = (const char *)qstr_data(absolute, &len);
    }
    if (len == 0) {
        tv_raise_msg(&tv_type_ValueError, nullptr);
    }

    size_t path_len;
    tv_obj_t *path_items;
    tv_obj_get_array(TV_STATE_ROOT(sys_mutable)[TV_SYS_MUTABLE_PATH], &path_len, &path_items);

    tv_obj_t top = TV_OBJ_ABSENT;
    tv_obj_t module = TV_OBJ_ABSENT;
    for (size_t start = 0; start <= len;) {
        const char *dot = (const char *)memchr(text + start, '.', len - start);
        size_t end = dot == nullptr ? len : (size_t)(dot - text);
        qstr full_name = qstr_from_strn(text, end);
        qstr component = qstr_from_strn(text + start, end - start);
        module = find_component(full_name, component, module, path_len > 0);
        if (top == TV_OBJ_ABSENT) {
            top = module;
        }
        start = end + 1;
    }
    return fromlist == tv_const_none ? top : module;
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin___import___obj, 1, 5, tv_builtin___import___default);

tv_obj_t tv_import_name(qstr name, tv_obj_t fromlist, tv_obj_t level) {
    tv_obj_t args[5] = {tv_obj_new_qstr(name), tv_obj_from_ptr(tv_globals_get()), tv_const_none, fromlist, level};
    tv_obj_dict_t *override = TV_STATE_ROOT(tv_module_builtins_override_dict);
    if (override != nullptr) {
        tv_map_elem_t *elem = tv_map_lookup(&override->map, tv_obj_new_qstr(TV_QSTR___import__), TV_MAP_LOOKUP);
        if (elem != nullptr) {
            return tv_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return tv_builtin___import___default(5, args);
}
