// The str and bytes objects themselves: the validating constructor, reuse
// of interned strings, code-point indexing and iteration, repr quoting,
// the operators (with the size checks of repetition) and the str() and
// bytes() constructors, plus method behaviour that is the firmware's own
// (ASCII-only case and classes, blanks added by center).
#include <gtest/gtest.h>

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmethodwrap.h"
#include "py/unicode.h"
#include "tests/unit/str_test_util.h"

namespace {

// Shared by the tests that create objects. The StrChars test at the end works on characters and
// byte pointers alone and does without it.
class StrCore : public TvRuntimeFixture {};

// Gives the text of the result, or "!Type: message" when the operator raises, so results and
// errors can be compared in the same way.
std::string op_text(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs) {
    return tv_test_text_or_error([&] { return tv_binary_op(op, lhs, rhs); });
}

TEST_F(StrCore, TheValidatingConstructorRejectsMalformedUtf8) {
    static const struct {
        const char *bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xc3\xa9", true},             // U+00E9
        {"\xe2\x82\xac", true},         // U+20AC
        {"\xf0\x9f\x98\x80", true},     // U+1F600
        {"\xc0\x80", true},             // overlong forms are let through
        {"\xed\xa0\x80", true},         // and surrogates
        {"\x80", false},                // continuation without a lead
        {"a\xbf", false},
        {"\xc3", false},                // text ends inside a character
        {"\xe2\x82", false},
        {"\xf0\x9f\x98", false},
        {"\xc3(", false},               // a lead followed by a non-continuation
        {"\xe2\x82(", false},
        {"\xf8\x88\x80\x80\x80", false}, // bytes from 0xF8 up never occur
        {"\xff", false},
    };
    for (const auto &c : cases) {
        // The raised error has an empty message, which is why the expected text below ends right
        // after the colon and blank.
        std::string err = tv_test_error([&] { tv_test_str(c.bytes); });
        EXPECT_EQ(err, c.valid ? "" : "UnicodeError: ") << "bytes " << tv_test_repr(tv_test_bytes(c.bytes));
        // The checker is called directly as well, so it and the constructor must agree on each
        // row. strlen ends at the first zero byte, so no row may contain one.
        EXPECT_EQ(utf8_check((const byte *)c.bytes, strlen(c.bytes)), c.valid);
    }
    vstr_t vstr;
    vstr_init(&vstr, 4);
    // The first two of the three bytes of U+20AC. This text reaches the str through a buffer and
    // not a C string, and that way must validate too.
    vstr_add_strn(&vstr, "\xe2\x82", 2);
    EXPECT_EQ(tv_test_error([&] { tv_obj_new_str_from_vstr(&vstr); }), "UnicodeError: ");
}

// A heap string and the qstr word with the same text are the same string
// for equality, hashing and dictionary keys.
TEST_F(StrCore, InternedAndHeapStringsOfOneTextAreTheSameString) {
    // "find" is the name of a str method and so already has a qstr, which the validating
    // constructor is expected to return.
    tv_obj_t word = tv_test_str("find");
    EXPECT_TRUE(tv_obj_is_qstr(word)) << "an existing interned string is reused";
    // This constructor makes a heap object even though the text is interned, which is the only way
    // the test gets two representations of one text to compare.
    tv_obj_t heap = tv_obj_new_str_copy(&tv_type_str, (const byte *)"find", 4);
    EXPECT_FALSE(tv_obj_is_qstr(heap));
    EXPECT_TRUE(tv_obj_equal(word, heap));
    EXPECT_TRUE(tv_obj_equal(heap, word));
    EXPECT_EQ(tv_obj_hash(word), tv_obj_hash(heap));
    tv_obj_t d = tv_obj_new_dict(1);
    // Stored under the heap string and fetched with the qstr word, so the dictionary has to match
    // by hash and text and not by the object word.
    tv_obj_dict_store(d, heap, tv_obj_new_small_int(7));
    EXPECT_EQ(tv_obj_dict_get_maybe(d, word), tv_obj_new_small_int(7));
    tv_obj_t fresh = tv_test_str("no such interned text");
    EXPECT_FALSE(tv_obj_is_qstr(fresh));
    EXPECT_FALSE(tv_obj_equal(fresh, tv_test_bytes("no such interned text"))) << "str never equals bytes";
    // This must come before the qstr_find_strn below, which looks for an existing entry: the call
    // here is what creates it. 21 is the length of the text in bytes.
    qstr q = tv_obj_str_get_qstr(fresh);
    EXPECT_EQ(q, qstr_find_strn("no such interned text", 21)) << "interned on demand";
}

TEST_F(StrCore, IndexingCountsCodePointsAndGivesInternedCharacters) {
    // a (1 byte), e-acute (2), euro (3), a face (4).
    tv_obj_t s = tv_test_str("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    // Ten bytes but four characters, so a length taken from the bytes would be wrong, and so would
    // a byte offset used as an index.
    EXPECT_EQ(tv_obj_small_int_value(tv_obj_len(s)), 4);
    // Negative indexes count from the end: -4 is the first of the four characters, and -5 falls
    // before it. 4 is the first index past the end.
    static const struct {
        int index;
        const char *expected;
    } cases[] = {
        {0, "a"}, {1, "\xc3\xa9"}, {2, "\xe2\x82\xac"}, {3, "\xf0\x9f\x98\x80"},
        {-1, "\xf0\x9f\x98\x80"}, {-2, "\xe2\x82\xac"}, {-4, "a"},
        {4, "!IndexError: string index out of range"}, {-5, "!IndexError: string index out of range"},
    };
    for (const auto &c : cases) {
        std::string got = tv_test_text_or_error([&] {
            // TV_OBJ_MARKER in the last argument asks for a load. A real value there means a
            // store, which the item assignment check further down uses to show that a str refuses
            // it.
            tv_obj_t ch = tv_obj_subscr(s, tv_obj_new_small_int(c.index), TV_OBJ_MARKER);
            EXPECT_TRUE(tv_obj_is_qstr(ch));
            return ch;
        });
        EXPECT_EQ(got, c.expected) << "index " << c.index;
    }
    EXPECT_EQ(tv_test_text_or_error([&] { return tv_obj_subscr(s, tv_test_str("x"), TV_OBJ_MARKER); }),
              "!TypeError: string indices must be integers, not str");
    EXPECT_EQ(tv_test_error([&] { tv_obj_subscr(s, tv_obj_new_small_int(0), tv_test_str("b")); }),
              "TypeError: 'str' object doesn't support item assignment");
    tv_obj_t b = tv_test_bytes("\x01\xff");
    // Indexing bytes gives an int, 255 for \xff, and not a bytes object of length one.
    EXPECT_EQ(tv_obj_subscr(b, tv_obj_new_small_int(-1), TV_OBJ_MARKER), tv_obj_new_small_int(255));
    EXPECT_EQ(tv_obj_small_int_value(tv_obj_len(b)), 2);
}

TEST_F(StrCore, IteratingAStrYieldsCharactersAndBytesYieldInts) {
    tv_obj_t s = tv_test_str("x\xc3\xa9y");
    // The caller provides the iterator's storage, so buf has to outlive it. It is used again for
    // the bytes iterator below, after the first one has run to its end.
    tv_obj_iter_buf_t buf;
    tv_obj_t it = tv_getiter(s, &buf);
    std::vector<std::string> seen;
    // TV_OBJ_ABSENT marks the end of the iteration; it is a return value and not a raised
    // StopIteration.
    for (tv_obj_t ch; (ch = tv_iternext(it)) != TV_OBJ_ABSENT;) {
        EXPECT_TRUE(tv_obj_is_qstr(ch));
        seen.push_back(tv_test_text(ch));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "\xc3\xa9", "y"}));
    it = tv_getiter(tv_test_bytes("\xc3\xa9"), &buf);
    // The two bytes that made one character in the str above come out here as two separate ints.
    EXPECT_EQ(tv_iternext(it), tv_obj_new_small_int(0xc3));
    EXPECT_EQ(tv_iternext(it), tv_obj_new_small_int(0xa9));
    EXPECT_EQ(tv_iternext(it), TV_OBJ_ABSENT);
}

