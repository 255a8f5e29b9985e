// The module type (attribute access through the globals, printing), the
// tables of built-in modules with their lookup, the registration of new
// modules in sys.modules, and the from-import forms.
#include "py/objmodule.h"

#include <string.h>

#include "py/builtinimport.h"
#include "py/modarray.h"
#include "py/compile.h"
#include "py/modcollections.h"
#include "py/modgc.h"
#include "py/moderrno.h"
#include "py/modmath.h"
#include "py/modstruct.h"
#include "py/modsys.h"
#include "py/modtovrik.h"
#include "py/modtraceback.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "shared-bindings/library_modules.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/supervisor/__init__.h"
#if FL_HAVE_USB_CDC
#include "shared-bindings/usb_cdc/Serial.h"
#endif

static inline tv_map_t *module_map(tv_obj_t self_in) {
    return &tv_obj_to_ptr<tv_obj_module_t>(self_in)->globals->map;
}

static tv_map_elem_t *module_lookup(tv_obj_t self_in, qstr name) {
    return tv_map_lookup(module_map(self_in), tv_obj_new_qstr(name), TV_MAP_LOOKUP);
}

// Stores into (value present) or deletes from (value absent) a map that is
// not fixed; deleting a missing name raises KeyError with the name.
static void map_store_or_delete(tv_map_t *map, qstr name, tv_obj_t value) {
    if (value == TV_OBJ_ABSENT) {
        if (tv_map_lookup(map, tv_obj_new_qstr(name), TV_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
            tv_raise_type_arg(&tv_type_KeyError, tv_obj_new_qstr(name));
        }
        return;
    }
    tv_map_lookup(map, tv_obj_new_qstr(name), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
}

// Loads read the globals, then __dict__, then a module-level __getattr__.
// Stores go to a heap globals dict; the builtins module, whose table is
// fixed, takes them in the override dict that name lookup consults; any
// other fixed module refuses them (the runtime then raises).
static void module_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    tv_obj_module_t *self = tv_obj_to_ptr<tv_obj_module_t>(self_in);
    if (dest[0] == TV_OBJ_ABSENT) {
        tv_map_elem_t *elem = module_lookup(self_in, attr);
        if (elem != nullptr) {
            dest[0] = elem->value;
        } else if (attr == TV_QSTR___dict__) {
            dest[0] = tv_obj_from_ptr(self->globals);
        } else if (attr != TV_QSTR___getattr__ && module_lookup(self_in, TV_QSTR___getattr__) != nullptr) {
            dest[0] = tv_call_function_1(module_lookup(self_in, TV_QSTR___getattr__)->value, tv_obj_new_qstr(attr));
        } else if (self == &tv_module_sys) {
            tv_module_generic_attr(attr, dest, sys_mutable_keys, TV_STATE_ROOT(sys_mutable));
        }
        return;
    }
    if (!self->globals->map.is_fixed) {
        map_store_or_delete(&self->globals->map, attr, dest[1]);
        dest[0] = TV_OBJ_ABSENT;
    } else if (self == &tv_module_builtins) {
        if (TV_STATE_ROOT(tv_module_builtins_override_dict) == nullptr) {
            TV_STATE_ROOT(tv_module_builtins_override_dict) = tv_obj_to_ptr<tv_obj_dict_t>(tv_obj_new_dict(1));
        }
        map_store_or_delete(&TV_STATE_ROOT(tv_module_builtins_override_dict)->map, attr, dest[1]);
        dest[0] = TV_OBJ_ABSENT;
    } else if (self == &tv_module_sys) {
        tv_module_generic_attr(attr, dest, sys_mutable_keys, TV_STATE_ROOT(sys_mutable));
    }
}

void tv_module_generic_attr(qstr attr, tv_obj_t *dest, const qstr *keys, tv_obj_t *values) {
    for (size_t i = 0; keys[i] != TV_QSTRnull; i++) {
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == TV_OBJ_ABSENT) {
            dest[0] = values[i];
        } else {
            values[i] = dest[1]; // absent for a delete
            dest[0] = TV_OBJ_ABSENT;
        }
        return;
    }
}

