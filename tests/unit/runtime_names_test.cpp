// Names, iteration, unpacking, the pending-exception handover and the
// C-stack check: a fresh run's namespaces, lookup through locals, globals,
// the override dict and builtins, iterators from slots, __getitem__ and
// __next__, unpacking errors, and recursion that is stopped with a
// RuntimeError while the process lives on.
#include <gtest/gtest.h>

#include <string>

#include "py/objtype_user.h"
#include "py/stackctrl.h"
#include "tests/unit/runtime_test_util.h"

namespace {

using RuntimeNames = TvRuntimeFixture;

qstr Q(const char *name) {
    return qstr_from_str(name);
}

// Locals and globals are the same dict object, not two equal ones, so a name stored through either
// is seen by both. TV_OBJ_ABSENT is the mark for no pending exception.
TEST_F(RuntimeNames, a_fresh_run_has_main_as_both_namespaces) {
    EXPECT_EQ(tv_locals_get(), tv_globals_get());
    EXPECT_EQ(tv_globals_get(), &TV_STATE_ROOT(dict_main));
    EXPECT_EQ(tv_load_name(TV_QSTR___name__), tv_obj_new_qstr(TV_QSTR___main__));
    EXPECT_EQ(TV_STATE_ROOT(tv_pending_exception), TV_OBJ_ABSENT);
    EXPECT_EQ(TV_STATE_ROOT(tv_loaded_modules_dict).map.used, 0u);
    // Both exceptions are objects inside the runtime state whose type is already set at start, so
    // they can be used without being created first.
    EXPECT_EQ(TV_STATE_ROOT(tv_kbd_exception).base.type, &tv_type_KeyboardInterrupt);
    EXPECT_EQ(TV_STATE_ROOT(tv_reload_exception).base.type, &tv_type_ReloadException);
}

// Each step adds or removes one layer and checks which value shows through. For x that is 1 from
// the globals, 2 once the locals have their own, and 1 again after the local one is deleted.
TEST_F(RuntimeNames, lookup_goes_through_locals_globals_overrides_and_builtins) {
    qstr x = Q("x");
    tv_store_name(x, tv_obj_new_small_int(1));
    EXPECT_EQ(tv_load_name(x), tv_obj_new_small_int(1));
    EXPECT_EQ(tv_load_global(x), tv_obj_new_small_int(1)); // locals are the globals here

    // A separate local namespace is searched first by load_name only.
    tv_obj_t locals = tv_obj_new_dict(1);
    tv_locals_set(tv_obj_to_ptr<tv_obj_dict_t>(locals));
    tv_store_name(x, tv_obj_new_small_int(2));
    EXPECT_EQ(tv_load_name(x), tv_obj_new_small_int(2));
    EXPECT_EQ(tv_load_global(x), tv_obj_new_small_int(1));
    // The deletion touches the locals alone; if it went on to the globals, the next load would
    // raise a NameError.
    tv_delete_name(x);
    EXPECT_EQ(tv_load_name(x), tv_obj_new_small_int(1));

    // Builtins, then the override dict in front of them.
    EXPECT_EQ(tv_load_name(TV_QSTR_ValueError), tv_obj_from_ptr(&tv_type_ValueError));
    // The override dict is installed by hand, so this test covers lookup without depending on how
    // a store into builtins creates it.
    tv_obj_t override = tv_obj_new_dict(1);
    tv_obj_dict_store(override, tv_obj_new_qstr(TV_QSTR_ValueError), tv_obj_new_small_int(3));
    TV_STATE_ROOT(tv_module_builtins_override_dict) = tv_obj_to_ptr<tv_obj_dict_t>(override);
    EXPECT_EQ(tv_load_name(TV_QSTR_ValueError), tv_obj_new_small_int(3));
    tv_store_global(TV_QSTR_ValueError, tv_obj_new_small_int(4)); // globals win over both
    EXPECT_EQ(tv_load_global(TV_QSTR_ValueError), tv_obj_new_small_int(4));
    // Removing the global uncovers the override's 3, not the built-in type, which shows the order
    // of the layers.
    tv_delete_global(TV_QSTR_ValueError);
    EXPECT_EQ(tv_load_global(TV_QSTR_ValueError), tv_obj_new_small_int(3));

    EXPECT_EQ(tv_test_error([] { tv_load_name(Q("undefined_thing")); }),
              "NameError: name 'undefined_thing' isn't defined");
    TvRaised missing = tv_test_catch([] { tv_delete_global(Q("undefined_thing")); });
    EXPECT_EQ(missing.type, &tv_type_KeyError);
    // The check asks for the name within the message, so it holds whether the key is printed with
    // or without quotes.
    EXPECT_NE(missing.message.find("undefined_thing"), std::string::npos) << missing.message;
    EXPECT_EQ(tv_load_build_class(), tv_obj_from_ptr(&tv_builtin___build_class___obj)); // found among the builtins
}

// ---- Iteration ----

// A type with __getitem__ in its locals that answers 0..2 and then raises
// IndexError, or a chosen error at index 1.
tv_obj_t g_error_at_1 = TV_OBJ_ABSENT;
// Answers with the square of the index, so values and positions differ from the third item on. The
// optional error lives in a global because the constant method table carries no state; a test that
// sets it has to reset it.
tv_obj_t seq_getitem(tv_obj_t self, tv_obj_t index) {
    TV_UNUSED(self);
    tv_int_t i = tv_obj_small_int_value(index);
    // This comes before the range check and applies to index 1 alone, so an iteration delivers
    // exactly one item, 0, before the chosen error is raised.
    if (i == 1 && g_error_at_1 != TV_OBJ_ABSENT) {
        tv_raise(g_error_at_1);
    }
    if (i >= 3) {
        tv_raise_IndexError(nullptr);
    }
    return tv_obj_new_small_int(i * i);
}
TV_DEFINE_CONST_FUN_OBJ_2(seq_getitem_obj, seq_getitem);

// A type whose instances are iterators through a __next__ method that
// counts down from 2 and ends with StopIteration(7).
struct countdown_t {
    // The base has to be the first member: the object is passed around by its address, and its
    // type is read from there.
    tv_obj_base_t base;
    tv_int_t left;
};
// Starting from 2 it gives 2, then 1, then raises StopIteration(7). The counter stays at 0, so
// further calls raise again.
tv_obj_t countdown_next(tv_obj_t self) {
    countdown_t *c = tv_obj_to_ptr<countdown_t>(self);
    if (c->left == 0) {
        tv_raise_StopIteration(tv_obj_new_small_int(7));
    }
    return tv_obj_new_small_int(c->left--);
}
TV_DEFINE_CONST_FUN_OBJ_1(countdown_next_obj, countdown_next);

// The type has both methods on purpose. tv_getiter builds an index iterator from __getitem__,
// while tv_iternext on the object itself calls __next__, so one object serves both kinds of test.
constexpr tv_rom_map_elem_t iter_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___getitem__), TV_ROM_PTR(&seq_getitem_obj)},
    {TV_ROM_QSTR(TV_QSTR___next__), TV_ROM_PTR(&countdown_next_obj)},
};
TV_DEFINE_CONST_DICT(iter_locals, iter_locals_table);
TV_DEFINE_CONST_OBJ_TYPE(test_type_iterish, TV_QSTR_object, TV_TYPE_FLAG_NONE, locals_dict, &iter_locals);

