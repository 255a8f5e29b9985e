// The gc, errno and traceback modules, called through their namespaces the
// way Python code reaches them: the globals in their documented order, the
// heap controls, the errno constants and errorcode, and print_exception
// with every combination of value, tb, limit, chain and file that matters.
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/map.h"
#include "py/moderrno.h"
#include "py/modgc.h"
#include "py/modtraceback.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Looks up functions in the gc, errno and traceback globals and calls them through the runtime,
// then compares return values, heap figures and printed text with fixed expectations. The fixture
// points tv_plat_print at `console` for the length of a test, so default output lands there, while
// a call given the fake file lands in `written`. The print_exception helper empties `console`
// before its call and returns what that one call printed. Expected tracebacks are assembled from
// the kHeader and kLine strings, which match the frames that three_frame_exception attaches.
std::string console;

// Walks the ROM table by index instead of looking names up, so the vector keeps the table's own
// order. Comparing it with an expected vector therefore checks order, presence and absence of
// extra names at once. Keys must be qstrs.
std::vector<std::string> global_names(const tv_obj_dict_t &globals) {
    std::vector<std::string> names;
    for (size_t i = 0; i < globals.map.used; i++) {
        names.push_back(qstr_str(tv_obj_qstr_value(tv_rom_obj_get(globals.map.rom_table[i].key))));
    }
    return names;
}

// A missing name gives TV_OBJ_ABSENT instead of a null dereference, so comparisons with an
// expected object fail normally. The const_cast is there because the lookup takes a non-const map;
// TV_MAP_LOOKUP asks for a search and adds no entry.
tv_obj_t global(const tv_obj_dict_t &globals, const char *name) {
    tv_map_elem_t *elem = tv_map_lookup(const_cast<tv_map_t *>(&globals.map),
                                        tv_obj_new_qstr(qstr_from_str(name)), TV_MAP_LOOKUP);
    return elem != nullptr ? elem->value : TV_OBJ_ABSENT;
}

tv_obj_t call0(const tv_obj_dict_t &globals, const char *name) {
    return tv_call_function_0(global(globals, name));
}

// Interning gives equal text the same qstr, so the result can be compared with == against a name
// or string stored in a module table.
tv_obj_t q(const char *text) {
    return tv_obj_new_qstr(qstr_from_str(text));
}

// The length comes from the object, not from a terminator, so embedded zero bytes survive. The
// accessor does no type check: `o` must already be a string.
std::string text_of(tv_obj_t o) {
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(o, &len);
    return std::string((const char *)data, len);
}

// A file-like object: write(s) appends to `written`.
std::string written;
// Appending instead of assigning makes the collected text independent of how many write calls the
// printer splits its output into.
tv_obj_t fake_file_write(tv_obj_t self, tv_obj_t s) {
    written += text_of(s);
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(fake_file_write_obj, fake_file_write);
const tv_rom_map_elem_t fake_file_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_write), TV_ROM_PTR(&fake_file_write_obj)},
};
TV_DEFINE_CONST_DICT(fake_file_locals, fake_file_locals_table);
// The type supplies nothing but a locals dict, so `write` is found by ordinary attribute lookup,
// as on a user's file-like object. The instance below is just the base header, because the method
// keeps its text in the global `written` and ignores `self`.
TV_DEFINE_CONST_OBJ_TYPE(fake_file_type, TV_QSTR_object, TV_TYPE_FLAG_NONE, locals_dict, &fake_file_locals);
const tv_obj_base_t fake_file = {&fake_file_type};

// Both capture strings are globals shared by the tests, so each SetUp empties them. The real
// printer has to be saved before it is replaced, and TearDown puts it back before the base fixture
// shuts down, so later output no longer goes into `console`.
class ModulesTest : public TvVmFixture {
protected:
    void SetUp() override {
        TvVmFixture::SetUp();
        console.clear();
        written.clear();
        saved_ = tv_plat_print;
        tv_plat_print = tv_test_string_printer(&console);
    }
    void TearDown() override {
        tv_plat_print = saved_;
        TvVmFixture::TearDown();
    }
    tv_print_t saved_;
};

