// Golden listings of the disassembler for code blocks built by hand as the
// compiler builds them: a function with defaults and keyword-only
// parameters, a closure, a counting range loop, and a break out of
// try/finally. Each listing was checked line by line against the encoding.
#include <gtest/gtest.h>

#include "tests/unit/emit_test_util.h"

using EmitDisasm = TvEmitFixture;

// Names become qstrs only when an emit callback runs, since every use sits inside one of the
// lambdas; the ids tables above them take plain C strings.
static qstr q(const char *s) {
    return qstr_from_str(s);
}

// def f(a, b=1, *, c=2):
//     return a + b + c
TEST_F(EmitDisasm, a_function_with_defaults_and_keyword_only_parameters) {
    TvTestScope module;
    module.name = "<module>";
    TvTestScope f;
    f.name = "f";
    // The counts and the ids have to agree: two positional parameters plus one keyword-only
    // parameter fill the three local slots, in the order the args line prints them (a b c). n_def
    // counts only the positional default, so c's default shows up in the flag below instead,
    // printed as scope_flags=0x08.
    f.n_pos = 2;
    f.n_def = 1;
    f.n_kwonly = 1;
    f.n_locals = 3;
    f.flags = TV_SCOPE_FLAG_DEFKWARGS;
    f.ids = {{ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 0, "a"},
             {ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 1, "b"},
             {ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 2, "c"}};
    // The position in this list is the index into rc, so rc[1] in the module's callback is the
    // code of f. The listing counts differently: it numbers children within their parent, which
    // makes f child 0 of the module.
    TvEmitted out = tv_test_emit_unit({
        {module, 0,
         [](emit_t *e, tv_raw_code_t **rc) {
             tv_emit_bc_set_source_line(e, 1);
             tv_emit_bc_load_const_small_int(e, 1);
             // The defaults must be on the stack before the function is made, tuple first and map
             // second. The tuple takes the 1 pushed just before it, the default of b.
             tv_emit_bc_build(e, 1, TV_EMIT_BUILD_TUPLE);
             tv_emit_bc_build(e, 1, TV_EMIT_BUILD_MAP);
             // STORE_MAP takes the value from below the key, so 2 is pushed before "c". This is
             // also the deepest point of the module: tuple, map, 2 and "c" make four entries, and
             // with no locals that gives n_state=4.
             tv_emit_bc_load_const_small_int(e, 2);
             tv_emit_bc_load_const_str(e, q("c"));
             tv_emit_bc_store_map(e);
             // The two ones are the positional and keyword default counts. With defaults present
             // the listing shows MAKE_FUNCTION_DEFARGS, which replaces tuple and map by the
             // function that the store then takes.
             tv_emit_bc_make_function(e, rc[1], 1, 1);
             tv_emit_bc_store_global(e, q("f"), TV_EMIT_IDOP_GLOBAL_NAME);
             tv_test_return_none(e);
         }},
        {f, 0,
         [](emit_t *e, tv_raw_code_t **) {
             tv_emit_bc_set_source_line(e, 2);
             tv_emit_bc_load_local(e, q("a"), 0, TV_EMIT_IDOP_LOCAL_FAST);
             tv_emit_bc_load_local(e, q("b"), 1, TV_EMIT_IDOP_LOCAL_FAST);
             tv_emit_bc_binary_op(e, TV_BINARY_OP_ADD);
             tv_emit_bc_load_local(e, q("c"), 2, TV_EMIT_IDOP_LOCAL_FAST);
             tv_emit_bc_binary_op(e, TV_BINARY_OP_ADD);
             tv_emit_bc_return_value(e);
         }},
    });
    // A raise during emission ends the test here with its message, so the listing is compared only
    // when emission succeeded.
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    EXPECT_EQ(out.listing, "code <module>\n"
                           "  signature: n_state=4 n_exc_stack=0 scope_flags=0x00 n_pos_args=0 n_kwonly_args=0 n_def_pos_args=0\n"
                           "  prelude: n_info=1 n_cell=0\n"
                           "  args:\n"
                           "  cells:\n"
                           "  lines:\n"
                           "  0000 LOAD_CONST_SMALL_INT_MULTI 1\n"
                           "  0001 BUILD_TUPLE 1\n"
                           "  0003 BUILD_MAP 1\n"
                           "  0005 LOAD_CONST_SMALL_INT_MULTI 2\n"
                           "  0006 LOAD_CONST_STRING c\n"
                           "  0008 STORE_MAP\n"
                           "  0009 MAKE_FUNCTION_DEFARGS child 0\n"
                           "  0011 STORE_NAME f\n"
                           "  0013 LOAD_CONST_NONE\n"
                           "  0014 RETURN_VALUE\n"
                           "code f\n"
                           "  signature: n_state=5 n_exc_stack=0 scope_flags=0x08 n_pos_args=2 n_kwonly_args=1 n_def_pos_args=1\n"
                           "  prelude: n_info=5 n_cell=0\n"
                           "  args: a b c\n"
                           "  cells:\n"
                           "  lines: 0:2\n"
                           "  0000 LOAD_FAST_MULTI 0\n"
                           "  0001 LOAD_FAST_MULTI 1\n"
                           "  0002 BINARY_OP_MULTI ADD\n"
                           "  0003 LOAD_FAST_MULTI 2\n"
                           "  0004 BINARY_OP_MULTI ADD\n"
                           "  0005 RETURN_VALUE\n");
}