// Steps until tv_iternext returns TV_OBJ_ABSENT. A comma follows each item, so an empty iteration
// gives an empty string and 0, 1, 4 gives "0,1,4,".
std::string drain(tv_obj_t iter) {
    std::string out;
    for (tv_obj_t item; (item = tv_iternext(iter)) != TV_OBJ_ABSENT;) {
        out += tv_test_repr(item) + ",";
    }
    return out;
}

TEST_F(RuntimeNames, getitem_gives_an_index_iterator_that_stops_at_index_error) {
    countdown_t obj = {{&test_type_iterish}, 2};
    // One buffer serves several iterators in turn. It has to outlive the iterator using it, and an
    // earlier iterator isn't used again after the next tv_getiter.
    tv_obj_iter_buf_t buf;
    EXPECT_EQ(drain(tv_getiter(tv_obj_from_ptr(&obj), &buf)), "0,1,4,");
    // StopIteration ends it too; any other exception propagates.
    g_error_at_1 = tv_obj_new_exception(&tv_type_StopIteration);
    EXPECT_EQ(drain(tv_getiter(tv_obj_from_ptr(&obj), &buf)), "0,");
    g_error_at_1 = tv_obj_new_exception(&tv_type_KeyError);
    tv_obj_t it = tv_getiter(tv_obj_from_ptr(&obj), &buf);
    // The first step delivers index 0 normally; the KeyError comes from the second, at index 1,
    // and isn't taken for the end of the iteration.
    EXPECT_EQ(tv_iternext(it), tv_obj_new_small_int(0));
    EXPECT_EQ(tv_test_error([&] { tv_iternext(it); }), "KeyError: ");
    // Without this reset the membership test below would hit the KeyError before reaching the 4 at
    // index 2, and later tests would inherit the error.
    g_error_at_1 = TV_OBJ_ABSENT;
    // Membership then works by iteration over it.
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_obj_new_small_int(4), tv_obj_from_ptr(&obj)), tv_const_true);
}

