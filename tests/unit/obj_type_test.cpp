// Type records: the defining macro packs only the slots given, numbers
// their index bytes in order and keeps absent slots at 0; heap records for
// classes are filled through TV_OBJ_TYPE_SET_SLOT the same way.
#include <gtest/gtest.h>

#include "py/map.h"
#include "py/obj.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/unit/obj_test_util.h"

namespace {

// One distinct function per slot kind, so that each slot can be told apart.
tv_obj_t mk(const tv_obj_type_t *, size_t, size_t, const tv_obj_t *) {
    return tv_obj_new_small_int(1);
}
// The void slots have no number to return, so pr and at can be told apart from the rest only by
// address. The values 2 and 6 skipped by the other functions are their places in slot order.
void pr(const tv_print_t *, tv_obj_t, tv_print_kind_t) {}
tv_obj_t cl(tv_obj_t, size_t, size_t, const tv_obj_t *) {
    return tv_obj_new_small_int(3);
}
tv_obj_t un(tv_unary_op_t, tv_obj_t) {
    return tv_obj_new_small_int(4);
}
tv_obj_t bi(tv_binary_op_t, tv_obj_t, tv_obj_t) {
    return tv_obj_new_small_int(5);
}
void at(tv_obj_t, qstr, tv_obj_t *) {}
tv_obj_t su(tv_obj_t, tv_obj_t, tv_obj_t) {
    return tv_obj_new_small_int(7);
}
tv_obj_t gi(tv_obj_t, tv_obj_iter_buf_t *) {
    return tv_obj_new_small_int(8);
}
int bu(tv_obj_t, tv_buffer_info_t *, tv_uint_t) {
    return 9;
}
// The type tests only compare the address stored in the protocol slot, so any object with static
// storage will do here.
constinit const uint16_t test_protocol = TV_QSTR_read;
constinit const tv_rom_map_elem_t test_locals_table[] = {{TV_ROM_QSTR(TV_QSTR_value), TV_ROM_INT(1)}};
TV_DEFINE_CONST_DICT(test_locals, test_locals_table);

// Gives a function or pointer for each slot, in the same order as the index bytes of the record.
// The order test below depends on this: moving a pair would break its expected i + 1.
TV_DEFINE_CONST_OBJ_TYPE(all_slots_type, TV_QSTR_object, TV_TYPE_FLAG_JSON, make_new, mk, print, pr, call, cl,
                         unary_op, un, binary_op, bi, attr, at, subscr, su, getiter, gi, buffer, bu, protocol,
                         &test_protocol, parent, &tv_type_int, locals_dict, &test_locals);

// The two slots given are not neighbours in the record, which is what shows the packing: subscr
// gets index 2 here, while in all_slots_type it is the seventh slot and gets 7.
TV_DEFINE_CONST_OBJ_TYPE(two_slots_type, TV_QSTR_int, TV_TYPE_FLAG_NONE, print, pr, subscr, su);

TV_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(no_slots_type, TV_QSTR_str, TV_TYPE_FLAG_EQ_NOT_IDENTITY);

TEST(ObjType, EverySlotGetsItsOwnEntryInOrder) {
    const tv_obj_type_t *t = &all_slots_type;
    EXPECT_EQ(t->base.type, &tv_type_type);
    EXPECT_EQ(t->flags, TV_TYPE_FLAG_JSON);
    EXPECT_EQ(t->name, TV_QSTR_object);
    // Reads the index bytes as one array, which relies on them being consecutive single bytes in
    // the record with make_new first. Stored indices count from 1 because 0 means absent, so
    // make_new must read 1 and print 2.
    const uint8_t *indices = &t->slot_index_make_new;
    for (size_t i = 0; i < TV_TYPE_NUM_SLOTS; i++) {
        EXPECT_EQ(indices[i], i + 1) << i;
    }
    // Comparing with the exact function or object proves that each index leads to its own entry;
    // two swapped entries would pass the index loop above but fail here.
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, make_new), mk);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, print), pr);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, call), cl);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, unary_op), un);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, binary_op), bi);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, attr), at);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, subscr), su);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, getiter), gi);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, buffer), bu);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, protocol), &test_protocol);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, parent), &tv_type_int);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, locals_dict), &test_locals);
}

TEST(ObjType, AbsentSlotsCostNothingAndReadAsNull) {
    const tv_obj_type_t *t = &two_slots_type;
    EXPECT_EQ(t->slot_index_print, 1);
    EXPECT_EQ(t->slot_index_subscr, 2);
    EXPECT_FALSE(TV_OBJ_TYPE_HAS_SLOT(t, make_new));
    EXPECT_FALSE(TV_OBJ_TYPE_HAS_SLOT(t, getiter));
    EXPECT_FALSE(TV_OBJ_TYPE_HAS_SLOT(t, locals_dict));
    // The plain getter is used in these tests only for slots known to be present. For a slot that
    // may be missing, this form turns index 0 into a null pointer.
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT_OR_NULL(t, call), nullptr);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT_OR_NULL(t, subscr), su);
    EXPECT_EQ(sizeof(all_slots_type), sizeof(tv_obj_type_t)); // the record size excludes the slots
    // The walk includes both end points, so it covers the index bytes from make_new through
    // locals_dict.
    for (const uint8_t *p = &no_slots_type.slot_index_make_new; p <= &no_slots_type.slot_index_locals_dict; p++) {
        EXPECT_EQ(*p, 0);
    }
}