TEST_F(StrCore, ReprChoosesItsQuoteAndEscapes) {
    static const struct {
        const char *text;
        bool is_bytes;
        const char *repr;
    } cases[] = {
        {"abc", false, "'abc'"},
        {"it's", false, "\"it's\""},
        {"say \"hi\"", false, "'say \"hi\"'"},
        {"it's \"x\"", false, "'it\\'s \"x\"'"},
        {"a\\b", false, "'a\\\\b'"},
        {"\n\r\t\x01\x7f", false, "'\\n\\r\\t\\x01\\x7f'"},
        {"\xc3\xa9", false, "'\xc3\xa9'"},          // U+00E9 as itself
        {"\xc2\xad", false, "'\\xad'"},              // U+00AD
        {"\xc2\xa0", false, "'\\xa0'"},              // U+00A0
        {"\xe2\x80\xa8", false, "'\\u2028'"},        // U+2028
        {"\xe2\x80\x8b", false, "'\\u200b'"},        // U+200B
        {"\xef\xbf\xbf", false, "'\\uffff'"},        // U+FFFF
        {"\xf0\x9f\xbf\xbf", false, "'\\U0001ffff'"}, // U+1FFFF
        {"\xe2\x82\xac", false, "'\xe2\x82\xac'"},
        {"\xc3\xa9'", true, "b\"\\xc3\\xa9'\""},
        {"a\x00\x7f\n", true, "b'a\\x00\\x7f\\n'"},
    };
    for (const auto &c : cases) {
        // The last row holds a zero byte, where strlen would stop after one byte, so its length of
        // 4 is given here. The test for it is a bytes row starting with 'a': another such row
        // would also be read as four bytes, whatever its real length.
        size_t len = c.is_bytes && c.text[0] == 'a' ? 4 : strlen(c.text);
        tv_obj_t o = c.is_bytes ? tv_test_bytes(std::string(c.text, len)) : tv_test_str(c.text);
        EXPECT_EQ(tv_test_repr(o), c.repr);
    }
    // PRINT_STR still shows the b and quotes for bytes; PRINT_RAW writes the bytes alone.
    // PRINT_JSON puts a str in double quotes, so the inner double quote needs an escape.
    EXPECT_EQ(tv_test_print(tv_test_bytes("ab"), PRINT_STR), "b'ab'");
    EXPECT_EQ(tv_test_print(tv_test_bytes("ab"), PRINT_RAW), "ab");
    EXPECT_EQ(tv_test_print(tv_test_str("a\"\n"), PRINT_JSON), "\"a\\\"\\n\"");
}

