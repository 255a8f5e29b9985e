// Attribute lookup and binding: members of a type's locals dictionary bind
// to the instance when they are functions, static and class methods do not
// (class methods bind to the class), properties call their getter only in
// types that declare accessors, attr slots answer first, and the failure
// messages name the object's type or the type object.
#include <gtest/gtest.h>

#include <string>

#include "py/objmethodwrap.h"
#include "tests/unit/runtime_test_util.h"

namespace {

using RuntimeAttr = TvRuntimeFixture;

// Native functions here cast the object word straight back to this layout, so `base`, which
// carries the type pointer, has to stay the first member.
struct thing_t {
    tv_obj_base_t base;
    tv_int_t value;
};

// Does no type check of its own: it reads `value` from whatever object it is handed, so it must
// only be bound to objects laid out as `thing_t`.
tv_obj_t thing_value(tv_obj_t self) {
    return tv_obj_new_small_int(tv_obj_to_ptr<thing_t>(self)->value);
}
TV_DEFINE_CONST_FUN_OBJ_1(thing_value_obj, thing_value);

// `n` must be a small int, since it is unpacked without a check. With `value` 5 and `n` 10 the
// result is 15.
tv_obj_t thing_add(tv_obj_t self, tv_obj_t n) {
    return tv_obj_new_small_int(tv_obj_to_ptr<thing_t>(self)->value + tv_obj_small_int_value(n));
}
TV_DEFINE_CONST_FUN_OBJ_2(thing_add_obj, thing_add);

tv_obj_t thing_set_value(tv_obj_t self, tv_obj_t v) {
    tv_obj_to_ptr<thing_t>(self)->value = tv_obj_small_int_value(v);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(thing_set_value_obj, thing_set_value);

// Writes -1 rather than removing anything, which leaves a mark the property test can read to prove
// that the deleter ran.
tv_obj_t thing_del_value(tv_obj_t self) {
    tv_obj_to_ptr<thing_t>(self)->value = -1;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_1(thing_del_value_obj, thing_del_value);

// The wrappers hold function words, which a constant initialiser cannot
// compute from pointers, so these test records are writable static data
// filled in before each test.
tv_obj_static_class_method_t thing_static = {{&tv_type_staticmethod}, TV_OBJ_ABSENT};
tv_obj_static_class_method_t thing_class = {{&tv_type_classmethod}, TV_OBJ_ABSENT};
// `proxy` is indexed by role: 0 is the getter, 1 the setter and 2 the deleter.
tv_obj_property_t thing_prop = {{&tv_type_property}, {}};
tv_obj_property_t thing_ro_prop = {{&tv_type_property}, {}};
tv_obj_property_t thing_wo_prop = {{&tv_type_property}, {}};

// Has to run before any lookup reaches the wrappers, because until then their function words are
// still unset. Running it again is harmless, as it stores the same words each time.
void fill_wrappers() {
    thing_static.fun = tv_obj_from_ptr(&thing_add_obj);
    thing_class.fun = tv_obj_from_ptr(&thing_add_obj);
    thing_prop.proxy[0] = tv_obj_from_ptr(&thing_value_obj);
    thing_prop.proxy[1] = tv_obj_from_ptr(&thing_set_value_obj);
    thing_prop.proxy[2] = tv_obj_from_ptr(&thing_del_value_obj);
    thing_ro_prop.proxy[0] = tv_obj_from_ptr(&thing_value_obj);
    // None marks an accessor that was not given, so both storing to and deleting this property are
    // refused.
    thing_ro_prop.proxy[1] = tv_const_none;
    thing_ro_prop.proxy[2] = tv_const_none;
    // With None in the getter slot, a load raises "unreadable attribute" instead of calling
    // anything.
    thing_wo_prop.proxy[0] = tv_const_none;
    thing_wo_prop.proxy[1] = tv_obj_from_ptr(&thing_set_value_obj);
    thing_wo_prop.proxy[2] = tv_const_none;
}

// The keys are existing names reused as labels: `fget` holds the read-only property and `fset` the
// write-only one. `keys` is left out on purpose, since the tests use it as the missing attribute.
constexpr tv_rom_map_elem_t thing_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_add), TV_ROM_PTR(&thing_add_obj)},
    {TV_ROM_QSTR(TV_QSTR_value), TV_ROM_PTR(&thing_value_obj)},
    {TV_ROM_QSTR(TV_QSTR_staticmethod), TV_ROM_PTR(&thing_static)},
    {TV_ROM_QSTR(TV_QSTR_classmethod), TV_ROM_PTR(&thing_class)},
    {TV_ROM_QSTR(TV_QSTR_property), TV_ROM_PTR(&thing_prop)},
    {TV_ROM_QSTR(TV_QSTR_fget), TV_ROM_PTR(&thing_ro_prop)},
    {TV_ROM_QSTR(TV_QSTR_fset), TV_ROM_PTR(&thing_wo_prop)},
    {TV_ROM_QSTR(TV_QSTR_int), TV_ROM_INT(12)},
};
TV_DEFINE_CONST_DICT(thing_locals, thing_locals_table);

