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

// Interning the same text again gives the same qstr, so names built here can be used as keys and
// compared directly.
qstr Q(const char *name) {
    return qstr_from_str(name);
}

// The second argument of the lookup picks the table: gc answers to false, errno to true. A miss is
// reported as TV_OBJ_ABSENT, not as an exception, and ASSERT_NE ends the test before an absent
// module could be used as an object.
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
    // The store goes to the current locals. In a fresh run these are dict_main, which also backs
    // __main__, so the value turns up as an attribute there.
    tv_store_name(Q("answer"), tv_obj_new_small_int(42));
    EXPECT_EQ(tv_load_attr(main, Q("answer")), tv_obj_new_small_int(42));
    // Pointer equality shows that __dict__ hands out the live dict itself, not a copy of it.
    EXPECT_EQ(tv_load_attr(main, TV_QSTR___dict__), tv_obj_from_ptr(&TV_STATE_ROOT(dict_main)));
}

// The steps build on each other: no override dict at first, one after the first store, then a
// deletion that uncovers the fixed entry. Throughout, tv_load_global consults the override before
// the fixed table, while attribute access on builtins doesn't.
TEST_F(RuntimeModule, stores_into_builtins_land_in_the_override_dict) {
    tv_obj_t builtins = tv_obj_from_ptr(&tv_module_builtins);
    EXPECT_EQ(TV_STATE_ROOT(tv_module_builtins_override_dict), nullptr);
    tv_store_attr(builtins, TV_QSTR_next, tv_obj_new_small_int(5));
    ASSERT_NE(TV_STATE_ROOT(tv_module_builtins_override_dict), nullptr);
    EXPECT_EQ(tv_load_global(TV_QSTR_next), tv_obj_new_small_int(5)) << "name lookup sees the override";
    EXPECT_EQ(tv_load_attr(builtins, TV_QSTR_next), tv_obj_from_ptr(&tv_builtin_next_obj))
        << "attribute access reads the fixed table";
    // Storing TV_OBJ_ABSENT means delete. It takes the 5 out of the override dict and leaves the
    // constant entry alone, so the name resolves to the built-in function again.
    tv_store_attr(builtins, TV_QSTR_next, TV_OBJ_ABSENT);
    EXPECT_EQ(tv_load_global(TV_QSTR_next), tv_obj_from_ptr(&tv_builtin_next_obj));
    // The override entry is already gone, and the constant entry doesn't count as something to
    // delete, hence a KeyError although `next` still resolves.
    TvRaised r = tv_test_catch([&] { tv_store_attr(builtins, TV_QSTR_next, TV_OBJ_ABSENT); });
    EXPECT_EQ(r.type, &tv_type_KeyError);
    // Any other constant module refuses stores.
    tv_obj_t gc = tv_module_get_builtin(TV_QSTR_gc, false);
    EXPECT_EQ(tv_test_error([&] { tv_store_attr(gc, Q("enable"), tv_const_none); }),
              "AttributeError: can't set attribute 'enable'");
}

// The result encodes the argument: 1000 plus the length of the name, so a test can tell that the
// hook ran and which length of name it got. It takes the name alone, without the module.
tv_obj_t module_getattr(tv_obj_t name) {
    return tv_binary_op(TV_BINARY_OP_ADD, tv_obj_new_small_int(1000), tv_obj_new_small_int((tv_int_t)qstr_len(tv_obj_qstr_value(name))));
}
TV_DEFINE_CONST_FUN_OBJ_1(module_getattr_obj, module_getattr);

TEST_F(RuntimeModule, a_new_module_is_registered_and_keeps_its_globals) {
    qstr name = Q("pkg.mod");
    // Creating a module also enters it in the loaded-modules dict under its full dotted name;
    // asking for that name again returns the same object.
    tv_obj_t m = tv_obj_new_module(name);
    EXPECT_EQ(tv_obj_new_module(name), m) << "the registered module is reused";
    // TV_MAP_LOOKUP searches without inserting, so a missing registration shows as a null entry
    // instead of being created by the check.
    tv_map_elem_t *entry =
        tv_map_lookup(&TV_STATE_ROOT(tv_loaded_modules_dict).map, tv_obj_new_qstr(name), TV_MAP_LOOKUP);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, m);
    EXPECT_EQ(tv_test_repr(m), "<module 'pkg.mod'>");

    qstr x = Q("x");
    tv_store_attr(m, x, tv_obj_new_small_int(3));
    EXPECT_EQ(tv_load_attr(m, x), tv_obj_new_small_int(3));
    // After this deletion the two kinds of access fail differently: reading x is an
    // AttributeError, deleting it once more is a KeyError from the dict.
    tv_store_attr(m, x, TV_OBJ_ABSENT);
    EXPECT_EQ(tv_test_error([&] { tv_load_attr(m, x); }), "AttributeError: 'module' object has no attribute 'x'");
    TvRaised r = tv_test_catch([&] { tv_store_attr(m, x, TV_OBJ_ABSENT); });
    EXPECT_EQ(r.type, &tv_type_KeyError);

    const char file[] = "/lib/pkg/mod.py";
    // sizeof counts the terminating zero byte, 16 for this path, so one is subtracted to get the
    // 15 characters. Otherwise the zero byte would become part of the string.
    tv_store_attr(m, TV_QSTR___file__, tv_obj_new_str_copy(&tv_type_str, (const byte *)file, sizeof(file) - 1));
    EXPECT_EQ(tv_test_repr(m), "<module 'pkg.mod' from '/lib/pkg/mod.py'>");

    // A module-level __getattr__ answers names the globals lack.
    tv_store_attr(m, TV_QSTR___getattr__, tv_obj_from_ptr(&module_getattr_obj));
    // "abcd" isn't in the globals, so the hook is called with it: 1000 + 4 = 1004.
    EXPECT_EQ(tv_load_attr(m, Q("abcd")), tv_obj_new_small_int(1004));
    // The globals come first. Had the hook been asked for its own 11-character name, the answer
    // would be 1011 instead of the function object.
    EXPECT_EQ(tv_load_attr(m, TV_QSTR___getattr__), tv_obj_from_ptr(&module_getattr_obj));
}

