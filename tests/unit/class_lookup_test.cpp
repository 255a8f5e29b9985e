// User classes built through type(name, bases, dict): the checks on the
// arguments, the lookup order through the bases, instance and class
// attributes, properties and descriptors, __getattr__ and __setattr__,
// super with explicit arguments, and isinstance/issubclass.
#include <gtest/gtest.h>

#include "tests/unit/class_test_util.h"

namespace {

using ClassLookup = TvRuntimeFixture;

// Methods that say which class they were found in.
tv_obj_t from_a(size_t, const tv_obj_t *) {
    return tv_test_str("A");
}
tv_obj_t from_b(size_t, const tv_obj_t *) {
    return tv_test_str("B");
}
tv_obj_t from_c(size_t, const tv_obj_t *) {
    return tv_test_str("C");
}

// Reads value through tv_load_attr on self, so the ordinary lookup applies: an instance member
// hides the class member of the same name. The shadowing test relies on this when it calls get().
tv_obj_t get_value(size_t, const tv_obj_t *a) {
    return tv_load_attr(a[0], tv_test_qstr("value"));
}

// tv_test_error runs the lambda and answers the raised error as its type, a colon and the message.
// An expected text of "TypeError: " with nothing after the blank therefore means the error carries
// an empty message, not that the message is ignored.
TEST_F(ClassLookup, type_refuses_bad_arguments_with_the_right_errors) {
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t args[2] = {tv_test_str("A"), tv_const_none};
                  // The two numbers are the count of positional arguments and the count of keyword
                  // pairs. Two positional arguments fit neither the one-argument form, type(obj),
                  // nor the three-argument form that builds a class.
                  tv_call_function_n_kw(tv_obj_from_ptr(&tv_type_type), 2, 0, args);
              }),
              "TypeError: type takes 1 or 3 arguments");
    EXPECT_EQ(tv_test_error([] {
                  // The bases and the dictionary are valid here, so the integer in place of the
                  // name is what must be refused. The next check keeps the name valid and gives a
                  // list where the bases tuple belongs.
                  tv_obj_t args[3] = {tv_test_int(1), tv_obj_new_tuple(0, nullptr), tv_obj_new_dict(0)};
                  tv_call_function_n_kw(tv_obj_from_ptr(&tv_type_type), 3, 0, args);
              }),
              "TypeError: ");
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t args[3] = {tv_test_str("A"), tv_obj_new_list(0, nullptr), tv_obj_new_dict(0)};
                  tv_call_function_n_kw(tv_obj_from_ptr(&tv_type_type), 3, 0, args);
              }),
              "TypeError: ");
    // The bases do arrive as a tuple this time, but its one element is an integer and not a type,
    // so the check has to look at the elements too.
    EXPECT_EQ(tv_test_error([] { tv_test_class("A", {tv_test_int(3)}, {}); }), "TypeError: ");
    // The function type is a real type that does not allow subclassing, which is a separate
    // refusal from a base that is no type, and its message names the type.
    EXPECT_EQ(tv_test_error([] { tv_test_class("A", {tv_obj_from_ptr(&tv_test_type_method)}, {}); }),
              "TypeError: type 'function' isn't an acceptable base type");
    EXPECT_EQ(tv_test_error([] {
                  // An instance has to embed the native data of its built-in base, and list and
                  // dict each bring a layout of their own, so one instance cannot serve both.
                  tv_test_class("A", {tv_obj_from_ptr(&tv_type_list), tv_obj_from_ptr(&tv_type_dict)}, {});
              }),
              "TypeError: multiple bases have instance lay-out conflict");
    // The conflict is found through user bases too.
    EXPECT_EQ(tv_test_error([] {
                  // L has a list part only by inheritance. Pairing it with dict must fail just as
                  // list and dict did directly, so the layout check has to follow L down to its
                  // native base.
                  tv_obj_t l = tv_test_class("L", {tv_obj_from_ptr(&tv_type_list)}, {});
                  tv_test_class("A", {l, tv_obj_from_ptr(&tv_type_dict)}, {});
              }),
              "TypeError: multiple bases have instance lay-out conflict");
}

