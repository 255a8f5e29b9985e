// Exceptions: construction and the hierarchy, the print slot (OSError's
// errno texts included), the attributes, recorded frames and the exact
// traceback format with limits, chained exceptions and their separators,
// and creation and raising when the heap is exhausted or locked.
#include <string>
#include <vector>

#include "py/errno_table.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/pystack.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Renders one object through the general print helper into a string, so that tests can compare
// exact text. The kind goes through unchanged, which lets a case combine flags, such as PRINT_REPR
// with PRINT_EXC_SUBCLASS.
std::string print_obj(tv_obj_t o, tv_print_kind_t kind) {
    std::string out;
    tv_print_t print = tv_test_string_printer(&out);
    tv_obj_print_helper(&print, o, kind);
    return out;
}

// Prints the way an uncaught exception is reported: chained exceptions, header, frames and the
// final line. The default limit of 0 shows every frame.
std::string print_exc(tv_obj_t exc, tv_int_t limit = 0) {
    std::string out;
    tv_print_t print = tv_test_string_printer(&out);
    tv_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

// Equal texts intern to the same qstr and so give the same object value. That is why the tests can
// compare a loaded attribute with q("text") by a plain EXPECT_EQ.
tv_obj_t q(const char *text) {
    return tv_obj_new_qstr(qstr_from_str(text));
}

// Takes the arguments as a braced list at the call. An empty list is passed as a count of 0, and
// the data pointer may then be null.
tv_obj_t exc_of(const tv_obj_type_t *type, std::vector<tv_obj_t> args) {
    return tv_obj_new_exception_args(type, args.size(), args.data());
}

// Both slots start as TV_OBJ_ABSENT, which asks for a load. If the slot does not know the name,
// dest[0] stays absent; this is a different answer from None, which means the attribute exists but
// has no value.
tv_obj_t load_attr(tv_obj_t exc, qstr attr) {
    tv_obj_t dest[2] = {TV_OBJ_ABSENT, TV_OBJ_ABSENT};
    tv_obj_exception_attr(exc, attr, dest);
    return dest[0];
}

// Stores through the attr slot; true when the slot accepted the name.
bool store_attr(tv_obj_t exc, qstr attr, tv_obj_t value) {
    // TV_OBJ_MARKER in dest[0] together with a value in dest[1] asks for a store. The slot reports
    // success by setting dest[0] to absent; a marker left in place means that the name was
    // refused.
    tv_obj_t dest[2] = {TV_OBJ_MARKER, value};
    tv_obj_exception_attr(exc, attr, dest);
    return dest[0] == TV_OBJ_ABSENT;
}

// Runs f, which must raise; returns what it raised.
template <typename F>
tv_obj_t raised_by(F &&f) {
    // The check is an EXPECT because the ASSERT macros can only be used in functions that return
    // void. If f does not raise, the failure is recorded and the result wraps a null pointer.
    void *thrown = nullptr;
    EXPECT_TRUE(tv_test_raises(f, &thrown));
    return tv_obj_from_ptr(thrown);
}

} // namespace

using ExceptTest = TvVmFixture;

// Each pair is tested in the direction from a type up to a possible ancestor, so the last row
// checks that a parent does not match its child. KeyboardInterrupt and ReloadException stay
// outside Exception, which keeps a handler for Exception from catching them.
TEST_F(ExceptTest, hierarchy_matches_through_every_parent) {
    struct Case {
        const tv_obj_type_t *type;
        const tv_obj_type_t *base;
        bool matches;
    } cases[] = {
        {&tv_type_BrokenPipeError, &tv_type_ConnectionError, true},
        {&tv_type_BrokenPipeError, &tv_type_OSError, true},
        {&tv_type_BrokenPipeError, &tv_type_BaseException, true},
        {&tv_type_BrokenPipeError, &tv_type_ValueError, false},
        {&tv_type_ZeroDivisionError, &tv_type_ArithmeticError, true},
        {&tv_type_KeyError, &tv_type_LookupError, true},
        {&tv_type_NotImplementedError, &tv_type_RuntimeError, true},
        {&tv_type_IndentationError, &tv_type_SyntaxError, true},
        {&tv_type_UnicodeError, &tv_type_ValueError, true},
        {&tv_type_FutureWarning, &tv_type_Exception, true},
        {&tv_type_KeyboardInterrupt, &tv_type_Exception, false},
        {&tv_type_SystemExit, &tv_type_BaseException, true},
        {&tv_type_ReloadException, &tv_type_Exception, false},
        {&tv_type_GeneratorExit, &tv_type_BaseException, true},
        {&tv_type_Exception, &tv_type_OSError, false},
    };
    for (const Case &c : cases) {
        tv_obj_t instance = tv_obj_new_exception(c.type);
        // A match must give the same answer for an instance and for the type itself, since either
        // can be handed to the function.
        EXPECT_EQ(tv_obj_exception_match(instance, c.base), c.matches) << qstr_str(c.type->name);
        EXPECT_EQ(tv_obj_exception_match(tv_obj_from_ptr(c.type), c.base), c.matches) << qstr_str(c.type->name);
        EXPECT_TRUE(tv_obj_is_exception_type(tv_obj_from_ptr(c.type)));
        EXPECT_TRUE(tv_obj_is_native_exception_instance(instance));
    }
    EXPECT_FALSE(tv_obj_is_exception_type(tv_obj_from_ptr(&tv_type_int)));
    EXPECT_FALSE(tv_obj_is_exception_instance(tv_obj_new_small_int(3)));
    EXPECT_FALSE(tv_obj_is_exception_instance(tv_const_none));
}