TEST(ObjType, HeapRecordsTakeSlotsInAnyOrder) {
    // A class record as the class machinery builds one: the header and
    // three slot entries in one block, slots placed in an order of its own.
    alignas(tv_obj_type_t) unsigned char block[sizeof(tv_obj_type_t) + 3 * sizeof(tv_type_slot_t)] = {};
    // The block is zeroed, so each index byte starts at 0 and a slot reads as absent until it is
    // set; the final check on print depends on that. The alignas is needed because a plain byte
    // array need not be aligned for a record.
    tv_obj_type_t *t = (tv_obj_type_t *)block;
    t->base.type = &tv_type_type;
    // The last argument is the position in the slot array, counted from 0, while the stored index
    // is one higher: position 0 gives index 1. The caller picks the positions and must keep them
    // distinct and within the three entries reserved.
    TV_OBJ_TYPE_SET_SLOT(t, unary_op, un, 0);
    TV_OBJ_TYPE_SET_SLOT(t, attr, at, 1);
    TV_OBJ_TYPE_SET_SLOT(t, make_new, mk, 2);
    EXPECT_EQ(t->slot_index_unary_op, 1);
    EXPECT_EQ(t->slot_index_attr, 2);
    EXPECT_EQ(t->slot_index_make_new, 3);
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, make_new), mk);
    // Calls through the slot instead of only comparing it, so the entry must come back with the
    // right function type. un ignores its arguments and returns 4.
    EXPECT_EQ(TV_OBJ_TYPE_GET_SLOT(t, unary_op)(TV_UNARY_OP_BOOL, tv_const_none), tv_obj_new_small_int(4));
    EXPECT_FALSE(TV_OBJ_TYPE_HAS_SLOT(t, print));
}

// ---- The type `type`: calling types and loading attributes from them ----

using TypeObjectTest = TvObjFixture;

tv_obj_t I(tv_int_t v) {
    return tv_obj_new_small_int(v);
}

// A type record is itself an object, with tv_type_type as its type, so its address can be turned
// into an object word and passed wherever a value is expected.
tv_obj_t T(const tv_obj_type_t *t) {
    return tv_obj_from_ptr(t);
}

// Both bases define "value", with 1 here and 2 in base_b, so the number found tells which base
// answered. "start" and "stop" exist in one base each and show whether the search reaches that
// base at all.
constinit const tv_rom_map_elem_t base_a_table[] = {
    {TV_ROM_QSTR(TV_QSTR_value), TV_ROM_INT(1)},
    {TV_ROM_QSTR(TV_QSTR_start), TV_ROM_INT(10)},
};
TV_DEFINE_CONST_DICT(base_a_locals, base_a_table);
constinit const tv_rom_map_elem_t base_b_table[] = {
    {TV_ROM_QSTR(TV_QSTR_value), TV_ROM_INT(2)},
    {TV_ROM_QSTR(TV_QSTR_stop), TV_ROM_INT(20)},
};
TV_DEFINE_CONST_DICT(base_b_locals, base_b_table);
// The type names are existing qstrs and have no link to the real types of those names. They matter
// only where a name is printed, as in the 'set' of the AttributeError text below.
TV_DEFINE_CONST_OBJ_TYPE(base_a_type, TV_QSTR_set, TV_TYPE_FLAG_NONE, locals_dict, &base_a_locals);
TV_DEFINE_CONST_OBJ_TYPE(base_b_type, TV_QSTR_map, TV_TYPE_FLAG_NONE, locals_dict, &base_b_locals);
// Has no locals dict of its own, so an attribute found in its tables must have come through the
// parent slot.
TV_DEFINE_CONST_OBJ_TYPE(child_of_a_type, TV_QSTR_zip, TV_TYPE_FLAG_NONE, parent, &base_a_type);

TEST_F(TypeObjectTest, CallingATypeRunsItsMakeNew) {
    EXPECT_EQ(tv_call_function_1(T(&tv_type_bool), I(5)), tv_const_true);
    EXPECT_EQ(tv_call_function_0(T(&tv_type_bool)), tv_const_false);
    TvRaised r = tv_test_catch([] { tv_call_function_0(T(&tv_type_NoneType)); });
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "can't create 'NoneType' instances");
    EXPECT_TRUE(tv_obj_is_callable(T(&tv_type_int)));
}

