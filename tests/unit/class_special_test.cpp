// The instance slots of user classes: every operator reaching its special
// method (and the reflected forms), hashing rules, subscription, iteration,
// calls and printing; construction through __new__ and __init__; and
// classes deriving from native types (list, Exception) whose native part is
// built by super().__init__ or after __init__.
#include <gtest/gtest.h>

#include "py/objlist.h"
#include "tests/unit/class_test_util.h"

namespace {

using ClassSpecial = TvRuntimeFixture;

// A method answering ('got', other operand): each case installs it under
// one special-method name only, so an answer proves that name was used.
tv_obj_t answer_rhs(size_t n, const tv_obj_t *a) {
    // The second item is the operand as the method received it, or None when self came alone. For
    // A() + 5 the repr is ('got', 5), which shows the order of the arguments as well as the call.
    tv_obj_t items[2] = {tv_test_str("got"), n > 1 ? a[1] : tv_const_none};
    return tv_obj_new_tuple(2, items);
}
// A binary operator takes this singleton as no answer. The reflected-operator test uses it for
// both outcomes: the right operand's method runs, or a TypeError is raised when there is none.
tv_obj_t answer_not_implemented(size_t, const tv_obj_t *) {
    return tv_obj_from_ptr(&tv_const_notimplemented_obj);
}
tv_obj_t answer_reflected(size_t, const tv_obj_t *) {
    return tv_test_str("reflected");
}
// Seven fits several roles in these tests: a valid length, hash and int, a true answer from
// __contains__, a __repr__ answer that is not a string, and a wrong, non-None answer from
// __init__.
tv_obj_t answer_seven(size_t, const tv_obj_t *) {
    return tv_test_int(7);
}
tv_obj_t answer_zero(size_t, const tv_obj_t *) {
    return tv_test_int(0);
}
// Besides serving as __bool__, this works as an __eq__ that denies equality even between an object
// and itself, which is how the hashing test detects an identity shortcut.
tv_obj_t answer_false(size_t, const tv_obj_t *) {
    return tv_const_false;
}
tv_obj_t answer_text(size_t, const tv_obj_t *) {
    return tv_test_str("text");
}
// None is the one answer __init__ may give. As this one does nothing else, a native part found
// afterwards cannot have come from it.
tv_obj_t answer_none(size_t, const tv_obj_t *) {
    return tv_const_none;
}
tv_obj_t answer_self(size_t, const tv_obj_t *a) {
    return a[0];
}
// The words include self at index 0, so calling x(1, 2) yields a tuple of three: x, 1 and 2.
tv_obj_t answer_args(size_t n, const tv_obj_t *a) {
    return tv_obj_new_tuple(n, a);
}

// Each case makes a class with a single special method, so a wrong lookup raises instead of
// answering. Comparisons are covered too, and their tuple must come back as it is, not turned into
// a bool. INPLACE_ADD has two rows: with __iadd__ alone, and with __add__ alone as the fallback.
TEST_F(ClassSpecial, every_binary_operator_reaches_its_special_method) {
    struct Case {
        tv_binary_op_t op;
        const char *method;
    };
    static const Case cases[] = {
        {TV_BINARY_OP_ADD, "__add__"},
        {TV_BINARY_OP_SUBTRACT, "__sub__"},
        {TV_BINARY_OP_MULTIPLY, "__mul__"},
        {TV_BINARY_OP_MAT_MULTIPLY, "__matmul__"},
        {TV_BINARY_OP_TRUE_DIVIDE, "__truediv__"},
        {TV_BINARY_OP_FLOOR_DIVIDE, "__floordiv__"},
        {TV_BINARY_OP_MODULO, "__mod__"},
        {TV_BINARY_OP_POWER, "__pow__"},
        {TV_BINARY_OP_DIVMOD, "__divmod__"},
        {TV_BINARY_OP_LSHIFT, "__lshift__"},
        {TV_BINARY_OP_RSHIFT, "__rshift__"},
        {TV_BINARY_OP_AND, "__and__"},
        {TV_BINARY_OP_OR, "__or__"},
        {TV_BINARY_OP_XOR, "__xor__"},
        {TV_BINARY_OP_LESS, "__lt__"},
        {TV_BINARY_OP_MORE, "__gt__"},
        {TV_BINARY_OP_LESS_EQUAL, "__le__"},
        {TV_BINARY_OP_MORE_EQUAL, "__ge__"},
        {TV_BINARY_OP_EQUAL, "__eq__"},
        {TV_BINARY_OP_NOT_EQUAL, "__ne__"},
        {TV_BINARY_OP_INPLACE_ADD, "__iadd__"},
        {TV_BINARY_OP_INPLACE_SUBTRACT, "__isub__"},
        // In-place operators without a name of their own reach the plain method.
        {TV_BINARY_OP_INPLACE_MULTIPLY, "__mul__"},
        {TV_BINARY_OP_INPLACE_ADD, "__add__"},
    };
    for (const Case &c : cases) {
        std::string got;
        // tv_test_error gives the raised error as text, and an empty string when nothing was
        // raised. got lives outside the lambda, so after a raise it is simply still empty and both
        // checks can report.
        std::string err = tv_test_error([&c, &got] {
            tv_obj_t cls = tv_test_class("A", {}, {{c.method, tv_test_method(answer_rhs)}});
            tv_obj_t r = tv_binary_op(c.op, tv_test_new(cls), tv_test_int(5));
            got = tv_test_repr(r);
        });
        EXPECT_EQ(err, "") << c.method;
        EXPECT_EQ(got, "('got', 5)") << c.method;
    }
}

TEST_F(ClassSpecial, reflected_methods_answer_when_the_left_operand_cannot) {
    struct Case {
        tv_binary_op_t op;
        const char *method;
    };
    static const Case cases[] = {
        {TV_BINARY_OP_ADD, "__radd__"},         {TV_BINARY_OP_SUBTRACT, "__rsub__"},
        {TV_BINARY_OP_MULTIPLY, "__rmul__"},    {TV_BINARY_OP_TRUE_DIVIDE, "__rtruediv__"},
        {TV_BINARY_OP_FLOOR_DIVIDE, "__rfloordiv__"}, {TV_BINARY_OP_MODULO, "__rmod__"},
        {TV_BINARY_OP_POWER, "__rpow__"},       {TV_BINARY_OP_LSHIFT, "__rlshift__"},
        {TV_BINARY_OP_RSHIFT, "__rrshift__"},   {TV_BINARY_OP_AND, "__rand__"},
        {TV_BINARY_OP_OR, "__ror__"},           {TV_BINARY_OP_XOR, "__rxor__"},
    };
    for (const Case &c : cases) {
        std::string got;
        std::string err = tv_test_error([&c, &got] {
            tv_obj_t cls = tv_test_class("A", {}, {{c.method, tv_test_method(answer_rhs)}});
            // The empty list on the left has no answer for an instance of A, so the right
            // operand's method runs with the operands swapped: self is the instance and the other
            // operand is the list, hence ('got', []).
            got = tv_test_repr(tv_binary_op(c.op, tv_obj_new_list(0, nullptr), tv_test_new(cls)));
        });
        EXPECT_EQ(err, "") << c.method;
        EXPECT_EQ(got, "('got', [])") << c.method;
    }
    // __add__ answering NotImplemented lets the right operand's __radd__ run.
    std::string got;
    EXPECT_EQ(tv_test_error([&got] {
                  tv_obj_t a = tv_test_class("A", {}, {{"__add__", tv_test_method(answer_not_implemented)}});
                  tv_obj_t b = tv_test_class("B", {}, {{"__radd__", tv_test_method(answer_reflected)}});
                  got = tv_test_str_of(tv_binary_op(TV_BINARY_OP_ADD, tv_test_new(a), tv_test_new(b)));
              }),
              "");
    EXPECT_EQ(got, "reflected");
    // Here the right operand is an int, which has no answer for A either. The message names the
    // plain method, __add__, and lists the operand types in source order.
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t a = tv_test_class("A", {}, {{"__add__", tv_test_method(answer_not_implemented)}});
                  tv_binary_op(TV_BINARY_OP_ADD, tv_test_new(a), tv_test_int(1));
              }),
              "TypeError: unsupported types for __add__: 'A', 'int'");
}