TEST_F(ExceptTest, raising_a_type_raises_an_instance_without_arguments) {
    // The conversion behind a raise has three outcomes: a type becomes an instance without
    // arguments, an instance is passed through, and anything else yields a TypeError, which is
    // returned here and not raised.
    tv_obj_t exc = tv_make_raise_obj(tv_obj_from_ptr(&tv_type_ValueError));
    ASSERT_TRUE(tv_obj_is_exception_instance(exc));
    EXPECT_EQ(tv_obj_get_type(exc), &tv_type_ValueError);
    EXPECT_EQ(print_obj(exc, PRINT_EXC), "ValueError: ");
    EXPECT_EQ(print_obj(exc, PRINT_STR), "");
    EXPECT_EQ(print_obj(exc, PRINT_REPR), "ValueError()");
    tv_obj_t instance = exc_of(&tv_type_KeyError, {q("k")});
    // The same object must come back, not a copy, so that its arguments and recorded frames stay
    // with it.
    EXPECT_EQ(tv_make_raise_obj(instance), instance);
    tv_obj_t bad = tv_make_raise_obj(tv_obj_new_small_int(5));
    EXPECT_EQ(tv_obj_get_type(bad), &tv_type_TypeError);
    EXPECT_EQ(print_obj(bad, PRINT_STR), "exceptions must derive from BaseException");
}

TEST_F(ExceptTest, print_slot_shows_name_message_and_args_by_kind) {
    // One argument and several take different paths: a single one prints bare for PRINT_EXC and
    // PRINT_STR, but gets the trailing comma of a one-element tuple in PRINT_REPR. Two arguments
    // print as a tuple in all three forms.
    tv_obj_t one = exc_of(&tv_type_ValueError, {q("bad value")});
    tv_obj_t two = exc_of(&tv_type_KeyError, {q("a"), tv_obj_new_small_int(2)});
    struct Case {
        tv_obj_t exc;
        tv_print_kind_t kind;
        const char *expected;
    } cases[] = {
        {one, PRINT_EXC, "ValueError: bad value"},
        {one, PRINT_STR, "bad value"},
        {one, PRINT_REPR, "ValueError('bad value',)"},
        {one, (tv_print_kind_t)(PRINT_EXC | PRINT_EXC_SUBCLASS), ": bad value"},
        {one, (tv_print_kind_t)(PRINT_REPR | PRINT_EXC_SUBCLASS), "('bad value',)"},
        {two, PRINT_EXC, "KeyError: ('a', 2)"},
        {two, PRINT_STR, "('a', 2)"},
        {two, PRINT_REPR, "KeyError('a', 2)"},
    };
    // With PRINT_EXC_SUBCLASS the type name is left out and only what follows it is printed, so
    // the caller can put another name in front.
    for (const Case &c : cases) {
        EXPECT_EQ(print_obj(c.exc, c.kind), c.expected);
    }
}

