// The import statement's runtime side and the default __import__: relative
// names are resolved against the importer's __name__, and a dotted name is
// walked one component at a time through sys.modules, the fixed table of
// built-in modules, the sys.path entries on the mounted file systems
// (packages, .py and .tvy files), and last the extensible built-in table.
#include "py/builtinimport.h"

#include <string.h>

#include "py/bc_frame.h"
#include "py/gc.h"
#include "extmod/vfs.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/runtime_exec.h"
#include "py/vstr.h"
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

// ---- Asking the file system ----

// The search path buffer: 96 bytes on the C stack, so that the search
// allocates nothing. A path that does not fit (with its terminating zero)
// raises RuntimeError.
static constexpr size_t IMPORT_PATH_MAX = 96;

static tv_import_stat_t stat_path(vstr_t *path) {
    return tv_vfs_import_stat(vstr_null_terminated_str(path));
}

// path + ".py", else path + ".tvy": FILE with the buffer holding the file's
// name, else NO_EXIST (the buffer then ends in ".tvy").
static tv_import_stat_t stat_file_py_or_tvy(vstr_t *path) {
    vstr_add_str(path, ".py");
    if (stat_path(path) == TV_IMPORT_STAT_FILE) {
        return TV_IMPORT_STAT_FILE;
    }
    vstr_cut_tail_bytes(path, 3);
    vstr_add_str(path, ".tvy");
    if (stat_path(path) == TV_IMPORT_STAT_FILE) {
        return TV_IMPORT_STAT_FILE;
    }
    return TV_IMPORT_STAT_NO_EXIST;
}

// Whether the directory in the buffer holds the named file; the buffer is
// left as it was.
static bool dir_has_file(vstr_t *path, const char *name) {
    size_t len = path->len;
    vstr_add_str(path, name);
    bool found = stat_path(path) == TV_IMPORT_STAT_FILE;
    path->len = len;
    return found;
}

// What the buffer's path names as a module: a package directory with an
// initialisation file (DIR), else a module file (FILE, the buffer holding
// its name), else a directory without initialisation file (DIR), else
// nothing.
static tv_import_stat_t stat_module(vstr_t *path) {
    if (stat_path(path) == TV_IMPORT_STAT_DIR) {
        if (dir_has_file(path, "/__init__.py") || dir_has_file(path, "/__init__.tvy")) {
            return TV_IMPORT_STAT_DIR;
        }
        size_t len = path->len;
        if (stat_file_py_or_tvy(path) == TV_IMPORT_STAT_FILE) {
            return TV_IMPORT_STAT_FILE;
        }
        path->len = len;
        return TV_IMPORT_STAT_DIR;
    }
    return stat_file_py_or_tvy(path);
}

// ---- Running a module file ----

namespace {

struct unregister_t {
    nlr_jump_callback_node_t node; // first: the callback receives the node
    qstr full_name;
};

// A failed import leaves no registry entry, so that importing again runs
// the module again.
void unregister_module_from_nlr_jump_callback(void *ctx) {
    unregister_t *u = static_cast<unregister_t *>(ctx);
    tv_map_lookup(&TV_STATE_ROOT(tv_loaded_modules_dict).map, tv_obj_new_qstr(u->full_name),
                  TV_MAP_LOOKUP_REMOVE_IF_FOUND);
}

} // namespace

// Runs the file at path in the module's namespace: a compiled module
// through the loader, with the module itself as the functions' context;
// anything else as source.
static void do_load(tv_obj_t module_obj, vstr_t *path) {
    qstr file = qstr_from_strn(path->buf, path->len);
    tv_obj_module_t *module = tv_obj_to_ptr<tv_obj_module_t>(module_obj);
    tv_obj_dict_t *globals = module->globals;
    if (path->len >= 4 && memcmp(path->buf + path->len - 4, ".tvy", 4) == 0) {
        tv_compiled_module_t cm;
        cm.context = reinterpret_cast<tv_module_context_t *>(module); // allocated as a whole context
        cm.rc = nullptr;
        tv_raw_code_load_file(file, &cm);
        tv_obj_dict_store(tv_obj_from_ptr(globals), tv_obj_new_qstr(TV_QSTR___file__), tv_obj_new_qstr(file));
        tv_obj_t fun = tv_make_function_from_raw_code(cm.rc, cm.context, TV_OBJ_ABSENT, TV_OBJ_ABSENT);
        tv_call_in_namespaces(fun, globals, globals);
        return;
    }
    tv_lexer_t *lex = tv_lexer_new_from_file(file);
    tv_obj_dict_store(tv_obj_from_ptr(globals), tv_obj_new_qstr(TV_QSTR___file__),
                      tv_obj_new_qstr(lex->source_name));
    tv_parse_compile_execute(lex, TV_PARSE_FILE_INPUT, globals, globals);
}

