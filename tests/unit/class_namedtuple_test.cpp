// Named tuples built by namedtuple(name, fields) and attribute tuples:
// construction with positional and keyword values and its errors, field
// access, printing, read-only stores, and that they stay tuples.
#include <gtest/gtest.h>

#include "py/objlist.h"
#include "py/objnamedtuple.h"
#include "tests/unit/class_test_util.h"

namespace {

using NamedTuple = TvRuntimeFixture;

tv_obj_t point_type(tv_obj_t fields) {
    return tv_call_function_2(tv_obj_from_ptr(&tv_namedtuple_obj), tv_test_str("Point"), fields);
}

// Point(*pos, **kw) with keyword pairs given as (name, value).
tv_obj_t make_point(tv_obj_t type, std::initializer_list<tv_obj_t> pos, std::initializer_list<tv_test_member_t> kw) {
    // Holds the positions followed by a name and a value for each keyword, so pos.size() + 2 *
    // kw.size() must not exceed 8. Raise the size before adding longer cases.
    tv_obj_t args[8];
    size_t n = 0;
    for (tv_obj_t p : pos) {
        args[n++] = p;
    }
    for (const tv_test_member_t &k : kw) {
        args[n++] = tv_test_str(k.name);
        args[n++] = k.value;
    }
    // The keyword count is in pairs and not in slots: Point(1, y=2) fills three slots and passes
    // the counts 1 and 1.
    return tv_call_function_n_kw(type, pos.size(), kw.size(), args);
}

TEST_F(NamedTuple, fields_fill_from_positions_and_keywords_and_print_in_order) {
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t pt = point_type(tv_test_str("x y"));
                  tv_obj_t p = make_point(pt, {tv_test_int(1)}, {{"y", tv_test_int(2)}});
                  EXPECT_EQ(tv_test_repr(p), "Point(x=1, y=2)");
                  // The keywords come in reverse order, yet the values print in the order of the
                  // field list, so each keyword is placed by its name.
                  EXPECT_EQ(tv_test_repr(make_point(pt, {}, {{"y", tv_test_int(4)}, {"x", tv_test_str("a")}})),
                            "Point(x='a', y=4)");
                  EXPECT_EQ(tv_test_getattr(p, "x"), tv_test_int(1));
                  EXPECT_EQ(tv_test_getattr(p, "y"), tv_test_int(2));
                  // TV_OBJ_MARKER in the value place asks for a read of the element. Index 1 is
                  // the field y.
                  EXPECT_EQ(tv_obj_subscr(p, tv_test_int(1), TV_OBJ_MARKER), tv_test_int(2));
                  EXPECT_EQ(tv_obj_len(p), tv_test_int(2));
                  EXPECT_EQ(tv_test_call_method(p, "count", {tv_test_int(2)}), tv_test_int(1));
                  tv_obj_t items[2] = {tv_test_int(1), tv_test_int(2)};
                  // A named tuple equals a plain tuple with the same items, so the type name and
                  // the field names take no part in the comparison.
                  EXPECT_TRUE(tv_obj_equal(p, tv_obj_new_tuple(2, items)));
                  EXPECT_EQ(tv_call_function_2(tv_obj_from_ptr(&tv_builtin_isinstance_obj), p,
                                               tv_obj_from_ptr(&tv_type_tuple)),
                            tv_const_true);
                  tv_obj_t it = tv_getiter(p, nullptr);
                  EXPECT_EQ(tv_iternext(it), tv_test_int(1));
                  EXPECT_EQ(tv_test_repr(pt), "<class 'Point'>");
              }),
              "");
}

TEST_F(NamedTuple, field_lists_may_be_strings_with_commas_lists_or_tuples) {
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t names[3] = {tv_test_str("a"), tv_test_str("b"), tv_test_str("c")};
                  // The strings mix commas, blanks, a tab and space at both ends. Runs of
                  // separators must not yield empty field names, and the four specs must give the
                  // same type of tuple.
                  const tv_obj_t specs[] = {tv_test_str("a, b,c"), tv_test_str("  a\tb c  "),
                                            tv_obj_new_list(3, names), tv_obj_new_tuple(3, names)};
                  for (tv_obj_t spec : specs) {
                      tv_obj_t t = point_type(spec);
                      tv_obj_t p = make_point(t, {tv_test_int(1), tv_test_int(2), tv_test_int(3)}, {});
                      EXPECT_EQ(tv_test_repr(p), "Point(a=1, b=2, c=3)");
                  }
              }),
              "");
}