// "<module 'name'>", with " from 'file'" when the module has __file__.
static void module_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    TV_UNUSED(kind);
    const char *text[2] = {"", nullptr};
    const qstr keys[2] = {TV_QSTR___name__, TV_QSTR___file__};
    size_t lens[2] = {0, 0};
    for (size_t i = 0; i < 2; i++) {
        tv_map_elem_t *elem = module_lookup(self_in, keys[i]);
        if (elem != nullptr && tv_obj_is_str(elem->value)) {
            text[i] = (const char *)tv_obj_str_get_data_no_check(elem->value, &lens[i]);
        }
    }
    tv_print_str(print, "<module '");
    print->print_strn(print->data, text[0], lens[0]);
    if (text[1] != nullptr) {
        tv_print_str(print, "' from '");
        print->print_strn(print->data, text[1], lens[1]);
    }
    tv_print_str(print, "'>");
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_module, TV_QSTR_module, TV_TYPE_FLAG_NONE, print, module_print, attr, module_attr);

// ---- Built-in modules ----

#define TV_DEFINE_BUILTIN_MODULE(module_name, globals_dict) \
    constinit const tv_obj_module_t module_name = {{&tv_type_module}, const_cast<tv_obj_dict_t *>(&(globals_dict))}

TV_DEFINE_BUILTIN_MODULE(tv_module_builtins, tv_module_builtins_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_gc, gc_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_traceback, traceback_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_errno, errno_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_collections, collections_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_math, math_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_tovrik, tovrik_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_sys, sys_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module___future__, future_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_os, os_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_storage, storage_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_aesio, aesio_module_globals);
// hashlib and zlib are built on outside libraries (Mbed TLS, zlib) and exist
// only in a build that has them (FL_HAVE_MBEDTLS, FL_HAVE_ZLIB, decided by
// cmake/libmodules.cmake); elsewhere importing them finds no module.
// Likewise usb_cdc exists only on a board with a USB device (FL_HAVE_USB_CDC).
#if !defined(FL_HAVE_MBEDTLS) || !defined(FL_HAVE_ZLIB) || !defined(FL_HAVE_USB_CDC)
#error "the build must define FL_HAVE_MBEDTLS, FL_HAVE_ZLIB and FL_HAVE_USB_CDC to 0 or 1"
#endif
#if FL_HAVE_MBEDTLS // hashlib's digests are Mbed TLS's
TV_DEFINE_BUILTIN_MODULE(tv_module_hashlib, hashlib_module_globals);
#endif
#if FL_HAVE_ZLIB // zlib.decompress is zlib's inflate
TV_DEFINE_BUILTIN_MODULE(tv_module_zlib, zlib_module_globals);
#endif
TV_DEFINE_BUILTIN_MODULE(tv_module_io, io_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_json, json_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_msgpack, msgpack_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_getpass, getpass_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_microcontroller, microcontroller_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_rainbowio, rainbowio_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_random, random_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_supervisor, supervisor_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_time, time_module_globals);
#if FL_HAVE_USB_CDC // the USB device's serial ports
TV_DEFINE_BUILTIN_MODULE(tv_module_usb_cdc, usb_cdc_module_globals);
#endif
TV_DEFINE_BUILTIN_MODULE(tv_module_warnings, warnings_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_struct, struct_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module_array, array_module_globals);
TV_DEFINE_BUILTIN_MODULE(tv_module___main__, tv_state_ctx.roots.dict_main);