TEST_F(ClassLookup, class_record_has_the_user_flags_and_prints_as_a_class) {
    // The expectations run inside the lambda, and the empty string expected at the end says that
    // no error was raised on the way. Without that outer check an early exception would silently
    // skip the remaining expectations.
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t a = tv_test_class("A", {}, {});
        // t points at the class record itself and not at a copy, so the flags read through it
        // after B is created show what that creation changed in A.
        const tv_obj_type_t *t = tv_obj_to_ptr<const tv_obj_type_t>(a);
        EXPECT_EQ(t->flags, 0x021c);
        EXPECT_EQ(tv_test_repr(a), "<class 'A'>");
        EXPECT_EQ(tv_test_repr(tv_test_getattr(a, "__name__")), "'A'");
        // A class given no bases still reports object as its base, in a tuple of one element.
        EXPECT_EQ(tv_test_repr(tv_test_getattr(a, "__bases__")), "(<class 'object'>,)");
        tv_obj_t b = tv_test_class("B", {a}, {});
        EXPECT_TRUE(t->flags & TV_TYPE_FLAG_SUBCLASSED);
        EXPECT_EQ(tv_test_repr(tv_test_getattr(b, "__bases__")), "(<class 'A'>,)");
        // A comes before its own subclass B in the bases. CPython refuses that order because it
        // can build no consistent C3 linearisation; the depth-first walk used here needs none, so
        // the class is accepted.
        tv_obj_t c = tv_test_class("C", {a, b}, {});
        EXPECT_EQ(tv_test_repr(tv_test_getattr(c, "__bases__")), "(<class 'A'>, <class 'B'>)");
        EXPECT_EQ(tv_obj_from_ptr(tv_obj_get_type(tv_test_new(c))), c);
    }), "");
}

// D(A, B) with A(C) and B(C): the walk visits D, A, C, then B.
TEST_F(ClassLookup, lookup_is_depth_first_left_to_right) {
    EXPECT_EQ(tv_test_error([] {
        // C defines both m and only_c, while A adds nothing. That makes the position of C in the
        // walk visible: m is also defined in B, so the answer tells which of the two was reached
        // first.
        tv_obj_t c = tv_test_class("C", {}, {{"m", tv_test_method(from_c)}, {"only_c", tv_test_method(from_c)}});
        tv_obj_t a = tv_test_class("A", {c}, {});
        tv_obj_t b = tv_test_class("B", {c}, {{"m", tv_test_method(from_b)}, {"only_b", tv_test_method(from_b)}});
        tv_obj_t d = tv_test_class("D", {a, b}, {});
        tv_obj_t x = tv_test_new(d);
        // The walk finds no m in D or A, goes down into C and stops there, before B. CPython's
        // order would be D, A, B, C and would answer "B", so this line pins a deliberate
        // difference in behaviour.
        EXPECT_EQ(tv_test_str_of(tv_test_call_method(x, "m")), "C");
        // A and C have no only_b, so the walk must come back from the first branch and go on with
        // the second base instead of giving up.
        EXPECT_EQ(tv_test_str_of(tv_test_call_method(x, "only_b")), "B");
        EXPECT_EQ(tv_test_str_of(tv_test_call_method(x, "only_c")), "C");
        // A class defining the method itself wins over every base.
        tv_obj_t e = tv_test_class("E", {d}, {{"m", tv_test_method(from_a)}});
        EXPECT_EQ(tv_test_str_of(tv_test_call_method(tv_test_new(e), "m")), "A");
    }), "");
    EXPECT_EQ(tv_test_error([] {
                  // D has no bases and no members, so the search runs to its end. The message
                  // names the class of the instance, not the place where the search stopped.
                  tv_obj_t d = tv_test_class("D", {}, {});
                  tv_test_getattr(tv_test_new(d), "missing");
              }),
              "AttributeError: 'D' object has no attribute 'missing'");
}