TEST_F(RuntimeModule, from_import_takes_one_name_or_every_public_one) {
    tv_obj_t m = tv_obj_new_module(Q("helpers"));
    tv_store_attr(m, Q("public_one"), tv_obj_new_small_int(1));
    tv_store_attr(m, Q("_private"), tv_obj_new_small_int(2));
    tv_store_attr(m, Q("public_two"), tv_obj_new_small_int(3));

    EXPECT_EQ(tv_import_from(m, Q("public_two")), tv_obj_new_small_int(3));
    // This module has no __path__, so a missing name is reported as such. Compare the package in
    // the relative import test, where the error names a submodule.
    EXPECT_EQ(tv_test_error([&] { tv_import_from(m, Q("missing")); }), "ImportError: can't import name missing");
    tv_obj_t gc = tv_module_get_builtin(TV_QSTR_gc, false);
    tv_obj_t collect = tv_import_from(gc, TV_QSTR_collect);
    EXPECT_TRUE(tv_obj_is_callable(collect));

    // Import-all writes into the current locals. A new empty dict makes the final count
    // meaningful, since dict_main already holds names such as __name__.
    tv_obj_t locals = tv_obj_new_dict(0);
    tv_locals_set(tv_obj_to_ptr<tv_obj_dict_t>(locals));
    tv_import_all(m);
    EXPECT_EQ(tv_load_name(Q("public_one")), tv_obj_new_small_int(1));
    EXPECT_EQ(tv_load_name(Q("public_two")), tv_obj_new_small_int(3));
    // These two look straight into the dict. tv_load_name would go on to the globals and find the
    // __name__ of __main__ there, hiding whether the import copied one.
    EXPECT_EQ(tv_obj_dict_get_maybe(locals, tv_obj_new_qstr(Q("_private"))), TV_OBJ_ABSENT);
    EXPECT_EQ(tv_obj_dict_get_maybe(locals, tv_obj_new_qstr(TV_QSTR___name__)), TV_OBJ_ABSENT);
    EXPECT_EQ(tv_obj_dict_len(locals), 2u);
}

} // namespace

#include "py/builtinimport.h"

