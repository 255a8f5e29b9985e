// The generic object operations: types of words, equality, truth, hashing,
// conversions, indexing, length, subscription, printing and the messages of
// their errors.
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "tests/unit/obj_test_util.h"

namespace {

using ObjTest = TvObjFixture;

// The caller must keep v between TV_SMALL_INT_MIN and TV_SMALL_INT_MAX, as nothing here checks it.
// Larger values in these tests go through tv_obj_new_int or tv_obj_new_int_from_ll.
tv_obj_t I(tv_int_t v) {
    return tv_obj_new_small_int(v);
}
tv_obj_t F(float f) {
    return tv_obj_new_float(f);
}
// An interned string. The tests pair it with S, which builds the same text as a heap object, to
// check that both forms behave alike.
tv_obj_t Q(const char *s) {
    return tv_obj_new_qstr(qstr_from_str(s));
}
tv_obj_t S(const std::string &s) {
    return tv_obj_new_str_copy(&tv_type_str, (const byte *)s.data(), s.size());
}

// A small sequence type for the container operations: a fixed array of
// words with len, subscr (load, store, delete), and nothing else.
struct test_seq_t {
    // Must stay first: a pointer to the record is also used as a pointer to its object header,
    // where the type is found.
    tv_obj_base_t base;
    size_t len;
    // Callers keep len at or below 8, since appending does not check. The largest use here reaches
    // four items.
    tv_obj_t items[8];
};
// Answers the length alone. TV_OBJ_ABSENT for the rest means "not supported", and other tests lean
// on that: truth has to fall back to the length, and hashing has to raise TypeError.
tv_obj_t seq_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    test_seq_t *self = tv_obj_to_ptr<test_seq_t>(self_in);
    if (op == TV_UNARY_OP_LEN) {
        return I((tv_int_t)self->len);
    }
    return TV_OBJ_ABSENT;
}
// Declared ahead because seq_subscr passes the type to tv_get_index, while the type's definition
// below names seq_subscr.
extern const tv_obj_type_t test_seq_type;
// One entry point for three operations, chosen by value: TV_OBJ_MARKER loads, TV_OBJ_ABSENT
// deletes, and anything else is stored. The index is resolved first, so a bad index raises
// whichever operation was asked for.
tv_obj_t seq_subscr(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    test_seq_t *self = tv_obj_to_ptr<test_seq_t>(self_in);
    size_t i = tv_get_index(&test_seq_type, self->len, index, false);
    if (value == TV_OBJ_MARKER) {
        return self->items[i];
    }
    if (value == TV_OBJ_ABSENT) {
        return TV_OBJ_ABSENT; // deletion unsupported
    }
    self->items[i] = value;
    // A store has to answer something other than TV_OBJ_ABSENT, which stands for a refusal.
    return tv_const_none;
}
// The type borrows the name "list", so the error texts expected below say 'list' although this is
// not the built-in list. It has no print and no binary_op slot, which the printing and equality
// tests depend on.
TV_DEFINE_CONST_OBJ_TYPE(test_seq_type, TV_QSTR_list, TV_TYPE_FLAG_NONE, unary_op, seq_unary_op, subscr,
                         seq_subscr, getiter, tv_obj_generic_subscript_getiter);

// len is not set here, so the count relies on tv_obj_malloc handing back a zeroed record. Each
// item then goes to slot len before len grows.
test_seq_t *new_seq(std::initializer_list<tv_obj_t> items) {
    test_seq_t *s = tv_obj_malloc(test_seq_t, &test_seq_type);
    for (tv_obj_t o : items) {
        s->items[s->len++] = o;
    }
    return s;
}

TEST_F(ObjTest, TypeOfEveryKindOfWord) {
    struct Case {
        tv_obj_t o;
        const tv_obj_type_t *type;
        const char *name;
    } cases[] = {
        {I(0), &tv_type_int, "int"},
        {I(-1073741824), &tv_type_int, "int"},
        {Q("__name__"), &tv_type_str, "str"},
        {tv_obj_new_qstr(TV_QSTR_), &tv_type_str, "str"},
        {tv_obj_new_qstr(24), &tv_type_str, "str"}, // bit 4 of the word set
        {tv_const_none, &tv_type_NoneType, "NoneType"},
        {tv_const_false, &tv_type_bool, "bool"},
        {tv_const_true, &tv_type_bool, "bool"},
        {F(1.5f), &tv_type_float, "float"},
        {F(INFINITY), &tv_type_float, "float"},
        {TV_OBJ_FLOAT_NAN, &tv_type_float, "float"},
        {tv_obj_from_ptr(&tv_type_int), &tv_type_type, "type"},
        {tv_obj_from_ptr(&tv_const_ellipsis_obj), &tv_type_singleton, ""},
    };
    for (const Case &c : cases) {
        // The word is shown in hex on failure, because printing it as an object would depend on
        // the very type lookup that failed.
        EXPECT_EQ(tv_obj_get_type(c.o), c.type) << std::hex << c.o;
        EXPECT_STREQ(tv_obj_get_type_str(c.o), c.name);
    }
    EXPECT_TRUE(tv_obj_is_str(S("heap")));
    // Heap and interned strings share one type, so the type alone cannot tell which form a word
    // has.
    EXPECT_EQ(tv_obj_get_type(S("heap")), &tv_type_str);
}