TEST_F(ClassLookup, instance_members_shadow_class_members_and_can_be_deleted) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t a = tv_test_class("A", {}, {{"value", tv_test_int(1)}, {"get", tv_test_method(get_value)}});
        tv_obj_t x = tv_test_new(a);
        EXPECT_EQ(tv_test_getattr(x, "value"), tv_test_int(1));
        // The store creates a member on x and leaves the class's 1 untouched. From here on x holds
        // 2 and A holds 1 under the same name.
        tv_store_attr(x, tv_test_qstr("value"), tv_test_int(2));
        EXPECT_EQ(tv_test_call_method(x, "get"), tv_test_int(2));
        // The dictionary of the instance lists its own members only: the class's get is absent,
        // and value appears with the instance's 2.
        EXPECT_EQ(tv_test_repr(tv_test_getattr(x, "__dict__")), "{'value': 2}");
        EXPECT_EQ(tv_test_getattr(x, "__class__"), a);
        // Storing TV_OBJ_ABSENT is how an attribute is deleted. With the instance member gone, the
        // next read falls through to the class and finds 1 again.
        tv_store_attr(x, tv_test_qstr("value"), TV_OBJ_ABSENT);
        EXPECT_EQ(tv_test_getattr(x, "value"), tv_test_int(1));
    }), "");
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t x = tv_test_new(tv_test_class("A", {}, {}));
                  // Deleting a name that the instance does not hold is an error, and it is
                  // reported in the words of a failed store because deletion takes the same path.
                  tv_store_attr(x, tv_test_qstr("nothing"), TV_OBJ_ABSENT);
              }),
              "AttributeError: can't set attribute 'nothing'");
    // The __dict__ copy is read-only.
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t x = tv_test_new(tv_test_class("A", {}, {}));
                  tv_obj_dict_store(tv_test_getattr(x, "__dict__"), tv_test_str("k"), tv_test_int(1));
              }),
              "TypeError: ");
}

tv_obj_t classmethod_answer(size_t, const tv_obj_t *a) {
    return a[0]; // the class it is bound to
}
// Answers the number of arguments received, which shows whether a self or a class was slipped in:
// a static method called with nothing must see 0.
tv_obj_t static_answer(size_t n, const tv_obj_t *) {
    return tv_test_int((tv_int_t)n);
}

TEST_F(ClassLookup, class_methods_bind_to_the_class_searched_and_static_methods_bind_nothing) {
    EXPECT_EQ(tv_test_error([] {
        // The wrappers are made by calling the types classmethod and staticmethod on plain
        // functions, as the decorators do in Python code, and are then placed in the class
        // dictionary.
        tv_obj_t cm_args[1] = {tv_test_method(classmethod_answer)};
        tv_obj_t cm = tv_call_function_n_kw(tv_obj_from_ptr(&tv_type_classmethod), 1, 0, cm_args);
        tv_obj_t sm_args[1] = {tv_test_method(static_answer)};
        tv_obj_t sm = tv_call_function_n_kw(tv_obj_from_ptr(&tv_type_staticmethod), 1, 0, sm_args);
        tv_obj_t a = tv_test_class("A", {}, {{"cm", cm}, {"sm", sm}});
        tv_obj_t b = tv_test_class("B", {a}, {});
        // cm is stored in A but looked up through B, and the answer must be B. Binding to the
        // class where the method was found would give A and break alternative constructors in
        // subclasses.
        EXPECT_EQ(tv_test_call_method(b, "cm"), b);
        EXPECT_EQ(tv_test_call_method(tv_test_new(b), "cm"), b);
        EXPECT_EQ(tv_test_call_method(tv_test_new(b), "sm"), tv_test_int(0));
        // The one explicit argument is the whole count. A bound class would make the answer 2.
        EXPECT_EQ(tv_test_call_method(b, "sm", {tv_test_int(5)}), tv_test_int(1));
    }), "");
}

TEST_F(ClassLookup, class_attributes_can_be_stored_and_deleted_on_user_classes_only) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t a = tv_test_class("A", {}, {});
        tv_obj_t x = tv_test_new(a);
        // x exists before k is stored on its class, and it sees the 7 all the same, since the
        // lookup goes to the class at the time of the read.
        tv_store_attr(a, tv_test_qstr("k"), tv_test_int(7));
        EXPECT_EQ(tv_test_getattr(x, "k"), tv_test_int(7));
        tv_store_attr(a, tv_test_qstr("k"), TV_OBJ_ABSENT);
        // The nested tv_test_error catches the expected failure, so the outer lambda still ends
        // without an error and can be compared with the empty string.
        EXPECT_EQ(tv_test_error([x] { tv_test_getattr(x, "k"); }), "AttributeError: 'A' object has no attribute 'k'");
    }), "");
    EXPECT_EQ(tv_test_error([] {
                  // __dict__ of a class is a read-only copy; a type without a
                  // dictionary gives an empty one.
                  tv_obj_t a = tv_test_class("A", {}, {{"k", tv_test_int(1)}});
                  tv_obj_t d = tv_test_getattr(a, "__dict__");
                  EXPECT_EQ(tv_test_repr(d), "{'k': 1}");
                  EXPECT_EQ(tv_test_error([d] { tv_obj_dict_store(d, tv_test_str("j"), tv_test_int(2)); }), "TypeError: ");
                  EXPECT_EQ(tv_test_repr(tv_test_getattr(tv_obj_from_ptr(&tv_type_NoneType), "__dict__")), "{}");
              }),
              "");
    // list is a built-in type, so a store on it is refused even though the same call works on a
    // class made by type().
    EXPECT_EQ(tv_test_error([] { tv_store_attr(tv_obj_from_ptr(&tv_type_list), tv_test_qstr("k"), tv_test_int(1)); }),
              "AttributeError: can't set attribute 'k'");
    // A user class does accept stores, so this failure comes from k not being there to delete. The
    // message is the same as for the built-in type.
    EXPECT_EQ(tv_test_error([] { tv_store_attr(tv_test_class("A", {}, {}), tv_test_qstr("k"), TV_OBJ_ABSENT); }),
              "AttributeError: can't set attribute 'k'");
}