TEST_F(StrCore, RepetitionBuildsTheTextOrRefusesSizesThatWouldWrap) {
    tv_obj_t ab = tv_test_str("ab");
    EXPECT_EQ(op_text(TV_BINARY_OP_MULTIPLY, ab, tv_obj_new_small_int(3)), "ababab");
    EXPECT_EQ(op_text(TV_BINARY_OP_MULTIPLY, tv_obj_new_small_int(2), ab), "abab") << "reflected";
    EXPECT_EQ(op_text(TV_BINARY_OP_MULTIPLY, ab, tv_obj_new_small_int(0)), "");
    EXPECT_EQ(op_text(TV_BINARY_OP_MULTIPLY, ab, tv_obj_new_small_int(-4)), "");
    EXPECT_EQ(op_text(TV_BINARY_OP_INPLACE_MULTIPLY, tv_test_bytes("x"), tv_obj_new_small_int(2)), "xx");
    // True counts as 1, so the text comes back once.
    EXPECT_EQ(op_text(TV_BINARY_OP_MULTIPLY, ab, tv_const_true), "ab");
    // A negative count gives the empty str even when it is too large for a machine word, while the
    // same magnitude with a positive sign raises further down.
    EXPECT_EQ(op_text(TV_BINARY_OP_MULTIPLY, ab, tv_test_int_text("-100000000000000000000")), "");
    // 5 bytes * 10^9 leaves 32 bits: the product is checked, not wrapped.
    EXPECT_EQ(op_text(TV_BINARY_OP_MULTIPLY, tv_test_str("abcde"), tv_obj_new_small_int(1000000000)),
              "!OverflowError: repeated string is too long");
    EXPECT_EQ(op_text(TV_BINARY_OP_MULTIPLY, tv_test_bytes("abcde"), tv_obj_new_small_int(1000000000)),
              "!OverflowError: repeated bytes are too long");
    EXPECT_EQ(op_text(TV_BINARY_OP_MULTIPLY, ab, tv_test_int_text("100000000000000000000")),
              "!OverflowError: cannot fit 'int' into an index-sized integer");
    // Fits the word but not the heap.
    std::string err = op_text(TV_BINARY_OP_MULTIPLY, ab, tv_obj_new_small_int(100000000));
    // rfind from position 0 tests for a prefix. The rest of the message is left open.
    EXPECT_EQ(err.rfind("!MemoryError", 0), 0u) << err;
    EXPECT_EQ(op_text(TV_BINARY_OP_MULTIPLY, ab, tv_test_str("x")),
              "!TypeError: unsupported types for __mul__: 'str', 'str'");
}