TEST_F(ExceptTest, oserror_prints_errno_texts_and_names) {
    // The fallbacks run from text to name to plain number: 2 has a text, 95 has only a name, and
    // 99 has neither and prints like an ordinary argument. A second argument follows the text
    // after a colon, while two strings are no errno form and print as a tuple.
    struct Case {
        std::vector<tv_obj_t> args;
        const char *expected;
    } cases[] = {
        {{tv_obj_new_small_int(2)}, "OSError: [Errno 2] No such file/directory"},
        {{tv_obj_new_small_int(2), q("x")}, "OSError: [Errno 2] No such file/directory: x"},
        {{tv_obj_new_small_int(30)}, "OSError: [Errno 30] Read-only filesystem"},
        {{tv_obj_new_small_int(95)}, "OSError: [Errno 95] EOPNOTSUPP"},
        {{tv_obj_new_small_int(116)}, "OSError: [Errno 116] ETIMEDOUT"},
        {{tv_obj_new_small_int(99)}, "OSError: 99"},
        {{q("a"), q("b")}, "OSError: ('a', 'b')"},
        {{}, "OSError: "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(print_obj(exc_of(&tv_type_OSError, c.args), PRINT_EXC), c.expected);
    }
    // Only the exact type OSError gets the errno form.
    EXPECT_EQ(print_obj(exc_of(&tv_type_TimeoutError, {tv_obj_new_small_int(2)}), PRINT_EXC), "TimeoutError: 2");
}

TEST_F(ExceptTest, oserror_attributes_follow_the_arguments) {
    // A subclass of OSError has these attributes as well, although it does not print in the errno
    // form. With only the number given, strerror is looked up from it and filename is None.
    tv_obj_t sub = exc_of(&tv_type_TimeoutError, {tv_obj_new_small_int(13)});
    EXPECT_EQ(load_attr(sub, TV_QSTR_errno), tv_obj_new_small_int(13));
    EXPECT_EQ(print_obj(load_attr(sub, TV_QSTR_strerror), PRINT_STR), "Permission denied");
    EXPECT_EQ(load_attr(sub, TV_QSTR_filename), tv_const_none);
    tv_obj_t none = tv_obj_new_exception(&tv_type_OSError);
    EXPECT_EQ(load_attr(none, TV_QSTR_errno), tv_const_none);
    EXPECT_EQ(load_attr(none, TV_QSTR_strerror), tv_const_none);
    EXPECT_EQ(load_attr(exc_of(&tv_type_OSError, {tv_obj_new_small_int(99)}), TV_QSTR_strerror), tv_const_none);
    // The attributes are read by position: 0 is errno, 1 strerror, 2 filename and 4 filename2. The
    // argument at position 3 appears in none of the attributes checked here, so the 0 is only a
    // placeholder. A strerror that is given wins over the table's text for errno 2.
    tv_obj_t five = exc_of(&tv_type_OSError,
                           {tv_obj_new_small_int(2), q("text"), q("f1"), tv_obj_new_small_int(0), q("f2")});
    EXPECT_EQ(load_attr(five, TV_QSTR_strerror), q("text"));
    EXPECT_EQ(load_attr(five, TV_QSTR_filename), q("f1"));
    EXPECT_EQ(load_attr(five, TV_QSTR_filename2), q("f2"));
    EXPECT_EQ(load_attr(exc_of(&tv_type_ValueError, {}), TV_QSTR_errno), TV_OBJ_ABSENT) << "only OSError has errno";
}

TEST_F(ExceptTest, stopiteration_value_and_args) {
    tv_obj_t stop = exc_of(&tv_type_StopIteration, {tv_obj_new_small_int(5)});
    EXPECT_EQ(load_attr(stop, TV_QSTR_value), tv_obj_new_small_int(5));
    EXPECT_EQ(tv_obj_exception_get_value(stop), tv_obj_new_small_int(5));
    EXPECT_EQ(load_attr(tv_obj_new_exception(&tv_type_StopIteration), TV_QSTR_value), tv_const_none);
    EXPECT_EQ(load_attr(exc_of(&tv_type_ValueError, {tv_obj_new_small_int(5)}), TV_QSTR_value), TV_OBJ_ABSENT);
    // The arguments come back as a real tuple. Without arguments it is the shared constant empty
    // tuple, compared by identity below.
    tv_obj_t args = load_attr(stop, TV_QSTR_args);
    EXPECT_EQ(print_obj(args, PRINT_REPR), "(5,)");
    EXPECT_EQ(load_attr(tv_obj_new_exception(&tv_type_ValueError), TV_QSTR_args),
              tv_obj_from_ptr(&tv_const_empty_tuple_obj));
    // Raising with an absent value must still read back as None, so that the internal absent
    // marker does not reach a program.
    tv_obj_t from_raise = raised_by([] { tv_raise_StopIteration(TV_OBJ_ABSENT); });
    EXPECT_EQ(load_attr(from_raise, TV_QSTR_value), tv_const_none);
}

TEST_F(ExceptTest, constructor_refuses_keywords) {
    tv_obj_t args[2] = {q("k"), tv_obj_new_small_int(1)};
    // The two counts are 0 positional arguments and 1 keyword. A keyword takes two array slots,
    // its name and its value, hence the array of two for a count of 1.
    tv_obj_t exc = raised_by([&] { tv_obj_exception_make_new(&tv_type_ValueError, 0, 1, args); });
    EXPECT_EQ(tv_obj_get_type(exc), &tv_type_TypeError);
    EXPECT_EQ(print_obj(exc, PRINT_STR), "function doesn't take keyword arguments");
}

TEST_F(ExceptTest, chain_and_traceback_stores_check_their_types) {
    tv_obj_t exc = tv_obj_new_exception(&tv_type_ValueError);
    tv_obj_t other = tv_obj_new_exception(&tv_type_KeyError);
    // Links that were never set read as None, not as absent: every exception has these attributes.
    EXPECT_EQ(load_attr(exc, TV_QSTR___cause__), tv_const_none);
    EXPECT_EQ(load_attr(exc, TV_QSTR___traceback__), tv_const_none);
    EXPECT_TRUE(store_attr(exc, TV_QSTR___context__, other));
    EXPECT_EQ(load_attr(exc, TV_QSTR___context__), other);
    EXPECT_EQ(load_attr(exc, TV_QSTR___suppress_context__), tv_const_false);
    EXPECT_TRUE(store_attr(exc, TV_QSTR___cause__, tv_const_none));
    EXPECT_EQ(load_attr(exc, TV_QSTR___suppress_context__), tv_const_true) << "storing __cause__ suppresses the context";
    // The flag can be stored by itself afterwards, which undoes the effect of the __cause__ store
    // without touching the cause.
    EXPECT_TRUE(store_attr(exc, TV_QSTR___suppress_context__, tv_const_false));
    EXPECT_EQ(load_attr(exc, TV_QSTR___suppress_context__), tv_const_false);

    struct Case {
        qstr attr;
        const char *message;
    } cases[] = {
        {TV_QSTR___cause__, "__cause__ must be of type BaseException or None, not int"},
        {TV_QSTR___context__, "__context__ must be of type BaseException or None, not int"},
        {TV_QSTR___traceback__, "__traceback__ must be of type traceback or None, not int"},
    };
    // A wrong type raises a TypeError from inside the store, whereas a name that cannot be stored,
    // such as args below, is only refused through the return value.
    for (const Case &c : cases) {
        tv_obj_t err = raised_by([&] { store_attr(exc, c.attr, tv_obj_new_small_int(1)); });
        EXPECT_EQ(tv_obj_get_type(err), &tv_type_TypeError);
        EXPECT_EQ(print_obj(err, PRINT_STR), c.message);
    }
    EXPECT_FALSE(store_attr(exc, TV_QSTR_args, tv_const_none)) << "args cannot be stored";

    // Recording a frame is what gives the exception a traceback object; the one loaded next is
    // then attached to a different exception.
    tv_obj_exception_add_traceback(other, qstr_from_str("a.py"), 1, 0);
    tv_obj_t tb = load_attr(other, TV_QSTR___traceback__);
    ASSERT_TRUE(tv_obj_is_exact_type(tb, &tv_type_traceback));
    EXPECT_TRUE(store_attr(exc, TV_QSTR___traceback__, tb));
    // The traceback is shared by reference, so both exceptions now hold the same object. Storing
    // None afterwards detaches it from this one only.
    EXPECT_EQ(load_attr(exc, TV_QSTR___traceback__), tb);
    EXPECT_TRUE(store_attr(exc, TV_QSTR___traceback__, tv_const_none));
    EXPECT_EQ(load_attr(exc, TV_QSTR___traceback__), tv_const_none);
    // The address differs from run to run, so only the start of the text is compared: rfind with
    // position 0 can match nowhere but at the front and then returns 0.
    std::string repr = print_obj(tb, PRINT_REPR);
    EXPECT_EQ(repr.rfind("<traceback object at 0x", 0), 0u) << repr;
}

namespace {
// An exception raised in "inner", passing through "middle" to the module.
tv_obj_t three_frame_exception() {
    tv_obj_t exc = exc_of(&tv_type_ValueError, {q("bad")});
    qstr file = qstr_from_str("code.py");
    tv_obj_exception_add_traceback(exc, file, 3, qstr_from_str("inner"));
    tv_obj_exception_add_traceback(exc, file, 7, qstr_from_str("middle"));
    tv_obj_exception_add_traceback(exc, file, 10, qstr_from_str("<module>"));
    return exc;
}

// The line ends are part of the expected format: the header and frames with a block name end in
// \r\n, while the exception's own line ends in a bare \n.
const char *const kLine10 = "  File \"code.py\", line 10, in <module>\r\n";
const char *const kLine7 = "  File \"code.py\", line 7, in middle\r\n";
const char *const kLine3 = "  File \"code.py\", line 3, in inner\r\n";
const char *const kHeader = "Traceback (most recent call last):\r\n";
} // namespace

TEST_F(ExceptTest, traceback_prints_outermost_first_and_honours_limits) {
    tv_obj_t exc = three_frame_exception();
    size_t n;
    size_t *values;
    // The record is a flat array of file, line and block name for each frame, and n counts its
    // elements, not frames: 3 frames give 9.
    tv_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 9u) << "three triples";
    std::string line = "ValueError: bad\n";
    struct Case {
        tv_int_t limit;
        std::string expected;
    } cases[] = {
        {0, std::string(kHeader) + kLine10 + kLine7 + kLine3 + line},
        {1, std::string(kHeader) + kLine10 + line},
        {2, std::string(kHeader) + kLine10 + kLine7 + line},
        {5, std::string(kHeader) + kLine10 + kLine7 + kLine3 + line},
        {-1, std::string(kHeader) + kLine3 + line},
        {-2, std::string(kHeader) + kLine3 + kLine7 + line},
        {-9, std::string(kHeader) + kLine3 + kLine7 + kLine10 + line},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(print_exc(exc, c.limit), c.expected) << "limit " << c.limit;
    }
    std::string out;
    tv_print_t print = tv_test_string_printer(&out);
    // The variant without a limit must print the same as limit 0.
    tv_obj_print_exception(&print, exc);
    EXPECT_EQ(out, cases[0].expected);
}