tv_obj_t prop_get(size_t, const tv_obj_t *a) {
    // Multiplies by ten so that the result of the getter can't be mistaken for the raw _v: a
    // stored 4 must read back as 40.
    return tv_obj_new_small_int(10 * tv_obj_small_int_value(tv_load_attr(a[0], tv_test_qstr("_v"))));
}
tv_obj_t prop_set(size_t, const tv_obj_t *a) {
    tv_store_attr(a[0], tv_test_qstr("_v"), a[1]);
    return tv_const_none;
}
tv_obj_t prop_del(size_t, const tv_obj_t *a) {
    // Leaves a mark instead of removing _v. The next read of the property gives 10 * -1 = -10,
    // which proves that the deleter ran.
    tv_store_attr(a[0], tv_test_qstr("_v"), tv_test_int(-1));
    return tv_const_none;
}

// The arguments go in by position as getter, setter and deleter. None in a place means that the
// property lacks that operation.
tv_obj_t make_property(tv_obj_t get, tv_obj_t set, tv_obj_t del) {
    tv_obj_t args[3] = {get, set, del};
    return tv_call_function_n_kw(tv_obj_from_ptr(&tv_type_property), 3, 0, args);
}

TEST_F(ClassLookup, properties_run_their_getter_setter_and_deleter) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t p = make_property(tv_test_method(prop_get), tv_test_method(prop_set), tv_test_method(prop_del));
        // _v starts as a class member with 1, so the getter works on a new instance before the
        // setter has run and gives 10.
        tv_obj_t a = tv_test_class("A", {}, {{"v", p}, {"_v", tv_test_int(1)}});
        EXPECT_TRUE(tv_obj_to_ptr<const tv_obj_type_t>(a)->flags & TV_TYPE_FLAG_HAS_ACCESSORS);
        tv_obj_t x = tv_test_new(a);
        EXPECT_EQ(tv_test_getattr(x, "v"), tv_test_int(10));
        // The store is routed to prop_set, which puts _v = 4 on x itself. No member named v is
        // made on x, and the class's _v stays 1.
        tv_store_attr(x, tv_test_qstr("v"), tv_test_int(4));
        EXPECT_EQ(tv_test_getattr(x, "v"), tv_test_int(40));
        tv_store_attr(x, tv_test_qstr("v"), TV_OBJ_ABSENT);
        EXPECT_EQ(tv_test_getattr(x, "v"), tv_test_int(-10));
        // The flag is inherited, so a subclass's instances run it too.
        tv_obj_t b = tv_test_class("B", {a}, {});
        EXPECT_TRUE(tv_obj_to_ptr<const tv_obj_type_t>(b)->flags & TV_TYPE_FLAG_HAS_ACCESSORS);
        // This is a new instance of B, so the _v left on x plays no part. It finds A's _v = 1 and
        // gives 10.
        EXPECT_EQ(tv_test_getattr(tv_test_new(b), "v"), tv_test_int(10));
        // On the class, the property itself comes back.
        EXPECT_EQ(tv_test_getattr(a, "v"), p);
        // getter/setter/deleter copy the property with one entry replaced.
        tv_obj_t q = tv_test_call_method(p, "setter", {tv_const_none});
        EXPECT_NE(q, p);
        EXPECT_EQ(tv_obj_to_ptr<tv_obj_property_t>(q)->proxy[1], tv_const_none);
        EXPECT_NE(tv_obj_to_ptr<tv_obj_property_t>(p)->proxy[1], tv_const_none);
        EXPECT_EQ(tv_obj_to_ptr<tv_obj_property_t>(q)->proxy[0], tv_obj_to_ptr<tv_obj_property_t>(p)->proxy[0]);
    }), "");
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t a = tv_test_class("A", {}, {{"v", make_property(tv_const_none, tv_const_none, tv_const_none)}});
                  tv_test_getattr(tv_test_new(a), "v");
              }),
              "AttributeError: unreadable attribute");
    EXPECT_EQ(tv_test_error([] {
                  // With a getter but no setter the property is read-only. The store must fail and
                  // not fall back to creating an instance member that hides the property.
                  tv_obj_t p = make_property(tv_test_method(prop_get), tv_const_none, tv_const_none);
                  tv_obj_t a = tv_test_class("A", {}, {{"v", p}});
                  tv_store_attr(tv_test_new(a), tv_test_qstr("v"), tv_test_int(1));
              }),
              "AttributeError: can't set attribute 'v'");
}

