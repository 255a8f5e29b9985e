// Calls and argument handling: the signature check of native functions,
// parsing against argument tables, the validators, keyword maps laid over
// the caller's array, * and ** expansion, bound methods and the
// type-checking wrapper. Every message of the argument tables is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/runtime_test_util.h"

namespace {

using RuntimeCall = TvRuntimeFixture;

// Names the build-time pools do not hold are interned at run time.
qstr Q(const char *name) {
    // Interning gives equal names the same qstr, so a name looked up again here matches the one
    // stored in a table or passed as a keyword.
    return qstr_from_str(name);
}
tv_obj_t qw(const char *name) {
    return tv_obj_new_qstr(Q(name));
}

TEST_F(RuntimeCall, signature_check_raises_each_count_error) {
    struct Case {
        size_t n_args, n_kw;
        uint32_t sig;
        const char *expected;
    };
    // The signature arguments are the minimum, the maximum and whether keywords are taken. Equal
    // bounds give the "takes N" texts. With a range, one argument against a minimum of 3 is
    // "missing 2", and six against a maximum of 5 is "at most 5". Keywords do not count towards
    // either bound, so 4 positional and 3 keyword arguments pass.
    const Case cases[] = {
        {0, 1, TV_OBJ_FUN_MAKE_SIG(0, 2, false), "TypeError: function doesn't take keyword arguments"},
        {2, 0, TV_OBJ_FUN_MAKE_SIG(1, 1, false), "TypeError: function takes 1 positional arguments but 2 were given"},
        {0, 0, TV_OBJ_FUN_MAKE_SIG(3, 3, false), "TypeError: function takes 3 positional arguments but 0 were given"},
        {1, 0, TV_OBJ_FUN_MAKE_SIG(3, 5, false), "TypeError: function missing 2 required positional arguments"},
        {6, 0, TV_OBJ_FUN_MAKE_SIG(3, 5, true), "TypeError: function expected at most 5 arguments, got 6"},
        {4, 3, TV_OBJ_FUN_MAKE_SIG(3, 5, true), ""},
        {7, 0, TV_FUN_SIG_ANY, ""},
        {0, 0, TV_FUN_SIG_FIXED[0], ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tv_test_error([&] { tv_arg_check_num_sig(c.n_args, c.n_kw, c.sig); }), c.expected)
            << c.n_args << " args, " << c.n_kw << " kw";
    }
    // Pins the bit layout: one bound is shifted left by 17 and the other by 1, while bit 0 stays
    // clear without keywords. For 3 and 3 that is 0x60000 + 6.
    EXPECT_EQ(TV_OBJ_FUN_MAKE_SIG(1, 1, false), 0x20002u);
    EXPECT_EQ(TV_OBJ_FUN_MAKE_SIG(3, 3, false), 0x60006u);
}

// f(a, b=7, *, flag=False, obj=<absent>) with `a` required; the names are
// interned for each run, so the table is built in the test.
constexpr size_t kN = 4;
// Each entry is a name, flags and a default, and `vals[i]` receives the result for `t[i]`. The two
// positional entries come first because positional arguments are matched by index. The casts are
// needed since a run-time qstr may not narrow to 16 bits inside braces.
struct AllowedTable {
    tv_arg_t t[kN];
    AllowedTable()
        : t{{(uint16_t)Q("a"), TV_ARG_INT | TV_ARG_REQUIRED, {.u_int = 0}},
            {(uint16_t)Q("b"), TV_ARG_INT, {.u_int = 7}},
            {(uint16_t)Q("flag"), TV_ARG_BOOL | TV_ARG_KW_ONLY, {.u_bool = false}},
            {(uint16_t)Q("obj"), TV_ARG_OBJ | TV_ARG_KW_ONLY, {.u_obj = TV_OBJ_ABSENT}}} {}
};

TEST_F(RuntimeCall, argument_parsing_fills_values_by_position_keyword_and_default) {
    AllowedTable table;
    const tv_arg_t *kAllowed = table.t;
    tv_arg_val_t vals[kN];
    tv_obj_t args1[] = {tv_test_int(3)};
    // Only `a` is supplied, so the remaining three results come from the defaults in the table.
    tv_arg_parse_all_kw_array(1, 0, args1, kN, kAllowed, vals);
    EXPECT_EQ(vals[0].u_int, 3);
    EXPECT_EQ(vals[1].u_int, 7);
    EXPECT_FALSE(vals[2].u_bool);
    EXPECT_EQ(vals[3].u_obj, TV_OBJ_ABSENT); // an omitted object is told apart from None

    // One positional word is followed by three key and value pairs, deliberately not in table
    // order, to show that keywords are matched by name.
    tv_obj_t args2[] = {tv_test_int(1), qw("obj"), tv_const_none, qw("flag"), tv_test_int(5),
                        qw("b"), tv_const_true};
    // The keyword count is in pairs, not words: 3 here stands for the six words after the
    // positional one.
    tv_arg_parse_all_kw_array(1, 3, args2, kN, kAllowed, vals);
    EXPECT_EQ(vals[0].u_int, 1);
    EXPECT_EQ(vals[1].u_int, 1); // True as an int
    EXPECT_TRUE(vals[2].u_bool); // truth of 5
    EXPECT_EQ(vals[3].u_obj, tv_const_none);

    // A required entry may also be satisfied by its keyword, with no positional arguments at all.
    tv_obj_t args3[] = {qw("a"), tv_test_int(-4)};
    tv_arg_parse_all_kw_array(0, 1, args3, kN, kAllowed, vals);
    EXPECT_EQ(vals[0].u_int, -4);
}

TEST_F(RuntimeCall, argument_parsing_errors_have_their_texts) {
    AllowedTable table;
    const tv_arg_t *kAllowed = table.t;
    struct Case {
        std::vector<tv_obj_t> args;
        size_t n_pos, n_kw;
        const char *expected;
    };
    // Three positional arguments already fail although the table has four entries, because the
    // last two are keyword only. Five exceed the whole table and must give the same text.
    const std::vector<Case> cases = {
        {{}, 0, 0, "TypeError: 'a' argument required"},
        {{qw("b"), tv_test_int(1)}, 0, 1, "TypeError: 'a' argument required"},
        {{tv_test_int(1), tv_test_int(2), tv_test_int(3)}, 3, 0, "TypeError: extra positional arguments given"},
        {{tv_test_int(1), tv_test_int(2), tv_test_int(3), tv_test_int(4), tv_test_int(5)},
         5,
         0,
         "TypeError: extra positional arguments given"},
        {{tv_test_int(1), qw("bogus"), tv_test_int(2)}, 1, 1, "TypeError: unexpected keyword argument 'bogus'"},
        // `a` given both ways: the keyword matches no entry that takes a keyword.
        {{tv_test_int(1), qw("a"), tv_test_int(2)}, 1, 1, "TypeError: unexpected keyword argument 'a'"},
        // A name given twice: both match, one is left over.
        {{tv_test_int(1), qw("b"), tv_test_int(2), qw("b"), tv_test_int(3)},
         1,
         2,
         "TypeError: extra keyword arguments given"},
        {{tv_const_none}, 1, 0, "TypeError: can't convert NoneType to int"},
    };
    for (const Case &c : cases) {
        tv_arg_val_t vals[kN];
        // The argument vectors belong to `cases`, outside the call, so an error that jumps out of
        // the parser leaves them intact for the rest of the loop.
        EXPECT_EQ(tv_test_error([&] { tv_arg_parse_all_kw_array(c.n_pos, c.n_kw, c.args.data(), kN, kAllowed, vals); }),
                  c.expected);
    }
    // Without a keyword map at all.
    tv_arg_val_t vals[kN];
    // With a count of zero both the argument array and the keyword map may be null, and the check
    // for required entries still runs.
    EXPECT_EQ(tv_test_error([&] { tv_arg_parse_all(0, nullptr, nullptr, kN, kAllowed, vals); }),
              "TypeError: 'a' argument required");
}

TEST_F(RuntimeCall, validators_pass_valid_values_and_raise_each_message) {
    // Validators hand back the value they were given, so a caller can validate and assign in one
    // expression. The values sit on the limits, which shows that limits are inclusive: 10 is
    // accepted for 0 to 10.
    EXPECT_EQ(tv_arg_validate_int_min(5, 5, Q("a")), 5);
    EXPECT_EQ(tv_arg_validate_int_range(10, 0, 10, Q("a")), 10);
    EXPECT_EQ(tv_arg_validate_length_min(3, 2, Q("a")), 3u);
    EXPECT_EQ(tv_arg_validate_length(4, 4, Q("a")), 4u);
    EXPECT_EQ(tv_arg_validate_index_range(0, 0, 3, Q("a")), 0);
    tv_obj_t d = tv_obj_new_dict(0);
    EXPECT_EQ(tv_arg_validate_type(d, &tv_type_dict, Q("a")), d);
    EXPECT_EQ(tv_arg_validate_type_or_none(tv_const_none, &tv_type_dict, Q("a")), tv_const_none);
    // A bool counts as an int here, and True comes back as 1.
    EXPECT_EQ(tv_arg_validate_type_int(tv_const_true, Q("a")), 1);

    struct Case {
        std::function<void()> f;
        const char *expected;
    };
    // The failing numbers lie just past a limit, such as -1 and 256 for the range 0 to 255. An
    // index outside its range raises IndexError, where other bad numbers raise ValueError.
    const Case cases[] = {
        {[] { tv_arg_validate_int_min(4, 5, Q("baudrate")); }, "ValueError: baudrate must be >= 5"},
        {[] { tv_arg_validate_int_range(-1, 0, 255, TV_QSTR_value); }, "ValueError: value must be 0-255"},
        {[] { tv_arg_validate_int_range(256, 0, 255, TV_QSTR_value); }, "ValueError: value must be 0-255"},
        {[] { tv_arg_validate_length_min(1, 2, Q("buffer")); }, "ValueError: buffer length must be >= 2"},
        {[] { tv_arg_validate_length(3, 4, Q("buffer")); }, "ValueError: buffer length must be 4"},
        {[] { tv_arg_validate_index_range(4, 0, 3, TV_QSTR_index); }, "IndexError: index out of range"},
        {[] { tv_arg_validate_type(tv_test_int(1), &tv_type_dict, Q("a")); },
         "TypeError: a must be of type dict, not int"},
        {[] { tv_arg_validate_type(tv_const_none, &tv_type_dict, Q("a")); },
         "TypeError: a must be of type dict, not NoneType"},
        {[] { tv_arg_validate_type_or_none(tv_test_int(1), &tv_type_dict, Q("a")); },
         "TypeError: a must be of type dict or None, not int"},
        {[] { tv_arg_validate_type_int(tv_const_none, Q("a")); }, "TypeError: a must be of type int, not NoneType"},
        {[] { tv_arg_error_invalid(Q("pin")); }, "ValueError: Invalid pin"},
        {[] { tv_arg_error_unimpl_kw(); },
         "NotImplementedError: keyword argument(s) not implemented - use normal args instead"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tv_test_error(c.f), c.expected);
    }
}

// ---- Native functions ----

tv_obj_t sum3(tv_obj_t a, tv_obj_t b, tv_obj_t c) {
    // Gives each argument its own decimal place, so a swapped or shifted argument shows in the
    // result: 1, 2, 3 gives 123. The arguments must be small ints.
    return tv_obj_new_small_int(tv_obj_small_int_value(a) * 100 + tv_obj_small_int_value(b) * 10 +
                                tv_obj_small_int_value(c));
}
TV_DEFINE_CONST_FUN_OBJ_3(sum3_obj, sum3);

tv_obj_t negate(tv_obj_t a) {
    // Negates by subtracting from zero through the runtime's own operator, so 5 gives -5.
    return tv_binary_op(TV_BINARY_OP_SUBTRACT, tv_obj_new_small_int(0), a);
}
TV_DEFINE_CONST_FUN_OBJ_1(negate_obj, negate);

// The bounds of 1 and 3 come from the definition below and are checked before this runs, so a call
// without arguments never gets here.
tv_obj_t count_args(size_t n_args, const tv_obj_t *args) {
    TV_UNUSED(args);
    return tv_obj_new_small_int((tv_int_t)n_args);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(count_args_obj, 1, 3, count_args);

// Records the positional values in order and the keyword map sorted by
// name (a dict expands in its table order): "1,2,|k=3,z=None,".
std::string g_seen;
// Results go to `g_seen`, which is cleared first, so after a call it describes that call alone. A
// call that fails before reaching this function leaves the previous text in place.
tv_obj_t record_kw(size_t n_args, const tv_obj_t *args, tv_map_t *kw) {
    g_seen.clear();
    for (size_t i = 0; i < n_args; i++) {
        g_seen += tv_test_repr(args[i]) + ",";
    }
    g_seen += "|";
    std::vector<std::string> pairs;
    // Walks the allocated slots rather than the number of entries, because empty slots may lie
    // between filled ones.
    for (size_t i = 0; i < kw->alloc; i++) {
        if (tv_map_slot_is_filled(kw, i)) {
            // Reads the key as a qstr, so this function relies on every keyword reaching it with
            // an interned name.
            pairs.push_back(std::string(qstr_str(tv_obj_qstr_value(kw->table[i].key))) + "=" +
                            tv_test_repr(kw->table[i].value) + ",");
        }
    }
    // Table order depends on the keys, so sorting is what makes the expected texts stable.
    std::sort(pairs.begin(), pairs.end());
    for (const std::string &p : pairs) {
        g_seen += p;
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_KW(record_kw_obj, 0, record_kw);

TEST_F(RuntimeCall, native_functions_check_their_arity_and_get_keywords_as_a_map) {
    tv_obj_t args[] = {tv_test_int(1), tv_test_int(2), tv_test_int(3)};
    EXPECT_EQ(tv_call_function_n_kw(tv_obj_from_ptr(&sum3_obj), 3, 0, args), tv_test_int(123));
    EXPECT_EQ(tv_call_function_1(tv_obj_from_ptr(&negate_obj), tv_test_int(5)), tv_test_int(-5));
    EXPECT_EQ(tv_test_error([] { tv_call_function_2(tv_obj_from_ptr(&negate_obj), tv_test_int(1), tv_test_int(2)); }),
              "TypeError: function takes 1 positional arguments but 2 were given");
    tv_obj_t kw_args[] = {tv_test_int(1), qw("a"), tv_test_int(2)};
    // The single positional argument fits the signature, so the keyword alone causes this error.
    EXPECT_EQ(tv_test_error([&] { tv_call_function_n_kw(tv_obj_from_ptr(&negate_obj), 1, 1, kw_args); }),
              "TypeError: function doesn't take keyword arguments");
    EXPECT_EQ(tv_call_function_n_kw(tv_obj_from_ptr(&count_args_obj), 3, 0, args), tv_test_int(3));
    EXPECT_EQ(tv_test_error([] { tv_call_function_0(tv_obj_from_ptr(&count_args_obj)); }),
              "TypeError: function missing 1 required positional arguments");

    // Two positional words and then two pairs; the counts in the call below are therefore 2 and 2,
    // not 2 and 4.
    tv_obj_t mixed[] = {tv_test_int(1), tv_test_int(2), qw("k"), tv_test_int(3), qw("z"), tv_const_none};
    tv_call_function_n_kw(tv_obj_from_ptr(&record_kw_obj), 2, 2, mixed);
    EXPECT_EQ(g_seen, "1,2,|k=3,z=None,");

    EXPECT_EQ(tv_test_error([] { tv_call_function_0(tv_test_int(3)); }), "TypeError: 'int' object isn't callable");
    EXPECT_EQ(tv_test_error([] { tv_call_function_0(tv_const_none); }),
              "TypeError: 'NoneType' object isn't callable");
    EXPECT_TRUE(tv_obj_is_callable(tv_obj_from_ptr(&sum3_obj)));
}

TEST_F(RuntimeCall, method_calls_prepend_self_without_a_bound_method) {
    // Self is the second word and is left out of the count: 2 is passed, yet the function receives
    // 9, 8 and 7.
    tv_obj_t call[] = {tv_obj_from_ptr(&sum3_obj), tv_test_int(9), tv_test_int(8), tv_test_int(7)};
    EXPECT_EQ(tv_call_method_n_kw(2, 0, call), tv_test_int(987));
    // An absent second word is skipped, so the function gets exactly the three counted arguments.
    tv_obj_t unbound[] = {tv_obj_from_ptr(&sum3_obj), TV_OBJ_ABSENT, tv_test_int(1), tv_test_int(2), tv_test_int(3)};
    EXPECT_EQ(tv_call_method_n_kw(3, 0, unbound), tv_test_int(123));
    tv_obj_t rest[] = {tv_test_int(5), qw("k"), tv_test_int(6)};
    // Taken before the call because self and the remaining words have to be joined in a temporary
    // array on this stack, and the usage must return to the same level.
    size_t before = tv_pystack_usage();
    // Here self is a separate parameter and `rest` holds only what follows it: one positional word
    // and one pair.
    tv_call_method_self_n_kw(tv_obj_from_ptr(&record_kw_obj), tv_test_int(4), 1, 1, rest);
    EXPECT_EQ(g_seen, "4,5,|k=6,");
    EXPECT_EQ(tv_pystack_usage(), before) << "the argument array is freed";
}

TEST_F(RuntimeCall, bound_methods_call_hash_and_compare_by_their_two_words) {
    tv_obj_t m1 = tv_obj_new_bound_meth(tv_obj_from_ptr(&sum3_obj), tv_test_int(4));
    tv_obj_t m2 = tv_obj_new_bound_meth(tv_obj_from_ptr(&sum3_obj), tv_test_int(4));
    tv_obj_t m3 = tv_obj_new_bound_meth(tv_obj_from_ptr(&sum3_obj), tv_test_int(5));
    // The stored 4 goes in front of the two arguments, so the digits read 456.
    EXPECT_EQ(tv_call_function_2(m1, tv_test_int(5), tv_test_int(6)), tv_test_int(456));
    EXPECT_TRUE(tv_obj_equal(m1, m2));
    EXPECT_FALSE(tv_obj_equal(m1, m3));
    EXPECT_EQ(tv_unary_op(TV_UNARY_OP_HASH, m1), tv_unary_op(TV_UNARY_OP_HASH, m2));
    // The hash is the exclusive or of the function word and the self word. Equal pairs therefore
    // hash alike, as equality requires.
    EXPECT_EQ(tv_unary_op(TV_UNARY_OP_HASH, m1),
              tv_obj_new_small_int((tv_int_t)(tv_obj_from_ptr(&sum3_obj) ^ tv_test_int(4))));
    // Self is included in the number reported: the bound 4 and the argument 5 make the "2 were
    // given".
    EXPECT_EQ(tv_test_error([&] { tv_call_function_1(m1, tv_test_int(5)); }),
              "TypeError: function takes 3 positional arguments but 2 were given");
}

// ---- * and ** ----

// Builds the extended call layout: fun, [self], positional words, keyword
// pairs, star bits. Plain arrays only: a call that raises jumps past this
// record, so it must own nothing that needs a destructor.
struct VarCall {
    // `head[1]` is used only when there is a self, and `n_head` (1 or 2) tells `call` whether to
    // copy it.
    tv_obj_t head[2];
    size_t n_head = 1;
    tv_obj_t positional[16];
    tv_obj_t kw_pairs[16];
    size_t n_args = 0, n_kw = 0;
    // Bit i belongs to positional argument i. Self is not numbered, so the first argument after it
    // is bit 0.
    tv_uint_t star_bits = 0;
    VarCall(tv_obj_t fun, tv_obj_t self = TV_OBJ_ABSENT) {
        head[0] = fun;
        if (self != TV_OBJ_ABSENT) {
            head[n_head++] = self;
        }
    }
    // The bit is set before `n_args` grows, so it refers to the argument being added. A plain
    // argument followed by three starred ones gives binary 1110, or 14. Room is limited to 16
    // arguments.
    VarCall &pos(tv_obj_t o, bool star = false) {
        if (star) {
            star_bits |= 1u << n_args;
        }
        positional[n_args++] = o;
        return *this;
    }
    // An absent key marks `value` as a mapping to be expanded with **. The array holds 16 words,
    // so at most 8 pairs fit.
    VarCall &kw(tv_obj_t key, tv_obj_t value) {
        kw_pairs[2 * n_kw] = key;
        kw_pairs[2 * n_kw + 1] = value;
        n_kw++;
        return *this;
    }
    // Flattens the parts into the one array the runtime expects. The order is fixed: head,
    // positional words, pairs, and the star bits last.
    tv_obj_t call() {
        // Sized for the largest record: 2 head words, 16 positional words, 16 words of pairs and
        // the one for the star bits.
        tv_obj_t all[2 + 16 + 16 + 1];
        size_t n = 0;
        for (size_t i = 0; i < n_head; i++) {
            all[n++] = head[i];
        }
        for (size_t i = 0; i < n_args; i++) {
            all[n++] = positional[i];
        }
        for (size_t i = 0; i < 2 * n_kw; i++) {
            all[n++] = kw_pairs[i];
        }
        all[n] = tv_obj_new_small_int((tv_int_t)star_bits);
        // Both counts share one number, with keywords from bit 8 up: one positional argument and
        // two pairs give 0x201. The first parameter says whether a self word follows the function.
        return tv_call_method_n_kw_var(n_head == 2, n_args | (n_kw << 8), all);
    }
};

TEST_F(RuntimeCall, star_arguments_expand_tuples_and_any_iterable) {
    tv_obj_t fun = tv_obj_from_ptr(&record_kw_obj);
    tv_obj_t items[] = {tv_test_int(2), tv_test_int(3)};
    tv_obj_t tuple = tv_obj_new_tuple(2, items);
    // A dict iterates over its keys: a * argument that is not a tuple.
    tv_obj_t d = tv_obj_new_dict(0);
    tv_obj_dict_store(d, tv_test_int(7), tv_const_none);
    size_t before = tv_pystack_usage();
    tv_obj_t list = tv_obj_new_list(2, items);
    VarCall(fun, tv_test_int(0)).pos(tv_test_int(1)).pos(tuple, true).pos(d, true).pos(list, true).pos(tv_test_int(9)).call();
    // Read in order: self 0, the plain 1, the tuple's 2 and 3, the dict's key 7, the list's 2 and
    // 3, and the plain 9. Starred and plain arguments keep their places.
    EXPECT_EQ(g_seen, "0,1,2,3,7,2,3,9,|");
    EXPECT_EQ(tv_pystack_usage(), before);

    // Many items from an iterable whose length was unknown: the array doubles.
    tv_obj_t big = tv_obj_new_dict(0);
    std::string expected;
    for (int i = 0; i < 60; i++) {
        tv_obj_dict_store(big, tv_test_int(i), tv_const_none);
    }
    tv_obj_iter_buf_t buf;
    // The expected text is built by walking the same dict, as its order need not be that of
    // insertion. It is not changed in between, so the second walk gives the same order.
    tv_obj_t it = tv_getiter(big, &buf); // the dict's own order
    for (tv_obj_t k; (k = tv_iternext(it)) != TV_OBJ_ABSENT;) {
        expected += tv_test_repr(k) + ",";
    }
    tv_obj_t iter_only = tv_getiter(big, nullptr); // no length: the estimate is low
    VarCall(fun).pos(iter_only, true).call();
    EXPECT_EQ(g_seen, expected + "|");

    EXPECT_EQ(tv_test_error([&] { VarCall(fun).pos(tv_test_int(5), true).call(); }),
              "TypeError: 'int' object isn't iterable");
}

TEST_F(RuntimeCall, double_star_arguments_expand_dicts_with_interned_keys) {
    tv_obj_t fun = tv_obj_from_ptr(&record_kw_obj);
    tv_obj_t d = tv_obj_new_dict(0);
    tv_obj_dict_store(d, qw("x"), tv_test_int(1));
    const char text[] = "made_at_run_time";
    // Creates the key as a string object from bytes instead of through `Q`, so the expansion has
    // to intern it before `record_kw` can read it as a qstr. The length leaves out the closing
    // zero byte.
    tv_obj_t heap_key = tv_obj_new_str_copy(&tv_type_str, (const byte *)text, sizeof(text) - 1);
    tv_obj_dict_store(d, heap_key, tv_test_int(2));
    VarCall(fun).pos(tv_test_int(0)).kw(qw("a"), tv_test_int(5)).kw(TV_OBJ_ABSENT, d).call();
    // The explicit keyword and the two from the dict end up in one map; the order shown comes from
    // the sorting in `record_kw`.
    EXPECT_EQ(g_seen, "0,|a=5,made_at_run_time=2,x=1,");

    tv_obj_t bad = tv_obj_new_dict(0);
    // A key that is not a string cannot become a keyword name, so the expansion itself raises.
    tv_obj_dict_store(bad, tv_test_int(3), tv_test_int(4));
    EXPECT_EQ(tv_test_error([&] { VarCall(fun).kw(TV_OBJ_ABSENT, bad).call(); }),
              "TypeError: can't convert 'int' object to str implicitly");

    // The keywords reach the argument parser of a keyword function.
    EXPECT_EQ(tv_test_error([&] { VarCall(tv_obj_from_ptr(&sum3_obj)).kw(TV_OBJ_ABSENT, d).call(); }),
              "TypeError: function doesn't take keyword arguments");
}

// A mapping that is not a dict: keys() and __getitem__ from its locals.
tv_obj_t mapping_keys(tv_obj_t self) {
    TV_UNUSED(self);
    // Returns a dict only for its keys; the None values are never used, since the values are
    // fetched through `__getitem__`.
    tv_obj_t keys = tv_obj_new_dict(2); // iterating a dict gives its keys
    tv_obj_dict_store(keys, qw("p"), tv_const_none);
    tv_obj_dict_store(keys, qw("q"), tv_const_none);
    return keys;
}
TV_DEFINE_CONST_FUN_OBJ_1(mapping_keys_obj, mapping_keys);
tv_obj_t mapping_getitem(tv_obj_t self, tv_obj_t key) {
    TV_UNUSED(self);
    // Comparing qstrs is enough because both names are interned. Distinct results for `p` and `q`
    // show that each value was fetched with its own key.
    return tv_obj_new_small_int(tv_obj_qstr_value(key) == Q("p") ? 10 : 20);
}
TV_DEFINE_CONST_FUN_OBJ_2(mapping_getitem_obj, mapping_getitem);
constexpr tv_rom_map_elem_t mapping_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___getitem__), TV_ROM_PTR(&mapping_getitem_obj)},
    {TV_ROM_QSTR(TV_QSTR_keys), TV_ROM_PTR(&mapping_keys_obj)},
};
TV_DEFINE_CONST_DICT(mapping_locals, mapping_locals_table);
TV_DEFINE_CONST_OBJ_TYPE(test_type_mapping, TV_QSTR_object, TV_TYPE_FLAG_NONE, locals_dict, &mapping_locals);

TEST_F(RuntimeCall, double_star_on_another_mapping_uses_keys_and_getitem) {
    // A bare header is enough for this object, because both of its methods ignore self.
    tv_obj_base_t mapping = {&test_type_mapping};
    VarCall(tv_obj_from_ptr(&record_kw_obj)).kw(TV_OBJ_ABSENT, tv_obj_from_ptr(&mapping)).call();
    // The keys come from `keys()` and the values from one `__getitem__` call for each, so 10 and
    // 20 cannot have come from the None values in the key dict.
    EXPECT_EQ(g_seen, "|p=10,q=20,");
}

// ---- The type-checking wrapper ----

tv_obj_t describe(tv_obj_t self) {
    // Ignores its argument and would return 42 for any object, so a type error in the test can
    // only come from the wrapper around it.
    TV_UNUSED(self);
    return tv_obj_new_small_int(42);
}
TV_DEFINE_CONST_FUN_OBJ_1(describe_obj, describe);

TEST_F(RuntimeCall, a_native_method_taken_from_its_type_checks_its_first_argument) {
    tv_obj_t dest[2] = {TV_OBJ_ABSENT, TV_OBJ_ABSENT};
    // An absent object together with a type stands for taking the method from the type itself,
    // where no instance vouches for the first argument.
    tv_convert_member_lookup(TV_OBJ_ABSENT, &tv_type_dict, tv_obj_from_ptr(&describe_obj), dest);
    ASSERT_TRUE(tv_obj_is_exact_type(dest[0], &tv_type_checked_fun));
    EXPECT_EQ(dest[1], TV_OBJ_ABSENT);
    tv_obj_t checked = dest[0];
    // The wrapper passes a dict through to `describe` and returns its result unchanged.
    EXPECT_EQ(tv_call_function_1(checked, tv_obj_new_dict(0)), tv_test_int(42));
    EXPECT_EQ(tv_test_error([&] { tv_call_function_1(checked, tv_test_int(1)); }),
              "TypeError: self must be of type dict, not int");
    // Taken from `object`, or found for an instance, it is not wrapped.
    tv_convert_member_lookup(TV_OBJ_ABSENT, &tv_type_object, tv_obj_from_ptr(&describe_obj), dest);
    // `dest[0]` held the wrapper from the first lookup, so finding the bare function here also
    // shows that the word was written anew.
    EXPECT_EQ(dest[0], tv_obj_from_ptr(&describe_obj));
}

} // namespace