// The table gives mixed pairs in both orders where the two sides could take different paths, such
// as int with float and interned with heap string. In the row with 16777217, which is 2^24 + 1, a
// single-precision float cannot hold the value, so it rounds to 16777216 and the pair counts as
// equal.
TEST_F(ObjTest, EqualityFollowsTheWordsTypesAndTexts) {
    // Made before the table because one row needs the same object on both sides. Another row
    // builds a second sequence with the same item, and that one is unequal because the type offers
    // no comparison.
    tv_obj_t seq = tv_obj_from_ptr(new_seq({I(1)}));
    struct Case {
        tv_obj_t a, b;
        bool equal;
    } cases[] = {
        {I(5), I(5), true},
        {I(5), I(6), false},
        {I(1), F(1.0f), true},
        {F(1.0f), I(1), true},
        {I(1), tv_const_true, true},
        {tv_const_true, I(1), true},
        {tv_const_false, I(0), true},
        {tv_const_true, F(1.0f), true},
        {I(2), tv_const_true, false},
        {I(1), Q("1"), false},
        {Q("1"), I(1), false},
        {Q("abc"), S("abc"), true},
        {S("abc"), Q("abc"), true},
        {S("abc"), S("abc"), true},
        {S("abc"), S("abd"), false},
        {Q("abc"), Q("abd"), false},
        {S(""), tv_obj_new_qstr(TV_QSTR_), true},
        {TV_OBJ_FLOAT_NAN, TV_OBJ_FLOAT_NAN, false}, // float: identity is not equality
        {F(-0.0f), F(0.0f), true},
        {tv_const_none, tv_const_none, true},
        {tv_const_none, tv_const_false, false},
        {seq, seq, true}, // identity, without asking the type
        {seq, tv_obj_from_ptr(new_seq({I(1)})), false},
        {I(16777217), F(16777216.0f), true}, // ints compare as their nearest float
        {I(1), Q("x"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tv_obj_equal(c.a, c.b), c.equal) << tv_test_print(c.a, PRINT_REPR) << " == "
                                                    << tv_test_print(c.b, PRINT_REPR);
        // The not-equal operator must give the opposite answer for each pair, as a bool object.
        // For NaN with itself that means True.
        EXPECT_EQ(tv_obj_equal_not_equal(TV_BINARY_OP_NOT_EQUAL, c.a, c.b), tv_obj_new_bool(!c.equal));
    }
}

TEST_F(ObjTest, TruthOfValues) {
    struct Case {
        tv_obj_t o;
        bool truth;
    } cases[] = {
        {tv_const_none, false}, {tv_const_false, false}, {tv_const_true, true}, {I(0), false},
        {I(-1), true},          {F(0.0f), false},        {F(-0.0f), false},     {F(0.5f), true},
        {Q(""), false},         {Q("x"), true},          {S(""), false},        {S("x"), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tv_obj_is_true(c.o), c.truth) << tv_test_print(c.o, PRINT_REPR);
    }
    // The sequence type does not answer the truth operation, so its length decides: no items is
    // false, and one item is true even though that item is 0.
    EXPECT_FALSE(tv_obj_is_true(tv_obj_from_ptr(new_seq({}))));
    EXPECT_TRUE(tv_obj_is_true(tv_obj_from_ptr(new_seq({I(0)}))));
    tv_obj_t bare = TV_OBJ_TYPE_GET_SLOT(&tv_type_object, make_new)(&tv_type_object, 0, 0, nullptr);
    EXPECT_TRUE(tv_obj_is_true(bare)); // no unary_op and no length
}

TEST_F(ObjTest, HashesOfValues) {
    EXPECT_EQ(tv_obj_hash(tv_const_none), I(14));
    EXPECT_EQ(tv_obj_hash(tv_const_true), I(1));
    EXPECT_EQ(tv_obj_hash(tv_const_false), I(0));
    EXPECT_EQ(tv_obj_hash(I(-7)), I(-7));
    EXPECT_EQ(tv_obj_hash(Q("__name__")), I(226));
    EXPECT_EQ(tv_obj_hash(S("__name__")), I(226));
    // Equal values hash equally across forms.
    EXPECT_EQ(tv_obj_hash(F(3.0f)), tv_obj_hash(I(3)));
    // Negative zero equals 0, so the two must land on the same hash or a dict would treat them as
    // different keys.
    EXPECT_EQ(tv_obj_hash(F(-0.0f)), tv_obj_hash(I(0)));
    EXPECT_EQ(tv_obj_hash(S("some text")), tv_obj_hash(Q("some text")));
    // A heap string whose hash is not yet known is hashed over its bytes.
    tv_obj_t s = S("lazy");
    // Zero in the hash field stands for "not computed yet", which forces the path that reads the
    // bytes.
    tv_obj_to_ptr<tv_obj_str_t>(s)->hash = 0;
    EXPECT_EQ(tv_obj_hash(s), I((tv_int_t)qstr_compute_hash((const byte *)"lazy", 4)));
    EXPECT_EQ(tv_obj_to_ptr<tv_obj_str_t>(s)->hash, 0u); // not stored back
    // Objects without a unary_op hash as their address.
    tv_obj_t bare = TV_OBJ_TYPE_GET_SLOT(&tv_type_object, make_new)(&tv_type_object, 0, 0, nullptr);
    EXPECT_EQ(tv_obj_hash(bare), I((tv_int_t)bare));
    // A type with a unary_op that does not answer HASH is unhashable.
    TvRaised r = tv_test_catch([&] { tv_obj_hash(tv_obj_from_ptr(new_seq({}))); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "unsupported type for __hash__: 'list'");
}

// Covers three ways to ask for an integer: the "maybe" form reports failure by its result, the
// plain form raises, and the truncated form keeps the low bits of a value that is too big.
TEST_F(ObjTest, IntAndFloatConversions) {
    struct Case {
        tv_obj_t o;
        bool ok;
        tv_int_t value;
    } ints[] = {{tv_const_false, true, 0}, {tv_const_true, true, 1},   {I(-42), true, -42},
                {I(TV_SMALL_INT_MAX), true, TV_SMALL_INT_MAX},         {F(1.0f), false, 0},
                {Q("1"), false, 0},         {tv_const_none, false, 0}};
    for (const Case &c : ints) {
        // A start value that no row expects, so a success that forgot to write v would show up.
        tv_int_t v = -999;
        // F(1.0f) is refused although it is a whole number: a float is not silently turned into an
        // integer here.
        EXPECT_EQ(tv_obj_get_int_maybe(c.o, &v), c.ok) << tv_test_print(c.o, PRINT_REPR);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(tv_obj_get_int(c.o), c.value);
        }
    }
    // Int objects: the value when it fits a machine word, else OverflowError.
    tv_obj_t big_fits = tv_obj_new_int_from_ll(0x7fffffffLL);
    tv_obj_t big_too_big = tv_obj_new_int_from_ll(0x100000005LL);
    ASSERT_FALSE(tv_obj_is_small_int(big_fits));
    // 0x7fffffff is above the small-integer range but still fits a signed 32-bit word, so it needs
    // an int object and yet converts without error.
    EXPECT_EQ(tv_obj_get_int(big_fits), 0x7fffffff);
    TvRaised r = tv_test_catch([&] { tv_obj_get_int(big_too_big); });
    EXPECT_EQ(r.type, &tv_type_OverflowError);
    EXPECT_EQ(r.message, "overflow converting long int to machine word");
    // 0x100000005 is 2^32 + 5. Keeping the low 32 bits leaves 5, where the plain conversion above
    // raised.
    EXPECT_EQ(tv_obj_get_int_truncated(big_too_big), 5);
    tv_float_t big_f = 0;
    EXPECT_TRUE(tv_obj_get_float_maybe(tv_obj_new_int_from_ll(1LL << 40), &big_f));
    // 2^40 is a power of two, so the float holds it exactly and the comparison needs no tolerance.
    EXPECT_EQ(big_f, 1099511627776.0f);
    // 1073741824 is past the small range: an int object equal to the float.
    tv_obj_t edge = tv_obj_new_int(1073741824);
    EXPECT_FALSE(tv_obj_is_small_int(edge));
    // 1073741824 is 2^30, which a float represents exactly. As the two compare equal, their hashes
    // must match too, across an int object and a float.
    EXPECT_TRUE(tv_obj_equal(edge, F(1073741824.0f)));
    EXPECT_EQ(tv_obj_hash(edge), tv_obj_hash(F(1073741824.0f)));

    r = tv_test_catch([&] { tv_obj_get_int(F(2.5f)); });
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "can't convert float to int");

    tv_float_t f = 0;
    EXPECT_TRUE(tv_obj_get_float_maybe(I(3), &f));
    EXPECT_EQ(f, 3.0f);
    EXPECT_TRUE(tv_obj_get_float_maybe(tv_const_true, &f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(tv_obj_get_float_maybe(F(0.25f), &f));
    EXPECT_EQ(f, 0.25f);
    EXPECT_FALSE(tv_obj_get_float_maybe(tv_const_none, &f));
    r = tv_test_catch([&] { tv_obj_get_float(Q("x")); });
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "can't convert str to float");

    // Both start at 9 so that the zero imaginary part checked below has to be written by the call
    // and cannot be left over.
    tv_float_t re = 9, im = 9;
    tv_obj_get_complex(I(2), &re, &im);
    EXPECT_EQ(re, 2.0f);
    EXPECT_EQ(im, 0.0f);
    r = tv_test_catch([&] { tv_obj_get_complex(tv_const_none, &re, &im); });
    EXPECT_EQ(r.message, "can't convert NoneType to complex");
}

TEST_F(ObjTest, ObjectIsBareAndItsInitDoesNothing) {
    tv_obj_t o = TV_OBJ_TYPE_GET_SLOT(&tv_type_object, make_new)(&tv_type_object, 0, 0, nullptr);
    EXPECT_EQ(tv_obj_get_type(o), &tv_type_object);
    EXPECT_EQ(tv_test_print(o, PRINT_REPR), "<object>");
    tv_obj_t extra = I(1);
    TvRaised r = tv_test_catch([&] {
        // The arguments after the type are the positional count, the keyword count and the
        // argument array. One positional argument is enough to be refused, and the address of
        // extra serves as an array of one.
        TV_OBJ_TYPE_GET_SLOT(&tv_type_object, make_new)(&tv_type_object, 1, 0, &extra);
    });
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "function takes 0 positional arguments but 1 were given");
    const tv_obj_dict_t *locals = TV_OBJ_TYPE_GET_SLOT(&tv_type_object, locals_dict);
    EXPECT_EQ(locals->base.type, &tv_type_dict);
    // The cast is needed because the lookup takes a non-const map, while the slot gives a const
    // dict.
    tv_map_elem_t *init = tv_map_lookup(const_cast<tv_map_t *>(&locals->map), tv_obj_new_qstr(TV_QSTR___init__),
                                        TV_MAP_LOOKUP);
    ASSERT_NE(init, nullptr);
    // The function comes straight from the type's dict and is not bound to an instance, so o is
    // passed as its self.
    EXPECT_EQ(tv_call_function_1(init->value, o), tv_const_none);
}

