// Modules: the tables of built-in modules, attribute access on constant
// and heap modules (including stores into builtins, which land in the
// override dict that name lookup sees), registration in sys.modules,
// printing, and the two from-import forms.
#include <gtest/gtest.h>

#include <string>

#include "py/objmodule.h"
#include "tests/unit/runtime_test_util.h"

namespace {

using RuntimeModule = TvRuntimeFixture;

qstr Q(const char *name) {
    return qstr_from_str(name);
}

TEST_F(RuntimeModule, built_in_modules_are_found_in_their_own_table) {
    tv_obj_t gc = tv_module_get_builtin(TV_QSTR_gc, false);
    ASSERT_NE(gc, TV_OBJ_ABSENT);
    EXPECT_EQ(tv_load_attr(gc, TV_QSTR___name__), tv_obj_new_qstr(TV_QSTR_gc));
    EXPECT_EQ(tv_test_repr(gc), "<module 'gc'>");
    EXPECT_NE(tv_module_get_builtin(TV_QSTR_builtins, false), TV_OBJ_ABSENT);
    // errno may be shadowed by a file, so it lives in the other table.
    EXPECT_EQ(tv_module_get_builtin(TV_QSTR_errno, false), TV_OBJ_ABSENT);
    tv_obj_t errno_module = tv_module_get_builtin(TV_QSTR_errno, true);
    ASSERT_NE(errno_module, TV_OBJ_ABSENT);
    EXPECT_EQ(tv_test_repr(errno_module), "<module 'errno'>");
    EXPECT_EQ(tv_module_get_builtin(Q("no_such_module"), false), TV_OBJ_ABSENT);
    // __main__ is the namespace of the run.
    tv_obj_t main = tv_module_get_builtin(TV_QSTR___main__, false);
    tv_store_name(Q("answer"), tv_obj_new_small_int(42));
    EXPECT_EQ(tv_load_attr(main, Q("answer")), tv_obj_new_small_int(42));
    EXPECT_EQ(tv_load_attr(main, TV_QSTR___dict__), tv_obj_from_ptr(&TV_STATE_ROOT(dict_main)));
}

TEST_F(RuntimeModule, stores_into_builtins_land_in_the_override_dict) {
    tv_obj_t builtins = tv_obj_from_ptr(&tv_module_builtins);
    EXPECT_EQ(TV_STATE_ROOT(tv_module_builtins_override_dict), nullptr);
    tv_store_attr(builtins, TV_QSTR_next, tv_obj_new_small_int(5));
    ASSERT_NE(TV_STATE_ROOT(tv_module_builtins_override_dict), nullptr);
    EXPECT_EQ(tv_load_global(TV_QSTR_next), tv_obj_new_small_int(5)) << "name lookup sees the override";
    EXPECT_EQ(tv_load_attr(builtins, TV_QSTR_next), tv_obj_from_ptr(&tv_builtin_next_obj))
        << "attribute access reads the fixed table";
    tv_store_attr(builtins, TV_QSTR_next, TV_OBJ_ABSENT);
    EXPECT_EQ(tv_load_global(TV_QSTR_next), tv_obj_from_ptr(&tv_builtin_next_obj));
    TvRaised r = tv_test_catch([&] { tv_store_attr(builtins, TV_QSTR_next, TV_OBJ_ABSENT); });
    EXPECT_EQ(r.type, &tv_type_KeyError);
    // Any other constant module refuses stores.
    tv_obj_t gc = tv_module_get_builtin(TV_QSTR_gc, false);
    EXPECT_EQ(tv_test_error([&] { tv_store_attr(gc, Q("enable"), tv_const_none); }),
              "AttributeError: can't set attribute 'enable'");
}

tv_obj_t module_getattr(tv_obj_t name) {
    return tv_binary_op(TV_BINARY_OP_ADD, tv_obj_new_small_int(1000), tv_obj_new_small_int((tv_int_t)qstr_len(tv_obj_qstr_value(name))));
}
TV_DEFINE_CONST_FUN_OBJ_1(module_getattr_obj, module_getattr);

TEST_F(RuntimeModule, a_new_module_is_registered_and_keeps_its_globals) {
    qstr name = Q("pkg.mod");
    tv_obj_t m = tv_obj_new_module(name);
    EXPECT_EQ(tv_obj_new_module(name), m) << "the registered module is reused";
    tv_map_elem_t *entry =
        tv_map_lookup(&TV_STATE_ROOT(tv_loaded_modules_dict).map, tv_obj_new_qstr(name), TV_MAP_LOOKUP);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, m);
    EXPECT_EQ(tv_test_repr(m), "<module 'pkg.mod'>");