TEST_F(ClassSpecial, unary_operators_and_conversions_reach_their_methods) {
    struct Case {
        tv_unary_op_t op;
        const char *method;
        tv_test_method_fn_t fn;
        // This is the repr of the result, so a string answer carries its own quotes ('text') while
        // an int or bool does not.
        const char *want;
    };
    static const Case cases[] = {
        {TV_UNARY_OP_NEGATIVE, "__neg__", answer_text, "'text'"},
        {TV_UNARY_OP_POSITIVE, "__pos__", answer_text, "'text'"},
        {TV_UNARY_OP_INVERT, "__invert__", answer_text, "'text'"},
        {TV_UNARY_OP_ABS, "__abs__", answer_text, "'text'"},
        {TV_UNARY_OP_LEN, "__len__", answer_seven, "7"},
        {TV_UNARY_OP_BOOL, "__bool__", answer_false, "False"},
        {TV_UNARY_OP_HASH, "__hash__", answer_seven, "7"},
        {TV_UNARY_OP_INT_MAYBE, "__int__", answer_seven, "7"},
    };
    for (const Case &c : cases) {
        std::string got;
        std::string err = tv_test_error([&c, &got] {
            tv_obj_t cls = tv_test_class("A", {}, {{c.method, tv_test_method(c.fn)}});
            got = tv_test_repr(tv_unary_op(c.op, tv_test_new(cls)));
        });
        EXPECT_EQ(err, "") << c.method;
        EXPECT_EQ(got, c.want) << c.method;
    }
    // not uses __bool__; an __int__ that answers a non-int is refused.
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t cls = tv_test_class("A", {}, {{"__bool__", tv_test_method(answer_false)}});
        // The expectations inside the lambda report by themselves; the outer one only checks that
        // no step raised. __bool__ answers False here, so not must give True.
        EXPECT_EQ(tv_unary_op(TV_UNARY_OP_NOT, tv_test_new(cls)), tv_const_true);
        // This conversion yields a C integer, not an object, and still goes through __int__.
        EXPECT_EQ(tv_obj_get_int(tv_test_new(tv_test_class("I", {}, {{"__int__", tv_test_method(answer_seven)}}))),
                  7);
        // Truth falls back to __len__.
        EXPECT_FALSE(tv_obj_is_true(tv_test_new(tv_test_class("Z", {}, {{"__len__", tv_test_method(answer_zero)}}))));
        // With neither __bool__ nor __len__, an instance counts as true.
        EXPECT_TRUE(tv_obj_is_true(tv_test_new(tv_test_class("P", {}, {}))));
    }), "");
    // __int__ is found and runs; what gets refused is its string answer. The error carries no
    // message, so the expected text ends right after the colon and space.
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t cls = tv_test_class("A", {}, {{"__int__", tv_test_method(answer_text)}});
                  tv_unary_op(TV_UNARY_OP_INT_MAYBE, tv_test_new(cls));
              }),
              "TypeError: ");
    // With no __neg__ at all, the error names the missing special method and the class of the
    // operand.
    EXPECT_EQ(tv_test_error([] { tv_unary_op(TV_UNARY_OP_NEGATIVE, tv_test_new(tv_test_class("A", {}, {}))); }),
              "TypeError: unsupported type for __neg__: 'A'");
}