TEST_F(ExceptTest, frame_without_block_name_ends_its_line_at_the_line_number) {
    tv_obj_t exc = tv_obj_new_exception(&tv_type_KeyboardInterrupt);
    // A block name of 0 means that there is none; the " in ..." part is then left out and the line
    // ends in \n without \r.
    tv_obj_exception_add_traceback(exc, qstr_from_str("boot.py"), 12, 0);
    EXPECT_EQ(print_exc(exc), std::string(kHeader) + "  File \"boot.py\", line 12\nKeyboardInterrupt: \n");
    tv_obj_exception_clear_traceback(exc);
    EXPECT_EQ(print_exc(exc), "KeyboardInterrupt: \n") << "no frames, no header";
}

TEST_F(ExceptTest, chained_exceptions_print_oldest_first_with_their_separators) {
    tv_obj_t first = exc_of(&tv_type_KeyError, {q("k")});
    tv_obj_exception_add_traceback(first, qstr_from_str("code.py"), 2, qstr_from_str("<module>"));
    tv_obj_t second = three_frame_exception();
    std::string first_text = std::string(kHeader) + "  File \"code.py\", line 2, in <module>\r\nKeyError: k\n";
    std::string second_text = std::string(kHeader) + kLine10 + kLine7 + kLine3 + "ValueError: bad\n";

    // With only the context set, the older exception is printed first in full, then the separator,
    // then the newer one.
    ASSERT_TRUE(store_attr(second, TV_QSTR___context__, first));
    EXPECT_EQ(print_exc(second), first_text +
                                     "\nDuring handling of the above exception, another exception occurred:\n\n" +
                                     second_text);

    // Cause and context now both point to the same exception. The cause takes precedence and first
    // is printed once, with the other separator.
    ASSERT_TRUE(store_attr(second, TV_QSTR___cause__, first));
    EXPECT_EQ(print_exc(second),
              first_text + "\nThe above exception was the direct cause of the following exception:\n\n" + second_text);

    ASSERT_TRUE(store_attr(second, TV_QSTR___cause__, tv_const_none));
    EXPECT_EQ(print_exc(second), second_text) << "a None cause hides the context too";

    // Three links: the limit applies to every exception of the chain.
    tv_obj_t third = exc_of(&tv_type_RuntimeError, {q("third")});
    tv_obj_exception_add_traceback(third, qstr_from_str("code.py"), 20, qstr_from_str("<module>"));
    // The None cause stored above has also set the suppress flag. It must be cleared, or the link
    // from second to first would stay hidden and the chain would have two parts instead of three.
    ASSERT_TRUE(store_attr(second, TV_QSTR___suppress_context__, tv_const_false));
    ASSERT_TRUE(store_attr(third, TV_QSTR___context__, second));
    EXPECT_EQ(print_exc(third, -1),
              std::string(kHeader) + "  File \"code.py\", line 2, in <module>\r\nKeyError: k\n" +
                  "\nDuring handling of the above exception, another exception occurred:\n\n" + kHeader + kLine3 +
                  "ValueError: bad\n" + "\nDuring handling of the above exception, another exception occurred:\n\n" +
                  kHeader + "  File \"code.py\", line 20, in <module>\r\nRuntimeError: third\n");
}