// In the order of the full table; modules join as they are written.
static constexpr tv_rom_map_elem_t builtin_module_table[] = {
    {TV_ROM_QSTR(TV_QSTR_aesio), TV_ROM_PTR(&tv_module_aesio)},
    {TV_ROM_QSTR(TV_QSTR_builtins), TV_ROM_PTR(&tv_module_builtins)},
    {TV_ROM_QSTR(TV_QSTR_gc), TV_ROM_PTR(&tv_module_gc)},
    {TV_ROM_QSTR(TV_QSTR_getpass), TV_ROM_PTR(&tv_module_getpass)},
#if FL_HAVE_MBEDTLS // only where Mbed TLS is, see tv_module_hashlib
    {TV_ROM_QSTR(TV_QSTR_hashlib), TV_ROM_PTR(&tv_module_hashlib)},
#endif
    {TV_ROM_QSTR(TV_QSTR_math), TV_ROM_PTR(&tv_module_math)},
    {TV_ROM_QSTR(TV_QSTR_microcontroller), TV_ROM_PTR(&tv_module_microcontroller)},
    {TV_ROM_QSTR(TV_QSTR_tovrik), TV_ROM_PTR(&tv_module_tovrik)},
    {TV_ROM_QSTR(TV_QSTR_msgpack), TV_ROM_PTR(&tv_module_msgpack)},
    {TV_ROM_QSTR(TV_QSTR_os), TV_ROM_PTR(&tv_module_os)},
    {TV_ROM_QSTR(TV_QSTR_rainbowio), TV_ROM_PTR(&tv_module_rainbowio)},
    {TV_ROM_QSTR(TV_QSTR_random), TV_ROM_PTR(&tv_module_random)},
    {TV_ROM_QSTR(TV_QSTR_storage), TV_ROM_PTR(&tv_module_storage)},
    {TV_ROM_QSTR(TV_QSTR_struct), TV_ROM_PTR(&tv_module_struct)},
    {TV_ROM_QSTR(TV_QSTR_supervisor), TV_ROM_PTR(&tv_module_supervisor)},
    {TV_ROM_QSTR(TV_QSTR_sys), TV_ROM_PTR(&tv_module_sys)},
    {TV_ROM_QSTR(TV_QSTR_time), TV_ROM_PTR(&tv_module_time)},
    {TV_ROM_QSTR(TV_QSTR_traceback), TV_ROM_PTR(&tv_module_traceback)},
#if FL_HAVE_USB_CDC // only on a board with a USB device, see tv_module_usb_cdc
    {TV_ROM_QSTR(TV_QSTR_usb_cdc), TV_ROM_PTR(&tv_module_usb_cdc)},
#endif
    {TV_ROM_QSTR(TV_QSTR_warnings), TV_ROM_PTR(&tv_module_warnings)},
#if FL_HAVE_ZLIB // only where zlib is, see tv_module_zlib
    {TV_ROM_QSTR(TV_QSTR_zlib), TV_ROM_PTR(&tv_module_zlib)},
#endif
    {TV_ROM_QSTR(TV_QSTR___future__), TV_ROM_PTR(&tv_module___future__)},
    {TV_ROM_QSTR(TV_QSTR___main__), TV_ROM_PTR(&tv_module___main__)},
};
TV_DEFINE_CONST_DICT(tv_builtin_module_map, builtin_module_table);

static constexpr tv_rom_map_elem_t builtin_extensible_module_table[] = {
    {TV_ROM_QSTR(TV_QSTR_array), TV_ROM_PTR(&tv_module_array)},
    {TV_ROM_QSTR(TV_QSTR_collections), TV_ROM_PTR(&tv_module_collections)},
    {TV_ROM_QSTR(TV_QSTR_errno), TV_ROM_PTR(&tv_module_errno)},
    {TV_ROM_QSTR(TV_QSTR_io), TV_ROM_PTR(&tv_module_io)},
    {TV_ROM_QSTR(TV_QSTR_json), TV_ROM_PTR(&tv_module_json)},
};
TV_DEFINE_CONST_DICT(tv_builtin_extensible_module_map, builtin_extensible_module_table);

