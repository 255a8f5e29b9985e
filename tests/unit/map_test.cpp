// Maps and set tables: growth through the size table, tombstones, the
// qstr identity fast path, ordered and fixed maps, and long random
// sequences checked against a reference model.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/map.h"
#include "py/objstr.h"
#include "tests/unit/obj_test_util.h"

namespace {

using MapTest = TvObjFixture;

tv_obj_t I(tv_int_t v) {
    return tv_obj_new_small_int(v);
}

tv_obj_t Q(const std::string &s) {
    return tv_obj_new_qstr(qstr_from_strn(s.data(), s.size()));
}

tv_obj_t heap_str(const std::string &s) {
    return tv_obj_new_str_copy(&tv_type_str, (const byte *)s.data(), s.size());
}

tv_map_elem_t *add(tv_map_t *m, tv_obj_t k, tv_obj_t v) {
    tv_map_elem_t *e = tv_map_lookup(m, k, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    e->value = v;
    return e;
}

tv_obj_t get(tv_map_t *m, tv_obj_t k) {
    tv_map_elem_t *e = tv_map_lookup(m, k, TV_MAP_LOOKUP);
    return e == nullptr ? TV_OBJ_ABSENT : e->value;
}

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

TEST(MapSizes, FollowTheSizeTableThenGrowByHalf) {
    struct Case {
        size_t need, size;
    } cases[] = {{0, 0},       {1, 2},       {2, 2},       {3, 4},         {7, 8},         {12, 12},
                 {13, 17},     {18, 23},     {100, 127},   {54907, 54907}, {54908, 82363}, {60000, 90001}};
    for (const Case &c : cases) {
        EXPECT_EQ(tv_map_alloc_size(c.need), c.size) << c.need;
    }
}

TEST_F(MapTest, EmptyMapLooksUpWithoutAllocating) {
    tv_map_t m;
    tv_map_init(&m, 0);
    size_t before = heap_used();
    EXPECT_EQ(tv_map_lookup(&m, I(3), TV_MAP_LOOKUP), nullptr);
    EXPECT_EQ(tv_map_lookup(&m, Q("__name__"), TV_MAP_LOOKUP), nullptr);
    EXPECT_EQ(tv_map_lookup(&m, I(3), TV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(heap_used(), before);
}

TEST_F(MapTest, GrowsOnlyWhenFullThroughTheSizeTable) {
    tv_map_t m;
    tv_map_init(&m, 0);
    // Number of distinct keys added -> table size afterwards.
    const size_t expected_alloc[] = {0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 17};
    for (tv_int_t k = 1; k <= 13; k++) {
        add(&m, I(k * 7), I(k));
        EXPECT_EQ(m.alloc, expected_alloc[k]) << k;
        EXPECT_EQ(m.used, (size_t)k);
    }
    for (tv_int_t k = 1; k <= 13; k++) {
        EXPECT_EQ(get(&m, I(k * 7)), I(k));
    }
}

TEST_F(MapTest, FreedSlotIsReusedWithoutGrowing) {
    tv_map_t m;
    tv_map_init(&m, 4);
    for (tv_int_t k = 0; k < 4; k++) {
        add(&m, I(k), I(100 + k));
    }
    ASSERT_EQ(m.alloc, 4u);
    tv_map_elem_t *removed = tv_map_lookup(&m, I(2), TV_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->value, I(102)); // still readable by the caller
    add(&m, I(9), I(109));
    EXPECT_EQ(m.alloc, 4u);
    EXPECT_EQ(m.used, 4u);
    for (tv_int_t k : {0, 1, 3, 9}) {
        EXPECT_NE(get(&m, I(k)), TV_OBJ_ABSENT) << k;
    }
    EXPECT_EQ(get(&m, I(2)), TV_OBJ_ABSENT);
}

TEST_F(MapTest, RemovalLeavesEmptyOrDeletedSlotsAndKeepsProbeChains) {
    tv_map_t m;
    tv_map_init(&m, 6);
    // 1, 7 and 13 all start at slot 1 and sit in slots 1, 2, 3.
    add(&m, I(1), I(10));
    add(&m, I(7), I(70));
    add(&m, I(13), I(130));
    ASSERT_EQ(m.table[1].key, I(1));
    ASSERT_EQ(m.table[2].key, I(7));
    ASSERT_EQ(m.table[3].key, I(13));
    // Slot 2's successor is live: a deleted marker, and 13 is still found.
    tv_map_lookup(&m, I(7), TV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(m.table[2].key, TV_OBJ_MARKER);
    EXPECT_EQ(get(&m, I(13)), I(130));
    // Slot 3's successor is empty: the slot becomes empty again.
    tv_map_lookup(&m, I(13), TV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(m.table[3].key, TV_OBJ_ABSENT);
    EXPECT_EQ(get(&m, I(1)), I(10));
    // An add reuses the first deleted slot of its probe.
    add(&m, I(19), I(190));
    EXPECT_EQ(m.table[2].key, I(19));
    EXPECT_EQ(m.used, 2u);
}

TEST_F(MapTest, QstrMapFindsHeapStringsByTextAndRejectsOtherKeysAtOnce) {
    tv_map_t m;
    tv_map_init(&m, 0);
    add(&m, Q("alpha"), I(1));
    add(&m, Q("__name__"), I(2));
    add(&m, Q("a_runtime_name"), I(3));
    ASSERT_EQ(m.all_keys_are_qstrs, 1u);
    EXPECT_EQ(get(&m, heap_str("alpha")), I(1));
    EXPECT_EQ(get(&m, heap_str("__name__")), I(2));
    EXPECT_EQ(get(&m, heap_str("a_runtime_name")), I(3));
    EXPECT_EQ(get(&m, heap_str("beta")), TV_OBJ_ABSENT);
    EXPECT_EQ(get(&m, I(1)), TV_OBJ_ABSENT);
    EXPECT_EQ(get(&m, tv_const_none), TV_OBJ_ABSENT);
    // Adding by an equal heap string finds the qstr entry instead of adding.
    tv_map_elem_t *e = tv_map_lookup(&m, heap_str("alpha"), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(e->key, Q("alpha"));
    EXPECT_EQ(m.used, 3u);
    EXPECT_EQ(m.all_keys_are_qstrs, 1u);
}

TEST_F(MapTest, NonQstrKeyClearsTheFlagUntilClearOrRehash) {
    tv_map_t m;
    tv_map_init(&m, 8);
    add(&m, Q("x"), I(1));
    add(&m, I(5), I(2));
    EXPECT_EQ(m.all_keys_are_qstrs, 0u);
    tv_map_lookup(&m, I(5), TV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(m.all_keys_are_qstrs, 0u);
    EXPECT_EQ(get(&m, Q("x")), I(1));
    tv_map_rehash(&m);
    EXPECT_EQ(m.all_keys_are_qstrs, 1u);
    EXPECT_EQ(get(&m, Q("x")), I(1));
    add(&m, I(6), I(3));
    EXPECT_EQ(m.all_keys_are_qstrs, 0u);
    tv_map_clear(&m);
    EXPECT_EQ(m.all_keys_are_qstrs, 1u);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.table, nullptr);
}

// The longest stretch of consecutive live slots: how far a probe may walk.
size_t longest_live_run(const tv_map_t &m) {
    size_t best = 0, run = 0;
    for (size_t i = 0; i < m.alloc; i++) {
        tv_obj_t k = m.table[i].key;
        run = (k != TV_OBJ_ABSENT && k != TV_OBJ_MARKER) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

TEST_F(MapTest, RunTimeStringKeysSpreadOverTheWholeTable) {
    // 1,300 string keys have at most 255 hash values; placed by those they
    // would fill one run of 1,300 slots from the table's start. Placed by
    // their text they leave short runs (the table of 1,627 slots is 80 %
    // full), and every key is still found in both forms.
    tv_map_t m;
    tv_map_init(&m, 0);
    for (int i = 0; i < 1300; i++) {
        add(&m, heap_str("k" + std::to_string(i)), I(i));
    }
    EXPECT_EQ(m.all_keys_are_qstrs, 0u);
    EXPECT_EQ(m.alloc, 1627u);
    EXPECT_LT(longest_live_run(m), 300u);
    add(&m, Q("k7"), I(-1)); // the interned form of an existing key
    EXPECT_EQ(m.used, 1300u);
    for (int i = 0; i < 1300; i++) {
        std::string k = "k" + std::to_string(i);
        EXPECT_EQ(get(&m, heap_str(k)), I(i == 7 ? -1 : i)) << k;
        EXPECT_EQ(get(&m, Q(k)), I(i == 7 ? -1 : i)) << k;
    }
    EXPECT_EQ(get(&m, heap_str("k1300")), TV_OBJ_ABSENT);
    tv_map_clear(&m);
}

TEST_F(MapTest, FirstNonQstrKeyReplacesTheTableAndKeepsEveryEntry) {
    // Cases: a heap str equal to a qstr key is found, not added; a new heap
    // str, an int or a bytes key re-places the qstr keys; removal of the
    // only non-qstr key and a rehash bring the all-qstr placement back.
    const std::vector<std::string> names = {"alpha", "beta", "gamma", "delta", "eps"};
    for (int kind = 0; kind < 3; kind++) {
        tv_map_t m;
        tv_map_init(&m, 0);
        for (size_t i = 0; i < names.size(); i++) {
            add(&m, Q(names[i]), I((tv_int_t)i));
        }
        add(&m, heap_str("beta"), I(11));
        EXPECT_EQ(m.used, names.size());
        EXPECT_EQ(m.all_keys_are_qstrs, 1u) << "an equal key changes nothing";
        tv_obj_t odd = kind == 0 ? heap_str("zeta") : kind == 1 ? I(12345) : tv_obj_new_bytes((const byte *)"xy", 2);
        add(&m, odd, I(99));
        EXPECT_EQ(m.all_keys_are_qstrs, 0u);
        EXPECT_EQ(m.used, names.size() + 1);
        for (size_t i = 0; i < names.size(); i++) {
            tv_obj_t want = I(i == 1 ? 11 : (tv_int_t)i);
            EXPECT_EQ(get(&m, Q(names[i])), want) << kind << names[i];
            EXPECT_EQ(get(&m, heap_str(names[i])), want) << kind << names[i];
        }
        EXPECT_EQ(get(&m, odd), I(99));
        ASSERT_NE(tv_map_lookup(&m, odd, TV_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        tv_map_rehash(&m);
        EXPECT_EQ(m.all_keys_are_qstrs, 1u);
        for (size_t i = 0; i < names.size(); i++) {
            EXPECT_EQ(get(&m, heap_str(names[i])), I(i == 1 ? 11 : (tv_int_t)i)) << kind << names[i];
        }
        tv_map_clear(&m);
    }
}

TEST_F(MapTest, ExistingKeyKeepsItsFormWhenAnEqualKeyIsStored) {
    tv_map_t m;
    tv_map_init(&m, 0);
    add(&m, tv_const_true, I(1));
    tv_map_elem_t *e = add(&m, I(1), I(2));
    EXPECT_EQ(e->key, tv_const_true);
    EXPECT_EQ(m.used, 1u);
    add(&m, tv_obj_new_float(2.0f), I(3));
    e = tv_map_lookup(&m, I(2), TV_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, tv_obj_new_float(2.0f));
    EXPECT_EQ(e->value, I(3));
}

TEST_F(MapTest, OrderedMapKeepsInsertionOrderThroughRemovals) {
    tv_map_t m;
    tv_map_init(&m, 0);
    m.is_ordered = 1;
    for (tv_int_t k : {5, 3, 9, 1, 7, 2}) {
        add(&m, I(k), I(k * 10));
    }
    EXPECT_EQ(m.alloc, 8u); // grown four slots at a time
    tv_map_elem_t *e = tv_map_lookup(&m, I(9), TV_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, TV_OBJ_ABSENT);
    EXPECT_EQ(e->value, I(90));
    EXPECT_EQ(e, &m.table[5]); // just past the new end
    const tv_int_t order[] = {5, 3, 1, 7, 2};
    ASSERT_EQ(m.used, 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(m.table[i].key, I(order[i]));
        EXPECT_EQ(m.table[i].value, I(order[i] * 10));
    }
}

constinit const tv_rom_map_elem_t test_rom_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_builtins)},
    {TV_ROM_QSTR(TV_QSTR_append), TV_ROM_INT(42)},
    {TV_ROM_QSTR(TV_QSTR_type), TV_ROM_PTR(&tv_type_type)},
};
constinit const tv_map_t test_rom_map = TV_ROM_MAP(test_rom_table);

TEST_F(MapTest, FixedReadOnlyMapIsScannedLinearly) {
    tv_map_t *m = const_cast<tv_map_t *>(&test_rom_map);
    EXPECT_EQ(m->is_fixed, 1u);
    EXPECT_EQ(m->is_ordered, 1u);
    EXPECT_EQ(m->used, 3u);
    EXPECT_EQ(get(m, Q("append")), I(42));
    EXPECT_EQ(get(m, Q("__name__")), tv_obj_new_qstr(TV_QSTR_builtins));
    EXPECT_EQ(get(m, Q("type")), tv_obj_from_ptr(&tv_type_type));
    EXPECT_EQ(get(m, heap_str("append")), I(42));
    EXPECT_EQ(get(m, Q("extend")), TV_OBJ_ABSENT);
    EXPECT_EQ(get(m, I(0)), TV_OBJ_ABSENT);

    // A fixed view over a keyword array.
    const tv_obj_t kw[] = {Q("sep"), I(1), Q("end"), I(2)};
    tv_map_t view;
    tv_map_init_fixed_table(&view, 2, kw);
    EXPECT_EQ(get(&view, Q("end")), I(2));
    EXPECT_EQ(get(&view, Q("sep")), I(1));
    EXPECT_EQ(get(&view, Q("start")), TV_OBJ_ABSENT);
}

TEST_F(MapTest, DeinitedMapCanBeFilledAgain) {
    tv_map_t m;
    tv_map_init(&m, 4);
    add(&m, I(1), I(1));
    tv_map_deinit(&m);
    EXPECT_EQ(get(&m, I(1)), TV_OBJ_ABSENT);
    add(&m, I(2), I(2)); // must not free the old table a second time
    EXPECT_EQ(get(&m, I(2)), I(2));
    EXPECT_EQ(m.used, 1u);
}

// A type whose hash can be switched to fail, to check that a raising hash
// leaves maps and sets as they were.
bool test_hash_fails = false;
tv_obj_t test_hash_unary_op(tv_unary_op_t op, tv_obj_t self) {
    if (op == TV_UNARY_OP_HASH && !test_hash_fails) {
        return tv_obj_new_small_int((tv_int_t)(self >> 4));
    }
    return TV_OBJ_ABSENT;
}
TV_DEFINE_CONST_OBJ_TYPE(test_hashable_type, TV_QSTR_object, TV_TYPE_FLAG_NONE, unary_op, test_hash_unary_op);

TEST_F(MapTest, UnhashableKeyRaisesAndLeavesTheMapAsItWas) {
    tv_map_t m;
    tv_map_init(&m, 0);
    tv_obj_object_t *o = tv_obj_malloc(tv_obj_object_t, &test_hashable_type);
    test_hash_fails = true;
    TvRaised r = tv_test_catch([&] { tv_map_lookup(&m, tv_obj_from_ptr(o), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.type, &tv_type_TypeError);
    EXPECT_EQ(r.message, "unsupported type for __hash__: 'object'");
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.used, 0u);

    // A hash that fails while the table grows leaves the old table in place.
    test_hash_fails = false;
    tv_obj_object_t *objs[2];
    for (auto &p : objs) {
        p = tv_obj_malloc(tv_obj_object_t, &test_hashable_type);
        add(&m, tv_obj_from_ptr(p), I(1));
    }
    ASSERT_EQ(m.alloc, 2u);
    tv_map_elem_t *old_table = m.table;
    test_hash_fails = true;
    r = tv_test_catch([&] { add(&m, I(77), I(2)); });
    test_hash_fails = false;
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(m.table, old_table);
    EXPECT_EQ(m.alloc, 2u);
    EXPECT_EQ(m.used, 2u);
    for (auto *p : objs) {
        EXPECT_EQ(get(&m, tv_obj_from_ptr(p)), I(1));
    }
}

TEST_F(MapTest, FailedGrowthRaisesMemoryErrorAndLeavesTheMapAsItWas) {
    tv_map_t hashed;
    tv_map_init(&hashed, 0);
    tv_map_t ordered;
    tv_map_init(&ordered, 0);
    ordered.is_ordered = 1;
    for (tv_int_t k = 0; k < 12; k++) { // both tables exactly full
        add(&hashed, I(k), I(k + 100));
        add(&ordered, I(k), I(k + 200));
    }
    ASSERT_EQ(hashed.alloc, 12u);
    ASSERT_EQ(ordered.alloc, 12u);
    tv_map_elem_t *hashed_table = hashed.table;
    tv_map_elem_t *ordered_table = ordered.table;
    tv_test_fill_heap();
    for (tv_map_t *m : {&hashed, &ordered}) {
        TvRaised r = tv_test_catch([&] { add(m, I(99), I(0)); });
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.type, &tv_type_MemoryError);
        EXPECT_EQ(m->used, 12u);
        EXPECT_EQ(m->alloc, 12u);
        EXPECT_EQ(get(m, I(99)), TV_OBJ_ABSENT);
    }
    EXPECT_EQ(hashed.table, hashed_table);
    EXPECT_EQ(ordered.table, ordered_table);
    tv_test_release_heap();
    for (tv_int_t k = 0; k < 12; k++) {
        EXPECT_EQ(get(&hashed, I(k)), I(k + 100));
        EXPECT_EQ(ordered.table[k].key, I(k));
        EXPECT_EQ(ordered.table[k].value, I(k + 200));
    }
    add(&hashed, I(99), I(1));
    add(&ordered, I(99), I(2));
    EXPECT_EQ(get(&hashed, I(99)), I(1));
    EXPECT_EQ(get(&ordered, I(99)), I(2));
}

// ---- Long random sequences against a reference model ----

// Keys of one of three forms: small ints, interned names, and the same
// names as fresh heap strings (equal to their qstr form). The model keys
// are the canonical text "i<n>" or "s<name>".
struct KeyGen {
    std::mt19937 rng;
    int n_ints, n_names;
    bool use_ints, use_heap_strs;

    std::string pick() {
        if (use_ints && (rng() % 2 == 0 || n_names == 0)) {
            return "i" + std::to_string((int)(rng() % n_ints) - n_ints / 3);
        }
        return "s" + std::string("name_") + std::to_string(rng() % n_names);
    }
    tv_obj_t make(const std::string &key) {
        if (key[0] == 'i') {
            return I(std::stoi(key.substr(1)));
        }
        std::string text = key.substr(1);
        if (use_heap_strs && rng() % 2 == 0) {
            return heap_str(text);
        }
        return Q(text);
    }
};

// Checks that the map holds exactly the model (and, for ordered maps, in
// the model's order).
void expect_same(tv_map_t *m, const std::map<std::string, tv_int_t> &model, const std::vector<std::string> *order,
                 KeyGen &gen) {
    ASSERT_EQ((size_t)m->used, model.size());
    size_t live = 0;
    size_t limit = m->is_ordered ? (size_t)m->used : m->alloc;
    for (size_t i = 0; i < limit; i++) {
        if (m->table[i].key != TV_OBJ_ABSENT && m->table[i].key != TV_OBJ_MARKER) {
            live++;
        }
    }
    ASSERT_EQ(live, model.size());
    for (const auto &kv : model) {
        ASSERT_EQ(get(m, gen.make(kv.first)), I(kv.second)) << kv.first;
    }
    if (order != nullptr) {
        for (size_t i = 0; i < order->size(); i++) {
            ASSERT_TRUE(tv_obj_equal(m->table[i].key, gen.make((*order)[i]))) << i;
        }
    }
}

void run_random_map_sequence(bool ordered, bool use_ints, bool use_heap_strs, unsigned seed, int steps) {
    KeyGen gen{std::mt19937(seed), 300, 400, use_ints, use_heap_strs};
    tv_map_t m;
    tv_map_init(&m, 0);
    m.is_ordered = ordered;
    std::map<std::string, tv_int_t> model;
    std::vector<std::string> order;
    size_t max_used = 0;
    for (int step = 0; step < steps; step++) {
        std::string key = gen.pick();
        unsigned op = gen.rng() % 10;
        tv_obj_t k = gen.make(key);
        if (op < 5) { // insert or overwrite
            tv_int_t value = (tv_int_t)(gen.rng() % 100000);
            tv_map_elem_t *e = tv_map_lookup(&m, k, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(e->value == TV_OBJ_ABSENT, model.count(key) == 0) << key;
            e->value = I(value);
            if (model.count(key) == 0) {
                order.push_back(key);
            }
            model[key] = value;
        } else if (op < 8) { // lookup
            tv_map_elem_t *e = tv_map_lookup(&m, k, TV_MAP_LOOKUP);
            auto it = model.find(key);
            if (it == model.end()) {
                ASSERT_EQ(e, nullptr) << key;
            } else {
                ASSERT_NE(e, nullptr) << key;
                ASSERT_EQ(e->value, I(it->second));
            }
        } else { // remove
            tv_map_elem_t *e = tv_map_lookup(&m, k, TV_MAP_LOOKUP_REMOVE_IF_FOUND);
            auto it = model.find(key);
            if (it == model.end()) {
                ASSERT_EQ(e, nullptr) << key;
            } else {
                ASSERT_NE(e, nullptr) << key;
                ASSERT_EQ(e->value, I(it->second));
                e->value = TV_OBJ_ABSENT;
                model.erase(it);
                order.erase(std::find(order.begin(), order.end(), key));
            }
        }
        ASSERT_EQ((size_t)m.used, model.size());
        max_used = std::max(max_used, model.size());
        if (step % 997 == 0) {
            expect_same(&m, model, ordered ? &order : nullptr, gen);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            gc_collect(); // the table and its heap-string keys must survive
        }
    }
    expect_same(&m, model, ordered ? &order : nullptr, gen);
    if (!ordered) {
        // Growth happens only when full: the last growth came when the
        // table held alloc_before keys and a new one arrived, so the table
        // is no larger than the size chosen for the most keys ever held.
        EXPECT_LE(m.alloc, tv_map_alloc_size(max_used));
    }
}

TEST_F(MapTest, RandomSequenceOfIntKeysAgreesWithModel) {
    run_random_map_sequence(false, true, false, 1234, 20000);
}

TEST_F(MapTest, RandomSequenceOfQstrKeysAgreesWithModel) {
    run_random_map_sequence(false, false, false, 99, 20000);
}

TEST_F(MapTest, RandomSequenceOfMixedKeyFormsAgreesWithModel) {
    run_random_map_sequence(false, true, true, 7, 20000);
}

TEST_F(MapTest, RandomSequenceOnOrderedMapAgreesWithModel) {
    run_random_map_sequence(true, true, true, 4242, 6000);
}

// ---- Set tables ----

TEST_F(MapTest, SetRemoveFirstOnEmptyGivesAbsent) {
    tv_set_t s;
    tv_set_init(&s, 0);
    EXPECT_EQ(tv_set_remove_first(&s), TV_OBJ_ABSENT);
    tv_set_init(&s, 4);
    EXPECT_EQ(tv_set_remove_first(&s), TV_OBJ_ABSENT);
}

TEST_F(MapTest, SetLookupKindsAddRemoveAndToggle) {
    tv_set_t s;
    tv_set_init(&s, 0);
    EXPECT_EQ(tv_set_lookup(&s, I(1), TV_MAP_LOOKUP), TV_OBJ_ABSENT);
    EXPECT_EQ(s.alloc, 0u);
    EXPECT_EQ(tv_set_lookup(&s, I(1), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(1));
    EXPECT_EQ(s.alloc, 2u);
    // An equal element of another form is found, not added.
    EXPECT_EQ(tv_set_lookup(&s, tv_const_true, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(1));
    EXPECT_EQ(s.used, 1u);
    EXPECT_EQ(tv_set_lookup(&s, tv_obj_new_float(1.0f), TV_MAP_LOOKUP), I(1));
    // Toggle removes a present element and adds an absent one.
    EXPECT_EQ(tv_set_lookup(&s, I(1), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), I(1));
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(tv_set_lookup(&s, I(1), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), I(1));
    EXPECT_EQ(s.used, 1u);
    EXPECT_EQ(tv_set_lookup(&s, I(1), TV_MAP_LOOKUP_REMOVE_IF_FOUND), I(1));
    EXPECT_EQ(tv_set_lookup(&s, I(1), TV_MAP_LOOKUP_REMOVE_IF_FOUND), TV_OBJ_ABSENT);
    // Heap strings and qstrs of one text are one element.
    EXPECT_EQ(tv_set_lookup(&s, Q("abc"), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND), Q("abc"));
    EXPECT_EQ(tv_set_lookup(&s, heap_str("abc"), TV_MAP_LOOKUP), Q("abc"));
    tv_set_clear(&s);
    EXPECT_EQ(s.alloc, 0u);
    EXPECT_EQ(s.table, nullptr);
}

TEST_F(MapTest, RandomSetSequenceAgreesWithModel) {
    KeyGen gen{std::mt19937(555), 500, 300, true, true};
    tv_set_t s;
    tv_set_init(&s, 0);
    std::set<std::string> model;
    for (int step = 0; step < 20000; step++) {
        std::string key = gen.pick();
        tv_obj_t k = gen.make(key);
        unsigned op = gen.rng() % 12;
        bool present = model.count(key) != 0;
        if (op < 4) {
            tv_obj_t r = tv_set_lookup(&s, k, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            ASSERT_TRUE(tv_obj_equal(r, k));
            model.insert(key);
        } else if (op < 7) {
            tv_obj_t r = tv_set_lookup(&s, k, TV_MAP_LOOKUP);
            ASSERT_EQ(r != TV_OBJ_ABSENT, present) << key;
        } else if (op < 9) {
            tv_obj_t r = tv_set_lookup(&s, k, TV_MAP_LOOKUP_REMOVE_IF_FOUND);
            ASSERT_EQ(r != TV_OBJ_ABSENT, present) << key;
            model.erase(key);
        } else if (op < 11) {
            tv_set_lookup(&s, k, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
            if (present) {
                model.erase(key);
            } else {
                model.insert(key);
            }
        } else {
            tv_obj_t r = tv_set_remove_first(&s);
            if (model.empty()) {
                ASSERT_EQ(r, TV_OBJ_ABSENT);
            } else {
                ASSERT_NE(r, TV_OBJ_ABSENT);
                std::string removed = tv_obj_is_small_int(r) ? "i" + std::to_string(tv_obj_small_int_value(r))
                                                             : "s" + tv_test_print(r, PRINT_STR);
                ASSERT_EQ(model.erase(removed), 1u) << removed;
            }
        }
        ASSERT_EQ(s.used, model.size());
        if (step % 1999 == 0) {
            gc_collect();
        }
    }
    for (const std::string &key : model) {
        ASSERT_NE(tv_set_lookup(&s, gen.make(key), TV_MAP_LOOKUP), TV_OBJ_ABSENT) << key;
    }
}

} // namespace