// Unreferenced allocations, made in a frame of their own so that no copy
// of their addresses stays in the caller's frame or registers.
TV_NOINLINE void allocate_garbage() {
    // 100 blocks of 32 bytes make 3200 bytes in use, a figure the gc test checks exactly. Changing
    // either number means changing that check too.
    for (int i = 0; i < 100; i++) {
        gc_alloc(32, 0);
    }
}

// An exception raised in "inner", passing through "middle" to the module.
tv_obj_t three_frame_exception(const char *message) {
    tv_obj_t arg = q(message);
    tv_obj_t exc = tv_obj_new_exception_args(&tv_type_ValueError, 1, &arg);
    qstr file = qstr_from_str("code.py");
    tv_obj_exception_add_traceback(exc, file, 3, qstr_from_str("inner"));
    tv_obj_exception_add_traceback(exc, file, 7, qstr_from_str("middle"));
    tv_obj_exception_add_traceback(exc, file, 10, qstr_from_str("<module>"));
    return exc;
}

// Header and frame lines end in \r\n, whereas the exception line that the tests append ends in a
// bare \n. The comparisons are exact, so both endings matter.
const std::string kHeader = "Traceback (most recent call last):\r\n";
const std::string kLine10 = "  File \"code.py\", line 10, in <module>\r\n";
const std::string kLine7 = "  File \"code.py\", line 7, in middle\r\n";
const std::string kLine3 = "  File \"code.py\", line 3, in inner\r\n";

// traceback.print_exception(*pos, **kw) with the output it printed. The
// call may raise, so nothing here owns host memory (a jump would skip its
// release): the arguments are initializer lists and a fixed array.
std::string print_exception(std::initializer_list<tv_obj_t> pos,
                            std::initializer_list<std::pair<const char *, tv_obj_t>> kw = {}) {
    // Holds the positional arguments followed by name and value pairs, so a call needs pos.size()
    // + 2 * kw.size() slots. There is no bounds check: that sum must stay within 16. One
    // positional with two keywords takes 5.
    tv_obj_t args[16];
    size_t n = 0;
    for (tv_obj_t arg : pos) {
        args[n++] = arg;
    }
    for (const auto &[name, value] : kw) {
        args[n++] = q(name);
        args[n++] = value;
    }
    // Drops the output of earlier calls in the same test, so the returned text belongs to this
    // call alone.
    console.clear();
    // The keyword count is in pairs, not array slots: `value` and `tb` given together count as 2
    // although they fill 4 entries of `args`.
    tv_obj_t result = tv_call_function_n_kw(global(traceback_module_globals, "print_exception"), pos.size(),
                                            kw.size(), args);
    EXPECT_EQ(result, tv_const_none);
    return console;
}

// The exception a call raised, printed as its type and message.
template <typename F>
std::string raised(F &&f) {
    void *thrown = nullptr;
    if (!tv_test_raises(f, &thrown)) {
        return "(nothing raised)";
    }
    std::string out;
    tv_print_t print = tv_test_string_printer(&out);
    tv_obj_print_helper(&print, tv_obj_from_ptr(thrown), PRINT_EXC);
    return out;
}

} // namespace