TEST_F(ObjTest, RecordsGetTheirTypeAndOptionallyAFinaliser) {
    tv_obj_object_t *plain = tv_obj_malloc(tv_obj_object_t, &tv_type_object);
    tv_obj_object_t *final = tv_obj_malloc_with_finaliser(tv_obj_object_t, &tv_type_object);
    EXPECT_EQ(plain->base.type, &tv_type_object);
    EXPECT_EQ(final->base.type, &tv_type_object);
    // Both records have the same type, so the finaliser mark can come only from the allocation
    // call and not from the type.
    EXPECT_FALSE(gc_has_finaliser(plain));
    EXPECT_TRUE(gc_has_finaliser(final));
}

TEST_F(ObjTest, IdentityNumbers) {
    // The id is the word itself: 5 shifted left by one with the low bit set gives 11.
    EXPECT_EQ(tv_obj_id(I(5)), I(11)); // the word 0xb
    EXPECT_EQ(tv_obj_id(tv_const_none), I(14));
    tv_obj_t o = TV_OBJ_TYPE_GET_SLOT(&tv_type_object, make_new)(&tv_type_object, 0, 0, nullptr);
    tv_obj_t id = tv_obj_id(o);
    // An address can lie beyond the small-integer range, so the id may be an int object. The
    // truncated read gets the bits back without an overflow error.
    EXPECT_EQ(tv_obj_get_int_truncated(id), (tv_int_t)o);
    // Compared by value and not as words, since two calls may build two separate int objects for
    // the same address.
    EXPECT_TRUE(tv_obj_equal(tv_obj_id(tv_obj_from_ptr(&tv_type_int)), tv_obj_id(tv_obj_from_ptr(&tv_type_int))));
    // A float word above 0x40000000 still gives a non-small id equal to itself.
    tv_obj_t f_id = tv_obj_id(F(-1.0f));
    EXPECT_EQ((tv_uint_t)tv_obj_get_int_truncated(f_id), (tv_uint_t)F(-1.0f));
}

