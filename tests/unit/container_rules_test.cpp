// The container rules that are the firmware's own rather than CPython's:
// list growth and shrink sizes, the sort's behaviour when keys or
// comparisons misbehave, the exact error texts, slice steps that are refused,
// hash-slot order, identity-only range equality, printing, deque flags,
// repetition overflow, and iteration that allocates nothing.
#include <gtest/gtest.h>

#include "py/gc.h"
#include "tests/unit/container_eval.h"
#include "tests/unit/str_test_util.h"

namespace {

class ContainerRules : public TvRuntimeFixture {};

// "Type: message" for code that raises, or the repr of its value.
std::string outcome(const char *code) {
    std::string message;
    std::string got = tv_test_eval(code, &message);
    if (!got.empty() && got[0] == '!') {
        return got.substr(1) + ": " + message;
    }
    return got;
}

size_t list_alloc(tv_obj_t list) {
    return tv_obj_to_ptr<tv_obj_list_t>(list)->alloc;
}

TEST_F(ContainerRules, ListGrowsByDoublingAndShrinksByHalvingNeverBelowFour) {
    std::string err = tv_test_error([] {
        tv_obj_t list = tv_obj_new_list(0, nullptr);
        EXPECT_EQ(list_alloc(list), 4u);
        for (int i = 0; i < 9; i++) {
            tv_obj_list_append(list, tv_obj_new_small_int(i));
        }
        EXPECT_EQ(list_alloc(list), 16u);
        // Expected slot counts after each pop from the end, 8 items left down to 0.
        const size_t after_pop[] = {16, 8, 8, 8, 8, 4, 4, 4, 4};
        for (size_t k = 0; k < 9; k++) {
            tv_obj_list_pop(list, tv_obj_new_small_int(-1));
            EXPECT_EQ(list_alloc(list), after_pop[k]) << "after pop " << k + 1;
        }
        tv_obj_t items[6] = {1, 3, 5, 7, 9, 11};
        tv_obj_t big = tv_obj_new_list(6, items);
        EXPECT_EQ(list_alloc(big), 6u);
        tv_obj_list_extend(big, tv_obj_new_list(3, items));
        EXPECT_EQ(list_alloc(big), 13u); // exactly the combined length + 4
        tv_obj_list_clear(big);
        EXPECT_EQ(list_alloc(big), 4u);
        EXPECT_EQ(tv_test_repr(big), "[]");
    });
    EXPECT_EQ(err, "");
}

TEST_F(ContainerRules, FreedListSlotsHoldTheAbsentWord) {
    std::string err = tv_test_error([] {
        tv_obj_t items[4] = {tv_test_int(1), tv_test_int(2), tv_test_int(3), tv_test_int(4)};
        tv_obj_t list = tv_obj_new_list(4, items);
        tv_obj_list_pop(list, tv_test_int(0));
        tv_obj_list_t *l = tv_obj_to_ptr<tv_obj_list_t>(list);
        EXPECT_EQ(l->items[3], TV_OBJ_ABSENT);
        tv_obj_subscr(list, tv_obj_new_slice(tv_test_int(0), tv_test_int(2), tv_const_none), TV_OBJ_ABSENT);
        EXPECT_EQ(l->len, 1u);
        EXPECT_EQ(l->items[1], TV_OBJ_ABSENT);
        EXPECT_EQ(l->items[2], TV_OBJ_ABSENT);
    });
    EXPECT_EQ(err, "");
}

struct RuleCase {
    const char *code;
    const char *expected;
};

// Errors worded as the firmware words them, and behaviour that differs from
// CPython on purpose.
const RuleCase RULES[] = {
    {"[].pop()", "IndexError: index out of range"},
    {"[1, 2].remove(3)", "ValueError: object not in sequence"},
    {"(1, 2).index(3)", "ValueError: object not in sequence"},
    {"x = [0, 1, 2, 3]; x[::2] = [5, 6]", "NotImplementedError: "},
    {"x = [0, 1, 2, 3]; del x[::2]", "NotImplementedError: "},
    {"(1, 2, 3)[::2]", "NotImplementedError: only slices with step=1 (aka None) are supported"},
    {"range(1, 2, 0)", "ValueError: range step cannot be zero"},
    {"slice(0, 1, 0).indices(3)", "ValueError: slice step cannot be zero"},
    {"[1, 2][::0]", "ValueError: slice step cannot be zero"},
    {"dict([(1, 2, 3)])", "ValueError: dict update sequence has wrong length"},
    {"dict([(1,)])", "ValueError: dict update sequence has wrong length"},
    {"{}.popitem()", "KeyError: pop from empty dict"},
    {"set().pop()", "KeyError: pop from empty set"},
    {"{1: 2}[3]", "KeyError: 3"},
    {"{1}.remove(5)", "KeyError: 5"},
    {"{1: 2}.move_to_end(1)", "TypeError: self must be of type OrderedDict, not dict"},
    {"OrderedDict(a=1).move_to_end('z')", "KeyError: z"},
    {"deque((), 2, 1).pop()", "IndexError: empty"},
    {"x = deque((), 2, 1); x.append(1); x.append(2); x.append(3)", "IndexError: full"},
    {"x = deque((), 2, 1); x.append(1); x.append(2); x.appendleft(3)", "IndexError: full"},
    {"x = deque((), 2, 1); x.append(1); x.append(2); x.pop(); x.append(3); list(x)", "[1, 3]"},
    {"deque((), -1)", "ValueError: "},
    {"[1, 2] * 1073741823", "OverflowError: small int overflow"},
    {"(1, 2) * 1073741823", "OverflowError: small int overflow"},
    {"x = [1, 2]; x *= 1073741823", "OverflowError: small int overflow"},
    {"x = [1, 2]; x *= 1073741823; x", "OverflowError: small int overflow"},
    {"[0] * 536870912", "MemoryError: memory allocation failed, allocating 2147483648 bytes"},
    // Range and slice compare by identity and are unhashable.
    {"range(3) == range(3)", "False"},
    {"x = range(3); x == x", "True"},
    {"slice(1) == slice(1)", "False"},
    {"hash(range(3))", "TypeError: unsupported type for __hash__: 'range'"},
    {"hash(slice(1))", "TypeError: unsupported type for __hash__: 'slice'"},
    // Printing the firmware's own way.
    {"OrderedDict(a=1, b=2)", "OrderedDict({'a': 1, 'b': 2})"},
    {"OrderedDict()", "OrderedDict({})"},
    {"frozenset({1})", "frozenset({1})"},
    {"{1: 2}.keys()", "dict_keys([1])"},
    {"{1: 'a'}.values()", "dict_values(['a'])"},
    {"{1: 2}.items()", "dict_items([(1, 2)])"},
    {"slice(1, None, -1)", "slice(1, None, -1)"},
    {"range(0, 10, 3)[1:]", "range(3, 12, 3)"},
    // Toggling: an item that appears twice in the other iterable is toggled twice.
    {"{1}.symmetric_difference([2, 2])", "{1}"},
    {"x = {1}; x.symmetric_difference_update((1, 1, 1)); x", "set()"},
    // A plain dict's popitem takes the lowest occupied slot; an OrderedDict the newest.
    {"x = {}; x[5] = 1; x[1] = 2; x.popitem()", "(1, 2)"},
    {"x = OrderedDict(); x[5] = 1; x[1] = 2; x.popitem()", "(1, 2)"},
    {"x = OrderedDict(); x[1] = 2; x[5] = 1; x.popitem()", "(5, 1)"},
    // The shared empty tuple, and tuple(t) is t.
    {"tuple([]) is ()", "True"},
    {"(1, 2)[2:] is ()", "True"},
    {"x = (1, 2); tuple(x) is x", "True"},
    {"hash(()) == id(())", "True"},
    {"hash(frozenset()) == id(frozenset)", "True"},
    {"hash(frozenset({1, 2})) == hash(frozenset({2, 1}))", "True"},
    // A key view answers `in` by lookup; a key that is unhashable is a TypeError.
    {"[] in {1: 2}.keys()", "TypeError: unsupported type for __hash__: 'list'"},
    {"[] in {1: 2}.values()", "False"},
    // Huge and negative bounds stay in range without overflow.
    {"len(range(-2147483648, 2147483647, 1))", "4294967295"},
    {"len(range(2147483647, -2147483648, -1))", "4294967295"},
    {"len(range(0, 2147483647, 1073741824))", "2"},
    {"list(range(2147483640, 2147483647, 1073741824))", "[2147483640]"},
    {"range(-2147483648, 2147483647, 2)[-1]", "2147483646"},
};

TEST_F(ContainerRules, ErrorsAndDeliberateDifferencesFollowTheFirmwaresRules) {
    for (const RuleCase &c : RULES) {
        EXPECT_EQ(outcome(c.code), c.expected) << c.code;
    }
}

TEST_F(ContainerRules, TheCInterfacePopOfAnEmptyListNamesTheList) {
    EXPECT_EQ(tv_test_error([] { tv_obj_list_pop(tv_obj_new_list(0, nullptr), tv_test_int(-1)); }),
              "IndexError: pop from empty list");
}

TEST_F(ContainerRules, ASliceCannotBeSubclassed) {
    EXPECT_EQ(tv_test_error([] {
                  tv_obj_t arg = tv_test_int(1);
                  TV_OBJ_TYPE_GET_SLOT(&tv_type_slice, make_new)(&tv_type_list, 1, 0, &arg);
              }),
              "NotImplementedError: Cannot subclass slice");
}

// A comparison that raises part way leaves the list a permutation of its
// items; a key function that changes the list raises ValueError and the list
// keeps the items it had (the changes are dropped).
TEST_F(ContainerRules, SortingSurvivesRaisingComparisonsAndKeysThatChangeTheList) {
    EXPECT_EQ(outcome("x = [5, 3, 9, 1, 7, 2, 8, 3, 6, 4]; x.sort(key=bad3)"), "ValueError: ");
    EXPECT_EQ(outcome("x = [5, 3, 9, 1, 7, 2, 8, 3, 6, 4]; x.sort(key=bad3); x"), "ValueError: ");
    std::string err = tv_test_error([] {
        tv_eval::Evaluator ev;
        ev.run("x = [5, 3, 9, 1, 7, 2, 8, 3, 6, 4]; y = [5, 'a', 9, 1, 7, 2]");
        TvRaised r = tv_test_catch([&] { ev.run("x.sort(key=bad3)"); });
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(tv_test_repr(ev.run("sorted(x)")), "[1, 2, 3, 3, 4, 5, 6, 7, 8, 9]");
        r = tv_test_catch([&] { ev.run("y.sort()"); });
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.type, &tv_type_TypeError);
        EXPECT_EQ(tv_test_repr(ev.run("len(y)")), "6");
        EXPECT_EQ(tv_test_repr(ev.run("y.count('a') + y.count(1) + y.count(9)")), "3");
    });
    EXPECT_EQ(err, "");
}