TEST_F(ModulesTest, gc_globals_come_in_order_and_control_the_heap) {
    EXPECT_EQ(global_names(gc_module_globals), (std::vector<std::string>{"__name__", "collect", "disable", "enable",
                                                                          "isenabled", "mem_free", "mem_alloc"}));
    EXPECT_EQ(global(gc_module_globals, "__name__"), q("gc"));
    EXPECT_EQ(call0(gc_module_globals, "isenabled"), tv_const_true);
    EXPECT_EQ(call0(gc_module_globals, "disable"), tv_const_none);
    EXPECT_EQ(call0(gc_module_globals, "isenabled"), tv_const_false);
    // Reads the collector's own flag, showing that disable() changes the state of the heap and not
    // just what isenabled() reports.
    EXPECT_EQ(TV_STATE_MEM(gc_auto_collect_enabled), 0);
    EXPECT_EQ(call0(gc_module_globals, "enable"), tv_const_none);
    EXPECT_EQ(call0(gc_module_globals, "isenabled"), tv_const_true);

    allocate_garbage();
    gc_info_t info;
    gc_info(&info);
    // The exact 3200 holds only while nothing else is on the heap here, so the calls above must
    // leave no allocation behind. A new allocating step before this point would break it.
    EXPECT_EQ(info.used, 100u * 32);
    EXPECT_EQ(call0(gc_module_globals, "mem_alloc"), tv_obj_new_small_int((tv_int_t)info.used));
    tv_obj_t mem_free = call0(gc_module_globals, "mem_free");
    // mem_free counts 65536 bytes of possible growth on top of the free part. With only 3200 bytes
    // in use, the sum passes the present heap total, which the next check confirms.
    EXPECT_EQ(tv_obj_small_int_value(mem_free), (tv_int_t)(info.free + 64 * 1024))
        << "free bytes plus what the outer heap could add";
    EXPECT_GT((size_t)tv_obj_small_int_value(mem_free), info.total) << "can exceed the heap itself";

    // The scan is conservative: in the sanitizer build a stale copy of the
    // last address allocated can survive the scrub and keep that one 32-byte
    // object, so the check allows it.
    tv_test_scrub_stack();
    // collect() returns None here, not a count of freed objects, so its effect has to be measured
    // through mem_alloc afterwards.
    EXPECT_EQ(call0(gc_module_globals, "collect"), tv_const_none);
    EXPECT_LE(tv_obj_small_int_value(call0(gc_module_globals, "mem_alloc")), 32);
    // With automatic collection off, collect() still collects.
    call0(gc_module_globals, "disable");
    allocate_garbage();
    tv_test_scrub_stack();
    call0(gc_module_globals, "collect");
    EXPECT_LE(tv_obj_small_int_value(call0(gc_module_globals, "mem_alloc")), 32);
}

TEST_F(ModulesTest, errno_module_has_its_constants_in_order_and_errorcode) {
    // The first two names are not error constants. That leaves 24 codes out of 26 entries, which
    // is where the `- 2` in the errorcode size check comes from.
    std::vector<std::string> expected = {"__name__", "errorcode", "EPERM", "ENOENT", "EIO", "EBADF", "EAGAIN",
                                         "ENOMEM", "EACCES", "EEXIST", "ENODEV", "EISDIR", "EINVAL", "ENOSPC",
                                         "EROFS", "EOPNOTSUPP", "EADDRINUSE", "ECONNABORTED", "ECONNRESET",
                                         "ENOBUFS", "ENOTCONN", "ETIMEDOUT", "ECONNREFUSED", "EHOSTUNREACH",
                                         "EALREADY", "EINPROGRESS"};
    EXPECT_EQ(global_names(errno_module_globals), expected);
    EXPECT_EQ(global(errno_module_globals, "__name__"), q("errno"));
    // The numbers are written out instead of taken from the host's errno macros, which can differ:
    // Linux commonly uses 110 for ETIMEDOUT, while 116 is expected here.
    struct Case {
        const char *name;
        int number;
    } cases[] = {{"EPERM", 1},          {"EAGAIN", 11},       {"EROFS", 30},       {"EOPNOTSUPP", 95},
                 {"ECONNRESET", 104},   {"ETIMEDOUT", 116},   {"ENOTCONN", 128},   {"EINPROGRESS", 119},
                 {"ECONNREFUSED", 111}, {"EHOSTUNREACH", 118}, {"EALREADY", 120}, {"EADDRINUSE", 112}};
    tv_map_t *errorcode = const_cast<tv_map_t *>(&errno_errorcode_dict.map);
    for (const Case &c : cases) {
        EXPECT_EQ(global(errno_module_globals, c.name), tv_obj_new_small_int(c.number)) << c.name;
        tv_map_elem_t *elem = tv_map_lookup(errorcode, tv_obj_new_small_int(c.number), TV_MAP_LOOKUP);
        // Must be an ASSERT, because the next line dereferences `elem`. Together the two lookups
        // check both directions: name to number in the globals, number to name in errorcode.
        ASSERT_NE(elem, nullptr) << c.number;
        EXPECT_EQ(elem->value, q(c.name));
    }
    EXPECT_EQ(errno_errorcode_dict.map.used, expected.size() - 2);
    EXPECT_EQ(tv_map_lookup(errorcode, tv_obj_new_small_int(99), TV_MAP_LOOKUP), nullptr);
    // Compares object identity: the module has to expose this very dict, not one with equal
    // contents.
    EXPECT_EQ(global(errno_module_globals, "errorcode"), tv_obj_from_ptr(&errno_errorcode_dict));
}