TEST_F(ClassLookup, a_special_accessor_cannot_join_an_already_subclassed_class) {
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t a = tv_test_class("A", {}, {});
                  // The result is dropped on purpose, since creating B is enough to mark A as
                  // subclassed. Subclasses take the accessor flag from their base when they are
                  // made, so a flag added to A afterwards would not reach B.
                  tv_test_class("B", {a}, {});
                  // The property has None for all three entries and is still refused: what counts
                  // is that the value is a property, not what it can do.
                  tv_store_attr(a, tv_test_qstr("v"), make_property(tv_const_none, tv_const_none, tv_const_none));
              }),
              "AttributeError: can't add special method to already-subclassed class");
    EXPECT_EQ(tv_test_error([] {
        // Before any subclass exists, storing one earns the flag.
        tv_obj_t a = tv_test_class("A", {}, {{"_v", tv_test_int(2)}});
        // A has no subclass yet, so the store succeeds and the getter runs at once on a new
        // instance: 10 * 2 = 20.
        tv_store_attr(a, tv_test_qstr("v"), make_property(tv_test_method(prop_get), tv_const_none, tv_const_none));
        EXPECT_EQ(tv_test_getattr(tv_test_new(a), "v"), tv_test_int(20));
        // A plain value can still be added to a subclassed class.
        tv_test_class("B", {a}, {});
        tv_store_attr(a, tv_test_qstr("plain"), tv_test_int(3));
    }), "");
}

// A descriptor class: __get__(self, obj, cls) answers (obj is cls's
// instance) as a tuple, __set__ stores the value doubled on the instance.
tv_obj_t desc_get(size_t, const tv_obj_t *a) {
    // a[0] is the descriptor itself, so the instance and the class come from a[1] and a[2].
    tv_obj_t items[2] = {a[1], a[2]};
    return tv_obj_new_tuple(2, items);
}
tv_obj_t desc_set(size_t, const tv_obj_t *a) {
    // Stores under raw and not under the descriptor's own name, because storing to field again
    // from here would call __set__ once more without end.
    tv_store_attr(a[1], tv_test_qstr("raw"), tv_obj_new_small_int(2 * tv_obj_small_int_value(a[2])));
    return tv_const_none;
}
tv_obj_t set_name_hook(size_t, const tv_obj_t *a) {
    // Runs as __set_name__(self, owner, name) and keeps both values on the descriptor object,
    // where the test can read them back.
    tv_store_attr(a[0], tv_test_qstr("owner"), a[1]);
    tv_store_attr(a[0], tv_test_qstr("name"), a[2]);
    return tv_const_none;
}