tv_obj_t tv_module_get_builtin(qstr name, bool extensible) {
    const tv_obj_dict_t *table = extensible ? &tv_builtin_extensible_module_map : &tv_builtin_module_map;
    tv_map_elem_t *elem = tv_map_lookup(const_cast<tv_map_t *>(&table->map), tv_obj_new_qstr(name), TV_MAP_LOOKUP);
    if (elem == nullptr) {
        return name == TV_QSTR_usys ? tv_obj_from_ptr(&tv_module_sys) : TV_OBJ_ABSENT;
    }
    tv_obj_t module = elem->value;
    tv_map_elem_t *init = module_lookup(module, TV_QSTR___init__);
    if (init != nullptr) {
        tv_call_function_0(init->value); // a module may set itself up on every lookup
    }
    return module;
}

// The module is complete before it is registered, so a failed allocation
// leaves no entry behind.
tv_obj_t tv_obj_new_module(qstr full_name) {
    tv_map_t *registry = &TV_STATE_ROOT(tv_loaded_modules_dict).map;
    tv_map_elem_t *entry = tv_map_lookup(registry, tv_obj_new_qstr(full_name), TV_MAP_LOOKUP);
    if (entry != nullptr) {
        return entry->value;
    }
    tv_obj_t globals = tv_obj_new_dict(1);
    tv_obj_dict_store(globals, tv_obj_new_qstr(TV_QSTR___name__), tv_obj_new_qstr(full_name));
    // Allocated as a whole module context, so that a module loaded from a
    // compiled file can be the context of its own functions.
    tv_module_context_t *context = tv_obj_malloc(tv_module_context_t, &tv_type_module);
    context->constants = {};
    tv_obj_module_t *module = &context->module;
    module->globals = tv_obj_to_ptr<tv_obj_dict_t>(globals);
    tv_map_lookup(registry, tv_obj_new_qstr(full_name), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = tv_obj_from_ptr(module);
    return tv_obj_from_ptr(module);
}

// ---- From-import ----

// A name a package does not hold may be its submodule: "package.name" is
// then imported as an absolute import with a true fromlist.
tv_obj_t tv_import_from(tv_obj_t module, qstr name) {
    tv_obj_t dest[2];
    tv_load_method_maybe(module, name, dest);
    if (dest[1] != TV_OBJ_ABSENT) {
        return tv_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != TV_OBJ_ABSENT) {
        return dest[0];
    }
    tv_load_method_maybe(module, TV_QSTR___path__, dest);
    if (dest[0] == TV_OBJ_ABSENT) {
        tv_raise_msg_varg(&tv_type_ImportError, TV_ERROR_TEXT("can't import name %q"), name);
    }
    size_t package_len;
    const char *package = (const char *)tv_obj_str_get_data(tv_load_attr(module, TV_QSTR___name__), &package_len);
    size_t name_len;
    const char *name_text = (const char *)qstr_data(name, &name_len);
    size_t total = package_len + 1 + name_len;
    char *buf = (char *)tv_pystack_alloc(total);
    memcpy(buf, package, package_len);
    buf[package_len] = '.';
    memcpy(buf + package_len + 1, name_text, name_len);
    qstr dotted = qstr_from_strn(buf, total);
    tv_pystack_free(buf);
    return tv_import_name(dotted, tv_const_true, tv_obj_new_small_int(0));
}

void tv_import_all(tv_obj_t module) {
    tv_map_t *map = module_map(module);
    for (size_t i = 0; i < map->alloc; i++) {
        if (!tv_map_slot_is_filled(map, i)) {
            continue;
        }
        tv_obj_t key = map->table[i].key;
        if (!tv_obj_is_str(key)) {
            continue; // only names can be imported
        }
        size_t len;
        const byte *text = tv_obj_str_get_data_no_check(key, &len);
        if (len == 0 || text[0] != '_') {
            qstr name = tv_obj_is_qstr(key) ? tv_obj_qstr_value(key) : qstr_from_strn((const char *)text, len);
            tv_store_name(name, map->table[i].value);
        }
    }
}