TEST_F(ModulesTest, print_exception_prints_the_full_traceback_by_default) {
    tv_obj_t e = three_frame_exception("bad");
    std::string full = kHeader + kLine10 + kLine7 + kLine3 + "ValueError: bad\n";
    tv_obj_t type = tv_obj_from_ptr(tv_obj_get_type(e));
    tv_obj_t own_tb = tv_load_attr(e, TV_QSTR___traceback__);
    EXPECT_EQ(print_exception({e}), full);
    // The older three-argument form (type, value, traceback) must give the same text as passing
    // the exception alone, and so must the keyword form below. When the first argument is a type,
    // the exception comes from `value`.
    EXPECT_EQ(print_exception({type, e, own_tb}), full);
    EXPECT_EQ(print_exception({type}, {{"value", e}, {"tb", own_tb}}), full);
    EXPECT_EQ(print_exception({e}, {{"limit", tv_const_none}}), full);
    // A limit of 0 means no limit here, the same as None; it does not mean zero frames.
    EXPECT_EQ(print_exception({e}, {{"limit", tv_obj_new_small_int(0)}}), full);
}

TEST_F(ModulesTest, print_exception_limit_keeps_its_meaning) {
    tv_obj_t e = three_frame_exception("bad");
    EXPECT_EQ(print_exception({e}, {{"limit", tv_obj_new_small_int(1)}}), kHeader + kLine10 + "ValueError: bad\n");
    EXPECT_EQ(print_exception({e}, {{"limit", tv_obj_new_small_int(-1)}}), kHeader + kLine3 + "ValueError: bad\n");
    // Fixes the positional order as exception, value, tb, limit. With tb None the header goes away
    // along with the frames.
    EXPECT_EQ(print_exception({e, e, tv_const_none, tv_obj_new_small_int(2)}),
              "ValueError: bad\n") << "tb=None hides the frames whatever the limit";
}

TEST_F(ModulesTest, print_exception_tb_none_hides_frames_and_a_traceback_replaces_them) {
    tv_obj_t e = three_frame_exception("bad");
    EXPECT_EQ(print_exception({e}, {{"tb", tv_const_none}}), "ValueError: bad\n");
    tv_obj_t other = tv_obj_new_exception(&tv_type_KeyError);
    tv_obj_exception_add_traceback(other, qstr_from_str("lib.py"), 42, qstr_from_str("helper"));
    tv_obj_t other_tb = tv_load_attr(other, TV_QSTR___traceback__);
    std::string replaced = kHeader + "  File \"lib.py\", line 42, in helper\r\nValueError: bad\n";
    EXPECT_EQ(print_exception({e}, {{"tb", other_tb}}), replaced);
    // Limit 0 is the "no limit" value, so this covers the combination in which the replacement
    // traceback could be overlooked.
    EXPECT_EQ(print_exception({e}, {{"tb", other_tb}, {"limit", tv_obj_new_small_int(0)}}), replaced)
        << "a passed traceback counts even with no limit";
    EXPECT_EQ(print_exception({e}), kHeader + kLine10 + kLine7 + kLine3 + "ValueError: bad\n")
        << "the exception's own frames are back after the call";
}

TEST_F(ModulesTest, print_exception_chain_false_hides_the_chain_for_the_call_only) {
    tv_obj_t first = tv_obj_new_exception(&tv_type_KeyError);
    tv_obj_t second = tv_obj_new_exception(&tv_type_TypeError);
    // Setting __context__ by hand builds the implicit chain without running nested handlers. The
    // older exception prints first, and both lines end in a colon and space because the exceptions
    // have no arguments.
    tv_store_attr(second, TV_QSTR___context__, first);
    std::string chained =
        "KeyError: \n\nDuring handling of the above exception, another exception occurred:\n\nTypeError: \n";
    EXPECT_EQ(print_exception({second}), chained);
    EXPECT_EQ(print_exception({second}, {{"chain", tv_const_false}}), "TypeError: \n");
    // Repeats the first call to show that chain=False left the stored __context__ in place.
    EXPECT_EQ(print_exception({second}), chained);
}