TEST_F(ClassLookup, descriptors_get_set_and_hear_their_name) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t desc_cls = tv_test_class("Desc", {},
                                          {{"__get__", tv_test_method(desc_get)},
                                           {"__set__", tv_test_method(desc_set)},
                                           {"__set_name__", tv_test_method(set_name_hook)}});
        tv_obj_t d = tv_test_new(desc_cls);
        // Creating A calls __set_name__ on d with A and "field". No instance of A is needed for
        // that, so owner and name can be checked straight away.
        tv_obj_t a = tv_test_class("A", {}, {{"field", d}});
        EXPECT_TRUE(tv_obj_to_ptr<const tv_obj_type_t>(a)->flags & TV_TYPE_FLAG_HAS_ACCESSORS);
        EXPECT_EQ(tv_test_getattr(d, "owner"), a);
        EXPECT_EQ(tv_test_str_of(tv_test_getattr(d, "name")), "field");
        tv_obj_t x = tv_test_new(a);
        tv_obj_t got = tv_test_getattr(x, "field");
        size_t len;
        tv_obj_t *items;
        tv_obj_tuple_get(got, &len, &items);
        // A failed ASSERT returns from the lambda, which keeps the reads of items[0] and items[1]
        // below from running past a shorter tuple.
        ASSERT_EQ(len, 2u);
        EXPECT_EQ(items[0], x);
        EXPECT_EQ(items[1], a);
        // The store goes to desc_set, which writes 2 * 21 = 42 to raw on x.
        tv_store_attr(x, tv_test_qstr("field"), tv_test_int(21));
        EXPECT_EQ(tv_test_getattr(x, "raw"), tv_test_int(42));
    }), "");
}

tv_obj_t getattr_hook(size_t, const tv_obj_t *a) {
    // Puts the requested name beside a fixed marker, so a result shows both that the hook ran and
    // which name it was asked for.
    tv_obj_t items[2] = {tv_test_str("dyn"), a[1]};
    return tv_obj_new_tuple(2, items);
}
tv_obj_t setattr_hook(size_t, const tv_obj_t *a) {
    // Records the last store instead of storing it under its own name.
    tv_obj_t items[2] = {a[1], a[2]};
    // Writes to the member map directly. A tv_store_attr on the same instance would find
    // __setattr__ on its class and enter this hook again, without end.
    tv_map_t *members = &tv_obj_to_ptr<tv_obj_instance_t>(a[0])->members;
    // The lookup adds the slot on the first store and finds it again on later ones, so last holds
    // the most recent name and value.
    tv_map_lookup(members, tv_test_str("last"), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = tv_obj_new_tuple(2, items);
    return tv_const_none;
}

TEST_F(ClassLookup, getattr_runs_only_when_lookup_fails_and_never_for_hook_names) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t a = tv_test_class("A", {}, {{"__getattr__", tv_test_method(getattr_hook)}, {"real", tv_test_int(1)}});
        tv_obj_t x = tv_test_new(a);
        // real is found on the class, so the hook must stay out; its tuple would not equal 1.
        EXPECT_EQ(tv_test_getattr(x, "real"), tv_test_int(1));
        EXPECT_EQ(tv_test_repr(tv_test_getattr(x, "other")), "('dyn', 'other')");
    }), "");
    // (__getattr__ itself is exempt too, but here the class defines it.)
    static const char *const exempt[] = {"__get__", "__set__", "__delete__", "__setattr__", "__delattr__",
                                         "__set_name__"};
    // The hook would answer a tuple for whatever name it is given, so an instance asked for
    // __get__ would seem to be a descriptor. These names must therefore end in the ordinary
    // AttributeError although the class has a __getattr__.
    for (const char *name : exempt) {
        std::string err = tv_test_error([name] {
            tv_obj_t a = tv_test_class("A", {}, {{"__getattr__", tv_test_method(getattr_hook)}});
            tv_test_getattr(tv_test_new(a), name);
        });
        EXPECT_EQ(err, std::string("AttributeError: 'A' object has no attribute '") + name + "'");
    }
}

TEST_F(ClassLookup, setattr_hook_takes_stores_not_found_elsewhere) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t a = tv_test_class("A", {}, {{"__setattr__", tv_test_method(setattr_hook)}});
        // The hook needs the same flag as properties and descriptors, so that stores on instances
        // of A look at the class before they write a member.
        EXPECT_TRUE(tv_obj_to_ptr<const tv_obj_type_t>(a)->flags & TV_TYPE_FLAG_HAS_ACCESSORS);
        tv_obj_t x = tv_test_new(a);
        tv_store_attr(x, tv_test_qstr("colour"), tv_test_int(5));
        EXPECT_EQ(tv_test_repr(tv_test_getattr(x, "last")), "('colour', 5)");
        // colour was handed to the hook and never became a member, so reading it fails. Only last,
        // which the hook wrote itself, is there.
        EXPECT_EQ(tv_test_error([x] { tv_test_getattr(x, "colour"); }),
                  "AttributeError: 'A' object has no attribute 'colour'");
    }), "");
}