TEST_F(ClassSpecial, hashing_follows_eq_and_hash) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t plain = tv_test_new(tv_test_class("P", {}, {}));
        // Without __eq__ and __hash__, the hash is made from the object's own word, so it follows
        // identity: two separate instances have different words.
        EXPECT_EQ(tv_obj_hash(plain), tv_obj_new_small_int((tv_int_t)plain));
        // Both defined: __hash__ answers; equality compares with __eq__.
        tv_obj_t both = tv_test_class("B", {}, {{"__eq__", tv_test_method(answer_false)},
                                                {"__hash__", tv_test_method(answer_seven)}});
        // The same object is passed on both sides below, yet the __eq__ that answers False must
        // decide. The hash of 7 comes from __hash__, not from the object's word.
        tv_obj_t x = tv_test_new(both);
        EXPECT_EQ(tv_obj_hash(x), tv_test_int(7));
        EXPECT_FALSE(tv_obj_equal(x, x)); // identity does not short-cut a user __eq__
        // Without __eq__, equality is identity.
        EXPECT_TRUE(tv_obj_equal(plain, plain));
        // The second instance belongs to another class that is also named P. Neither the shared
        // name nor the equal, empty contents matter, as only identity counts here.
        EXPECT_FALSE(tv_obj_equal(plain, tv_test_new(tv_test_class("P", {}, {}))));
    }), "");
    // A class with __eq__ but no __hash__ must not fall back to the identity hash: two objects
    // that __eq__ calls equal could then hash differently and break dict lookups.
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t eq_only = tv_test_class("E", {}, {{"__eq__", tv_test_method(answer_false)}});
                  tv_obj_hash(tv_test_new(eq_only));
              }),
              "TypeError: unsupported type for __hash__: 'E'");
}