TEST_F(NamedTuple, wrong_arguments_and_stores_give_the_exact_errors) {
    struct Case {
        std::initializer_list<tv_obj_t> pos;
        std::initializer_list<tv_test_member_t> kw;
        const char *want;
    };
    // The number of values is checked before the names. Point(1, z=2) has the right count of 2 and
    // so gets as far as the unknown name. In the last row y comes twice and x is never filled, and
    // the repeated y is what gets reported.
    const Case cases[] = {
        {{tv_test_int(1)}, {}, "TypeError: function takes 2 positional arguments but 1 were given"},
        {{tv_test_int(1), tv_test_int(2), tv_test_int(3)}, {}, "TypeError: function takes 2 positional arguments but 3 were given"},
        {{tv_test_int(1)}, {{"z", tv_test_int(2)}}, "TypeError: unexpected keyword argument 'z'"},
        {{tv_test_int(1)}, {{"x", tv_test_int(2)}}, "TypeError: function got multiple values for argument 'x'"},
        {{}, {{"y", tv_test_int(2)}, {"y", tv_test_int(3)}}, "TypeError: function got multiple values for argument 'y'"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tv_test_error([&c] { make_point(point_type(tv_test_str("x y")), c.pos, c.kw); }), c.want);
    }
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t p = make_point(point_type(tv_test_str("x y")), {tv_test_int(1), tv_test_int(2)}, {});
                  // Fields are read-only. A named tuple reports this without the field's name,
                  // unlike the attribute tuple in the next test, whose message includes it.
                  tv_store_attr(p, tv_test_qstr("x"), tv_test_int(5));
              }),
              "AttributeError: can't set attribute");
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t p = make_point(point_type(tv_test_str("x y")), {tv_test_int(1), tv_test_int(2)}, {});
                  tv_test_getattr(p, "z");
              }),
              "AttributeError: 'Point' object has no attribute 'z'");
}

TEST_F(NamedTuple, attribute_tuples_print_without_a_type_name_and_answer_fields) {
    // Static, so that both lambdas can use the array without capturing it, and so that it outlives
    // the attribute tuples built on it.
    static qstr fields[2];
    EXPECT_EQ(tv_test_error([] {
                  fields[0] = tv_test_qstr("name");
                  fields[1] = tv_test_qstr("version");
                  tv_obj_t items[2] = {tv_test_str("ferrolite"), tv_test_int(3)};
                  // The field names are given apart from the items and matched by index, so both
                  // arrays need at least as many entries as the count passed between them.
                  tv_obj_t t = tv_obj_new_attrtuple(fields, 2, items);
                  EXPECT_EQ(tv_test_repr(t), "(name='ferrolite', version=3)");
                  EXPECT_EQ(tv_test_getattr(t, "version"), tv_test_int(3));
                  EXPECT_EQ(tv_obj_subscr(t, tv_test_int(0), TV_OBJ_MARKER), items[0]);
                  // An attribute tuple has no type of its own to show: it calls itself a tuple,
                  // and its printed form has no name before the bracket.
                  EXPECT_STREQ(tv_obj_get_type_str(t), "tuple");
                  EXPECT_EQ(tv_obj_len(t), tv_test_int(2));
              }),
              "");
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t items[1] = {tv_test_int(1)};
                  // Uses the fields entry that the first lambda filled in, so the two blocks must
                  // keep their order. With a count of 1 the tuple has the single field name.
                  tv_obj_t t = tv_obj_new_attrtuple(fields, 1, items);
                  tv_store_attr(t, tv_test_qstr("name"), tv_test_int(2));
              }),
              "AttributeError: can't set attribute 'name'");
}

} // namespace