TEST_F(ExceptTest, chain_cycles_print_each_exception_once) {
    tv_obj_t self = exc_of(&tv_type_ValueError, {q("me")});
    // An exception that is its own context must print once, without a separator; following the
    // link blindly would never end.
    ASSERT_TRUE(store_attr(self, TV_QSTR___context__, self));
    EXPECT_EQ(print_exc(self), "ValueError: me\n");

    tv_obj_t a = exc_of(&tv_type_ValueError, {q("a")});
    tv_obj_t b = exc_of(&tv_type_TypeError, {q("b")});
    // Printing a goes to its context b first. The context of b is a, which is already being
    // printed, so the walk stops there and b comes out before a.
    ASSERT_TRUE(store_attr(a, TV_QSTR___context__, b));
    ASSERT_TRUE(store_attr(b, TV_QSTR___context__, a));
    std::string sep = "\nDuring handling of the above exception, another exception occurred:\n\n";
    EXPECT_EQ(print_exc(a), "TypeError: b\n" + sep + "ValueError: a\n");
    EXPECT_EQ(print_exc(b), "ValueError: a\n" + sep + "TypeError: b\n") << "the marks were cleared";
}

TEST_F(ExceptTest, formatted_messages_fill_their_arguments) {
    // Variadic arguments are not converted to a parameter type, so each constant is cast to qstr,
    // the type %q stands for.
    tv_obj_t exc = raised_by([] { tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                                          (qstr)TV_QSTR___cause__, (qstr)TV_QSTR_BaseException,
                                                          (qstr)TV_QSTR_None, (qstr)TV_QSTR_int); });
    EXPECT_EQ(print_obj(exc, PRINT_EXC), "TypeError: __cause__ must be of type BaseException or None, not int");
    tv_obj_t arg = tv_obj_exception_get_value(exc);
    ASSERT_TRUE(tv_obj_is_exact_type(arg, &tv_type_str));
    const tv_obj_str_t *str = tv_obj_to_ptr<const tv_obj_str_t>(arg);
    // A string built by formatting must carry the hash that any other string of the same text has;
    // otherwise lookups that rely on the hash could miss it. The zero checked next lies just past
    // len and is not counted in it.
    EXPECT_EQ(str->hash, qstr_compute_hash(str->data, str->len));
    EXPECT_EQ(str->data[str->len], 0) << "zero-terminated";

    // The exceptions are raised while this table is built, one after another, so each must remain
    // intact as later ones are created. A null message gives no argument at all, and the pystack
    // case asks for 1048576 bytes to be certain of failing.
    struct Case {
        tv_obj_t exc;
        const char *expected;
    } cases[] = {
        {raised_by([] { tv_raise_ZeroDivisionError(); }), "ZeroDivisionError: division by zero"},
        {raised_by([] { tv_raise_recursion_depth(); }), "RuntimeError: maximum recursion depth exceeded"},
        {raised_by([] { tv_raise_OSError(17); }), "OSError: [Errno 17] File exists"},
        {raised_by([] { tv_raise_OSError_errno_str(5, tv_obj_new_qstr(qstr_from_str("disk"))); }),
         "OSError: [Errno 5] Input/output error: disk"},
        {raised_by([] { tv_raise_msg_str(&tv_type_ImportError, "no module named 'x'"); }),
         "ImportError: no module named 'x'"},
        {raised_by([] { tv_raise_msg(&tv_type_EOFError, nullptr); }), "EOFError: "},
        {raised_by([] { tv_raise_type_arg(&tv_type_KeyError, tv_obj_new_small_int(7)); }), "KeyError: 7"},
        {raised_by([] { tv_pystack_alloc(1 << 20); }), "RuntimeError: pystack exhausted"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(print_obj(c.exc, PRINT_EXC), c.expected);
    }
}

