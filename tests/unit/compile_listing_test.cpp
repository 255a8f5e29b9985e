// Golden disassembly listings of compiled code: they pin down the code the
// compiler gives for the central forms (defaults and keyword-only
// parameters, a closure, the counting range loop, break through a finally)
// and must only change when the code is meant to change.
#include <string>

#include "tests/unit/compile_test_util.h"

namespace {

using CompileListingTest = TvHeapFixture<256 * 1024, 4096>;

// Compiles short programs and compares the whole disassembly with a stored text, character by
// character. The test walks one table: each row's source goes through tv_test_compile, which
// lexes, parses, compiles and disassembles it under a handler, and the text that comes back must
// equal the row's listing. A listing covers the module block first and then the functions nested
// in it, so a changed opcode, offset, stack size or line entry in any of these blocks makes its
// row fail.
struct listing_case_t {
    const char *name;
    const char *src;
    // Spaces and line ends count: the raw string begins right after its opening parenthesis and
    // ends with the newline after the last instruction.
    const char *listing;
};

// In "range" the end n and the counter stay on the stack. The jump to 14 tests before the first
// pass, so an empty range skips the body; DUP_TOP_TWO and ROT_TWO turn n, i into n, i, i, n, and
// LESS then asks i < n. The two POP_TOPs drop both values on exit. In "tryfin" the normal path
// pushes None and falls into the finally code at 14, while break leaves through UNWIND_JUMP, with
// one handler to unwind and the iterator to pop.
const listing_case_t listings[] = {
    {"defaults", "def f(a, b=1, *args, c, d=2, **kw):\n    return a\n",
     R"(code <module>
  signature: n_state=4 n_exc_stack=0 scope_flags=0x00 n_pos_args=0 n_kwonly_args=0 n_def_pos_args=0
  prelude: n_info=1 n_cell=0
  args:
  cells:
  lines:
  0000 LOAD_CONST_SMALL_INT_MULTI 1
  0001 BUILD_TUPLE 1
  0003 BUILD_MAP 0
  0005 LOAD_CONST_SMALL_INT_MULTI 2
  0006 LOAD_CONST_STRING d
  0008 STORE_MAP
  0009 MAKE_FUNCTION_DEFARGS child 0
  0011 STORE_NAME f
  0013 LOAD_CONST_NONE
  0014 RETURN_VALUE
code f
  signature: n_state=7 n_exc_stack=0 scope_flags=0x0e n_pos_args=2 n_kwonly_args=2 n_def_pos_args=1
  prelude: n_info=6 n_cell=0
  args: a b c d
  cells:
  lines: 0:2
  0000 LOAD_FAST_MULTI 0
  0001 RETURN_VALUE
)"},
    {"closure", "def make(x):\n    def get():\n        return x\n    return get\n",
     R"(code <module>
  signature: n_state=1 n_exc_stack=0 scope_flags=0x00 n_pos_args=0 n_kwonly_args=0 n_def_pos_args=0
  prelude: n_info=1 n_cell=0
  args:
  cells:
  lines:
  0000 MAKE_FUNCTION child 0
  0002 STORE_NAME make
  0004 LOAD_CONST_NONE
  0005 RETURN_VALUE
code make
  signature: n_state=3 n_exc_stack=0 scope_flags=0x00 n_pos_args=1 n_kwonly_args=0 n_def_pos_args=0
  prelude: n_info=4 n_cell=1
  args: x
  cells: 0
  lines: 0:2 5:4
  0000 LOAD_FAST_MULTI 0
  0001 MAKE_CLOSURE child 0 n_closed_over=1
  0004 STORE_FAST_MULTI 1
  0005 LOAD_FAST_MULTI 1
  0006 RETURN_VALUE
code get
  signature: n_state=2 n_exc_stack=0 scope_flags=0x00 n_pos_args=1 n_kwonly_args=0 n_def_pos_args=0
  prelude: n_info=3 n_cell=0
  args: *
  cells:
  lines: 0:3
  0000 LOAD_DEREF 0
  0002 RETURN_VALUE
)"},
    {"range", "def f(n):\n    t = 0\n    for i in range(1, n, 2):\n        t += i\n    return t\n",
     R"(code <module>
  signature: n_state=1 n_exc_stack=0 scope_flags=0x00 n_pos_args=0 n_kwonly_args=0 n_def_pos_args=0
  prelude: n_info=1 n_cell=0
  args:
  cells:
  lines:
  0000 MAKE_FUNCTION child 0
  0002 STORE_NAME f
  0004 LOAD_CONST_NONE
  0005 RETURN_VALUE
code f
  signature: n_state=7 n_exc_stack=0 scope_flags=0x00 n_pos_args=1 n_kwonly_args=0 n_def_pos_args=0
  prelude: n_info=6 n_cell=0
  args: n
  cells:
  lines: 0:2 2:3 8:4 21:5
  0000 LOAD_CONST_SMALL_INT_MULTI 0
  0001 STORE_FAST_MULTI 1
  0002 LOAD_FAST_MULTI 0
  0003 LOAD_CONST_SMALL_INT_MULTI 1
  0004 JUMP 14
  0006 DUP_TOP
  0007 STORE_FAST_MULTI 2
  0008 LOAD_FAST_MULTI 1
  0009 LOAD_FAST_MULTI 2
  0010 BINARY_OP_MULTI INPLACE_ADD
  0011 STORE_FAST_MULTI 1
  0012 LOAD_CONST_SMALL_INT_MULTI 2
  0013 BINARY_OP_MULTI INPLACE_ADD
  0014 DUP_TOP_TWO
  0015 ROT_TWO
  0016 BINARY_OP_MULTI LESS
  0017 POP_JUMP_IF_TRUE 6
  0019 POP_TOP
  0020 POP_TOP
  0021 LOAD_FAST_MULTI 1
  0022 RETURN_VALUE
)"},
    {"tryfin", "def f(items):\n    for x in items:\n        try:\n            if x:\n                break\n        finally:\n            done()\n",
     R"(code <module>
  signature: n_state=1 n_exc_stack=0 scope_flags=0x00 n_pos_args=0 n_kwonly_args=0 n_def_pos_args=0
  prelude: n_info=1 n_cell=0
  args:
  cells:
  lines:
  0000 MAKE_FUNCTION child 0
  0002 STORE_NAME f
  0004 LOAD_CONST_NONE
  0005 RETURN_VALUE
code f
  signature: n_state=8 n_exc_stack=1 scope_flags=0x00 n_pos_args=1 n_kwonly_args=0 n_def_pos_args=0
  prelude: n_info=7 n_cell=0
  args: items
  cells:
  lines: 0:2 5:3 7:4 10:5 14:7
  0000 LOAD_FAST_MULTI 0
  0001 GET_ITER_STACK
  0002 FOR_ITER 22
  0004 STORE_FAST_MULTI 1
  0005 SETUP_FINALLY 14
  0007 LOAD_FAST_MULTI 1
  0008 POP_JUMP_IF_FALSE 13
  0010 UNWIND_JUMP 22 depth=1 pop_iter
  0013 LOAD_CONST_NONE
  0014 LOAD_GLOBAL done
  0016 CALL_FUNCTION n_positional=0 n_keyword=0
  0018 POP_TOP
  0019 END_FINALLY
  0020 JUMP 2
  0022 LOAD_CONST_NONE
  0023 RETURN_VALUE
)"},
};

TEST_F(CompileListingTest, GoldenListingsOfTheCentralFormsAreStable) {
    for (const listing_case_t &c : listings) {
        TvCompiled r = tv_test_compile(c.src);
        // Stops at the first row that raises, because the listing is filled in only after a
        // successful compile and comparing it would hide the real message.
        ASSERT_FALSE(r.raised.raised) << c.name << ": " << r.raised.message;
        // A mismatch does not stop the loop, so one run reports every row whose code changed.
        EXPECT_EQ(r.listing, c.listing) << c.name;
    }
}

} // namespace