TEST_F(RuntimeNames, a_python_next_method_ends_at_stop_iteration_and_keeps_its_value) {
    countdown_t obj = {{&test_type_iterish}, 2};
    tv_obj_t o = tv_obj_from_ptr(&obj);
    // tv_iternext turns the StopIteration into TV_OBJ_ABSENT and keeps its value, 7, in
    // stop_iteration_arg. The counter is now 0, which the allow_raise call below relies on to
    // raise at once.
    EXPECT_EQ(drain(o), "2,1,");
    EXPECT_EQ(TV_STATE_ROOT(stop_iteration_arg), tv_obj_new_small_int(7));
    // With allow_raise the StopIteration itself comes through.
    EXPECT_EQ(tv_test_error([&] { tv_iternext_allow_raise(o); }), "StopIteration: 7");
}

TEST_F(RuntimeNames, next_of_a_native_iterator_is_the_bound_builtin) {
    tv_obj_t d = tv_obj_new_dict(0);
    tv_obj_dict_store(d, tv_obj_new_small_int(1), tv_const_none);
    tv_obj_t it = tv_getiter(d, nullptr);
    // The attribute is `next` already bound to the iterator, so calling it with no arguments
    // passes the iterator as the single one. The dict yields its key 1 and is then exhausted.
    tv_obj_t next = tv_load_attr(it, TV_QSTR___next__);
    ASSERT_TRUE(tv_obj_is_exact_type(next, &tv_type_bound_meth));
    EXPECT_EQ(tv_call_function_0(next), tv_obj_new_small_int(1));
    EXPECT_EQ(tv_test_error([&] { tv_call_function_0(next); }), "StopIteration: ");
    // The builtin takes exactly the iterator.
    EXPECT_EQ(tv_test_error([&] { tv_call_function_2(tv_load_global(TV_QSTR_next), it, tv_obj_new_small_int(8)); }),
              "TypeError: function takes 1 positional arguments but 2 were given");
}

TEST_F(RuntimeNames, iteration_errors_name_the_type) {
    EXPECT_EQ(tv_test_error([] { tv_getiter(tv_const_none, nullptr); }), "TypeError: 'NoneType' object isn't iterable");
    EXPECT_EQ(tv_test_error([] { tv_iternext(tv_obj_new_small_int(3)); }),
              "TypeError: 'int' object isn't an iterator");
    // A dict can be iterated but has no step of its own; it has to go through tv_getiter first.
    EXPECT_EQ(tv_test_error([] { tv_iternext_allow_raise(tv_obj_new_dict(0)); }),
              "TypeError: 'dict' object isn't an iterator");
}