TEST_F(ExceptTest, errno_lookups_give_names_and_texts) {
    char buf[50];
    EXPECT_EQ(tv_errno_to_str(tv_obj_new_small_int(116)), (qstr)TV_QSTR_ETIMEDOUT);
    // Zero is the answer for an unknown number, so it must not be taken for the qstr of a name.
    EXPECT_EQ(tv_errno_to_str(tv_obj_new_small_int(99)), 0u);
    EXPECT_STREQ(tv_common_errno_to_str(tv_obj_new_small_int(28), buf, sizeof(buf)), "No space left on device");
    // The text has 23 characters and needs 24 bytes with its zero, so a size of 10 falls back to
    // the name. Number 11 below gets its name even with the full buffer because it has no text.
    EXPECT_STREQ(tv_common_errno_to_str(tv_obj_new_small_int(28), buf, 10), "ENOSPC") << "too long for the buffer";
    EXPECT_STREQ(tv_common_errno_to_str(tv_obj_new_small_int(11), buf, sizeof(buf)), "EAGAIN");
    EXPECT_EQ(tv_common_errno_to_str(tv_obj_new_small_int(99), buf, sizeof(buf)), nullptr);
    EXPECT_EQ(tv_common_errno_to_str(tv_const_none, buf, sizeof(buf)), nullptr);
    // Pins how many table entries carry a text; the others are reported by name. Adding or
    // removing a text means changing the 9 below.
    size_t with_text = 0;
    for (size_t i = 0; i < tv_errno_table_len; i++) {
        with_text += tv_errno_table[i].text != nullptr;
    }
    EXPECT_EQ(with_text, 9u);
}