// The last argument of tv_get_index picks what happens outside the range: false raises IndexError,
// true clamps as slice bounds do. Negative indices first have the length added, so with length 3,
// -1 becomes 2 and -3 becomes 0, while -4 is still below zero.
TEST_F(ObjTest, IndexNormalisation) {
    const tv_obj_type_t *t = &test_seq_type;
    EXPECT_EQ(tv_get_index(t, 3, I(-1), false), 2u);
    EXPECT_EQ(tv_get_index(t, 3, I(0), false), 0u);
    EXPECT_EQ(tv_get_index(t, 3, tv_const_true, false), 1u);
    EXPECT_EQ(tv_get_index(t, 3, I(-3), false), 0u);
    // Clamping goes up to the length itself, 3, which is one past the last item.
    EXPECT_EQ(tv_get_index(t, 3, I(7), true), 3u);
    EXPECT_EQ(tv_get_index(t, 3, I(-7), true), 0u);
    TvRaised r = tv_test_catch([&] { tv_get_index(t, 3, I(3), false); });
    EXPECT_EQ(r.type, &tv_type_IndexError);
    EXPECT_EQ(r.message, "index out of range");
    r = tv_test_catch([&] { tv_get_index(t, 3, I(-4), false); });
    EXPECT_EQ(r.type, &tv_type_IndexError);
    r = tv_test_catch([&] { tv_get_index(t, 3, F(1.0f), false); });
    EXPECT_EQ(r.type, &tv_type_TypeError);
    // The type passed in supplies the name at the start of this message.
    EXPECT_EQ(r.message, "list indices must be integers, not float");
}

