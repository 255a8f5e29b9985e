// Helpers for the tests of user classes: a function type that binds like a
// Python function (a native function in a class body would act as a static
// method), and builders for classes from C++ member lists through type().
#pragma once

#include <initializer_list>
#include <string>

#include "py/objdict.h"
#include "py/objmethodwrap.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype_user.h"
#include "tests/unit/runtime_test_util.h"

typedef tv_obj_t (*tv_test_method_fn_t)(size_t n_args, const tv_obj_t *args);

// A function that binds to the instance; keyword pairs follow the
// positional words and are handed over as extra words.
struct tv_test_method_t {
    tv_obj_base_t base;
    tv_test_method_fn_t fn;
};

inline tv_obj_t tv_test_method_call(tv_obj_t self, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    return tv_obj_to_ptr<tv_test_method_t>(self)->fn(n_args + 2 * n_kw, args);
}

inline constinit const tv_obj_type_t tv_test_type_method = {
    .base = {&tv_type_type},
    .flags = TV_TYPE_FLAG_METHOD_BINDING,
    .name = TV_QSTR_function,
    .slot_index_call = 1,
    .slots = {{.call = tv_test_method_call}},
};

inline tv_obj_t tv_test_method(tv_test_method_fn_t fn) {
    tv_test_method_t *m = tv_obj_malloc(tv_test_method_t, &tv_test_type_method);
    m->fn = fn;
    return tv_obj_from_ptr(m);
}

inline qstr tv_test_qstr(const char *s) {
    return qstr_from_str(s);
}

inline tv_obj_t tv_test_str(const char *s) {
    return tv_obj_new_qstr(qstr_from_str(s));
}

struct tv_test_member_t {
    const char *name;
    tv_obj_t value;
};

// type(name, bases, {members}).
inline tv_obj_t tv_test_class(const char *name, std::initializer_list<tv_obj_t> bases,
                              std::initializer_list<tv_test_member_t> members) {
    tv_obj_t dict = tv_obj_new_dict(members.size());
    for (const tv_test_member_t &m : members) {
        tv_obj_dict_store(dict, tv_test_str(m.name), m.value);
    }
    tv_obj_t args[3] = {tv_test_str(name), tv_obj_new_tuple(bases.size(), bases.begin()), dict};
    return tv_call_function_n_kw(tv_obj_from_ptr(&tv_type_type), 3, 0, args);
}

inline tv_obj_t tv_test_new(tv_obj_t cls, std::initializer_list<tv_obj_t> args = {}) {
    return tv_call_function_n_kw(cls, args.size(), 0, args.begin());
}

inline tv_obj_t tv_test_getattr(tv_obj_t obj, const char *name) {
    return tv_load_attr(obj, tv_test_qstr(name));
}

inline tv_obj_t tv_test_call_method(tv_obj_t obj, const char *name, std::initializer_list<tv_obj_t> args = {}) {
    tv_obj_t dest[2];
    tv_load_method(obj, tv_test_qstr(name), dest);
    if (dest[1] == TV_OBJ_ABSENT) {
        return tv_call_function_n_kw(dest[0], args.size(), 0, args.begin());
    }
    return tv_call_method_self_n_kw(dest[0], dest[1], args.size(), 0, args.begin());
}

inline std::string tv_test_str_of(tv_obj_t o) {
    return tv_test_print(o, PRINT_STR);
}