namespace {
// Fills the heap completely with a rooted chain of one-block nodes and lets
// the outer heap give nothing, so that every further allocation fails.
TV_NOINLINE void **fill_heap() {
    // This must come before the loop: otherwise the heap could keep growing from the outer heap
    // and would not be full when the loop ends.
    tv_test_outer_heap_largest = 0;
    void **head = nullptr;
    for (;;) {
        // The variant that returns null is used because running out is the expected end of the
        // loop, not an error to raise.
        void **node = (void **)m_malloc_maybe(16);
        if (node == nullptr) {
            return head;
        }
        node[0] = head;
        // A fixed tag that chain_length checks, so that a node which was freed and reused or
        // overwritten shows up as a failure.
        node[1] = (void *)(uintptr_t)0x5eed;
        head = node;
        // The slot is borrowed as a root and updated for every node, because the next allocation
        // may collect and would reclaim any node that the root does not reach.
        TV_STATE_ROOT(dict_locals) = head;
    }
}

// Counts the nodes and checks each tag on the way, so that an equal count before and after also
// means undamaged contents.
size_t chain_length(void **head) {
    size_t n = 0;
    for (void **p = head; p != nullptr; p = (void **)p[0]) {
        EXPECT_EQ(p[1], (void *)(uintptr_t)0x5eed);
        n++;
    }
    return n;
}
} // namespace

TEST_F(ExceptTest, memory_error_under_exhaustion_keeps_its_text_and_the_heap) {
    qstr file = qstr_from_str("code.py"); // interning needs the heap too
    // The variable itself is volatile, so the null stored in it later is really written and the
    // old pointer does not linger there.
    void **volatile head = fill_heap();
    size_t length = chain_length(head);
    // Guards against a heap that was never really filled, which would let the checks below pass
    // for the wrong reason.
    ASSERT_GT(length, 1000u);
    // Repeating the failure shows that reporting one memory error uses up nothing that the next
    // report needs.
    for (int round = 0; round < 3; round++) {
        tv_obj_t exc = raised_by([] { m_malloc(1000); });
        EXPECT_EQ(tv_obj_get_type(exc), &tv_type_MemoryError);
        EXPECT_EQ(print_obj(exc, PRINT_EXC), "MemoryError: memory allocation failed, allocating 1000 bytes");
        tv_obj_exception_add_traceback(exc, file, 4, 0); // dropped: no room
        size_t n;
        size_t *values;
        tv_obj_exception_get_traceback(exc, &n, &values);
        EXPECT_EQ(n, 0u);
    }
    EXPECT_EQ(chain_length(head), length) << "nothing was lost";
    tv_obj_t plain = tv_obj_new_exception_msg(&tv_type_ValueError, TV_ERROR_TEXT("division by zero"));
    EXPECT_EQ(print_obj(plain, PRINT_EXC), "ValueError: ") << "no room: the message is dropped, not an error";
    // Releasing the chain makes the heap usable again (collected from the
    // root record only, so that no stale copy of a pointer on the C stack
    // keeps part of the chain).
    TV_STATE_ROOT(dict_locals) = nullptr;
    head = nullptr;
    gc_collect_start();
    gc_collect_end();
    // The outer heap still gives nothing, so these 1000 bytes can only come from blocks of the
    // released chain.
    EXPECT_NE(m_malloc_maybe(1000), nullptr);
    tv_obj_t later = raised_by([] { tv_raise_ValueError(TV_ERROR_TEXT("division by zero")); });
    EXPECT_EQ(print_obj(later, PRINT_EXC), "ValueError: division by zero");
}

TEST_F(ExceptTest, memory_error_on_a_locked_heap_says_so) {
    // 16 bytes would fit at any other time, so the lock alone makes this allocation fail, and the
    // message must name that cause instead of the size.
    gc_lock();
    tv_obj_t exc = raised_by([] { m_malloc(16); });
    gc_unlock();
    EXPECT_EQ(print_obj(exc, PRINT_EXC), "MemoryError: memory allocation failed, heap is locked");
    // Once unlocked, the inner allocation succeeds and only the growth to 1 << 30 bytes fails, so
    // the message goes back to giving the size.
    tv_obj_t again = raised_by([] { m_realloc(m_malloc(16), 1 << 30); });
    EXPECT_EQ(print_obj(again, PRINT_EXC), "MemoryError: memory allocation failed, allocating 1073741824 bytes");
}