TEST_F(ObjTest, LengthAndSubscription) {
    tv_obj_t seq = tv_obj_from_ptr(new_seq({I(10), I(20), I(30)}));
    EXPECT_EQ(tv_obj_len(seq), I(3));
    EXPECT_EQ(tv_obj_len(Q("héllo")), I(5)); // code points, not bytes
    // The "maybe" form returns TV_OBJ_ABSENT where tv_obj_len raises TypeError.
    EXPECT_EQ(tv_obj_len_maybe(I(1)), TV_OBJ_ABSENT);
    EXPECT_EQ(tv_obj_len_maybe(tv_const_true), TV_OBJ_ABSENT);
    TvRaised r = tv_test_catch([&] { tv_obj_len(tv_const_none); });
    EXPECT_EQ(r.message, "object of type 'NoneType' has no len()");

    // Index -1 with three items resolves to slot 2, which holds 30.
    EXPECT_EQ(tv_obj_subscr(seq, I(-1), TV_OBJ_MARKER), I(30));
    tv_obj_subscr(seq, I(0), I(11));
    EXPECT_EQ(tv_obj_subscr(seq, I(0), TV_OBJ_MARKER), I(11));
    // Index 0 is valid, so the error comes from seq_subscr answering TV_OBJ_ABSENT to the
    // deletion.
    r = tv_test_catch([&] { tv_obj_subscr(seq, I(0), TV_OBJ_ABSENT); });
    EXPECT_EQ(r.message, "'list' object doesn't support item deletion");
    r = tv_test_catch([&] { tv_obj_subscr(I(5), I(0), TV_OBJ_MARKER); });
    EXPECT_EQ(r.message, "'int' object isn't subscriptable");
    r = tv_test_catch([&] { tv_obj_subscr(tv_const_none, I(0), I(1)); });
    // The third argument selects the wording: a marker reads as subscripting, a real value as item
    // assignment.
    EXPECT_EQ(r.message, "'NoneType' object doesn't support item assignment");
}