TEST_F(ModulesTest, print_exception_writes_to_a_file_when_given_one) {
    tv_obj_t e = three_frame_exception("to file");
    // The empty result means nothing leaked to the console; the text must be found in `written`
    // alone.
    EXPECT_EQ(print_exception({e}, {{"file", tv_obj_from_ptr(&fake_file)}, {"limit", tv_obj_new_small_int(-1)}}),
              "");
    EXPECT_EQ(written, kHeader + kLine3 + "ValueError: to file\n");
}

TEST_F(ModulesTest, print_exception_rejects_bad_arguments) {
    tv_obj_t e = three_frame_exception("bad");
    EXPECT_EQ(raised([] { print_exception({tv_obj_new_small_int(3)}); }), "TypeError: invalid exception");
    // The first argument is valid here, so the error shows that an explicit `value` is checked in
    // its own right.
    EXPECT_EQ(raised([&] { print_exception({e}, {{"value", tv_obj_new_small_int(3)}}); }),
              "TypeError: invalid exception");
    EXPECT_EQ(raised([&] { print_exception({e}, {{"tb", tv_obj_new_small_int(5)}}); }),
              "TypeError: tb must be of type traceback, not int");
    // A refused tb must not have replaced or dropped the exception's own frames before the error
    // was raised, so the full traceback still prints.
    EXPECT_EQ(print_exception({e}), kHeader + kLine10 + kLine7 + kLine3 + "ValueError: bad\n")
        << "a refused call changes nothing";
}

TEST_F(ModulesTest, traceback_globals_and_format_exception_match_print_exception) {
    EXPECT_EQ(global_names(traceback_module_globals),
              (std::vector<std::string>{"__name__", "format_exception", "print_exception"}));
    tv_obj_t e = three_frame_exception("bad");
    tv_obj_t type = tv_obj_from_ptr(tv_obj_get_type(e));
    tv_obj_t own_tb = tv_load_attr(e, TV_QSTR___traceback__);
    tv_obj_t alone[1] = {e};
    tv_obj_t triple[3] = {type, e, own_tb};
    // Laid out as the runtime call expects: one positional argument, then the keyword's name and
    // its value.
    tv_obj_t with_limit[3] = {e, q("limit"), tv_obj_new_small_int(-1)};
    struct Case {
        size_t n_args;
        size_t n_kw;
        const tv_obj_t *args;
        std::string printed;
    } cases[] = {
        {1, 0, alone, print_exception({e})},
        {3, 0, triple, print_exception({type, e, own_tb})},
        {1, 1, with_limit, print_exception({e}, {{"limit", tv_obj_new_small_int(-1)}})},
    };
    for (const Case &c : cases) {
        // Building the table above ran print_exception and left text in `console`. Without this
        // clear, the check that format_exception prints nothing would fail.
        console.clear();
        tv_obj_t list = tv_call_function_n_kw(global(traceback_module_globals, "format_exception"), c.n_args,
                                              c.n_kw, c.args);
        EXPECT_EQ(console, "") << "format_exception prints nothing";
        ASSERT_TRUE(tv_obj_is_exact_type(list, &tv_type_list));
        size_t len;
        tv_obj_t *items;
        tv_obj_list_get(list, &len, &items);
        // The whole traceback comes back as one string in a one-element list, not as one string
        // per line. The ASSERT also protects the items[0] access below.
        ASSERT_EQ(len, 1u);
        EXPECT_EQ(text_of(items[0]), c.printed);
    }
    // The loop only shows that the two functions agree with each other; this ties their shared
    // result to literal text.
    EXPECT_EQ(cases[0].printed, kHeader + kLine10 + kLine7 + kLine3 + "ValueError: bad\n");
    // The keyword is refused for its name, even with the harmless value None, since
    // format_exception has no output file to choose.
    tv_obj_t with_file[3] = {e, q("file"), tv_const_none};
    EXPECT_EQ(raised([&] {
                  tv_call_function_n_kw(global(traceback_module_globals, "format_exception"), 1, 1, with_file);
              }),
              "TypeError: unexpected keyword argument 'file'");
}