// The last value goes to items[0] and the first to items[n - 1]. For (1, 2, 3) the slots hold 3,
// 2, 1, so that the first target is on top of the stack when the values are taken off.
TEST_F(RuntimeNames, unpacking_fills_the_stack_in_reverse_and_checks_the_count) {
    tv_obj_t vals[3] = {tv_obj_new_small_int(1), tv_obj_new_small_int(2), tv_obj_new_small_int(3)};
    tv_obj_t t = tv_obj_new_tuple(3, vals);
    tv_obj_t items[4];
    tv_unpack_sequence(t, 3, items);
    EXPECT_EQ(items[0], vals[2]);
    EXPECT_EQ(items[2], vals[0]);
    EXPECT_EQ(tv_test_error([&] { tv_unpack_sequence(t, 2, items); }),
              "ValueError: too many values to unpack (expected 2)");
    EXPECT_EQ(tv_test_error([&] { tv_unpack_sequence(t, 4, items); }),
              "ValueError: need more than 3 values to unpack");

    // An iterable that is not a tuple is consumed item by item.
    countdown_t obj = {{&test_type_iterish}, 2};
    tv_unpack_sequence(tv_obj_from_ptr(&obj), 3, items); // 0, 1, 4 through __getitem__
    EXPECT_EQ(items[0], tv_obj_new_small_int(4));
    EXPECT_EQ(items[2], tv_obj_new_small_int(0));
    // The length isn't known beforehand, so the surplus shows only when a third item arrives after
    // the two expected ones.
    EXPECT_EQ(tv_test_error([&] { tv_unpack_sequence(tv_obj_from_ptr(&obj), 2, items); }),
              "ValueError: too many values to unpack (expected 2)");
    EXPECT_EQ(tv_test_error([&] { tv_unpack_sequence(tv_obj_from_ptr(&obj), 4, items); }),
              "ValueError: need more than 3 values to unpack");
    EXPECT_EQ(tv_test_error([&] { tv_unpack_sequence(tv_obj_new_small_int(5), 1, items); }),
              "TypeError: 'int' object isn't iterable");
}

// The star takes what is left once the fixed targets on both sides have their values. Tuples,
// lists and general iterables have to give the same layout.
TEST_F(RuntimeNames, starred_unpacking_collects_the_middle_into_a_list) {
    tv_obj_t vals[5];
    for (tv_int_t i = 0; i < 5; i++) {
        vals[i] = tv_obj_new_small_int(i + 1);
    }
    // a, *b, c, d = <1..5>: items = d, c, b, a.
    auto unpacked = [](tv_obj_t seq, size_t left, size_t right) {
        tv_obj_t items[8];
        // The two counts share one argument, the left one in the low 8 bits and the right one
        // above them: 1 and 2 give 0x201. The result fills left + right + 1 slots, the extra one
        // being the starred list.
        tv_unpack_ex(seq, left | (right << 8), items);
        std::string out;
        for (size_t i = 0; i < left + right + 1; i++) {
            out += tv_test_repr(items[i]) + (i + 1 < left + right + 1 ? " " : "");
        }
        return out;
    };
    EXPECT_EQ(unpacked(tv_obj_new_tuple(5, vals), 1, 2), "5 4 [2, 3] 1");
    EXPECT_EQ(unpacked(tv_obj_new_list(5, vals), 2, 0), "[3, 4, 5] 2 1");
    // Three values for three fixed targets leave nothing for the star, which is an empty list and
    // not an error.
    EXPECT_EQ(unpacked(tv_obj_new_list(3, vals), 1, 2), "3 2 [] 1");
    countdown_t obj = {{&test_type_iterish}, 2}; // 0, 1, 4 through __getitem__
    EXPECT_EQ(unpacked(tv_obj_from_ptr(&obj), 1, 1), "4 [1] 0");
    // The starred list sits at the end of the slots when it is the first target, and in items[0]
    // when it is the last, as in the next case.
    EXPECT_EQ(unpacked(tv_obj_from_ptr(&obj), 0, 3), "4 1 0 []");
    EXPECT_EQ(unpacked(tv_obj_from_ptr(&obj), 3, 0), "[] 4 1 0");

    tv_obj_t items[8];
    EXPECT_EQ(tv_test_error([&] { tv_unpack_ex(tv_obj_new_tuple(2, vals), 2 | (1 << 8), items); }),
              "ValueError: need more than 2 values to unpack");
    // Here the values run out while the left side is being filled. In the next case the left side
    // gets its two, but one value is left for two right targets; the message still counts all 3
    // values received.
    EXPECT_EQ(tv_test_error([&] { tv_unpack_ex(tv_obj_from_ptr(&obj), 4, items); }),
              "ValueError: need more than 3 values to unpack");
    EXPECT_EQ(tv_test_error([&] { tv_unpack_ex(tv_obj_from_ptr(&obj), 2 | (2 << 8), items); }),
              "ValueError: need more than 3 values to unpack");
    // Plain unpacking takes lists as well.
    tv_unpack_sequence(tv_obj_new_list(2, vals), 2, items);
    EXPECT_EQ(items[0], vals[1]);
    EXPECT_EQ(tv_test_error([&] { tv_unpack_sequence(tv_obj_new_list(2, vals), 3, items); }),
              "ValueError: need more than 2 values to unpack");
}