// One type declares its properties, the other does not.
TV_DEFINE_CONST_OBJ_TYPE(test_type_thing, TV_QSTR_object, TV_TYPE_FLAG_HAS_ACCESSORS, locals_dict, &thing_locals);
// Shares the same locals, so any difference in behaviour comes from the accessor flag alone. The
// name `tuple` lets the error texts show which of the two types was searched.
TV_DEFINE_CONST_OBJ_TYPE(test_type_plain, TV_QSTR_tuple, TV_TYPE_FLAG_NONE, locals_dict, &thing_locals);

// GoogleTest builds a new fixture object for each test, so the two instances start at 5 and 7
// again whatever an earlier test stored in them.
class RuntimeAttrThing : public TvRuntimeFixture {
protected:
    void SetUp() override {
        TvRuntimeFixture::SetUp();
        fill_wrappers();
    }
    thing_t thing_ = {{&test_type_thing}, 5};
    thing_t plain_ = {{&test_type_plain}, 7};
    tv_obj_t thing() {
        return tv_obj_from_ptr(&thing_);
    }
    tv_obj_t plain() {
        return tv_obj_from_ptr(&plain_);
    }
};

TEST_F(RuntimeAttrThing, a_function_in_the_locals_binds_to_the_instance) {
    tv_obj_t dest[2];
    // The result is a pair: the function in `dest[0]` and the instance to pass first in `dest[1]`.
    tv_load_method(thing(), TV_QSTR_add, dest);
    EXPECT_EQ(dest[0], tv_obj_from_ptr(&thing_add_obj));
    EXPECT_EQ(dest[1], thing());
    dest[1] = thing(); // call it the way the interpreter does
    // The call array is function, self, then arguments. Self is not part of the count, so one
    // positional argument is announced, and 5 + 10 gives 15.
    tv_obj_t call[3] = {dest[0], dest[1], tv_obj_new_small_int(10)};
    EXPECT_EQ(tv_call_method_n_kw(1, 0, call), tv_obj_new_small_int(15));

    // Read without a call: a bound method that remembers the instance.
    tv_obj_t bound = tv_load_attr(thing(), TV_QSTR_add);
    ASSERT_TRUE(tv_obj_is_exact_type(bound, &tv_type_bound_meth));
    EXPECT_EQ(tv_call_function_1(bound, tv_obj_new_small_int(1)), tv_obj_new_small_int(6));
    // `__class__` is answered by the bound method itself and is not passed on to the function it
    // wraps.
    EXPECT_EQ(tv_load_attr(bound, TV_QSTR___class__), tv_obj_from_ptr(&tv_type_bound_meth));
    // Other attribute loads go to the wrapped object.
    tv_obj_t wrapping_thing = tv_obj_new_bound_meth(thing(), tv_const_none);
    // The instance sits where the function normally goes, so the forwarded load finds its property
    // and calls the getter, giving 5.
    EXPECT_EQ(tv_load_attr(wrapping_thing, TV_QSTR_property), tv_obj_new_small_int(5));
    EXPECT_EQ(tv_test_error([&] { tv_store_attr(bound, TV_QSTR_add, tv_const_none); }),
              "AttributeError: can't set attribute 'add'");
}

TEST_F(RuntimeAttrThing, static_methods_stay_unbound_and_class_methods_bind_the_class) {
    tv_obj_t dest[2];
    tv_load_method(thing(), TV_QSTR_staticmethod, dest);
    EXPECT_EQ(dest[0], tv_obj_from_ptr(&thing_add_obj));
    // An absent second word tells the caller that there is no self to put in front of the
    // arguments.
    EXPECT_EQ(dest[1], TV_OBJ_ABSENT);
    EXPECT_EQ(tv_load_attr(thing(), TV_QSTR_staticmethod), tv_obj_from_ptr(&thing_add_obj));

    tv_load_method(thing(), TV_QSTR_classmethod, dest);
    EXPECT_EQ(dest[0], tv_obj_from_ptr(&thing_add_obj));
    // The stored function is the same as for the static method; only the second word differs, and
    // it is the instance's type, not the instance.
    EXPECT_EQ(dest[1], tv_obj_from_ptr(&test_type_thing));
    // Found with no instance: bound to the type searched.
    tv_convert_member_lookup(TV_OBJ_ABSENT, &test_type_plain, tv_obj_from_ptr(&thing_class), dest);
    EXPECT_EQ(dest[1], tv_obj_from_ptr(&test_type_plain));
    // Found for an object that is itself a type: bound to that object.
    dest[0] = dest[1] = TV_OBJ_ABSENT;
    // The object takes precedence over the type argument: `test_type_plain` is passed as well, yet
    // `tv_type_int` comes back.
    tv_convert_member_lookup(tv_obj_from_ptr(&tv_type_int), &test_type_plain, tv_obj_from_ptr(&thing_class), dest);
    EXPECT_EQ(dest[1], tv_obj_from_ptr(&tv_type_int));

    // A constant member is returned as it is.
    EXPECT_EQ(tv_load_attr(thing(), TV_QSTR_int), tv_obj_new_small_int(12));
}