TEST_F(ExceptTest, message_that_cannot_grow_is_cut_short) {
    void **head = fill_heap();
    // Free three single blocks that are not neighbours: room for the text's
    // str record, its first buffer (the 3 bytes "%s" needs) and the args
    // tuple, but not for the exception record (two blocks) nor for a longer
    // buffer. The text keeps what fits, with one byte for the zero.
    std::vector<void **> nodes;
    // The order follows the links, so nodes[0] is the newest node and nodes[i][0] points to
    // nodes[i + 1]. The unlinking below depends on this.
    for (void **p = head; p != nullptr; p = (void **)p[0]) {
        nodes.push_back(p);
    }
    ASSERT_GT(nodes.size(), 40u);
    for (size_t i : {10u, 20u, 30u}) {
        // For i = 10 this makes node 9 point to node 11. It has to happen before the free: a freed
        // block may be reused, and the chain must not lead through it.
        nodes[i - 1][0] = nodes[i][0]; // unlink node i
        gc_free(nodes[i]);
    }
    nodes.clear();
    nodes.shrink_to_fit();
    tv_obj_t exc = tv_obj_new_exception_msg_varg(&tv_type_ValueError, TV_ERROR_TEXT("%s"),
                                                 "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(tv_obj_to_ptr<tv_obj_exception_t>(exc), &TV_STATE_ROOT(tv_emergency_exception_obj))
        << "no room for the record: the emergency record is used";
    // The buffer stays at its first 3 bytes; one is kept for the zero, so 2 of the 26 letters
    // remain.
    EXPECT_EQ(print_obj(exc, PRINT_EXC), "ValueError: ab");
    // The borrowed slot held a chain node and not a dict, so it is emptied before the fixture
    // takes over again.
    TV_STATE_ROOT(dict_locals) = nullptr;
}

TEST(ExceptNoHeap, exceptions_can_be_created_and_raised_without_a_heap) {
    // This test uses no fixture and wipes the whole interpreter state, so that there is no heap to
    // allocate from, as the next line confirms.
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
    ASSERT_FALSE(gc_alloc_possible());
    tv_obj_t exc = tv_obj_new_exception_msg(&tv_type_RuntimeError, TV_ERROR_TEXT("division by zero"));
    EXPECT_EQ(tv_obj_to_ptr<tv_obj_exception_t>(exc), &TV_STATE_ROOT(tv_emergency_exception_obj));
    // The message is dropped, but args must still point to a valid empty tuple and not be null.
    EXPECT_EQ(tv_obj_exception_get_native(exc)->args->len, 0u);
    // Plain qstr numbers are used because interning a new name needs the heap. The frame is
    // dropped without an error.
    tv_obj_exception_add_traceback(exc, 1, 1, 0);
    size_t n;
    size_t *values;
    tv_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 0u);
    void *thrown = nullptr;
    // Raising must work as well; without a heap the type survives even though there is no room for
    // the text.
    EXPECT_TRUE(tv_test_raises([] { tv_raise_ValueError(TV_ERROR_TEXT("division by zero")); }, &thrown));
    EXPECT_EQ(tv_obj_get_type(tv_obj_from_ptr(thrown)), &tv_type_ValueError);
}

TEST_F(ExceptTest, traceback_grows_one_triple_at_a_time) {
    tv_obj_t exc = tv_obj_new_exception(&tv_type_ValueError);
    for (size_t i = 1; i <= 20; i++) {
        // Only the line number varies; the file and block name are arbitrary fixed qstr numbers
        // that are never printed.
        tv_obj_exception_add_traceback(exc, 1, i, 2);
        const tv_obj_traceback_t *tb = tv_obj_exception_get_native(exc)->traceback;
        ASSERT_EQ(tb->len, 3 * i);
        // Capacity equals length after every frame, so nothing is held in reserve: after 2 frames
        // both are 6.
        ASSERT_EQ(tb->alloc, 3 * i);
    }
    size_t n;
    size_t *values;
    tv_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 60u);
    EXPECT_EQ(values[0 * 3 + 1], 1u) << "the first frame recorded comes first";
    EXPECT_EQ(values[19 * 3 + 1], 20u);
    // The frames survive a collection with only the exception as root.
    gc_collect_start();
    // Only the exception is marked by hand; its traceback record and the array of values must be
    // reached through it, or the reads below would find reclaimed memory.
    gc_collect_ptr((void *)exc);
    gc_collect_end();
    tv_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 60u);
    EXPECT_EQ(values[10 * 3 + 1], 11u);
}