TEST_F(TypeObjectTest, TypeOfOneArgumentIsItsType) {
    EXPECT_EQ(tv_call_function_1(T(&tv_type_type), I(1)), T(&tv_type_int));
    EXPECT_EQ(tv_call_function_1(T(&tv_type_type), tv_const_none), T(&tv_type_NoneType));
    // A type record's own type is type, so applying type to int gives type itself.
    EXPECT_EQ(tv_call_function_1(T(&tv_type_type), T(&tv_type_int)), T(&tv_type_type));
    // Two arguments fall between the one-argument query and the three-argument form, and must
    // raise instead of being taken for either.
    TvRaised r = tv_test_catch([] { tv_call_function_2(T(&tv_type_type), I(1), I(2)); });
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "type takes 1 or 3 arguments");
}

TEST_F(TypeObjectTest, AttributesComeFromTheLocalsAndTheBases) {
    EXPECT_EQ(tv_load_attr(T(&tv_type_bool), TV_QSTR___name__), tv_obj_new_qstr(TV_QSTR_bool));
    EXPECT_EQ(tv_load_attr(T(&base_a_type), TV_QSTR_value), I(1));
    EXPECT_EQ(tv_load_attr(T(&child_of_a_type), TV_QSTR_start), I(10)); // through the parent
    // The __init__ loaded from object can be called with any instance, here None, and returns
    // None.
    tv_obj_t init = tv_load_attr(T(&tv_type_object), TV_QSTR___init__);
    EXPECT_EQ(tv_call_function_1(init, tv_const_none), tv_const_none);
    // "stop" is defined only in base_b, which is not a base of base_a, so the search must end in
    // an error.
    TvRaised r = tv_test_catch([] { tv_load_attr(T(&base_a_type), TV_QSTR_stop); });
    EXPECT_EQ(r.type, &tv_type_AttributeError);
    EXPECT_EQ(r.message, "type object 'set' has no attribute 'stop'");
    // object is never searched as a base.
    r = tv_test_catch([] { tv_load_attr(T(&child_of_a_type), TV_QSTR___init__); });
    EXPECT_EQ(r.type, &tv_type_AttributeError);
}

TEST_F(TypeObjectTest, BasesAreSearchedDepthFirstLeftToRight) {
    // A heap type with the parents (base_a, base_b): "value" comes from the
    // first, "stop" from the second.
    alignas(tv_obj_type_t) unsigned char block[sizeof(tv_obj_type_t) + sizeof(tv_type_slot_t)] = {};
    tv_obj_type_t *t = (tv_obj_type_t *)block;
    t->base.type = &tv_type_type;
    t->name = TV_QSTR_filter;
    tv_obj_t bases[2] = {T(&base_a_type), T(&base_b_type)};
    tv_obj_t parents = tv_obj_new_tuple(2, bases);
    // The parent slot has two forms: a type record directly, as in child_of_a_type, or a tuple
    // object when there are several parents. Attribute lookup and __bases__ must handle both.
    TV_OBJ_TYPE_SET_SLOT(t, parent, tv_obj_to_ptr<const void>(parents), 0);
    EXPECT_EQ(tv_load_attr(T(t), TV_QSTR_value), I(1));
    EXPECT_EQ(tv_load_attr(T(t), TV_QSTR_stop), I(20));
    // With several parents the stored tuple itself is returned, so comparing the two words is
    // enough. The single parent below is stored bare and has to come back wrapped in a tuple of
    // length 1.
    EXPECT_EQ(tv_load_attr(T(t), TV_QSTR___bases__), parents);
    tv_obj_t single = tv_load_attr(T(&child_of_a_type), TV_QSTR___bases__);
    size_t len;
    tv_obj_t *items;
    tv_obj_get_array(single, &len, &items);
    ASSERT_EQ(len, 1u);
    EXPECT_EQ(items[0], T(&base_a_type));
    // float reports object as its only base, whereas bool below reports int. object ends the chain
    // with an empty tuple.
    tv_obj_get_array(tv_load_attr(T(&tv_type_float), TV_QSTR___bases__), &len, &items);
    ASSERT_EQ(len, 1u);
    EXPECT_EQ(items[0], T(&tv_type_object));
    tv_obj_get_array(tv_load_attr(T(&tv_type_bool), TV_QSTR___bases__), &len, &items);
    ASSERT_EQ(len, 1u);
    EXPECT_EQ(items[0], T(&tv_type_int));
    tv_obj_get_array(tv_load_attr(T(&tv_type_object), TV_QSTR___bases__), &len, &items);
    EXPECT_EQ(len, 0u);
}

TEST_F(TypeObjectTest, NativeTypeAttributesCannotBeStored) {
    TvRaised r = tv_test_catch([] { tv_store_attr(T(&base_a_type), TV_QSTR_value, I(3)); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.type, &tv_type_AttributeError);
    // The failed store must also leave the table unchanged, so the old value 1 is read again.
    EXPECT_EQ(tv_load_attr(T(&base_a_type), TV_QSTR_value), I(1));
}

} // namespace