TEST_F(ClassSpecial, subscription_containment_iteration_and_calls) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t cls = tv_test_class("A", {},
                                     {{"__getitem__", tv_test_method(answer_args)},
                                      {"__setitem__", tv_test_method(answer_args)},
                                      {"__delitem__", tv_test_method(answer_args)},
                                      {"__contains__", tv_test_method(answer_seven)},
                                      {"__call__", tv_test_method(answer_args)}});
        tv_obj_t x = tv_test_new(cls);
        // The third argument picks the operation: TV_OBJ_MARKER loads, TV_OBJ_ABSENT deletes, and
        // another value is stored. A load hands back the method's own answer, here the tuple (x,
        // 1).
        EXPECT_EQ(tv_test_repr(tv_obj_subscr(x, tv_test_int(1), TV_OBJ_MARKER)), "(" + tv_test_repr(x) + ", 1)");
        // For a store and a delete the tuple that answer_args returns is dropped and the result is
        // None, unlike the load above.
        EXPECT_EQ(tv_obj_subscr(x, tv_test_int(1), tv_test_int(2)), tv_const_none);
        EXPECT_EQ(tv_obj_subscr(x, tv_test_int(1), TV_OBJ_ABSENT), tv_const_none);
        // The container is the right operand although its method is the one called. The answer is
        // reduced to a bool, so 7 arrives as True and not as 7.
        EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_test_int(3), x), tv_const_true); // 7 is true
        EXPECT_TRUE(tv_obj_instance_is_callable(x));
        tv_obj_t args[2] = {tv_test_int(1), tv_test_int(2)};
        // Only the two positional words are counted in the call; the instance is put in front of
        // them on the way to __call__, so the tuple holds three items.
        EXPECT_EQ(tv_test_repr(tv_call_function_n_kw(x, 2, 0, args)), "(" + tv_test_repr(x) + ", 1, 2)");
    }), "");
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t x = tv_test_new(tv_test_class("A", {}, {}));
                  // The query must answer false without raising, as the expected error has to come
                  // from the call on the next line.
                  EXPECT_FALSE(tv_obj_instance_is_callable(x));
                  tv_call_function_0(x);
              }),
              "TypeError: 'A' object isn't callable");
    EXPECT_EQ(tv_test_error([] { tv_obj_subscr(tv_test_new(tv_test_class("A", {}, {})), tv_test_int(0), TV_OBJ_MARKER); }),
              "TypeError: 'A' object isn't subscriptable");
}

// __iter__ returns self; __next__ counts a member down to zero.
tv_obj_t countdown_next(size_t, const tv_obj_t *a) {
    // The first read finds the class member n, which is 3, as the instance has none yet. The store
    // below writes to the instance, whose value then hides the class member: the calls give 3, 2
    // and 1, and the fourth call stops.
    tv_int_t n = tv_obj_small_int_value(tv_load_attr(a[0], tv_test_qstr("n")));
    if (n == 0) {
        // Raising leaves the function here. Going on would store -1 and the count would never end.
        tv_raise_msg(&tv_type_StopIteration, nullptr);
    }
    tv_store_attr(a[0], tv_test_qstr("n"), tv_obj_new_small_int(n - 1));
    return tv_obj_new_small_int(n);
}