// def outer():
//     x = 1
//     def inner():
//         return x
//     return inner
TEST_F(EmitDisasm, a_closure_passes_its_cell_to_the_inner_function) {
    TvTestScope outer;
    outer.name = "outer";
    outer.n_locals = 2;
    // The kind CELL puts slot 0 on the cells line and makes n_cell=1. The slot number is shared
    // with ordinary locals, so the cell counts towards n_locals as well.
    outer.ids = {{ID_INFO_KIND_CELL, 0, 0, "x"}, {ID_INFO_KIND_LOCAL, 0, 1, "inner"}};
    TvTestScope inner;
    inner.name = "inner";
    // The def in the source has no parameters, yet n_pos is 1 and slot 0 is an argument slot. Its
    // id has no ID_FLAG_IS_PARAM, so the args line prints * in place of a name. Being FREE and not
    // CELL, it also leaves n_cell at 0.
    inner.n_pos = 1; // the captured cell arrives as a leading argument
    inner.n_locals = 1;
    inner.ids = {{ID_INFO_KIND_FREE, 0, 0, "x"}};
    TvEmitted out = tv_test_emit_unit({
        {outer, 0,
         [](emit_t *e, tv_raw_code_t **rc) {
             tv_emit_bc_set_source_line(e, 2);
             tv_emit_bc_load_const_small_int(e, 1);
             // Slot 0 is reached in two ways. DEREF goes through the cell to the value of x, while
             // the FAST load below pushes the cell, which is what the closure has to capture; a
             // DEREF load there would hand over the number 1.
             tv_emit_bc_store_local(e, q("x"), 0, TV_EMIT_IDOP_LOCAL_DEREF);
             tv_emit_bc_set_source_line(e, 3);
             tv_emit_bc_load_local(e, q("x"), 0, TV_EMIT_IDOP_LOCAL_FAST); // the cell itself
             // The first count is the number of cells taken from the stack, here one, and the two
             // zeros mean no defaults of either sort. The instruction spans offsets 4 to 6, so the
             // store of inner lands at 7.
             tv_emit_bc_make_closure(e, rc[1], 1, 0, 0);
             tv_emit_bc_store_local(e, q("inner"), 1, TV_EMIT_IDOP_LOCAL_FAST);
             tv_emit_bc_set_source_line(e, 5);
             tv_emit_bc_load_local(e, q("inner"), 1, TV_EMIT_IDOP_LOCAL_FAST);
             tv_emit_bc_return_value(e);
         }},
        {inner, 0,
         [](emit_t *e, tv_raw_code_t **) {
             tv_emit_bc_set_source_line(e, 4);
             tv_emit_bc_load_local(e, q("x"), 0, TV_EMIT_IDOP_LOCAL_DEREF);
             tv_emit_bc_return_value(e);
         }},
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    EXPECT_EQ(out.listing, "code outer\n"
                           "  signature: n_state=3 n_exc_stack=0 scope_flags=0x00 n_pos_args=0 n_kwonly_args=0 n_def_pos_args=0\n"
                           "  prelude: n_info=4 n_cell=1\n"
                           "  args:\n"
                           "  cells: 0\n"
                           "  lines: 0:2 3:3 8:5\n"
                           "  0000 LOAD_CONST_SMALL_INT_MULTI 1\n"
                           "  0001 STORE_DEREF 0\n"
                           "  0003 LOAD_FAST_MULTI 0\n"
                           "  0004 MAKE_CLOSURE child 0 n_closed_over=1\n"
                           "  0007 STORE_FAST_MULTI 1\n"
                           "  0008 LOAD_FAST_MULTI 1\n"
                           "  0009 RETURN_VALUE\n"
                           "code inner\n"
                           "  signature: n_state=2 n_exc_stack=0 scope_flags=0x00 n_pos_args=1 n_kwonly_args=0 n_def_pos_args=0\n"
                           "  prelude: n_info=3 n_cell=0\n"
                           "  args: *\n"
                           "  cells:\n"
                           "  lines: 0:4\n"
                           "  0000 LOAD_DEREF 0\n"
                           "  0002 RETURN_VALUE\n");
}

// def g():
//     total = 0
//     for i in range(3):
//         total += i
//     return total
TEST_F(EmitDisasm, a_counting_range_loop_keeps_its_counter_on_the_stack) {
    TvTestScope g;
    g.name = "g";
    g.n_locals = 2;
    g.ids = {{ID_INFO_KIND_LOCAL, 0, 0, "total"}, {ID_INFO_KIND_LOCAL, 0, 1, "i"}};
    // The second argument is the number of labels the callback uses. Label 0 is the top of the
    // body, at offset 5, and label 1 is the test, at offset 13.
    TvEmitted out = tv_test_emit(g, 2, [](emit_t *e) {
        tv_emit_bc_set_source_line(e, 2);
        tv_emit_bc_load_const_small_int(e, 0);
        tv_emit_bc_store_local(e, q("total"), 0, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_set_source_line(e, 3);
        tv_emit_bc_load_const_small_int(e, 0); // the counter
        // The test sits at the bottom, so the loop is entered by jumping to it; an empty range
        // would then skip the body. Both ways into label 1 must carry the same stack, just the
        // counter.
        tv_emit_bc_jump(e, 1);
        tv_emit_bc_label_assign(e, 0);
        // i gets a copy and the counter stays underneath, so an assignment to i in the body could
        // not change how often the loop runs.
        tv_emit_bc_dup_top(e);
        tv_emit_bc_store_local(e, q("i"), 1, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_set_source_line(e, 4);
        tv_emit_bc_load_local(e, q("total"), 0, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_load_local(e, q("i"), 1, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_binary_op(e, TV_BINARY_OP_INPLACE_ADD);
        tv_emit_bc_store_local(e, q("total"), 0, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_load_const_small_int(e, 1);
        tv_emit_bc_binary_op(e, TV_BINARY_OP_INPLACE_ADD);
        tv_emit_bc_label_assign(e, 1);
        tv_emit_bc_dup_top(e);
        tv_emit_bc_load_const_small_int(e, 3);
        tv_emit_bc_binary_op(e, TV_BINARY_OP_LESS);
        // The jump pops the comparison result and leaves the counter. Counters 0, 1 and 2 go back
        // to offset 5, adding up to total=3; at 3 the test 3 < 3 fails and control falls through.
        tv_emit_bc_pop_jump_if(e, true, 0);
        // Drops the finished counter, which would otherwise stay below the return value.
        tv_emit_bc_pop_top(e);
        tv_emit_bc_set_source_line(e, 5);
        tv_emit_bc_load_local(e, q("total"), 0, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_return_value(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    // Two locals plus three stack entries give n_state=5. The depth of three is reached twice:
    // counter, total and i in the addition, and counter, its copy and 3 in the test.
    EXPECT_EQ(out.listing, "code g\n"
                           "  signature: n_state=5 n_exc_stack=0 scope_flags=0x00 n_pos_args=0 n_kwonly_args=0 n_def_pos_args=0\n"
                           "  prelude: n_info=5 n_cell=0\n"
                           "  args:\n"
                           "  cells:\n"
                           "  lines: 0:2 2:3 7:4 19:5\n"
                           "  0000 LOAD_CONST_SMALL_INT_MULTI 0\n"
                           "  0001 STORE_FAST_MULTI 0\n"
                           "  0002 LOAD_CONST_SMALL_INT_MULTI 0\n"
                           "  0003 JUMP 13\n"
                           "  0005 DUP_TOP\n"
                           "  0006 STORE_FAST_MULTI 1\n"
                           "  0007 LOAD_FAST_MULTI 0\n"
                           "  0008 LOAD_FAST_MULTI 1\n"
                           "  0009 BINARY_OP_MULTI INPLACE_ADD\n"
                           "  0010 STORE_FAST_MULTI 0\n"
                           "  0011 LOAD_CONST_SMALL_INT_MULTI 1\n"
                           "  0012 BINARY_OP_MULTI INPLACE_ADD\n"
                           "  0013 DUP_TOP\n"
                           "  0014 LOAD_CONST_SMALL_INT_MULTI 3\n"
                           "  0015 BINARY_OP_MULTI LESS\n"
                           "  0016 POP_JUMP_IF_TRUE 5\n"
                           "  0018 POP_TOP\n"
                           "  0019 LOAD_FAST_MULTI 0\n"
                           "  0020 RETURN_VALUE\n");
}

// def h():
//     while True:
//         try:
//             break
//         finally:
//             print("x")
TEST_F(EmitDisasm, a_break_out_of_try_finally_unwinds_one_block) {
    TvTestScope h;
    h.name = "h";
    // One try block is open at a time, which becomes n_exc_stack=1.
    h.exc_stack = 1;
    TvEmitted out = tv_test_emit(h, 3, [](emit_t *e) {
        tv_emit_bc_set_source_line(e, 2);
        // No instruction is emitted between this line and the next one, so the listing has two
        // entries at offset 0, 0:2 and 0:3.
        tv_emit_bc_label_assign(e, 0); // continue: a constant-true loop has no test
        tv_emit_bc_set_source_line(e, 3);
        // Label 2 is the start of the finally body, which the listing resolves to offset 5.
        tv_emit_bc_setup_block(e, 2, TV_EMIT_SETUP_BLOCK_FINALLY);
        tv_emit_bc_set_source_line(e, 4);
        // The arguments are the target label and the number of blocks to leave: label 1, past the
        // loop at offset 15, and the single try. A plain jump would bypass the finally body.
        tv_emit_bc_unwind_jump(e, 1, 1);
        // The load leaves no bytes: the three-byte jump at 2 is followed directly by the finally
        // body at 5. It still counts for the stack depth, as None, print and "x" make up
        // n_state=3.
        tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_NONE); // dead: the break left the block
        tv_emit_bc_label_assign(e, 2);
        tv_emit_bc_set_source_line(e, 6);
        tv_emit_bc_load_global(e, q("print"), TV_EMIT_IDOP_GLOBAL_GLOBAL);
        tv_emit_bc_load_const_str(e, q("x"));
        tv_emit_bc_call_function(e, 1, 0, 0);
        tv_emit_bc_pop_top(e);
        // Consumes the entry that the finally body found on the stack, so the jump back reaches
        // label 0 with the same empty stack as the first entry.
        tv_emit_bc_end_finally(e);
        tv_emit_bc_jump(e, 0);
        tv_emit_bc_label_assign(e, 1); // break
        tv_test_return_none(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    EXPECT_EQ(out.listing, "code h\n"
                           "  signature: n_state=3 n_exc_stack=1 scope_flags=0x00 n_pos_args=0 n_kwonly_args=0 n_def_pos_args=0\n"
                           "  prelude: n_info=5 n_cell=0\n"
                           "  args:\n"
                           "  cells:\n"
                           "  lines: 0:2 0:3 2:4 5:6\n"
                           "  0000 SETUP_FINALLY 5\n"
                           "  0002 UNWIND_JUMP 15 depth=1\n"
                           "  0005 LOAD_GLOBAL print\n"
                           "  0007 LOAD_CONST_STRING x\n"
                           "  0009 CALL_FUNCTION n_positional=1 n_keyword=0\n"
                           "  0011 POP_TOP\n"
                           "  0012 END_FINALLY\n"
                           "  0013 JUMP 0\n"
                           "  0015 LOAD_CONST_NONE\n"
                           "  0016 RETURN_VALUE\n");
}