TEST_F(RuntimeNames, a_fresh_run_has_sys_path_with_the_empty_entry_and_no_argv) {
    EXPECT_EQ(tv_test_repr(TV_STATE_ROOT(sys_mutable)[TV_SYS_MUTABLE_PATH]), "['']");
    EXPECT_EQ(tv_test_repr(tv_obj_from_ptr(&TV_STATE_ROOT(tv_sys_argv_obj))), "[]");
    // The appended item gives tv_init something to clear; without it the last check would pass
    // even if the list were left as it was.
    tv_obj_list_append(tv_obj_from_ptr(&TV_STATE_ROOT(tv_sys_argv_obj)), tv_obj_new_small_int(1));
    tv_init(); // the next run starts empty again
    EXPECT_EQ(tv_test_repr(tv_obj_from_ptr(&TV_STATE_ROOT(tv_sys_argv_obj))), "[]");
}

// ---- Delegation for yield from ----

tv_obj_t delegate_send(tv_obj_t self, tv_obj_t v) {
    TV_UNUSED(self);
    // Doubling makes the result depend on what was sent: 21 comes back as 42.
    return tv_obj_new_small_int(2 * tv_obj_small_int_value(v));
}
TV_DEFINE_CONST_FUN_OBJ_2(delegate_send_obj, delegate_send);
tv_obj_t delegate_close(tv_obj_t self) {
    TV_UNUSED(self);
    return tv_obj_new_small_int(99);
}
TV_DEFINE_CONST_FUN_OBJ_1(delegate_close_obj, delegate_close);
tv_obj_t delegate_throw(tv_obj_t self, tv_obj_t exc) {
    TV_UNUSED(self);
    // The exact type comparison tells a ValueError instance, 55, from anything else, 56, so the
    // test sees what the method was given.
    return tv_obj_new_small_int(tv_obj_get_type(exc) == &tv_type_ValueError ? 55 : 56);
}
TV_DEFINE_CONST_FUN_OBJ_2(delegate_throw_obj, delegate_throw);
constexpr tv_rom_map_elem_t delegate_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_close), TV_ROM_PTR(&delegate_close_obj)},
    {TV_ROM_QSTR(TV_QSTR_send), TV_ROM_PTR(&delegate_send_obj)},
    {TV_ROM_QSTR(TV_QSTR_throw), TV_ROM_PTR(&delegate_throw_obj)},
};
TV_DEFINE_CONST_DICT(delegate_locals, delegate_locals_table);
// This type has no __next__ and no native iterator slot, so a resumed delegate has to be served
// through send, close and throw.
TV_DEFINE_CONST_OBJ_TYPE(test_type_delegate, TV_QSTR_object, TV_TYPE_FLAG_NONE, locals_dict, &delegate_locals);