// Loads the module the file system found at path under its full name and
// binds it in the outer package. The registry entry exists while its code
// runs and is taken away again if anything raises.
static tv_obj_t load_found(tv_import_stat_t stat, vstr_t *path, qstr full_name, qstr component, tv_obj_t outer) {
    tv_obj_t module = tv_obj_new_module(full_name);
    unregister_t unregister;
    unregister.full_name = full_name;
    nlr_push_jump_callback(&unregister.node, unregister_module_from_nlr_jump_callback);
    if (stat == TV_IMPORT_STAT_DIR) {
        tv_obj_dict_t *globals = tv_obj_to_ptr<tv_obj_module_t>(module)->globals;
        tv_obj_dict_store(tv_obj_from_ptr(globals), tv_obj_new_qstr(TV_QSTR___path__),
                          tv_obj_new_str(path->buf, path->len));
        size_t len = path->len;
        vstr_add_str(path, "/__init__.py");
        if (stat_path(path) != TV_IMPORT_STAT_FILE) {
            path->len = len;
            vstr_add_str(path, "/__init__.tvy");
        }
        if (stat_path(path) == TV_IMPORT_STAT_FILE) {
            do_load(module, path);
        }
    } else {
        do_load(module, path);
    }
    gc_collect(); // gives back the compiler's memory at once
    if (outer != TV_OBJ_ABSENT) {
        tv_store_attr(outer, component, module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

// The module for one component of a dotted name; path_items are the
// sys.path entries.
static tv_obj_t find_component(qstr full_name, qstr component, tv_obj_t outer, size_t path_len,
                               const tv_obj_t *path_items) {
    if (path_len > 0) {
        tv_map_elem_t *entry =
            tv_map_lookup(&TV_STATE_ROOT(tv_loaded_modules_dict).map, tv_obj_new_qstr(full_name), TV_MAP_LOOKUP);
        if (entry != nullptr) {
            return entry->value;
        }
    }
    char buf[IMPORT_PATH_MAX];
    vstr_t path;
    vstr_init_fixed_buf(&path, sizeof(buf), buf);
    size_t comp_len;
    const char *comp_text = (const char *)qstr_data(component, &comp_len);
    if (outer == TV_OBJ_ABSENT) {
        tv_obj_t module = tv_module_get_builtin(component, false);
        if (module != TV_OBJ_ABSENT) {
            return module;
        }
        for (size_t i = 0; i < path_len; i++) {
            path.len = 0;
            size_t entry_len;
            const char *entry = (const char *)tv_obj_str_get_data(path_items[i], &entry_len);
            if (entry_len > 0) {
                vstr_add_strn(&path, entry, entry_len);
                vstr_add_char(&path, '/');
            }
            vstr_add_strn(&path, comp_text, comp_len);
            tv_import_stat_t stat = stat_module(&path);
            if (stat != TV_IMPORT_STAT_NO_EXIST) {
                return load_found(stat, &path, full_name, component, outer);
            }
        }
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
    // Otherwise the outer module must be a package: its directory is
    // searched for the component.
    tv_obj_t dest[2];
    tv_load_method_maybe(outer, TV_QSTR___path__, dest);
    if (dest[0] == TV_OBJ_ABSENT || !tv_obj_is_str(dest[0])) {
        raise_no_module(full_name);
    }
    size_t dir_len;
    const char *dir = (const char *)tv_obj_str_get_data(dest[0], &dir_len);
    vstr_add_strn(&path, dir, dir_len);
    vstr_add_char(&path, '/');
    vstr_add_strn(&path, comp_text, comp_len);
    tv_import_stat_t stat = stat_module(&path);
    if (stat == TV_IMPORT_STAT_NO_EXIST) {
        raise_no_module(full_name);
    }
    return load_found(stat, &path, full_name, component, outer);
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

    // After `del sys.path` nothing but the built-in modules can be found.
    size_t path_len = 0;
    tv_obj_t *path_items = nullptr;
    tv_obj_t sys_path = TV_STATE_ROOT(sys_mutable)[TV_SYS_MUTABLE_PATH];
    if (sys_path != TV_OBJ_ABSENT) {
        tv_obj_get_array(sys_path, &path_len, &path_items);
    }

    tv_obj_t top = TV_OBJ_ABSENT;
    tv_obj_t module = TV_OBJ_ABSENT;
    for (size_t start = 0; start <= len;) {
        const char *dot = (const char *)memchr(text + start, '.', len - start);
        size_t end = dot == nullptr ? len : (size_t)(dot - text);
        qstr full_name = qstr_from_strn(text, end);
        qstr component = qstr_from_strn(text + start, end - start);
        module = find_component(full_name, component, module, path_len, path_items);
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
