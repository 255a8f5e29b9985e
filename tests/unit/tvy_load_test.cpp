// Compiled module files: a file written byte by byte from the format loads
// and runs; every truncation, each header variant and each kind of bad
// table entry or code block gives its error and never a crash; and modules
// written by the writer run with the same output as their source.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "py/persistentcode.h"
#include "py/reader.h"
#include "tests/unit/vm_run_util.h"

namespace {

using bytes_t = std::vector<uint8_t>;

void put_uint(bytes_t *b, size_t v) {
    uint8_t buf[8];
    size_t n = tv_encode_uint(buf, v);
    b->insert(b->end(), buf, buf + n);
}

void put_text_qstr(bytes_t *b, const char *text) {
    size_t len = strlen(text);
    put_uint(b, len << 1);
    b->insert(b->end(), text, text + len);
    b->push_back(0);
}

void put_fixed_qstr(bytes_t *b, qstr q) {
    put_uint(b, (q << 1) | 1);
}

// The module `print("hi")`, written from the format by hand: four qstrs
// (the source name and "hi" as text, "<module>" and "print" as fixed
// numbers), no objects, one code block without children.
bytes_t hi_module(uint8_t magic = 'F', uint8_t version = 6, uint8_t flags = 0, uint8_t small_int_bits = 31) {
    bytes_t b = {magic, version, flags, small_int_bits};
    put_uint(&b, 4); // n_qstr
    put_uint(&b, 0); // n_obj
    put_text_qstr(&b, "hi.py");
    put_fixed_qstr(&b, TV_QSTR__0x3c_module_0x3e_);
    put_fixed_qstr(&b, TV_QSTR_print);
    put_text_qstr(&b, "hi");
    const uint8_t code[] = {
        0x08,       // signature: n_state 2, no handlers, no arguments
        0x02,       // prelude size: n_info 1, n_cell 0
        0x01,       // source info: the code's name is qstr-table entry 1
        0x11, 0x02, // LOAD_NAME print
        0x10, 0x03, // LOAD_CONST_STRING "hi"
        0x34, 0x01, // CALL_FUNCTION 1 positional
        0x59,       // POP_TOP
        0x51,       // LOAD_CONST_NONE
        0x63,       // RETURN_VALUE
    };
    put_uint(&b, sizeof(code) << 3); // bytecode kind, no children
    b.insert(b.end(), code, code + sizeof(code));
    return b;
}

class TvyLoad : public TvVmRunFixture {
protected:
    // Loads the bytes as a module and runs it (unless run is false);
    // returns what it printed or the exception that escaped (loading
    // errors included).
    std::string load_and_run(const bytes_t &file, bool run = true) {
        out_.clear();
        void *thrown = nullptr;
        bool raised = tv_test_raises(
            [&] {
                uint8_t *copy = (uint8_t *)m_malloc(file.size() + 1);
                if (!file.empty()) {
                    memcpy(copy, file.data(), file.size());
                }
                tv_reader_t reader;
                tv_reader_new_mem(&reader, copy, file.size(), 0);
                tv_compiled_module_t cm;
                cm.context = (tv_module_context_t *)m_malloc0(sizeof(tv_module_context_t));
                cm.context->module.base.type = &tv_type_module;
                cm.context->module.globals = tv_obj_to_ptr<tv_obj_dict_t>(tv_obj_new_dict(4));
                tv_obj_t g = tv_obj_from_ptr(cm.context->module.globals);
                tv_obj_dict_store(g, tv_obj_new_qstr(TV_QSTR___name__), tv_obj_new_qstr(TV_QSTR___main__));
                tv_obj_dict_store(g, tv_obj_new_qstr(TV_QSTR_print), tv_obj_from_ptr(&tv_test_vm_print_obj));
                tv_raw_code_load(reader, &cm);
                if (!run) {
                    return;
                }
                tv_globals_set(cm.context->module.globals);
                tv_locals_set(cm.context->module.globals);
                tv_call_function_0(tv_make_function_from_raw_code(cm.rc, cm.context, TV_OBJ_ABSENT, TV_OBJ_ABSENT));
            },
            &thrown);
        if (raised) {
            tv_print_t print = {nullptr, tv_test_vm_out_strn};
            tv_obj_print_exception(&print, tv_obj_from_ptr(thrown));
        }
        std::string clean;
        for (char ch : out_) {
            if (ch != '\r') {
                clean += ch;
            }
        }
        return clean;
    }