namespace {

using RuntimeImport = TvRuntimeFixture;

// The defaults are those of a plain `import name`: no fromlist and level 0, which is an absolute
// import.
tv_obj_t import_name(const char *name, tv_obj_t fromlist = tv_const_none, tv_int_t level = 0) {
    return tv_import_name(Q(name), fromlist, tv_obj_new_small_int(level));
}

TEST_F(RuntimeImport, built_in_modules_import_from_either_table) {
    EXPECT_EQ(import_name("gc"), tv_module_get_builtin(TV_QSTR_gc, false));
    EXPECT_EQ(import_name("errno"), tv_module_get_builtin(TV_QSTR_errno, true));
    EXPECT_EQ(tv_test_error([] { import_name("no_such_module"); }), "ImportError: no module named 'no_such_module'");
    // The failure names the whole dotted path, even though its first part, gc, does exist.
    EXPECT_EQ(tv_test_error([] { import_name("gc.inner"); }), "ImportError: no module named 'gc.inner'");
    // An empty name is refused at level 0, but is valid in a relative import, where it stands for
    // the package itself. A negative level is refused even with a good name.
    EXPECT_EQ(tv_test_error([] { import_name(""); }), "ValueError: ");
    EXPECT_EQ(tv_test_error([] { import_name("gc", tv_const_none, -1); }), "ValueError: ");
    // The builtin __import__ is the same default.
    tv_obj_t args[1] = {tv_obj_new_qstr(TV_QSTR_gc)};
    EXPECT_EQ(tv_call_function_n_kw(tv_load_global(TV_QSTR___import__), 1, 0, args),
              tv_module_get_builtin(TV_QSTR_gc, false));
}

// Both modules exist only as entries in the loaded-modules dict, so a successful import here means
// the registered object was returned.
TEST_F(RuntimeImport, registered_modules_are_found_while_sys_path_is_not_empty) {
    tv_obj_t pkg = tv_obj_new_module(Q("pkg"));
    tv_obj_t mod = tv_obj_new_module(Q("pkg.mod"));
    // `import pkg.mod` binds the name pkg, so the outer module is the result. A true fromlist asks
    // for names out of pkg.mod and therefore needs the inner one.
    EXPECT_EQ(import_name("pkg.mod"), pkg) << "without a fromlist the top module";
    EXPECT_EQ(import_name("pkg.mod", tv_const_true), mod) << "with one the innermost";
    // Swapping in an empty list makes the import of pkg fail although it is still registered. The
    // old list is kept so that it can be put back at the end.
    tv_obj_t saved = TV_STATE_ROOT(sys_mutable)[TV_SYS_MUTABLE_PATH];
    TV_STATE_ROOT(sys_mutable)[TV_SYS_MUTABLE_PATH] = tv_obj_new_list(0, nullptr);
    EXPECT_EQ(tv_test_error([] { import_name("pkg"); }), "ImportError: no module named 'pkg'");
    EXPECT_EQ(import_name("gc"), tv_module_get_builtin(TV_QSTR_gc, false)) << "built-in modules still import";
    TV_STATE_ROOT(sys_mutable)[TV_SYS_MUTABLE_PATH] = saved;
}

TEST_F(RuntimeImport, relative_names_resolve_against_the_importing_module) {
    tv_obj_t pkg = tv_obj_new_module(Q("pkg"));
    tv_obj_t sibling = tv_obj_new_module(Q("pkg.sibling"));
    tv_obj_t sub = tv_obj_new_module(Q("pkg.sub"));
    // Code running in pkg.sub: `from . import sibling` and `from .sibling import x`.
    tv_globals_set(tv_obj_to_ptr<tv_obj_module_t>(sub)->globals);
    // One level drops the last part of pkg.sub and leaves pkg; the empty name adds nothing, while
    // "sibling" gives pkg.sibling. Three levels reach past the top of a name with two parts.
    EXPECT_EQ(import_name("", tv_const_true, 1), pkg);
    EXPECT_EQ(import_name("sibling", tv_const_true, 1), sibling);
    EXPECT_EQ(tv_test_error([] { import_name("x", tv_const_true, 3); }),
              "ImportError: can't perform relative import");
    // In a package's __init__ (it has __path__), one level is the package.
    tv_store_attr(pkg, TV_QSTR___path__, tv_obj_new_qstr(Q("/lib/pkg")));
    tv_globals_set(tv_obj_to_ptr<tv_obj_module_t>(pkg)->globals);
    EXPECT_EQ(import_name("sibling", tv_const_true, 1), sibling);
    // The main module is no package.
    tv_globals_set(&TV_STATE_ROOT(dict_main));
    EXPECT_EQ(tv_test_error([] { import_name("x", tv_const_true, 1); }),
              "ImportError: can't perform relative import");

    // from pkg import sibling: not an attribute, so the submodule is imported.
    EXPECT_EQ(tv_import_from(pkg, Q("sibling")), sibling);
    EXPECT_EQ(tv_test_error([&] { tv_import_from(pkg, Q("absent")); }), "ImportError: no module named 'pkg.absent'");
}

tv_obj_t g_import_args[5];
// All five slots are rewritten on each call, unused ones with TV_OBJ_ABSENT, so a short argument
// list can't be masked by older values. The 77 shows that the override's result is handed back as
// it is.
tv_obj_t record_import(size_t n_args, const tv_obj_t *args) {
    for (size_t i = 0; i < 5; i++) {
        g_import_args[i] = i < n_args ? args[i] : TV_OBJ_ABSENT;
    }
    return tv_obj_new_small_int(77);
}
// With a minimum of 0 arguments, a call with too few still arrives and shows up in the recorded
// slots instead of as a TypeError.
TV_DEFINE_CONST_FUN_OBJ_VAR(record_import_obj, 0, record_import);

TEST_F(RuntimeImport, an_overriding_import_gets_the_five_arguments) {
    // The function lands in the override dict, where the import statement's lookup finds it. It
    // gets name, globals, locals (passed as None), fromlist and level, in that order, and no
    // module called "anything" has to exist.
    tv_store_attr(tv_obj_from_ptr(&tv_module_builtins), TV_QSTR___import__, tv_obj_from_ptr(&record_import_obj));
    EXPECT_EQ(import_name("anything", tv_const_true, 2), tv_obj_new_small_int(77));
    EXPECT_EQ(g_import_args[0], tv_obj_new_qstr(Q("anything")));
    EXPECT_EQ(g_import_args[1], tv_obj_from_ptr(tv_globals_get()));
    EXPECT_EQ(g_import_args[2], tv_const_none);
    EXPECT_EQ(g_import_args[3], tv_const_true);
    EXPECT_EQ(g_import_args[4], tv_obj_new_small_int(2));
}

} // namespace