// Each tv_resume call passes either a value to send or something to throw, with the other as
// TV_OBJ_ABSENT. The return code says whether the delegate yielded, finished or failed, and ret
// receives the item, result or exception.
TEST_F(RuntimeNames, delegation_steps_iterators_and_forwards_send_close_and_throw) {
    tv_obj_t ret = TV_OBJ_ABSENT;
    // A native iterator: its items, then the end with None.
    tv_obj_t d = tv_obj_new_dict(1);
    tv_obj_dict_store(d, tv_obj_new_small_int(4), tv_const_none);
    tv_obj_t it = tv_getiter(d, nullptr);
    EXPECT_EQ(tv_resume(it, tv_const_none, TV_OBJ_ABSENT, &ret), TV_VM_RETURN_YIELD);
    EXPECT_EQ(ret, tv_obj_new_small_int(4));
    EXPECT_EQ(tv_resume(it, tv_const_none, TV_OBJ_ABSENT, &ret), TV_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, tv_const_none);
    // An object with __next__; its StopIteration propagates unchanged.
    countdown_t cd = {{&test_type_iterish}, 1};
    EXPECT_EQ(tv_resume(tv_obj_from_ptr(&cd), tv_const_none, TV_OBJ_ABSENT, &ret), TV_VM_RETURN_YIELD);
    EXPECT_EQ(ret, tv_obj_new_small_int(1));
    // The counter went from 1 to 0 in the step before, so this one raises. The exception leaves
    // tv_resume as a real raise, not as a return code.
    EXPECT_EQ(tv_test_error([&] { tv_resume(tv_obj_from_ptr(&cd), tv_const_none, TV_OBJ_ABSENT, &ret); }),
              "StopIteration: 7");

    tv_obj_base_t del = {&test_type_delegate};
    tv_obj_t o = tv_obj_from_ptr(&del);
    EXPECT_EQ(tv_resume(o, tv_const_none, TV_OBJ_ABSENT, &ret), TV_VM_RETURN_YIELD); // send(None) -> None
    EXPECT_EQ(tv_resume(o, tv_obj_new_small_int(21), TV_OBJ_ABSENT, &ret), TV_VM_RETURN_YIELD);
    EXPECT_EQ(ret, tv_obj_new_small_int(42));
    // GeneratorExit is routed to close, and its result, 99, comes back as a normal finish. Other
    // exceptions go to throw, whose result counts as a yielded item.
    EXPECT_EQ(tv_resume(o, TV_OBJ_ABSENT, tv_obj_from_ptr(&tv_type_GeneratorExit), &ret), TV_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, tv_obj_new_small_int(99));
    EXPECT_EQ(tv_resume(o, TV_OBJ_ABSENT, tv_obj_new_exception(&tv_type_ValueError), &ret), TV_VM_RETURN_YIELD);
    EXPECT_EQ(ret, tv_obj_new_small_int(55));

    // Without the methods: send is an AttributeError, a throw comes back
    // to be raised, a thrown StopIteration as a RuntimeError.
    EXPECT_EQ(tv_test_error([&] { tv_resume(tv_obj_from_ptr(&cd), tv_obj_new_small_int(1), TV_OBJ_ABSENT, &ret); }),
              "AttributeError: 'object' object has no attribute 'send'");
    tv_obj_t value_error = tv_obj_new_exception(&tv_type_ValueError);
    // With no throw method the same exception object is returned in ret; the caller has to raise
    // it.
    EXPECT_EQ(tv_resume(tv_obj_from_ptr(&cd), TV_OBJ_ABSENT, value_error, &ret), TV_VM_RETURN_EXCEPTION);
    EXPECT_EQ(ret, value_error);
    EXPECT_EQ(tv_resume(tv_obj_from_ptr(&cd), TV_OBJ_ABSENT, tv_obj_from_ptr(&tv_type_GeneratorExit), &ret),
              TV_VM_RETURN_EXCEPTION);
    EXPECT_EQ(tv_obj_get_type(ret), &tv_type_GeneratorExit); // the type became an instance
    // A StopIteration passed on as it is would look like an ordinary end of the delegate, so it is
    // replaced by an error.
    EXPECT_EQ(tv_resume(tv_obj_from_ptr(&cd), TV_OBJ_ABSENT, tv_obj_new_exception(&tv_type_StopIteration), &ret),
              TV_VM_RETURN_EXCEPTION);
    EXPECT_EQ(tv_test_print(ret, PRINT_REPR), "RuntimeError('generator raised StopIteration',)");
}

// ---- Protected calls ----

tv_obj_t fail_with_value_error(tv_obj_t arg) {
    TV_UNUSED(arg);
    tv_raise_ValueError(TV_ERROR_TEXT("negative shift count"));
}
TV_DEFINE_CONST_FUN_OBJ_1(fail_obj, fail_with_value_error);

std::string g_console;
// Text is appended because one report can arrive in several pieces, and the length is used instead
// of relying on a terminating zero.
void console_strn(void *data, const char *str, size_t len) {
    TV_UNUSED(data);
    g_console.append(str, len);
}