TEST_F(StrCore, ConcatenationMembershipAndOrder) {
    tv_obj_t s = tv_test_str("some text");
    tv_obj_t empty = tv_obj_new_qstr(TV_QSTR_);
    // This compares the object words and not the texts: the right operand itself has to come back,
    // with no copy made.
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_ADD, empty, s), s) << "an empty left operand gives the right one";
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_ADD, s, empty), s);
    EXPECT_EQ(op_text(TV_BINARY_OP_ADD, tv_test_str("\xc3\xa9"), tv_test_str("x")), "\xc3\xa9x");
    EXPECT_EQ(op_text(TV_BINARY_OP_ADD, tv_test_str("a"), tv_test_bytes("b")),
              "!TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(op_text(TV_BINARY_OP_ADD, tv_test_bytes("a"), tv_test_str("b")),
              "!TypeError: can't convert 'str' object to bytes implicitly");
    EXPECT_EQ(op_text(TV_BINARY_OP_ADD, tv_test_bytes("a"), tv_test_bytes("b")), "ab");
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_test_str("me t"), s), tv_const_true);
    // The empty str is found in any str.
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, empty, s), tv_const_true);
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_test_str("tx"), s), tv_const_false);
    // 98 is the byte value of 'b'. Bytes accept an int on the left of in, while a str refuses one,
    // as the next check shows.
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_IN, tv_obj_new_small_int(98), tv_test_bytes("abc")), tv_const_true);
    EXPECT_EQ(tv_test_error([&] { tv_binary_op(TV_BINARY_OP_IN, tv_obj_new_small_int(1), s); }),
              "TypeError: can't convert 'int' object to str implicitly");
    // 'z' is 0x7a and the accented letter starts with 0xc3, so comparing the bytes puts z first,
    // as the code points 0x7a and 0xe9 do.
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_LESS, tv_test_str("z"), tv_test_str("\xc3\xa9")), tv_const_true)
        << "byte order of UTF-8 is code-point order";
    EXPECT_EQ(tv_binary_op(TV_BINARY_OP_MORE_EQUAL, tv_test_str("ab"), tv_test_str("a")), tv_const_true);
}

// The type's make_new slot (calling a type object joins with classes).
tv_obj_t call_type(const tv_obj_type_t *type, size_t n, const tv_obj_t *args) {
    // The 0 is the number of keyword arguments. The test that needs one calls the slot itself.
    return TV_OBJ_TYPE_GET_SLOT(type, make_new)(type, n, 0, args);
}

TEST_F(StrCore, TheStrConstructor) {
    EXPECT_EQ(call_type(&tv_type_str, 0, nullptr), tv_obj_new_qstr(TV_QSTR_));
    tv_obj_t n = tv_obj_new_small_int(-42);
    EXPECT_EQ(tv_test_text(call_type(&tv_type_str, 1, &n)), "-42");
    // The text must not match an interned string. If it did, the constructor would return the
    // existing qstr, and the check below that the data is shared could not hold.
    tv_obj_t b = tv_test_bytes("no interned twin \xc3\xa9");
    // Without an encoding, bytes are turned into their repr and not decoded.
    EXPECT_EQ(tv_test_text(call_type(&tv_type_str, 1, &b)), "b'no interned twin \\xc3\\xa9'");
    tv_obj_t args[2] = {b, tv_test_str("utf-8")};
    tv_obj_t s = call_type(&tv_type_str, 2, args);
    EXPECT_EQ(tv_test_text(s), "no interned twin \xc3\xa9");
    // Both objects point at one buffer: decoding validates the bytes but doesn't copy them.
    EXPECT_EQ(tv_obj_to_ptr<tv_obj_str_t>(s)->data, tv_obj_to_ptr<tv_obj_str_t>(b)->data) << "the data is shared";
    tv_obj_t bad[2] = {tv_test_bytes("\xff"), tv_test_str("utf-8")};
    EXPECT_EQ(tv_test_error([&] { call_type(&tv_type_str, 2, bad); }), "UnicodeError: ");
    // One positional argument followed by a name and a value, matching the counts 1 and 1 in the
    // call below.
    tv_obj_t kw[3] = {b, tv_test_str("encoding"), tv_test_str("utf-8")};
    EXPECT_EQ(tv_test_error([&] { TV_OBJ_TYPE_GET_SLOT(&tv_type_str, make_new)(&tv_type_str, 1, 1, kw); }),
              "NotImplementedError: keyword argument(s) not implemented - use normal args instead");
    tv_obj_t find_bytes[2] = {tv_test_bytes("find"), tv_test_str("utf-8")};
    EXPECT_TRUE(tv_obj_is_qstr(call_type(&tv_type_str, 2, find_bytes))) << "an interned twin is reused";
}

// The repr of type(*args), or "!Type: message".
std::string construct(const tv_obj_type_t *type, std::vector<tv_obj_t> args) {
    std::string out;
    // out is set when the constructor returns and stays empty when it raises. The repr is taken
    // inside the catch, so an error there is reported too.
    TvRaised r = tv_test_catch([&] { out = tv_test_repr(call_type(type, args.size(), args.data())); });
    return r.raised ? "!" + std::string(qstr_str(r.type->name)) + ": " + r.message : out;
}