TEST_F(ObjTest, ArrayAccessToTupleItemsWithoutCopying) {
    tv_obj_t items[3] = {I(1), Q("two"), tv_const_none};
    tv_obj_t t = tv_obj_new_tuple(3, items);
    size_t len = 0;
    tv_obj_t *got = nullptr;
    tv_obj_get_array(t, &len, &got);
    EXPECT_EQ(len, 3u);
    // The pointer leads into the tuple's own storage, so it is good only as long as the tuple
    // lives, and a write through it would change the tuple.
    EXPECT_EQ(got, tv_obj_to_ptr<tv_obj_tuple_t>(t)->items);
    EXPECT_EQ(got[1], Q("two"));
    // The matching length passes quietly; asking for 2 below raises.
    tv_obj_get_array_fixed_n(t, 3, &got);
    TvRaised r = tv_test_catch([&] { tv_obj_get_array_fixed_n(t, 2, &got); });
    EXPECT_EQ(r.type, &tv_type_ValueError);
    EXPECT_EQ(r.message, "requested length 2 but object has length 3");
    r = tv_test_catch([&] { tv_obj_get_array(I(4), &len, &got); });
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "object 'int' isn't a tuple or list");
}

TEST_F(ObjTest, GenericIndexIterationFollowsAChangingLength) {
    test_seq_t *s = new_seq({I(1), I(2), I(3)});
    // Storage supplied by the caller for the iterator, so it must stay in scope for as long as it
    // is used.
    tv_obj_iter_buf_t buf;
    tv_obj_t it = tv_obj_generic_subscript_getiter(tv_obj_from_ptr(s), &buf);
    EXPECT_EQ(tv_obj_get_type(it), &tv_type_polymorph_iter);
    tv_iternext_fun_t next = TV_OBJ_TYPE_GET_SLOT(&tv_type_polymorph_iter, iternext);
    EXPECT_EQ(next(it), I(1));
    // Appends at slot 3 and makes the length 4 after one item has been handed out. The iterator
    // has to look at the length again on each step to reach the new item, then end with
    // TV_OBJ_ABSENT.
    s->items[s->len++] = I(4); // grows while iterated
    EXPECT_EQ(next(it), I(2));
    EXPECT_EQ(next(it), I(3));
    EXPECT_EQ(next(it), I(4));
    EXPECT_EQ(next(it), TV_OBJ_ABSENT);
}

// The string rows pin the quoting rule of repr: single quotes by default, double quotes when the
// text has only single ones, and single quotes with escapes when it has both. JSON uses double
// quotes throughout. The bytes c3 a9 print as they are, while the no-break space, c2 a0, is
// escaped as one code point, \xa0.
TEST_F(ObjTest, PrintingOfValues) {
    struct Case {
        tv_obj_t o;
        tv_print_kind_t kind;
        const char *text;
    } cases[] = {
        {tv_const_none, PRINT_REPR, "None"},
        {tv_const_none, PRINT_JSON, "null"},
        {tv_const_true, PRINT_STR, "True"},
        {tv_const_false, PRINT_JSON, "false"},
        {I(-12345), PRINT_REPR, "-12345"},
        {I(TV_SMALL_INT_MIN), PRINT_STR, "-1073741824"},
        {TV_OBJ_ABSENT, PRINT_REPR, "(nil)"},
        {Q("it's"), PRINT_REPR, "\"it's\""},
        {Q("say \"hi\""), PRINT_REPR, "'say \"hi\"'"},
        {Q("both ' and \""), PRINT_REPR, "'both \\' and \"'"},
        {S("tab\there\n"), PRINT_REPR, "'tab\\there\\n'"},
        {S("a\x01\x7f"), PRINT_REPR, "'a\\x01\\x7f'"},
        {S("caf\xc3\xa9"), PRINT_REPR, "'caf\xc3\xa9'"},
        {S("nb\xc2\xa0sp"), PRINT_REPR, "'nb\\xa0sp'"},
        {S("plain"), PRINT_STR, "plain"},
        {S("q\"\n"), PRINT_JSON, "\"q\\\"\\n\""},
        {tv_obj_from_ptr(&tv_type_bool), PRINT_REPR, "<class 'bool'>"},
        {tv_obj_from_ptr(&tv_const_ellipsis_obj), PRINT_REPR, "Ellipsis"},
        {tv_obj_from_ptr(&tv_const_notimplemented_obj), PRINT_STR, "NotImplemented"},
        {tv_obj_from_ptr(new_seq({})), PRINT_REPR, "<list>"}, // no print slot
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tv_test_print(c.o, c.kind), c.text);
    }
    // A type without a print slot still has the fallback text "<list>" for repr, but there is no
    // JSON form to fall back to, so it raises.
    TvRaised r = tv_test_catch([&] { tv_test_print(tv_obj_from_ptr(new_seq({})), PRINT_JSON); });
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "can't convert list to json");
}