TEST_F(ClassSpecial, iteration_uses_iter_and_next) {
    std::string seen;
    EXPECT_EQ(tv_test_error([&seen] {
                  tv_obj_t cls = tv_test_class("Down", {}, {{"__iter__", tv_test_method(answer_self)},
                                                            {"__next__", tv_test_method(countdown_next)},
                                                            {"n", tv_test_int(3)}});
                  tv_obj_t it = tv_getiter(tv_test_new(cls), nullptr);
                  // The StopIteration raised by __next__ does not escape: tv_iternext turns it
                  // into TV_OBJ_ABSENT, which ends the loop and leaves the error text empty.
                  for (tv_obj_t v; (v = tv_iternext(it)) != TV_OBJ_ABSENT;) {
                      seen += tv_test_repr(v);
                  }
              }),
              "");
    EXPECT_EQ(seen, "321");
    // The error belongs to asking for the iterator, before the first item is requested.
    EXPECT_EQ(tv_test_error([] { tv_getiter(tv_test_new(tv_test_class("A", {}, {})), nullptr); }),
              "TypeError: 'A' object isn't iterable");
}

TEST_F(ClassSpecial, printing_uses_str_then_repr_then_the_default) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t both = tv_test_new(tv_test_class("A", {}, {{"__str__", tv_test_method(answer_text)},
                                                            {"__repr__", tv_test_method(answer_seven)}}));
        EXPECT_EQ(tv_test_str_of(both), "text");
        // The int that __repr__ answers is printed as it is; this runtime does not insist on a
        // string here.
        EXPECT_EQ(tv_test_repr(both), "7");
        tv_obj_t repr_only = tv_test_new(tv_test_class("R", {}, {{"__repr__", tv_test_method(answer_seven)}}));
        // With no __str__, the str form falls back to __repr__.
        EXPECT_EQ(tv_test_str_of(repr_only), "7");
        tv_obj_t plain = tv_test_new(tv_test_class("P", {}, {}));
        char want[64];
        // The default form ends in the object's word in hexadecimal. This text has no leading
        // zeros, so only the start and the end of the output are compared, and padding after 0x
        // would still pass.
        snprintf(want, sizeof(want), "%x>", (unsigned)plain);
        std::string got = tv_test_repr(plain);
        // rfind with position 0 can match only at the very start, so a result of 0 means the text
        // has this prefix.
        EXPECT_EQ(got.rfind("<P object at 0x", 0), 0u) << got;
        EXPECT_EQ(got.substr(got.size() - strlen(want)), want) << got;
    }), "");
}

// ---- Construction ----

// __init__(self, v): self.value = v
tv_obj_t init_value(size_t n, const tv_obj_t *a) {
    // a[0] is self, so a value was passed only when n is above 1; without one the attribute is
    // still set, to None.
    tv_store_attr(a[0], tv_test_qstr("value"), n > 1 ? a[1] : tv_const_none);
    return tv_const_none;
}
// __new__(cls, ...) answering an int.
tv_obj_t new_gives_int(size_t, const tv_obj_t *) {
    return tv_test_int(99);
}
// __new__(cls, v): a fresh instance of cls, marked.
tv_obj_t new_gives_instance(size_t, const tv_obj_t *a) {
    const tv_obj_type_t *native = nullptr;
    // __new__ is static, so a[0] is the class and not an instance. The value that follows is not
    // read here; the construction passes it to __init__ separately.
    tv_obj_t o = tv_obj_new_instance(tv_obj_to_ptr<const tv_obj_type_t>(a[0]), &native);
    // __init__ sets only value, so this second attribute lets the test tell that the object really
    // came from here.
    tv_store_attr(o, tv_test_qstr("made_by_new"), tv_const_true);
    return o;
}