    qstr x = Q("x");
    tv_store_attr(m, x, tv_obj_new_small_int(3));
    EXPECT_EQ(tv_load_attr(m, x), tv_obj_new_small_int(3));
    tv_store_attr(m, x, TV_OBJ_ABSENT);
    EXPECT_EQ(tv_test_error([&] { tv_load_attr(m, x); }), "AttributeError: 'module' object has no attribute 'x'");
    TvRaised r = tv_test_catch([&] { tv_store_attr(m, x, TV_OBJ_ABSENT); });
    EXPECT_EQ(r.type, &tv_type_KeyError);

    const char file[] = "/lib/pkg/mod.py";
    tv_store_attr(m, TV_QSTR___file__, tv_obj_new_str_copy(&tv_type_str, (const byte *)file, sizeof(file) - 1));
    EXPECT_EQ(tv_test_repr(m), "<module 'pkg.mod' from '/lib/pkg/mod.py'>");

    // A module-level __getattr__ answers names the globals lack.
    tv_store_attr(m, TV_QSTR___getattr__, tv_obj_from_ptr(&module_getattr_obj));
    EXPECT_EQ(tv_load_attr(m, Q("abcd")), tv_obj_new_small_int(1004));
    EXPECT_EQ(tv_load_attr(m, TV_QSTR___getattr__), tv_obj_from_ptr(&module_getattr_obj));
}

TEST_F(RuntimeModule, from_import_takes_one_name_or_every_public_one) {
    tv_obj_t m = tv_obj_new_module(Q("helpers"));
    tv_store_attr(m, Q("public_one"), tv_obj_new_small_int(1));
    tv_store_attr(m, Q("_private"), tv_obj_new_small_int(2));
    tv_store_attr(m, Q("public_two"), tv_obj_new_small_int(3));

    EXPECT_EQ(tv_import_from(m, Q("public_two")), tv_obj_new_small_int(3));
    EXPECT_EQ(tv_test_error([&] { tv_import_from(m, Q("missing")); }), "ImportError: can't import name missing");
    tv_obj_t gc = tv_module_get_builtin(TV_QSTR_gc, false);
    tv_obj_t collect = tv_import_from(gc, TV_QSTR_collect);
    EXPECT_TRUE(tv_obj_is_callable(collect));

    tv_obj_t locals = tv_obj_new_dict(0);
    tv_locals_set(tv_obj_to_ptr<tv_obj_dict_t>(locals));
    tv_import_all(m);
    EXPECT_EQ(tv_load_name(Q("public_one")), tv_obj_new_small_int(1));
    EXPECT_EQ(tv_load_name(Q("public_two")), tv_obj_new_small_int(3));
    EXPECT_EQ(tv_obj_dict_get_maybe(locals, tv_obj_new_qstr(Q("_private"))), TV_OBJ_ABSENT);
    EXPECT_EQ(tv_obj_dict_get_maybe(locals, tv_obj_new_qstr(TV_QSTR___name__)), TV_OBJ_ABSENT);
    EXPECT_EQ(tv_obj_dict_len(locals), 2u);
}

} // namespace