// The sink is a global, which is why the printer below is set up with a null data pointer.
std::string console_capture;
void capture_strn(void *data, const char *str, size_t len) {
    // Uses the length given, since the piece of text need not end with a zero byte.
    console_capture.append(str, len);
}

TEST_F(ObjTest, PrintGoesToTheConsolePrinter) {
    // The console printer is shared global state, so it is saved here and put back before the
    // check, which keeps later output out of the capture.
    tv_print_t saved = tv_plat_print;
    tv_plat_print = {nullptr, capture_strn};
    console_capture.clear();
    tv_obj_print(Q("hi"), PRINT_REPR);
    tv_obj_print(I(3), PRINT_STR);
    tv_plat_print = saved;
    // Repr adds the quotes and str does not; nothing is put between the two prints and no newline
    // follows.
    EXPECT_EQ(console_capture, "'hi'3");
}

TEST_F(ObjTest, PendingKeyboardInterruptStopsPrinting) {
    // Sets the state a keyboard interrupt would leave. Printing a string then gives up without
    // output and does not raise here.
    TV_STATE_ROOT(tv_pending_exception) = tv_obj_from_ptr(&TV_STATE_ROOT(tv_kbd_exception));
    std::string out = tv_test_print(Q("text"), PRINT_STR);
    // Has to be cleared before the second print, which would otherwise come out empty as well.
    TV_STATE_ROOT(tv_pending_exception) = TV_OBJ_ABSENT;
    EXPECT_EQ(out, "");
    EXPECT_EQ(tv_test_print(Q("text"), PRINT_STR), "text");
}

// Whole floats keep their ".0", so that 1.0 does not read as the integer 1.
TEST_F(ObjTest, FloatsPrintAsTheirShortestRepr) {
    struct Case {
        float f;
        const char *text;
    } cases[] = {{1.0f, "1.0"}, {0.5f, "0.5"}, {-2.0f, "-2.0"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}};
    for (const Case &c : cases) {
        EXPECT_EQ(tv_test_print(F(c.f), PRINT_REPR), c.text);
    }
    EXPECT_EQ(tv_test_print(TV_OBJ_FLOAT_NAN, PRINT_REPR), "nan");
}

TEST_F(ObjTest, BoolConstructorAndOperators) {
    tv_make_new_fun_t make_bool = TV_OBJ_TYPE_GET_SLOT(&tv_type_bool, make_new);
    EXPECT_EQ(make_bool(&tv_type_bool, 0, 0, nullptr), tv_const_false);
    tv_obj_t args[2] = {I(5), I(0)};
    EXPECT_EQ(make_bool(&tv_type_bool, 1, 0, args), tv_const_true);
    // Moving one step along the array makes I(0) the single argument.
    EXPECT_EQ(make_bool(&tv_type_bool, 1, 0, args + 1), tv_const_false);
    TvRaised r = tv_test_catch([&] { make_bool(&tv_type_bool, 2, 0, args); });
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "function expected at most 1 arguments, got 2");
    // No positional arguments would be fine, so the keyword count of 1 alone causes the error.
    r = tv_test_catch([&] { make_bool(&tv_type_bool, 0, 1, args); });
    EXPECT_EQ(r.message, "function doesn't take keyword arguments");
    // Bools compare as the integers 0 and 1; they have no length.
    tv_binary_op_fun_t op = TV_OBJ_TYPE_GET_SLOT(&tv_type_bool, binary_op);
    EXPECT_EQ(op(TV_BINARY_OP_LESS, tv_const_false, tv_const_true), tv_const_true);
    EXPECT_EQ(op(TV_BINARY_OP_MORE, tv_const_true, I(0)), tv_const_true);
    // True counts as 1, and 1 < 0.5 is false, so bools are compared with floats by value too.
    EXPECT_EQ(op(TV_BINARY_OP_LESS, tv_const_true, F(0.5f)), tv_const_false);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(&tv_type_bool, unary_op)(TV_UNARY_OP_LEN, tv_const_true), TV_OBJ_ABSENT);
    EXPECT_TRUE(tv_obj_is_callable(tv_obj_from_ptr(&tv_type_bool))); // types are called through `type`
}