TEST_F(ClassSpecial, construction_runs_new_and_init_by_the_rules) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t a = tv_test_class("A", {}, {{"__init__", tv_test_method(init_value)}});
        // Without a __new__ of its own, the class gets a default instance, and the 4 goes to
        // __init__.
        EXPECT_EQ(tv_test_getattr(tv_test_new(a, {tv_test_int(4)}), "value"), tv_test_int(4));
        // __new__ answering another type: __init__ is skipped.
        tv_obj_t b = tv_test_class("B", {}, {{"__new__", tv_test_method(new_gives_int)},
                                             {"__init__", tv_test_method(init_value)}});
        // Had __init__ run on the int 99, it would have tried to set an attribute on it; the
        // result is 99 itself and no error is raised.
        EXPECT_EQ(tv_test_new(b, {tv_test_int(4)}), tv_test_int(99));
        // The function stored as __new__ became a static method.
        tv_obj_t dict = tv_obj_from_ptr(TV_OBJ_TYPE_GET_SLOT(tv_obj_to_ptr<const tv_obj_type_t>(b), locals_dict));
        // The class dict is read directly because an attribute load would unwrap the static method
        // and show just the function inside.
        EXPECT_TRUE(tv_obj_is_type(tv_obj_dict_get(dict, tv_test_str("__new__")), &tv_type_staticmethod));
        // __new__ answering an instance of the class: __init__ runs on it.
        tv_obj_t c = tv_test_class("C", {}, {{"__new__", tv_test_method(new_gives_instance)},
                                             {"__init__", tv_test_method(init_value)}});
        tv_obj_t x = tv_test_new(c, {tv_test_int(5)});
        // Both attributes on one object show that the instance from __new__ was passed on to
        // __init__ and then returned, not replaced by a second one.
        EXPECT_EQ(tv_test_getattr(x, "value"), tv_test_int(5));
        EXPECT_EQ(tv_test_getattr(x, "made_by_new"), tv_const_true);
    }), "");
    // An __init__ that answers anything but None makes the construction fail, and the message
    // names the type of the answer.
    EXPECT_EQ(tv_test_error([] { tv_test_new(tv_test_class("A", {}, {{"__init__", tv_test_method(answer_seven)}})); }),
              "TypeError: __init__() should return None, not 'int'");
}

// ---- Native bases ----

TEST_F(ClassSpecial, a_list_subclass_gets_its_list_part_even_without_super_init) {
    EXPECT_EQ(tv_test_error([] {
        // This __init__ replaces the list's own and never calls it, so the empty list seen below
        // must have been created after __init__ returned.
        tv_obj_t l = tv_test_class("L", {tv_obj_from_ptr(&tv_type_list)}, {{"__init__", tv_test_method(answer_none)}});
        tv_obj_t x = tv_test_new(l);
        EXPECT_EQ(tv_obj_len(x), tv_test_int(0));
        tv_test_call_method(x, "append", {tv_test_int(8)});
        EXPECT_EQ(tv_obj_subscr(x, tv_test_int(0), TV_OBJ_MARKER), tv_test_int(8));
        EXPECT_EQ(tv_test_repr(x), "[8]");
        // The cast gives the native object held by the instance, whose type is list itself and not
        // L. Asking for an unrelated native type gives TV_OBJ_ABSENT instead of an error.
        tv_obj_t sub = tv_obj_cast_to_native_base(x, &tv_type_list);
        EXPECT_TRUE(tv_obj_is_type(sub, &tv_type_list));
        EXPECT_EQ(tv_obj_cast_to_native_base(x, &tv_type_dict), TV_OBJ_ABSENT);
        // Without __init__ the arguments build the list.
        tv_obj_t m = tv_test_class("M", {tv_obj_from_ptr(&tv_type_list)}, {});
        tv_obj_t items[2] = {tv_test_int(1), tv_test_int(2)};
        // The tuple is one constructor argument, as in list((1, 2)), and supplies the two items.
        tv_obj_t y = tv_test_new(m, {tv_obj_new_tuple(2, items)});
        EXPECT_EQ(tv_test_repr(y), "[1, 2]");
        // The list on the right takes only the first of the two items, so this is [1, 2] + [1]. M
        // defines no special methods, so this operator and the checks after it are answered by the
        // native part.
        EXPECT_EQ(tv_test_repr(tv_binary_op(TV_BINARY_OP_ADD, y, tv_obj_new_list(1, items))), "[1, 2, 1]");
        EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_test_int(2), y), tv_const_true);
        tv_obj_t it = tv_getiter(y, nullptr);
        EXPECT_EQ(tv_iternext(it), tv_test_int(1));
        EXPECT_TRUE(tv_obj_is_true(y));
    }), "");
}