TEST_F(StrCore, TheBytesConstructor) {
    EXPECT_EQ(construct(&tv_type_bytes, {}), "b''");
    // A single int is a length and not a byte value, so 3 gives three zero bytes. A negative
    // length raises with an empty message.
    EXPECT_EQ(construct(&tv_type_bytes, {tv_obj_new_small_int(3)}), "b'\\x00\\x00\\x00'");
    EXPECT_EQ(construct(&tv_type_bytes, {tv_obj_new_small_int(-1)}), "!ValueError: ");
    tv_obj_t items[2] = {tv_obj_new_small_int(65), tv_obj_new_small_int(66)};
    EXPECT_EQ(construct(&tv_type_bytes, {tv_obj_new_tuple(2, items)}), "b'AB'");
    // items is changed between the checks to make new inputs. 256 is the first value past a byte,
    // and it must be refused from a tuple and from a list alike.
    items[1] = tv_obj_new_small_int(256);
    EXPECT_EQ(construct(&tv_type_bytes, {tv_obj_new_tuple(2, items)}), "!ValueError: bytes value out of range");
    EXPECT_EQ(construct(&tv_type_bytes, {tv_obj_new_list(2, items)}), "!ValueError: bytes value out of range");
    items[1] = tv_obj_new_small_int(0);
    EXPECT_EQ(construct(&tv_type_bytes, {tv_obj_new_list(2, items)}), "b'A\\x00'") << "any iterable of ints";
    // Bytes can't be made from a str alone; the encoding has to be the second argument, as in the
    // last part of this test.
    EXPECT_EQ(construct(&tv_type_bytes, {tv_test_str("ab")}), "!TypeError: string argument without an encoding");
    EXPECT_EQ(construct(&tv_type_bytes, {tv_obj_new_small_int(1), tv_obj_new_small_int(2)}),
              "!TypeError: wrong number of arguments");
    EXPECT_EQ(construct(&tv_type_bytes, {tv_const_none}), "!TypeError: 'NoneType' object isn't iterable");
    tv_obj_t b = tv_test_bytes("xy");
    // Bytes made from bytes are the same object again, and with no argument the one static empty
    // object is returned.
    EXPECT_EQ(call_type(&tv_type_bytes, 1, &b), b);
    EXPECT_EQ(call_type(&tv_type_bytes, 0, nullptr), tv_obj_from_ptr(&tv_const_empty_bytes_obj));
    // As in the str test, the text must have no interned twin, so that the data pointers can be
    // compared.
    tv_obj_t enc[2] = {tv_test_str("text \xc3\xa9 with no twin"), tv_test_str("utf-8")};
    tv_obj_t shared = call_type(&tv_type_bytes, 2, enc);
    EXPECT_EQ(tv_test_text(shared), "text \xc3\xa9 with no twin");
    EXPECT_EQ(tv_obj_to_ptr<tv_obj_str_t>(shared)->data, tv_obj_to_ptr<tv_obj_str_t>(enc[0])->data)
        << "the data is shared";
}