TEST_F(ObjTest, BufferAndProtocolLookups) {
    tv_buffer_info_t info;
    EXPECT_FALSE(tv_get_buffer(I(1), &info, TV_BUFFER_READ));
    // TV_BUFFER_RAISE turns the false result above into a TypeError.
    TvRaised r = tv_test_catch([&] { tv_get_buffer(I(1), &info, TV_BUFFER_READ | TV_BUFFER_RAISE); });
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "object with buffer protocol required");
    // Same split as for buffers: this lookup returns null for a missing protocol, and the
    // "or_throw" form raises.
    EXPECT_EQ(tv_proto_get(TV_QSTR_read, I(1)), nullptr);
    r = tv_test_catch([&] { tv_proto_get_or_throw(TV_QSTR_read, tv_const_none); });
    EXPECT_EQ(r.message, "'NoneType' object does not support 'read'");
}

// The remainder takes the sign of the divisor, and a equals b * div + mod in each row. For -7 and
// 3, C would give -2 and -1; rounding down gives -3 and 2, and 3 * -3 + 2 is -7. The last row
// divides the smallest small integer by -1, giving 1073741824, which is past the small range but
// still fits tv_int_t.
TEST(ObjSmallInt, ModuloAndFloorDivisionRoundTowardsMinusInfinity) {
    struct Case {
        tv_int_t a, b, mod, div;
    } cases[] = {{7, 3, 1, 2},    {-7, 3, 2, -3},  {7, -3, -2, -3}, {-7, -3, -1, 2},
                 {6, 3, 0, 2},    {-6, 3, 0, -2},  {0, 5, 0, 0},    {0, -5, 0, 0},
                 {1, -1, 0, -1},  {-1, 1, 0, -1},  {TV_SMALL_INT_MIN, -1, 0, 1073741824}};
    for (const Case &c : cases) {
        EXPECT_EQ(tv_small_int_modulo(c.a, c.b), c.mod) << c.a << " % " << c.b;
        EXPECT_EQ(tv_small_int_floor_divide(c.a, c.b), c.div) << c.a << " // " << c.b;
    }
}

TEST(ObjOpNames, TablesHoldTheSpecialMethodNames) {
    EXPECT_EQ(tv_unary_op_method_name[TV_UNARY_OP_BOOL], TV_QSTR___bool__);
    // Zero in these tables marks an operator that has no special method name, as for in-place
    // multiply below.
    EXPECT_EQ(tv_unary_op_method_name[TV_UNARY_OP_NOT], 0);
    EXPECT_EQ(tv_binary_op_method_name[TV_BINARY_OP_INPLACE_ADD], TV_QSTR___iadd__);
    EXPECT_EQ(tv_binary_op_method_name[TV_BINARY_OP_INPLACE_MULTIPLY], 0);
    EXPECT_EQ(tv_binary_op_method_name[TV_BINARY_OP_CONTAINS], TV_QSTR___contains__);
    EXPECT_EQ(tv_binary_op_method_name[TV_BINARY_OP_REVERSE_POWER], TV_QSTR___rpow__);
    // Reflected names follow the plain ones: "__add__" -> "__radd__".
    for (int op = TV_BINARY_OP_OR; op <= TV_BINARY_OP_POWER; op++) {
        std::string plain = qstr_str(tv_binary_op_method_name[op]);
        // The reflected operators must be listed in the same order as the plain ones from OR to
        // POWER, because one is found from the other by its distance from the start of the run.
        std::string reflected = qstr_str(tv_binary_op_method_name[op - TV_BINARY_OP_OR + TV_BINARY_OP_REVERSE_OR]);
        // Dropping the two leading underscores of "__add__" leaves "add__", and "__r" in front
        // makes "__radd__".
        EXPECT_EQ(reflected, "__r" + plain.substr(2)) << op;
    }
}

TEST_F(ObjTest, DeepPrintingHitsTheRecursionLimit) {
    void *thrown = nullptr;
    TV_STATE_THREAD(stack_limit) = 1; // any use exceeds it
    // With the limit at 1 a single flat print is enough to raise, so no nested object is needed.
    // The exception object comes back through thrown.
    bool raised = tv_test_raises([&] { tv_test_print(I(1), PRINT_REPR); }, &thrown);
    TV_STATE_THREAD(stack_limit) = 0; // before the exception itself is printed
    ASSERT_TRUE(raised);
    // Stops the test before the pointer is wrapped and its type is read.
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(tv_obj_get_type(tv_obj_from_ptr(thrown)), &tv_type_RuntimeError);
    EXPECT_EQ(tv_test_print(tv_obj_from_ptr(thrown), PRINT_STR), "maximum recursion depth exceeded");
}

} // namespace