// A key function that appends to the list being sorted.
tv_obj_t g_sorted_list = TV_OBJ_ABSENT;
tv_obj_t grow_key(tv_obj_t item) {
    tv_obj_list_append(g_sorted_list, item);
    return item;
}
TV_DEFINE_CONST_FUN_OBJ_1(grow_key_obj, grow_key);

TEST_F(ContainerRules, AKeyFunctionThatChangesTheListMakesSortRaise) {
    std::string message;
    std::string err = tv_test_error([&] {
        tv_obj_t items[5] = {tv_test_int(4), tv_test_int(2), tv_test_int(5), tv_test_int(1), tv_test_int(3)};
        tv_obj_t list = tv_obj_new_list(5, items);
        g_sorted_list = list;
        tv_obj_t kw[2] = {tv_obj_new_qstr(TV_QSTR_key), tv_obj_from_ptr(&grow_key_obj)};
        tv_obj_t stack[4];
        tv_load_method(list, TV_QSTR_sort, stack);
        stack[2] = kw[0];
        stack[3] = kw[1];
        TvRaised r = tv_test_catch([&] { tv_call_method_n_kw(0, 1, stack); });
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.type, &tv_type_ValueError);
        message = r.message;
        EXPECT_EQ(tv_test_repr(list), "[1, 2, 3, 4, 5]");
        g_sorted_list = TV_OBJ_ABSENT;
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(message, "list modified during sort");
}

// Already sorted and reversed inputs are the quicksort's worst case for
// time, but the recursion goes to the smaller side only, so deep inputs do
// not exhaust the C stack; a pseudo-random input sorts correctly.
TEST_F(ContainerRules, SortingLongInputsKeepsTheRecursionShallow) {
    std::string err = tv_test_error([] {
        const size_t n = 1500;
        tv_obj_t asc = tv_obj_new_list(0, nullptr);
        tv_obj_t desc = tv_obj_new_list(0, nullptr);
        tv_obj_t rnd = tv_obj_new_list(0, nullptr);
        uint32_t seed = 12345;
        for (size_t i = 0; i < n; i++) {
            tv_obj_list_append(asc, tv_test_int((tv_int_t)i));
            tv_obj_list_append(desc, tv_test_int((tv_int_t)(n - i)));
            seed = seed * 1103515245u + 12345u;
            tv_obj_list_append(rnd, tv_test_int((tv_int_t)((seed >> 8) % 1000)));
        }
        tv_obj_t lists[3] = {asc, desc, rnd};
        for (tv_obj_t l : lists) {
            tv_obj_list_sort(1, &l, nullptr);
            tv_obj_list_t *list = tv_obj_to_ptr<tv_obj_list_t>(l);
            ASSERT_EQ(list->len, n);
            for (size_t i = 1; i < n; i++) {
                ASSERT_LE(tv_obj_small_int_value(list->items[i - 1]), tv_obj_small_int_value(list->items[i]));
            }
        }
    });
    EXPECT_EQ(err, "");
}

// Iterating a list, tuple, set, dict, range or deque builds the iterator in
// the caller's buffer and allocates nothing.
TEST_F(ContainerRules, IteratingTheBuiltInContainersAllocatesNothing) {
    std::string err = tv_test_error([] {
        tv_eval::Evaluator ev;
        ev.run("a = [1, 2, 3]; b = (1, 2); c = {1, 2}; d = {1: 2}; e = range(5); f = deque([1, 2], 3)");
        for (int v = 0; v < 6; v++) {
            tv_obj_t obj = ev.vars[v];
            gc_info_t before;
            gc_info(&before);
            tv_obj_iter_buf_t buf;
            tv_obj_t it = tv_getiter(obj, &buf);
            size_t n = 0;
            while (tv_iternext(it) != TV_OBJ_ABSENT) {
                n++;
            }
            gc_info_t after;
            gc_info(&after);
            EXPECT_EQ(before.used, after.used) << tv_test_repr(obj);
            EXPECT_GT(n, 0u);
        }
    });
    EXPECT_EQ(err, "");
}

// Adding keys while iterating may move the table; the iterator reads the
// table afresh at each step, so it never reads freed memory, and it ends.
TEST_F(ContainerRules, ADictThatGrowsWhileIteratedIsNeverReadAfterItMoves) {
    std::string err = tv_test_error([] {
        tv_obj_t d = tv_obj_new_dict(0);
        tv_obj_dict_store(d, tv_test_int(0), tv_test_int(0));
        tv_obj_iter_buf_t buf;
        tv_obj_t it = tv_getiter(d, &buf);
        int added = 1;
        tv_obj_t key;
        size_t steps = 0;
        while ((key = tv_iternext(it)) != TV_OBJ_ABSENT && steps < 1000) {
            steps++;
            if (added < 40) {
                tv_obj_dict_store(d, tv_test_int(added * 7), key);
                added++;
            }
        }
        // Keys re-placed behind the iterator by a rehash are not seen again.
        EXPECT_LE(steps, (size_t)added);
        EXPECT_EQ(tv_obj_dict_len(d), (size_t)added);
        EXPECT_GT(added, 8); // the table was rehashed at least twice
    });
    EXPECT_EQ(err, "");
}

TEST_F(ContainerRules, AReadOnlyDictRefusesEveryChange) {
    static constinit const tv_rom_map_elem_t table[] = {
        {TV_ROM_QSTR(TV_QSTR_list), TV_ROM_INT(1)},
    };
    static TV_DEFINE_CONST_DICT(rom_dict, table);
    tv_obj_t d = tv_obj_from_ptr(&rom_dict);
    const char *const methods[] = {"clear", "popitem"};
    for (const char *m : methods) {
        EXPECT_EQ(tv_test_error([&] { tv_test_call_method(d, qstr_from_str(m), 0, nullptr); }), "TypeError: ")
            << m;
    }
    EXPECT_EQ(tv_test_error([&] { tv_obj_dict_store(d, tv_test_int(1), tv_test_int(2)); }), "TypeError: ");
    EXPECT_EQ(tv_test_error([&] { tv_obj_dict_delete(d, tv_obj_new_qstr(TV_QSTR_list)); }), "TypeError: ");
    EXPECT_EQ(tv_test_error([&] {
                  tv_obj_t args[2] = {tv_obj_new_qstr(TV_QSTR_list), tv_test_int(5)};
                  tv_test_call_method(d, TV_QSTR_setdefault, 2, args);
              }),
              "TypeError: ");
    EXPECT_EQ(tv_test_repr(tv_obj_dict_get(d, tv_obj_new_qstr(TV_QSTR_list))), "1");
    EXPECT_EQ(tv_test_repr(tv_obj_dict_copy(d)), "{'list': 1}");
}

} // namespace