// A class body run by __build_class__: it stores into the namespace it is
// given as locals.
tv_obj_t class_body() {
    // tv_store_name writes to the current locals, which are the new class's namespace while the
    // body runs. Both names thus become class members.
    tv_store_name(tv_test_qstr("colour"), tv_test_str("red"));
    tv_store_name(tv_test_qstr("m"), tv_test_method(from_a));
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_0(class_body_obj, class_body);

TEST_F(ClassLookup, build_class_runs_the_body_in_a_fresh_namespace) {
    EXPECT_EQ(tv_test_error([] {
                  // Remembers the current locals, because building the class swaps in a namespace
                  // for the body and has to put the old one back afterwards.
                  tv_obj_dict_t *before = tv_locals_get();
                  tv_obj_t base = tv_test_class("Base", {}, {});
                  // The order is the body function, the class name and then the bases, as the
                  // interpreter passes them for a class statement.
                  tv_obj_t args[3] = {tv_obj_from_ptr(&class_body_obj), tv_test_str("Made"), base};
                  tv_obj_t cls = tv_call_function_n_kw(tv_load_build_class(), 3, 0, args);
                  EXPECT_EQ(tv_locals_get(), before);
                  EXPECT_EQ(tv_test_repr(cls), "<class 'Made'>");
                  EXPECT_EQ(tv_test_str_of(tv_test_getattr(cls, "colour")), "red");
                  tv_obj_t x = tv_test_new(cls);
                  EXPECT_EQ(tv_test_str_of(tv_test_call_method(x, "m")), "A");
                  EXPECT_EQ(tv_call_function_2(tv_obj_from_ptr(&tv_builtin_isinstance_obj), x, base), tv_const_true);
                  // Neither Made nor Base defines __call__, so the instance is not callable, while
                  // the class is, since calling it makes instances.
                  EXPECT_FALSE(tv_obj_is_callable(x));
                  EXPECT_TRUE(tv_obj_is_callable(cls));
                  // The names stored by the body did not leak into the globals.
                  EXPECT_EQ(tv_test_error([] { tv_load_global(tv_test_qstr("colour")); }),
                            "NameError: name 'colour' isn't defined");
              }),
              "");
}

// ---- super ----

tv_obj_t super_of(tv_obj_t type, tv_obj_t obj) {
    // The explicit form super(type, obj): the search starts in the bases of type, and whatever it
    // finds is bound to obj.
    tv_obj_t args[2] = {type, obj};
    return tv_call_function_n_kw(tv_obj_from_ptr(&tv_type_super), 2, 0, args);
}

TEST_F(ClassLookup, super_finds_the_bases_version_and_object_init) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t base = tv_test_class("Base", {}, {{"m", tv_test_method(from_b)}});
        tv_obj_t derived = tv_test_class("Derived", {base}, {{"m", tv_test_method(from_a)}});
        tv_obj_t x = tv_test_new(derived);
        EXPECT_EQ(tv_test_str_of(tv_test_call_method(x, "m")), "A");
        EXPECT_EQ(tv_test_str_of(tv_test_call_method(super_of(derived, x), "m")), "B");
        // Through the interpreter's fast form too.
        tv_obj_t dest[3] = {TV_OBJ_ABSENT, derived, x};
        tv_load_super_method(tv_test_qstr("m"), dest);
        EXPECT_EQ(tv_test_str_of(tv_call_method_self_n_kw(dest[0], dest[1], 0, 0, nullptr)), "B");
        // A plain class's super().__init__ is object.__init__.
        EXPECT_EQ(tv_test_call_method(super_of(base, tv_test_new(base)), "__init__"), tv_const_none);
        std::string printed = tv_test_str_of(super_of(derived, x));
        // rfind with position 0 can match at the start alone, so this is a prefix test. The
        // address after 0x differs from run to run and is left out; the printed text is shown on
        // failure.
        EXPECT_EQ(printed.rfind("<super: <class 'Derived'>, <Derived object at 0x", 0), 0u) << printed;
    }), "");
    EXPECT_EQ(tv_test_error([] { super_of(tv_test_int(1), tv_test_int(1)); }),
              "TypeError: first argument to super() must be type");
    // The first argument is a class here, but 1 is no instance of it, so the pair is refused when
    // the super object is made.
    EXPECT_EQ(tv_test_error([] { super_of(tv_test_class("A", {}, {}), tv_test_int(1)); }), "TypeError: ");
    // The form without arguments relies on the compiler to supply the class and self. A direct
    // call has neither and must fail.
    EXPECT_EQ(tv_test_error([] { tv_call_function_n_kw(tv_obj_from_ptr(&tv_type_super), 0, 0, nullptr); }),
              "TypeError: ");
}