    // Compiles src and writes it with the module writer; a program that
    // does not compile gives no bytes, and a failure unless may_fail.
    bytes_t save(const std::string &src, bool may_fail = false) {
        std::string saved;
        tv_print_t out = tv_test_string_printer(&saved);
        void *thrown = nullptr;
        bool raised = tv_test_raises(
            [&] {
                qstr file = qstr_from_str("test.py");
                tv_lexer_t *lex = tv_lexer_new_from_str_len(file, src.data(), src.size(), 0);
                tv_parse_tree_t tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
                tv_module_constants_t consts;
                tv_raw_code_t *rc = tv_compile_to_raw_code(&tree, file, false, &consts);
                tv_raw_code_save(rc, &consts, &out);
            },
            &thrown);
        EXPECT_TRUE(may_fail || !raised) << "saving failed";
        return raised ? bytes_t() : bytes_t(saved.begin(), saved.end());
    }
};

const char *const INCOMPATIBLE = "ValueError: incompatible .tvy file\n";

TEST_F(TvyLoad, a_hand_written_module_prints_hi) {
    EXPECT_EQ(load_and_run(hi_module()), "hi\n");
}

TEST_F(TvyLoad, the_writer_produces_the_hand_written_bytes) {
    // Apart from the source name, which the writer takes from the compiler.
    bytes_t saved = save("print(\"hi\")\n");
    bytes_t expected = hi_module();
    ASSERT_GT(saved.size(), 12u);
    std::string a(saved.begin(), saved.end()), b(expected.begin(), expected.end());
    size_t at = a.find("test.py");
    ASSERT_NE(at, std::string::npos);
    a.replace(at - 1, 8, std::string(1, (char)(5 << 1)) + "hi.py");
    EXPECT_EQ(a, b);
}

TEST_F(TvyLoad, a_file_cut_short_at_any_byte_is_incompatible) {
    bytes_t full = hi_module();
    for (size_t len = 0; len < full.size(); len++) {
        bytes_t cut(full.begin(), full.begin() + len);
        EXPECT_EQ(load_and_run(cut), INCOMPATIBLE) << "cut at " << len;
    }
}

TEST_F(TvyLoad, each_header_variant_gives_its_error) {
    struct header_case_t {
        uint8_t magic, version, flags, small_int_bits;
        const char *expected;
    };
    const header_case_t cases[] = {
        {'T', 6, 0, 31, "ValueError: Tovrik .tvy file; use Ferrolite tvy-cross\n"},
        {'T', 5, 0x40, 99, "ValueError: Tovrik .tvy file; use Ferrolite tvy-cross\n"},
        {'M', 6, 0, 31, INCOMPATIBLE},
        {'F', 5, 0, 31, INCOMPATIBLE},
        {'F', 7, 0, 31, INCOMPATIBLE},
        {'F', 6, 0x40, 31, INCOMPATIBLE},                                   // reserved bit 6
        {'F', 6, 0x04 | 3, 31, "ValueError: native code in .tvy unsupported\n"}, // an architecture, sub-version 3
        {'F', 6, 0x80 | 3, 31, "ValueError: native code in .tvy unsupported\n"}, // bit 7 is part of the field
        {'F', 6, 0x04 | 2, 31, INCOMPATIBLE},                               // an architecture, wrong sub-version
        {'F', 6, 0x44 | 3, 31, INCOMPATIBLE},                               // bit 6 wins over native code
        {'F', 6, 0, 32, INCOMPATIBLE},
        {'F', 6, 3, 31, "hi\n"}, // the sub-version is only checked with an architecture
        {'F', 6, 1, 31, "hi\n"},
        {'F', 6, 0, 30, "hi\n"}, // narrower small integers are fine
    };
    for (const header_case_t &c : cases) {
        EXPECT_EQ(load_and_run(hi_module(c.magic, c.version, c.flags, c.small_int_bits)), c.expected)
            << c.magic << " " << (int)c.version << " flags " << (int)c.flags << " bits " << (int)c.small_int_bits;
    }
}

// A module with the given qstr entries (after the source name), object
// entries and one code block, for table checks.
bytes_t module_with(const bytes_t &qstr_entries, size_t n_extra_qstr, const bytes_t &obj_entries, size_t n_obj,
                    const bytes_t &code) {
    bytes_t b = {'F', 6, 0, 31};
    put_uint(&b, 1 + n_extra_qstr);
    put_uint(&b, n_obj);
    put_text_qstr(&b, "t.py");
    b.insert(b.end(), qstr_entries.begin(), qstr_entries.end());
    b.insert(b.end(), obj_entries.begin(), obj_entries.end());
    put_uint(&b, code.size() << 3);
    b.insert(b.end(), code.begin(), code.end());
    return b;
}

// `return None` with the name in qstr entry 0.
const bytes_t RETURN_NONE = {0x08, 0x02, 0x00, 0x51, 0x63};

TEST_F(TvyLoad, bad_table_entries_are_incompatible) {
    bytes_t past_static;
    put_uint(&past_static, (tv_qstr_const_pool_static.len << 1) | 1);
    bytes_t null_qstr;
    put_uint(&null_qstr, 1);
    bytes_t long_text;
    put_uint(&long_text, 300 << 1);
    long_text.insert(long_text.end(), 300, 'a');
    long_text.push_back(0);
    bytes_t missing_nul = {2 << 1, 'a', 'b', 'c'};
    bytes_t bad_utf8 = {2 << 1, 0xff, 0xfe, 0};
    bytes_t overlong_uint = {0x8f, 0xff, 0xff, 0xff, 0xff, 0x7f};
    struct case_t {
        const char *what;
        bytes_t qstrs;
        size_t n_qstr;
        bytes_t objs;
        size_t n_obj;
    };
    const case_t cases[] = {
        {"odd qstr past the fixed pool", past_static, 1, {}, 0},
        {"odd qstr naming the null qstr", null_qstr, 1, {}, 0},
        {"qstr text longer than a qstr", long_text, 1, {}, 0},
        {"qstr text without its zero", missing_nul, 1, {}, 0},
        {"qstr text that is not UTF-8", bad_utf8, 1, {}, 0},
        {"number longer than a word", overlong_uint, 1, {}, 0},
        {"object type 0", {}, 0, {0}, 1},
        {"object type 11", {}, 0, {11}, 1},
        {"str without its zero", {}, 0, {5, 2, 'a', 'b', 'c'}, 1},
        {"str that is not UTF-8", {}, 0, {5, 1, 0xc3, 0}, 1},
        {"int with a letter", {}, 0, {7, 3, '1', 'x', '2'}, 1},
        {"int without digits", {}, 0, {7, 1, '-'}, 1},
        {"int of length 0", {}, 0, {7, 0}, 1},
        {"float text that is no number", {}, 0, {8, 3, 'a', 'b', 'c'}, 1},
        {"complex text that is no number", {}, 0, {9, 2, 'j', 'j'}, 1},
        {"tuple longer than the file", {}, 0, {10, 0x7f}, 1},
        {"tuples nested without end", {}, 0, bytes_t(100, 10), 1},
    };
    for (const case_t &c : cases) {
        EXPECT_EQ(load_and_run(module_with(c.qstrs, c.n_qstr, c.objs, c.n_obj, RETURN_NONE)), INCOMPATIBLE) << c.what;
    }
}

TEST_F(TvyLoad, table_sizes_beyond_the_file_are_incompatible) {
    for (size_t n : {(size_t)2, (size_t)1000, (size_t)0x7fffffff, (size_t)0xffffffff}) {
        bytes_t b = {'F', 6, 0, 31};
        put_uint(&b, n);
        put_uint(&b, 0);
        put_text_qstr(&b, "t.py");
        EXPECT_EQ(load_and_run(b), INCOMPATIBLE) << n << " qstrs";
        b = {'F', 6, 0, 31};
        put_uint(&b, 1);
        put_uint(&b, n);
        put_text_qstr(&b, "t.py");
        EXPECT_EQ(load_and_run(b), INCOMPATIBLE) << n << " objects";
    }
    bytes_t no_qstrs = {'F', 6, 0, 31, 0, 0};
    put_uint(&no_qstrs, RETURN_NONE.size() << 3);
    no_qstrs.insert(no_qstrs.end(), RETURN_NONE.begin(), RETURN_NONE.end());
    EXPECT_EQ(load_and_run(no_qstrs), INCOMPATIBLE) << "entry 0 names the source and must exist";
}

TEST_F(TvyLoad, code_blocks_that_reach_outside_are_incompatible) {
    struct case_t {
        const char *what;
        bytes_t code;
    };
    const case_t cases[] = {
        {"qstr operand past the table", {0x08, 0x02, 0x00, 0x10, 0x05, 0x63}},
        {"object operand past the table", {0x08, 0x02, 0x00, 0x23, 0x00, 0x63}},
        {"function child that does not exist", {0x08, 0x02, 0x00, 0x32, 0x00, 0x63}},
        {"local beyond the frame", {0x08, 0x02, 0x00, 0xb5, 0x63}},
        {"local beyond the frame, long form", {0x08, 0x02, 0x00, 0x24, 0x40, 0x63}},
        {"cell beyond the frame", {0x08, 0x03, 0x00, 0x09, 0x51, 0x63}},
        {"name index past the table", {0x08, 0x02, 0x07, 0x51, 0x63}},
        {"source info past the block", {0x08, 0x7e, 0x00, 0x51, 0x63}},
        {"signature that never ends", {0x88, 0x88, 0x88}},
        {"jump before the first instruction", {0x08, 0x02, 0x00, 0x42, 0x00, 0x63}},
        {"jump past the last instruction", {0x08, 0x02, 0x00, 0x42, 0x7f, 0x63}},
        {"jump into the middle of an instruction", {0x08, 0x02, 0x00, 0x42, 0x41, 0x10, 0x00, 0x59, 0x51, 0x63}},
        {"operand cut off by the end of the block", {0x08, 0x02, 0x00, 0x51, 0x63, 0x10}},
        {"byte that is no instruction", {0x08, 0x02, 0x00, 0x41, 0x63}},
        {"code that runs off its end", {0x08, 0x02, 0x00, 0x51}},
        {"more parameters than frame slots", {0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x51, 0x63}},
    };
    for (const case_t &c : cases) {
        EXPECT_EQ(load_and_run(module_with({}, 0, {}, 0, c.code)), INCOMPATIBLE) << c.what;
    }
    EXPECT_EQ(load_and_run(module_with({}, 0, {}, 0, RETURN_NONE)), "") << "the well-formed block loads";
}

TEST_F(TvyLoad, code_whose_stack_use_leaves_the_frame_is_incompatible) {
    // n_state 2 with no locals leaves two value slots; 0x0c declares one
    // handler block where 0x08 declares none.
    struct case_t {
        const char *what;
        bytes_t code;
    };
    const case_t refused[] = {
        {"three pushes into two slots", {0x08, 0x02, 0x00, 0x51, 0x51, 0x51, 0x59, 0x59, 0x63}},
        {"a pop from the empty stack", {0x08, 0x02, 0x00, 0x59, 0x51, 0x63}},
        {"a swap with one value", {0x08, 0x02, 0x00, 0x51, 0x5a, 0x63}},
        {"a call with fewer values than it names", {0x08, 0x02, 0x00, 0x51, 0x34, 0x02, 0x63}},
        {"a join of depths 0 and 1", {0x08, 0x02, 0x00, 0x52, 0x43, 0x41, 0x51, 0x51, 0x63}},
        {"a stack that reaches a local's slot", {0x08, 0x02, 0x00, 0x51, 0x51, 0xc1, 0x51, 0x63}},
        {"END_FINALLY with no block open", {0x08, 0x02, 0x00, 0x51, 0x5d, 0x51, 0x63}},
        {"UNWIND_JUMP out of a block that is not open", {0x08, 0x02, 0x00, 0x40, 0x40, 0x01, 0x51, 0x63}},
        {"a handler block beyond the declared count",
         {0x08, 0x02, 0x00, 0x48, 0x02, 0x4a, 0x03, 0x59, 0x4a, 0x00, 0x51, 0x63}},
        {"a loop that grows the stack on each turn", {0x08, 0x02, 0x00, 0x51, 0x42, 0x3d}},
    };
    for (const case_t &c : refused) {
        EXPECT_EQ(load_and_run(module_with({}, 0, {}, 0, c.code)), INCOMPATIBLE) << c.what;
    }
    const case_t accepted[] = {
        {"two pushes into two slots", {0x08, 0x02, 0x00, 0x51, 0x51, 0x59, 0x63}},
        {"a join of equal depths", {0x08, 0x02, 0x00, 0x52, 0x43, 0x42, 0x51, 0x59, 0x51, 0x63}},
        {"one handler block where one is declared",
         {0x0c, 0x02, 0x00, 0x48, 0x02, 0x4a, 0x03, 0x59, 0x4a, 0x00, 0x51, 0x63}},
    };
    for (const case_t &c : accepted) {
        EXPECT_EQ(load_and_run(module_with({}, 0, {}, 0, c.code)), "") << c.what;
    }
}

// A finally block entered by falling into it whose END_FINALLY finds a
// small int: that is no unwinding record, so it is raised as a value
// instead of being taken for a place to jump to.
TEST_F(TvyLoad, a_small_int_under_end_finally_outside_an_unwinding_is_raised) {
    const bytes_t code = {0x0c, 0x02, 0x00, 0x49, 0x01, 0x85, 0x5d, 0x51, 0x63};
    EXPECT_EQ(load_and_run(module_with({}, 0, {}, 0, code)), "TypeError: exceptions must derive from BaseException\n");
}

TEST_F(TvyLoad, raw_code_kinds_and_children_are_checked) {
    bytes_t native_kind = {'F', 6, 0, 31, 1, 0};
    put_text_qstr(&native_kind, "t.py");
    put_uint(&native_kind, (RETURN_NONE.size() << 3) | 1);
    native_kind.insert(native_kind.end(), RETURN_NONE.begin(), RETURN_NONE.end());
    EXPECT_EQ(load_and_run(native_kind), INCOMPATIBLE);

    bytes_t many_children = {'F', 6, 0, 31, 1, 0};
    put_text_qstr(&many_children, "t.py");
    put_uint(&many_children, (RETURN_NONE.size() << 3) | 4);
    many_children.insert(many_children.end(), RETURN_NONE.begin(), RETURN_NONE.end());
    put_uint(&many_children, 50000);
    EXPECT_EQ(load_and_run(many_children), INCOMPATIBLE);

    bytes_t trailing = module_with({}, 0, {}, 0, RETURN_NONE);
    trailing.push_back(0);
    EXPECT_EQ(load_and_run(trailing), INCOMPATIBLE);

    // Raw codes nested far deeper than any program: refused, not recursed.
    bytes_t deep = {'F', 6, 0, 31, 1, 0};
    put_text_qstr(&deep, "t.py");
    for (int i = 0; i < 200; i++) {
        put_uint(&deep, (RETURN_NONE.size() << 3) | 4);
        deep.insert(deep.end(), RETURN_NONE.begin(), RETURN_NONE.end());
        put_uint(&deep, 1);
    }
    EXPECT_EQ(load_and_run(deep), INCOMPATIBLE);
}

TEST_F(TvyLoad, written_modules_run_as_their_source) {
    const char *const programs[] = {
        // nested functions and closures
        "def outer(a):\n"
        "    def middle(b):\n"
        "        def inner(c):\n"
        "            return a + b + c\n"
        "        return inner\n"
        "    return middle\n"
        "print(outer(1)(2)(3))\n"
        "def counter():\n"
        "    n = 0\n"
        "    def step():\n"
        "        nonlocal n\n"
        "        n += 1\n"
        "        return n\n"
        "    return step\n"
        "s = counter(); s(); s()\n"
        "print(s(), [f() for f in [lambda i=i: i * i for i in range(4)]])\n",
        // a class with inheritance, properties and super
        "class Base:\n"
        "    def __init__(self, x):\n"
        "        self.x = x\n"
        "    @property\n"
        "    def double(self):\n"
        "        return self.x * 2\n"
        "    def __repr__(self):\n"
        "        return 'Base(%d)' % self.x\n"
        "class Child(Base):\n"
        "    def __init__(self, x, y):\n"
        "        super().__init__(x)\n"
        "        self.y = y\n"
        "c = Child(3, 4)\n"
        "print(c.double, c.y, repr(c), isinstance(c, Base))\n",
        // constants of every kind the table holds
        "big = 123456789012345678901234567890\n"
        "neg = -98765432109876543210\n"
        "print(big, neg, big * 2 + neg, 2 ** 40)\n"
        "print(0.1, 1.5e-30, 3.4028e38, -2.5, 1e100 == float('inf'))\n"
        "print((1, 'two', 3.0, (4, (5,)), b'six', None, True, False, ...))\n"
        "print(b'\\x00\\xff bytes', b'', 'caf\\u00e9 \\u20ac', 2j + 1, -1.5j)\n",
        // generators, exceptions, default and keyword arguments
        "def gen(n, step=1, *, scale=10):\n"
        "    for i in range(0, n, step):\n"
        "        yield i * scale\n"
        "print(list(gen(5)), list(gen(6, 2, scale=1)))\n"
        "try:\n"
        "    {}['missing']\n"
        "except KeyError as e:\n"
        "    print('caught', repr(e))\n"
        "finally:\n"
        "    print('finally')\n"
        "print(sum(x for x in range(10) if x % 2), {k: v for k, v in zip('ab', (1, 2))})\n",
        // jumps and returns that leave handler and with blocks on the way
        "class M:\n"
        "    def __enter__(self):\n"
        "        return 'in'\n"
        "    def __exit__(self, *a):\n"
        "        print('exit', a[0] is None)\n"
        "        return True\n"
        "def f(n):\n"
        "    for i in range(n):\n"
        "        try:\n"
        "            with M() as m:\n"
        "                try:\n"
        "                    if i == 1:\n"
        "                        continue\n"
        "                    if i == 2:\n"
        "                        raise ValueError(m)\n"
        "                    if i == 3:\n"
        "                        break\n"
        "                except KeyError:\n"
        "                    pass\n"
        "                finally:\n"
        "                    print('inner', i)\n"
        "        finally:\n"
        "            print('outer', i)\n"
        "    try:\n"
        "        return n\n"
        "    finally:\n"
        "        print('returning')\n"
        "print(f(5))\n",
    };
    for (const char *src : programs) {
        std::string expected = run(src);
        ASSERT_EQ(expected.find("Traceback"), std::string::npos) << expected;
        bytes_t saved = save(src);
        EXPECT_EQ(load_and_run(saved), expected) << src;
    }
}

// Every program of the Python test corpus, compiled by our own compiler and
// written as a module, passes the loader's checks, the stack check included.
TEST_F(TvyLoad, every_corpus_program_compiles_to_a_file_that_loads) {
    std::string dir = __FILE__;
    dir = dir.substr(0, dir.rfind('/')) + "/../py";
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    size_t n_loaded = 0;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 3, 3, ".py") != 0) {
            continue;
        }
        FILE *f = fopen((dir + "/" + name).c_str(), "rb");
        ASSERT_NE(f, nullptr) << name;
        std::string src;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
            src.append(buf, n);
        }
        fclose(f);
        bytes_t saved = save(src, true);
        if (saved.empty()) {
            continue; // a program that tests the compiler's own errors
        }
        EXPECT_EQ(load_and_run(saved, false), "") << name;
        n_loaded++;
    }
    closedir(d);
    EXPECT_GT(n_loaded, 20u) << "the corpus was not found whole";
}

} // namespace