TEST_F(RuntimeAttrThing, properties_call_their_getter_only_where_declared) {
    EXPECT_EQ(tv_load_attr(thing(), TV_QSTR_property), tv_obj_new_small_int(5));
    // The locals do hold this name, but without the accessor flag the property is reported as a
    // missing attribute rather than handed out as a raw object.
    EXPECT_EQ(tv_test_error([&] { tv_load_attr(plain(), TV_QSTR_property); }),
              "AttributeError: 'tuple' object has no attribute 'property'");
    EXPECT_EQ(tv_test_error([&] { tv_load_attr(thing(), TV_QSTR_fset); }), "AttributeError: unreadable attribute");

    tv_store_attr(thing(), TV_QSTR_property, tv_obj_new_small_int(9));
    EXPECT_EQ(thing_.value, 9);
    // Storing the absent word is how a delete is expressed. It reaches `proxy[2]`, which sets the
    // value to -1.
    tv_store_attr(thing(), TV_QSTR_property, TV_OBJ_ABSENT); // delete
    EXPECT_EQ(thing_.value, -1);
    tv_store_attr(thing(), TV_QSTR_fset, tv_obj_new_small_int(3));
    EXPECT_EQ(thing_.value, 3);

    // Covers each way a store can be refused: no setter, no deleter, a member that is not a
    // property, and a name that is not there. All of them give the same text.
    const struct {
        qstr attr;
        tv_obj_t value;
        const char *expected;
    } refused[] = {
        {TV_QSTR_fget, tv_obj_new_small_int(1), "AttributeError: can't set attribute 'fget'"},
        {TV_QSTR_fget, TV_OBJ_ABSENT, "AttributeError: can't set attribute 'fget'"},
        {TV_QSTR_fset, TV_OBJ_ABSENT, "AttributeError: can't set attribute 'fset'"},
        {TV_QSTR_add, tv_obj_new_small_int(1), "AttributeError: can't set attribute 'add'"},
        {TV_QSTR_keys, tv_obj_new_small_int(1), "AttributeError: can't set attribute 'keys'"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(tv_test_error([&] { tv_store_attr(thing(), r.attr, r.value); }), r.expected);
    }
    // Still 3 from the last accepted store, so none of the refused ones reached `thing_set_value`
    // or `thing_del_value`.
    EXPECT_EQ(thing_.value, 3);
}

TEST_F(RuntimeAttrThing, missing_attributes_name_the_type_or_the_type_object) {
    EXPECT_EQ(tv_test_error([&] { tv_load_attr(thing(), TV_QSTR_keys); }),
              "AttributeError: 'object' object has no attribute 'keys'");
    EXPECT_EQ(tv_test_error([] { tv_load_attr(tv_obj_new_small_int(1), TV_QSTR_keys); }),
              "AttributeError: 'int' object has no attribute 'keys'");
    EXPECT_EQ(tv_test_error([] { tv_load_attr(tv_obj_from_ptr(&tv_type_int), TV_QSTR_keys); }),
              "AttributeError: type object 'int' has no attribute 'keys'");
    tv_obj_t dest[2];
    // This variant reports a missing name through the result instead of raising. `dest` is not
    // initialised here, so the call itself must write both words.
    tv_load_method_maybe(thing(), TV_QSTR_keys, dest);
    EXPECT_EQ(dest[0], TV_OBJ_ABSENT);
    EXPECT_EQ(dest[1], TV_OBJ_ABSENT);
    EXPECT_EQ(tv_load_attr(tv_obj_new_small_int(1), TV_QSTR___class__), tv_obj_from_ptr(&tv_type_int));
    EXPECT_EQ(tv_load_attr(thing(), TV_QSTR___class__), tv_obj_from_ptr(&test_type_thing));
}

// ---- An attr slot that answers some names and defers others ----

tv_obj_t g_stored = TV_OBJ_ABSENT;
// `dest` carries both the request and the answer. An absent `dest[0]` asks for a load, and the
// slot answers by filling it; anything else is a store of `dest[1]`, or a delete when `dest[1]` is
// absent. A load that leaves both words untouched means "not found".
void slot_attr(tv_obj_t self, qstr attr, tv_obj_t *dest) {
    if (dest[0] == TV_OBJ_ABSENT) { // load
        if (attr == TV_QSTR_value) {
            dest[0] = tv_obj_new_small_int(99);
        } else if (attr == TV_QSTR_add) {
            dest[1] = TV_OBJ_MARKER; // not handled here: the locals dictionary decides
        } else if (attr == TV_QSTR_keys) {
            // Raises something other than AttributeError, so the protected lookup can be tested on
            // an error it must normally let through.
            tv_raise_ValueError(TV_ERROR_TEXT("negative shift count"));
        } else if (attr == TV_QSTR_fget) {
            tv_raise_msg(&tv_type_AttributeError, nullptr);
        }
        return;
    }
    if (attr == TV_QSTR_value) { // store or delete
        g_stored = dest[1];
        // Clearing `dest[0]` reports the store as done. For other names it stays set, and the
        // caller turns that into "can't set attribute".
        dest[0] = TV_OBJ_ABSENT;
    }
    TV_UNUSED(self);
}
TV_DEFINE_CONST_OBJ_TYPE(test_type_slot, TV_QSTR_object, TV_TYPE_FLAG_NONE, attr, slot_attr, locals_dict,
                         &thing_locals);

TEST_F(RuntimeAttrThing, the_attr_slot_answers_first_and_may_defer_to_the_locals) {
    thing_t obj = {{&test_type_slot}, 1};
    tv_obj_t o = tv_obj_from_ptr(&obj);
    EXPECT_EQ(tv_load_attr(o, TV_QSTR_value), tv_obj_new_small_int(99)); // shadows the locals' value
    tv_obj_t dest[2];
    tv_load_method(o, TV_QSTR_add, dest);
    // The slot put the marker in `dest[1]`, so the function was taken from the locals and bound to
    // `o` as in an ordinary lookup.
    EXPECT_EQ(dest[0], tv_obj_from_ptr(&thing_add_obj));
    EXPECT_EQ(dest[1], o);
    // The slot's "not found" is final: the locals' constant is not used.
    EXPECT_EQ(tv_test_error([&] { tv_load_attr(o, TV_QSTR_int); }),
              "AttributeError: 'object' object has no attribute 'int'");

    tv_store_attr(o, TV_QSTR_value, tv_obj_new_small_int(4));
    EXPECT_EQ(g_stored, tv_obj_new_small_int(4));
    tv_store_attr(o, TV_QSTR_value, TV_OBJ_ABSENT);
    EXPECT_EQ(g_stored, TV_OBJ_ABSENT);
    // Deferring to the locals works for loads only in this slot: a store to `add` leaves `dest[0]`
    // set and is therefore refused.
    EXPECT_EQ(tv_test_error([&] { tv_store_attr(o, TV_QSTR_add, tv_const_none); }),
              "AttributeError: can't set attribute 'add'");
}

TEST_F(RuntimeAttrThing, protected_lookup_swallows_attribute_errors_only_unless_asked) {
    thing_t obj = {{&test_type_slot}, 1};
    tv_obj_t o = tv_obj_from_ptr(&obj);
    // Both words start as None so that the later check for an absent word proves the call cleared
    // it.
    tv_obj_t dest[2] = {tv_const_none, tv_const_none};
    // An empty text from `tv_test_error` means that nothing was raised, so the AttributeError from
    // the slot was swallowed.
    EXPECT_EQ(tv_test_error([&] { tv_load_method_protected(o, TV_QSTR_fget, dest, false); }), "");
    EXPECT_EQ(dest[0], TV_OBJ_ABSENT);
    EXPECT_EQ(tv_test_error([&] { tv_load_method_protected(o, TV_QSTR_keys, dest, false); }),
              "ValueError: negative shift count");
    // Put back to None, otherwise the absent word left by the first lookup would satisfy the check
    // below by itself.
    dest[0] = tv_const_none;
    // With the last argument true, the ValueError that escaped a moment ago is swallowed as well.
    EXPECT_EQ(tv_test_error([&] { tv_load_method_protected(o, TV_QSTR_keys, dest, true); }), "");
    EXPECT_EQ(dest[0], TV_OBJ_ABSENT);
    tv_load_method_protected(o, TV_QSTR_value, dest, false);
    EXPECT_EQ(dest[0], tv_obj_new_small_int(99));
}

} // namespace