// ---- isinstance / issubclass ----

TEST_F(ClassLookup, isinstance_and_issubclass_follow_the_bases_and_accept_tuples) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t c = tv_test_class("C", {}, {});
        tv_obj_t a = tv_test_class("A", {c}, {});
        tv_obj_t b = tv_test_class("B", {}, {});
        // D reaches C through its second base A, so a check that followed the first base alone
        // would miss it.
        tv_obj_t d = tv_test_class("D", {b, a}, {});
        tv_obj_t l = tv_test_class("L", {tv_obj_from_ptr(&tv_type_list)}, {});
        tv_obj_t obj = tv_obj_from_ptr(&tv_type_object);
        tv_obj_t isinst = tv_obj_from_ptr(&tv_builtin_isinstance_obj);
        tv_obj_t issub = tv_obj_from_ptr(&tv_builtin_issubclass_obj);
        struct Case {
            tv_obj_t fn, x, info, want;
        };
        tv_obj_t a_or_b[2] = {a, b};
        // A tuple asks whether one of its classes matches. C gives false against (A, B), because
        // it is a base of A and not derived from it, while D matches. An empty tuple matches
        // nothing.
        tv_obj_t ab = tv_obj_new_tuple(2, a_or_b);
        tv_obj_t list_t = tv_obj_from_ptr(&tv_type_list);
        const Case cases[] = {
            {issub, d, c, tv_const_true},
            {issub, d, a, tv_const_true},
            {issub, c, d, tv_const_false},
            {issub, a, b, tv_const_false},
            {issub, c, ab, tv_const_false},
            {issub, d, ab, tv_const_true},
            {issub, a, obj, tv_const_true},
            {issub, list_t, obj, tv_const_true},
            {issub, l, list_t, tv_const_true},
            {isinst, tv_test_new(d), c, tv_const_true},
            {isinst, tv_test_new(c), a, tv_const_false},
            {isinst, tv_test_int(3), obj, tv_const_true},
            {isinst, tv_test_int(3), tv_obj_from_ptr(&tv_type_int), tv_const_true},
            {isinst, tv_test_new(l), list_t, tv_const_true},
            {isinst, tv_test_new(b), ab, tv_const_true},
            {isinst, tv_test_new(b), tv_obj_from_ptr(&tv_const_empty_tuple_obj), tv_const_false},
        };
        for (size_t i = 0; i < TV_ARRAY_SIZE(cases); i++) {
            tv_obj_t args[2] = {cases[i].x, cases[i].info};
            // Results are compared by identity with the True and False objects, and the index in
            // the message tells which row failed.
            EXPECT_EQ(tv_call_function_n_kw(cases[i].fn, 2, 0, args), cases[i].want) << "case " << i;
        }
    }), "");
    EXPECT_EQ(tv_test_error([] {
                  // 1 is an instance of int, but issubclass wants a class as its first argument
                  // and does not take the type of a value instead.
                  tv_obj_t args[2] = {tv_test_int(1), tv_obj_from_ptr(&tv_type_int)};
                  tv_call_function_n_kw(tv_obj_from_ptr(&tv_builtin_issubclass_obj), 2, 0, args);
              }),
              "TypeError: issubclass() arg 1 must be a class");
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t args[2] = {tv_test_int(1), tv_test_int(2)};
                  // The message says issubclass() although isinstance was called: both use one
                  // check of the second argument and share its text.
                  tv_call_function_n_kw(tv_obj_from_ptr(&tv_builtin_isinstance_obj), 2, 0, args);
              }),
              "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
    EXPECT_EQ(tv_test_error([] {
                  // 1 is not a str, so the check moves on to the second element and finds that 2
                  // is no class. With int in first place the match could end the search before the
                  // bad element is seen.
                  tv_obj_t items[2] = {tv_obj_from_ptr(&tv_type_str), tv_test_int(2)};
                  tv_obj_t args[2] = {tv_test_int(1), tv_obj_new_tuple(2, items)};
                  tv_call_function_n_kw(tv_obj_from_ptr(&tv_builtin_isinstance_obj), 2, 0, args);
              }),
              "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
}

} // namespace