// __init__(self, *args): super(L, self).__init__(args)
tv_obj_t list_init_via_super(size_t n, const tv_obj_t *a) {
    // The type of self stands in for L. This holds while the instance's class is the one that
    // defines this __init__, as in the test below.
    tv_obj_t cls = tv_obj_from_ptr(tv_obj_get_type(a[0]));
    tv_obj_t sargs[2] = {cls, a[0]};
    tv_obj_t sup = tv_call_function_n_kw(tv_obj_from_ptr(&tv_type_super), 2, 0, sargs);
    tv_obj_t dest[2];
    tv_load_method(sup, TV_QSTR___init__, dest);
    // The arguments after self are packed into one tuple because list takes a single iterable. For
    // L(3, 4), n is 3 and the tuple is (3, 4). As self is passed each time, n - 1 cannot wrap
    // below zero.
    tv_obj_t arg = tv_obj_new_tuple(n - 1, a + 1);
    // The count is 1, for the tuple; dest[1] is the self that the method load bound, and it is
    // passed apart from the arguments.
    tv_call_method_self_n_kw(dest[0], dest[1], 1, 0, &arg);
    return tv_const_none;
}
// Touches the native part before it exists.
tv_obj_t append_too_early(size_t, const tv_obj_t *a) {
    tv_obj_t dest[2];
    // Looking the method up is enough to need the native list, so the error comes from this load
    // and append is never called.
    tv_load_method(a[0], tv_test_qstr("append"), dest);
    return tv_const_none;
}

TEST_F(ClassSpecial, super_init_builds_the_native_part_from_its_arguments) {
    EXPECT_EQ(tv_test_error([] {
        tv_obj_t l = tv_test_class("L", {tv_obj_from_ptr(&tv_type_list)},
                                   {{"__init__", tv_test_method(list_init_via_super)}});
        tv_obj_t x = tv_test_new(l, {tv_test_int(3), tv_test_int(4)});
        EXPECT_EQ(tv_test_repr(x), "[3, 4]");
    }), "");
    // The list that is built after __init__ comes too late here: the access happens while __init__
    // is still running, so it must raise a clear error instead of reading an absent native part.
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t l = tv_test_class("L", {tv_obj_from_ptr(&tv_type_list)},
                                             {{"__init__", tv_test_method(append_too_early)}});
                  tv_test_new(l);
              }),
              "NotImplementedError: Call super().__init__() before accessing native object.");
}

TEST_F(ClassSpecial, an_exception_subclass_raises_prints_and_matches) {
    TvRaised r = tv_test_catch([] {
        tv_obj_t e = tv_test_class("MyError", {tv_obj_from_ptr(&tv_type_ValueError)}, {});
        // MyError has no __init__ of its own, so the argument goes to the native ValueError part,
        // which then supplies the str form, args and the message.
        tv_obj_t x = tv_test_new(e, {tv_test_str("bad")});
        EXPECT_EQ(tv_test_repr(x).rfind("MyError(", 0), 0u); // the class name, then the native part
        EXPECT_EQ(tv_test_str_of(x), "bad");
        // The match accepts a base class of the exception's type, just as an except ValueError
        // clause would catch MyError.
        EXPECT_TRUE(tv_obj_exception_match(x, &tv_type_ValueError));
        EXPECT_EQ(tv_test_repr(tv_test_getattr(x, "args")), "('bad',)"); // from the native part
        EXPECT_EQ(tv_test_print(x, PRINT_EXC), "MyError: bad"); // as a traceback's last line shows it
        // The raise ends the lambda, so the expectations on x have to come before it.
        tv_raise(x);
    });
    // These two are assertions because the next check reads through r.type, which must not be
    // null.
    ASSERT_TRUE(r.raised);
    ASSERT_NE(r.type, nullptr);
    // The type that arrives is the user class, not the native ValueError it is built on.
    EXPECT_STREQ(qstr_str(r.type->name), "MyError");
    EXPECT_EQ(r.message, "bad");
}

} // namespace