TEST_F(StrCore, ReadingTheTextOfANonStringRaises) {
    EXPECT_EQ(tv_test_error([] { tv_obj_str_get_str(tv_obj_new_small_int(1)); }),
              "TypeError: can't convert 'int' object to str implicitly");
    // Bytes are refused although they use the same tv_obj_str_t layout as a str.
    EXPECT_EQ(tv_test_error([] { tv_obj_str_get_qstr(tv_test_bytes("x")); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    // EXPECT_STREQ reads up to the terminating zero, so the returned pointer has to be usable as a
    // C string.
    EXPECT_STREQ(tv_obj_str_get_str(tv_test_str("abc")), "abc");
}

// The method counterpart of op_text: the text of the result, or "!Type: message".
std::string method(tv_obj_t self, qstr name, std::vector<tv_obj_t> args) {
    return tv_test_text_or_error([&] { return tv_test_call_method(self, name, args.size(), args.data()); });
}

// Behaviour that is the firmware's own choice rather than CPython's.
TEST_F(StrCore, MethodsWorkOnAsciiClassesAndTheirOwnPadding) {
    // The text mixes an ASCII t with two accented letters. lower leaves it as it is, and upper
    // changes only the t.
    tv_obj_t upper_e = tv_test_str("\xc3\x89t\xc3\xa9");
    EXPECT_EQ(method(upper_e, TV_QSTR_lower, {}), "\xc3\x89t\xc3\xa9") << "only ASCII letters change case";
    EXPECT_EQ(method(upper_e, TV_QSTR_upper, {}), "\xc3\x89T\xc3\xa9");
    EXPECT_EQ(tv_test_call_method(tv_test_str("\xc3\xa9"), TV_QSTR_isalpha, 0, nullptr), tv_const_false);
    // Three blanks are needed to get from 2 to 5: one goes left and two go right.
    EXPECT_EQ(method(tv_test_str("ab"), TV_QSTR_center, {tv_obj_new_small_int(5)}), " ab  ")
        << "the odd blank goes right";
    tv_obj_t s = tv_test_str("keep");
    tv_obj_t x = tv_test_str("x");
    // Compared as object words, so an equal copy would not do.
    EXPECT_EQ(tv_test_call_method(s, TV_QSTR_strip, 1, &x), s) << "nothing removed gives self";
    EXPECT_EQ(method(tv_test_str("abc"), TV_QSTR_find, {tv_test_bytes("a")}),
              "!TypeError: can't convert 'bytes' object to str implicitly");
    // join checks each item against the type of the separator: the str passes here and the bytes
    // item is what raises.
    tv_obj_t mixed[2] = {tv_test_str("a"), tv_test_bytes("b")};
    EXPECT_EQ(method(tv_test_str(","), TV_QSTR_join, {tv_obj_new_tuple(2, mixed)}),
              "!TypeError: join expects a list of str/bytes objects consistent with self object");
    EXPECT_EQ(method(tv_test_str("a"), TV_QSTR_partition, {tv_test_str("")}), "!ValueError: empty separator");
    // 0xe9 announces a three-byte character, but the text ends after it, so decoding fails in the
    // same way as the malformed rows of the first test.
    EXPECT_EQ(method(tv_test_bytes("\xe9"), TV_QSTR_decode, {}), "!UnicodeError: ");
    EXPECT_EQ(method(tv_test_bytes("abc"), TV_QSTR_index, {tv_test_bytes("z")}), "!ValueError: substring not found");
    // join over an iterable that is not a tuple: a str's characters.
    EXPECT_EQ(method(tv_test_str("-"), TV_QSTR_join, {tv_test_str("a\xc3\xa9z")}), "a-\xc3\xa9-z");
}

TEST_F(StrCore, FromhexReadsDigitPairsSeparatedByWhitespace) {
    // The class method as the locals table holds it, bound to the type.
    tv_map_t *locals = const_cast<tv_map_t *>(&tv_obj_bytes_locals_dict.map);
    tv_map_elem_t *elem = tv_map_lookup(locals, tv_obj_new_qstr(TV_QSTR_fromhex), TV_MAP_LOOKUP);
    // These checks stop the test on failure, because the lines after them use elem and the bound
    // method.
    ASSERT_NE(elem, nullptr);
    ASSERT_TRUE(tv_obj_is_type(elem->value, &tv_type_classmethod));
    tv_obj_t dest[3];
    // There is no instance, so TV_OBJ_ABSENT is passed for it. The lookup puts the function in
    // dest[0] and the type in dest[1], which leaves dest[2] for the argument.
    tv_convert_member_lookup(TV_OBJ_ABSENT, &tv_type_bytes, elem->value, dest);
    ASSERT_EQ(dest[1], tv_obj_from_ptr(&tv_type_bytes));
    // Whitespace may stand around pairs but not inside one, so "0 1" fails where " 01 AB" passes.
    // An odd digit at the end, as in "abc", is an error and is not read as a short byte.
    static const struct {
        const char *text;
        const char *expected; // repr, or the error
    } cases[] = {
        {"", "b''"}, {"00ff", "b'\\x00\\xff'"}, {" 01 AB\tcd\n", "b'\\x01\\xab\\xcd'"},
        {"0", "!ValueError: non-hex digit"}, {"0g", "!ValueError: non-hex digit"},
        {"0 1", "!ValueError: non-hex digit"}, {"abc", "!ValueError: non-hex digit"},
    };
    for (const auto &c : cases) {
        std::string got;
        // Only the argument slot is written for each case; the function and the type bound above
        // are used again.
        TvRaised r = tv_test_catch([&] { dest[2] = tv_test_str(c.text);
            got = tv_test_repr(tv_call_method_n_kw(1, 0, dest)); });
        if (r.raised) {
            got = "!" + std::string(qstr_str(r.type->name)) + ": " + r.message;
        }
        EXPECT_EQ(got, c.expected) << "text " << c.text;
    }
    tv_obj_t hex = tv_test_call_method(tv_test_bytes(""), TV_QSTR_hex, 0, nullptr);
    EXPECT_EQ(hex, tv_obj_new_qstr(TV_QSTR_)) << "b''.hex() is the empty str";
}

// A str built from a vstr whose text is already interned comes back as the
// qstr word, and the buffer is given up either way.
TEST_F(StrCore, StringsFromABufferTakeItOverOrReuseTheInternedText) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    vstr_add_str(&vstr, "replace");
    // "replace" is a method name and so already interned. The qstr word is returned, and alloc is
    // 0 afterwards, so this buffer needs no vstr_clear.
    EXPECT_EQ(tv_obj_new_str_from_vstr(&vstr), tv_obj_new_qstr(TV_QSTR_replace));
    EXPECT_EQ(vstr.alloc, 0u);
    vstr_init(&vstr, 32);
    vstr_add_str(&vstr, "a text of its own");
    // The address has to be saved before the conversion, because the vstr no longer owns the
    // buffer after it.
    char *buf = vstr.buf;
    tv_obj_t s = tv_obj_new_str_from_vstr(&vstr);
    EXPECT_EQ(tv_test_text(s), "a text of its own");
    EXPECT_EQ(vstr.alloc, 0u);
    EXPECT_EQ(vstr.len, 0u);
    const tv_obj_str_t *rec = tv_obj_to_ptr<tv_obj_str_t>(s);
    // The 17 characters stay where they were written in the 32-byte buffer, so turning a finished
    // buffer into a str needs no second allocation.
    EXPECT_EQ((const char *)rec->data, buf) << "shrunk in place";
    // The zero after the last character is not counted in len, but readers of C strings depend on
    // it.
    EXPECT_EQ(rec->data[rec->len], 0);
    char fixed[8];
    vstr_init_fixed_buf(&vstr, sizeof(fixed), fixed);
    vstr_add_str(&vstr, "\x01\x02");
    tv_obj_t b = tv_obj_new_bytes_from_vstr(&vstr);
    EXPECT_EQ(tv_test_repr(b), "b'\\x01\\x02'");
    // fixed lives on this function's stack, so a bytes object pointing at it would be left with a
    // dead address after the return.
    EXPECT_NE((const char *)tv_obj_to_ptr<tv_obj_str_t>(b)->data, fixed) << "a caller's buffer is copied";
}

} // namespace

namespace {

// The integer field printer on its own, for the flags no Python format
// reaches: a bare "0" octal prefix and upper-case prefixes.
TEST_F(StrCore, IntegerFieldsPlaceSignPrefixAndFill) {
    // Zero fill goes between the prefix and the digits: -0X000FF is sign, prefix, three zeros and
    // FF, eight in all. Blank fill goes before the sign. A precision larger than the width wins,
    // so 7 with precision 5 gives 00007. Separators come after three digits in base 10 and four in
    // base 16, and the zeros are grouped too. At width 10 the last row would start with an
    // underscore, so one more zero is added and the field is 11 long.
    static const struct {
        int value;
        unsigned base;
        char base_char;
        unsigned flags;
        char fill;
        int width;
        int prec;
        const char *expected;
    } cases[] = {
        {8, 8, 'a', PRINT_FLAG_PREFIX, ' ', 0, 0, "010"},
        {8, 8, 'a', PRINT_FLAG_PREFIX | PRINT_FLAG_OCTAL_LETTER, ' ', 0, 0, "0o10"},
        {8, 8, 'A', PRINT_FLAG_PREFIX | PRINT_FLAG_OCTAL_LETTER, ' ', 0, 0, "0O10"},
        {5, 2, 'A', PRINT_FLAG_PREFIX, ' ', 0, 0, "0B101"},
        {-255, 16, 'A', PRINT_FLAG_PREFIX, '0', 8, 0, "-0X000FF"},
        {-255, 16, 'a', PRINT_FLAG_PREFIX, ' ', 8, 0, "   -0xff"},
        {42, 10, 'a', PRINT_FLAG_SPACE, '*', 6, 0, "*** 42"},
        {42, 10, 'a', PRINT_FLAG_SIGN | PRINT_FLAG_CENTER, '*', 7, 0, "**+42**"},
        {7, 10, 'a', 0, '0', 2, 5, "00007"},
        {-1073741824, 10, 'a', PRINT_FLAG_SEP(','), ' ', 0, 0, "-1,073,741,824"},
        {65535, 16, 'a', PRINT_FLAG_SEP('_'), '0', 12, 0, "00_0000_ffff"},
        {65535, 16, 'a', PRINT_FLAG_SEP('_'), '0', 10, 0, "0_0000_ffff"}, // never a leading separator
    };
    for (const auto &c : cases) {
        std::string out;
        TvRaised r = tv_test_catch([&] {
            vstr_t vstr;
            tv_print_t print;
            // Eight is the starting size; several expected texts are longer, so the buffer has to
            // grow while printing.
            vstr_init_print(&vstr, 8, &print);
            int n = tv_print_mp_int(&print, tv_obj_new_small_int(c.value), c.base, c.base_char, c.flags, c.fill,
                                    c.width, c.prec);
            // The text is copied out before vstr_clear gives up the buffer.
            out.assign(vstr.buf, vstr.len);
            // The return value is the number of characters written, with fill, sign, prefix and
            // separators included.
            EXPECT_EQ(n, (int)vstr.len);
            vstr_clear(&vstr);
        });
        EXPECT_FALSE(r.raised);
        EXPECT_EQ(out, c.expected) << "value " << c.value << " base " << c.base;
    }
}

} // namespace

namespace {

TEST_F(StrCore, StringsOfferTheirBytesForReadingOnly) {
    tv_obj_t b = tv_obj_new_bytes_of_zeros(3);
    tv_buffer_info_t info;
    // A failed request may leave info unset, so the test stops here instead of reading it.
    ASSERT_TRUE(tv_get_buffer(b, &info, TV_BUFFER_READ));
    EXPECT_EQ(info.len, 3u);
    EXPECT_EQ(info.typecode, 'B');
    // memcmp with an explicit length, since a string comparison would end at the first zero.
    EXPECT_EQ(memcmp(info.buf, "\0\0\0", 3), 0);
    EXPECT_FALSE(tv_get_buffer(b, &info, TV_BUFFER_WRITE));
    tv_obj_t s = tv_test_str("\xc3\xa9");
    ASSERT_TRUE(tv_get_buffer(s, &info, TV_BUFFER_READ));
    EXPECT_EQ(info.len, 2u) << "a str's buffer is its UTF-8 bytes";
    // Asking for reading and writing together is refused as well, so the readable half doesn't let
    // the request through.
    EXPECT_FALSE(tv_get_buffer(s, &info, TV_BUFFER_RW));
}

} // namespace

namespace {

// Quoting reads only the bytes it is given, even when the text stops
// inside a character (exactly sized, so the sanitizer build would see an
// overrun).
TEST_F(StrCore, QuotingATruncatedCharacterStaysWithinTheText) {
    // Exactly two bytes, although 0xe2 announces three. Reading the third would go past the
    // allocation.
    byte *data = (byte *)malloc(2);
    data[0] = 0xe2;
    data[1] = 0x82;
    vstr_t vstr;
    tv_print_t print;
    vstr_init_print(&vstr, 8, &print);
    tv_str_print_quoted(&print, data, 2, false);
    // The two bytes give one escape. Their payload bits are 2 and 2, and 2 * 64 + 2 is 130, which
    // is 0x82.
    EXPECT_EQ(std::string(vstr.buf, vstr.len), "'\\x82'");
    vstr_clear(&vstr);
    free(data);
}

} // namespace

namespace {

TEST(StrChars, ClassesCoverAsciiOnlyAndCaseMovesOnlyLetters) {
    EXPECT_TRUE(unichar_isspace('\v') && unichar_isspace('\f') && unichar_isspace(' '));
    EXPECT_FALSE(unichar_isspace(0xa0)) << "code points above 127 are in no class";
    // A digit passes, so this class describes any character within a name and can't tell whether a
    // name may start with it.
    EXPECT_TRUE(unichar_isident('_') && unichar_isident('z') && unichar_isident('0'));
    EXPECT_FALSE(unichar_isident('-') || unichar_isident(0xe9));
    EXPECT_TRUE(unichar_isxdigit('F') && !unichar_isxdigit('g'));
    EXPECT_TRUE(unichar_isupper('Q') && !unichar_isupper('q') && unichar_islower('q'));
    EXPECT_EQ(unichar_tolower('A'), (unichar)'a');
    EXPECT_EQ(unichar_toupper('z'), (unichar)'Z');
    // '[' is the code right after 'Z', so it shows that the range of letters ends where it should.
    // Clearing the case bit without a range check would turn it into another character only for
    // codes that have the bit set.
    EXPECT_EQ(unichar_toupper('['), (unichar)'[');
    // 0xc9 is an upper-case letter outside ASCII, and it comes back unchanged.
    EXPECT_EQ(unichar_tolower(0xc9), 0xc9u);
    EXPECT_TRUE(tv_char_class_table['!'] & TV_CHAR_PRINTABLE);
    // The blank is not in the printable class of this table, so code that wants to let blanks
    // through has to test for them separately.
    EXPECT_FALSE(tv_char_class_table[' '] & TV_CHAR_PRINTABLE);
    EXPECT_EQ(utf8_charlen((const byte *)"a\xc3\xa9\xe2\x82\xac", 6), 3u);
    // The bytes are a at 0, the accented letter at 1 and 2, and z at 3. Byte offset 3 is therefore
    // character index 2, and the character after offset 1 starts at offset 3.
    const byte *text = (const byte *)"a\xc3\xa9z";
    EXPECT_EQ(utf8_ptr_to_index(text, text + 3), 2u);
    // The second argument is the end of the text, which bounds the step forward.
    EXPECT_EQ(utf8_next_char(text + 1, text + 4), text + 3);
    // 0xc3 gives 3 and 0xa9 gives 41, and 3 * 64 + 41 is 233, or 0xe9.
    EXPECT_EQ(utf8_get_char(text + 1), 0xe9u);
}

} // namespace