TEST_F(RuntimeNames, a_protected_call_reports_an_escaping_exception_and_carries_on) {
    // The platform printer is global, so it is put back by hand at the end. The checks in between
    // are EXPECTs, which carry on after a failure, so the restore is still reached.
    tv_print_t saved = tv_plat_print;
    tv_plat_print = {nullptr, console_strn};
    g_console.clear();
    tv_call_function_1_protected(tv_obj_from_ptr(&fail_obj), tv_const_none);
    EXPECT_NE(g_console.find("ValueError: negative shift count"), std::string::npos) << g_console;
    g_console.clear();
    // The iterator of an empty dict ends at once. Even this StopIteration is reported, since no
    // loop is there to take it as an end.
    tv_call_function_1_protected(tv_obj_from_ptr(&tv_builtin_next_obj), tv_getiter(tv_obj_new_dict(0), nullptr));
    EXPECT_NE(g_console.find("StopIteration"), std::string::npos) << g_console;
    tv_plat_print = saved;
    // A handler left on the chain would point into a stack frame that has already returned, and a
    // later raise would jump there.
    EXPECT_EQ(TV_STATE_ROOT(nlr_top), nullptr) << "no handler left behind";
}

// ---- Pending exception ----

int g_sem_given = 0;
void count_sem_give() {
    g_sem_given++;
}

// The three ways of handling are tried in turn: callbacks only keeps the exception, true raises
// and clears it, false clears it without raising. It has to be scheduled again before the last
// one, because raising used it up.
TEST_F(RuntimeNames, a_scheduled_interrupt_is_raised_dropped_or_left_by_behaviour) {
    tv_interrupt_sem_give = count_sem_give;
    g_sem_given = 0;
    // Scheduling raises nothing itself. It records the exception as pending and calls the
    // semaphore hook once, so that a waiting thread can wake up and handle it.
    tv_sched_keyboard_interrupt();
    EXPECT_EQ(g_sem_given, 1);
    tv_obj_t kbd = tv_obj_from_ptr(&TV_STATE_ROOT(tv_kbd_exception));
    EXPECT_EQ(TV_STATE_ROOT(tv_pending_exception), kbd);

    tv_handle_pending_internal(TV_HANDLE_PENDING_CALLBACKS_ONLY);
    EXPECT_EQ(TV_STATE_ROOT(tv_pending_exception), kbd) << "callbacks only leave the exception pending";

    void *thrown = nullptr;
    EXPECT_TRUE(tv_test_raises([] { tv_handle_pending(true); }, &thrown));
    // The thrown pointer is the interrupt object from the runtime state, not a new exception made
    // for the occasion.
    EXPECT_EQ(tv_obj_from_ptr(thrown), kbd);
    EXPECT_EQ(TV_STATE_ROOT(tv_pending_exception), TV_OBJ_ABSENT);
    EXPECT_FALSE(tv_test_raises([] { tv_handle_pending(true); })) << "nothing pending any more";

    tv_sched_keyboard_interrupt();
    EXPECT_FALSE(tv_test_raises([] { tv_handle_pending(false); }));
    EXPECT_EQ(TV_STATE_ROOT(tv_pending_exception), TV_OBJ_ABSENT) << "dropped";
    // The hook is a global too, and is taken out so that later tests don't reach this counter.
    tv_interrupt_sem_give = nullptr;
}

// ---- C-stack check ----

TV_NOINLINE int recurse(int depth) {
    // The volatile array makes each level take at least 256 bytes, so a limit of 32 KiB is reached
    // after 128 levels at the latest.
    volatile char pad[256];
    pad[0] = (char)depth;
    tv_cstack_check();
    if (depth > 1000000) {
        return 0; // never reached: the check stops it long before
    }
    // Reading pad after the call keeps the frame in use until the call returns. As a plain tail
    // call this could become a loop that never grows the stack.
    return recurse(depth + 1) + pad[0];
}

TEST_F(RuntimeNames, deep_recursion_raises_runtime_error_and_the_process_lives_on) {
    char here;
    // Usage is measured from this local's address, so the limit applies to what is called from
    // here, whatever the test runner has already used.
    tv_stack_set_top(&here);
    tv_stack_set_limit(32 * 1024);
    // The second round shows that the first error left the check and the exception handling in
    // working order.
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(tv_test_error([] { recurse(0); }), "RuntimeError: maximum recursion depth exceeded");
    }
    // A shallow call still works afterwards.
    tv_obj_t args[2] = {tv_obj_new_small_int(2), tv_obj_new_small_int(3)};
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_ADD, args[0], args[1]), tv_obj_new_small_int(5));
    tv_stack_set_limit(0);
}

} // namespace
