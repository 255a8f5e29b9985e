// The emitter's output, byte by byte, for code blocks built by hand the way
// the compiler will build them: the prelude, each operand encoding, the
// composite forms, dead-code suppression, the constant tables, short and
// long jumps converging over repeated passes, and the overflow reports.
#include <gtest/gtest.h>

#include <stdio.h>

#include <functional>
#include <random>

#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/unit/emit_test_util.h"

using EmitBytes = TvEmitFixture;

// Takes the first sequence by value, so the caller's bytes stay unchanged while this copy grows
// and is returned.
static TvBytes concat(TvBytes a, const TvBytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Checks the complete encoding from the first prelude byte, where most later tests look at the
// instruction bytes alone. The size byte 0x02 holds n_info 1 shifted left by one with the cell
// count 0 in its low bit, and 0xaf is the one-byte form of 47, 0x80 + 47.
TEST_F(EmitBytes, a_module_block_is_signature_prelude_name_and_instructions) {
    TvTestScope spec;
    spec.name = "<module>";
    // The callback writes the body of the block and is called again for each pass, so it must
    // produce the same instructions every time. The qstr for x is looked up inside it and takes
    // the next free index after the file and the block name.
    TvEmitted out = tv_test_emit(spec, 0, [](emit_t *e) {
        tv_emit_bc_load_const_small_int(e, 47);
        tv_emit_bc_store_global(e, qstr_from_str("x"), TV_EMIT_IDOP_GLOBAL_NAME);
        tv_test_return_none(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    // n_state 1; n_info 1 (the name, no line entry), no cells; name is qstr
    // index 1 (0 is the file); STORE_NAME x uses index 2.
    EXPECT_EQ(out.code, (TvBytes{0x00, 0x02, 0x01, 0xaf, 0x16, 0x02, 0x51, 0x63}));
    // Without a jump in the block nothing can shrink, so the first emit pass is already final.
    EXPECT_EQ(out.emit_passes, 1);
}

// Integers from -16 to 47 are folded into the opcode as 0x80 + value, which gives 0x70 to 0xaf.
// Others follow opcode 0x22 as 7-bit groups, highest group first, with 0x80 set on all but the
// last byte. Values beyond the small-int range move to the object table.
TEST_F(EmitBytes, small_integers_take_one_byte_from_minus_16_to_47) {
    struct Case {
        tv_int_t value;
        TvBytes bytes;
    };
    // The first group carries the sign in bit 0x40. So -17 fits in one group as 0x6f, but 64 would
    // read as negative in one group and needs a leading zero group: 0x80 0x40. In the same way -65
    // needs 0xff 0x3f. The largest small int starts with group 3, whose sign bit is clear,
    // followed by four full groups.
    const Case cases[] = {
        {-16, {0x70}},
        {0, {0x80}},
        {47, {0xaf}},
        {48, {0x22, 0x30}},
        {-17, {0x22, 0x6f}},
        {64, {0x22, 0x80, 0x40}},
        {-65, {0x22, 0xff, 0x3f}},
        {TV_SMALL_INT_MAX, {0x22, 0x83, 0xff, 0xff, 0xff, 0x7f}},
        {TV_SMALL_INT_MAX + 1, {0x23, 0x00}}, // an int object in the object table
        {TV_SMALL_INT_MIN - 1, {0x23, 0x00}},
    };
    for (const Case &c : cases) {
        TvEmitted out = tv_test_emit(TvTestScope{}, 0, [&](emit_t *e) {
            tv_emit_bc_load_const_small_int(e, c.value);
            // The pop brings the stack back to empty, so the closing return of None adds the same
            // two bytes, 0x51 0x63, to each case.
            tv_emit_bc_pop_top(e);
            tv_test_return_none(e);
        });
        EXPECT_EQ(out.ops, concat(c.bytes, {0x59, 0x51, 0x63})) << c.value;
        // Opcode 0x23 carries just a table index, so the bytes alone can't show which integer was
        // stored. The listing prints the object, which proves that the value one past the limit
        // was kept exactly.
        if (c.bytes[0] == 0x23) {
            EXPECT_NE(out.listing.find("LOAD_CONST_OBJ 0 (" + std::to_string(c.value) + ")"), std::string::npos)
                << out.listing;
        }
    }
}

// Fast locals 0 to 15 are folded into the opcode, loads from 0xb0 and stores from 0xc0, so slot 15
// loads as 0xbf and slot 16 becomes 0x24 0x10. Cell accesses and deletes have no folded form: even
// cell 3 takes an operand byte.
TEST_F(EmitBytes, locals_past_the_sixteenth_and_cells_use_operand_forms) {
    TvTestScope spec;
    // Slot 16 is the first one past the folded range, and 17 locals make it a valid slot.
    spec.n_locals = 17;
    TvEmitted out = tv_test_emit(spec, 0, [](emit_t *e) {
        qstr q = qstr_from_str("v");
        tv_emit_bc_load_local(e, q, 15, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_load_local(e, q, 16, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_store_local(e, q, 0, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_store_local(e, q, 16, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_load_local(e, q, 3, TV_EMIT_IDOP_LOCAL_DEREF);
        // 200 is 1 * 128 + 72, so its operand takes two groups, 0x81 0x48.
        tv_emit_bc_store_local(e, q, 200, TV_EMIT_IDOP_LOCAL_DEREF);
        tv_emit_bc_delete_local(e, q, 2, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_delete_local(e, q, 2, TV_EMIT_IDOP_LOCAL_DEREF);
        tv_test_return_none(e);
    });
    EXPECT_EQ(out.ops, (TvBytes{0xbf, 0x24, 0x10, 0xc0, 0x26, 0x10, 0x25, 0x03, 0x27, 0x81, 0x48, 0x28, 0x02,
                                0x29, 0x02, 0x51, 0x63}));
}

// Some operations have no opcode of their own and are written as several. The nulls stand in for
// operands, because the emitter tracks stack depth and not values, and each group consumes what it
// pushed so that the depth returns to zero.
TEST_F(EmitBytes, composite_forms_are_the_documented_sequences) {
    TvEmitted out = tv_test_emit(TvTestScope{}, 1, [](emit_t *e) {
        qstr a = qstr_from_str("a");
        tv_emit_bc_load_null(e);
        tv_emit_bc_load_null(e);
        tv_emit_bc_binary_op(e, TV_BINARY_OP_NOT_IN); // IN, NOT
        tv_emit_bc_pop_top(e);
        tv_emit_bc_load_null(e);
        tv_emit_bc_load_null(e);
        tv_emit_bc_binary_op(e, TV_BINARY_OP_IS_NOT); // IS, NOT
        // Deletion is a store of null. The null is pushed last, so ROT_TWO has to bring the object
        // back above it, the order in which STORE_ATTR finds its operands. Deleting a subscript
        // does the same with ROT_THREE, as two operands lie beneath the null.
        tv_emit_bc_delete_attr(e, a);                 // LOAD_NULL, ROT_TWO, STORE_ATTR
        tv_emit_bc_load_null(e);
        tv_emit_bc_load_null(e);
        tv_emit_bc_delete_subscr(e); // LOAD_NULL, ROT_THREE, STORE_SUBSCR
        tv_emit_bc_load_null(e);
        tv_emit_bc_load_null(e);
        tv_emit_bc_load_null(e);
        tv_emit_bc_binary_op(e, TV_BINARY_OP_INPLACE_ADD);
        tv_emit_bc_binary_op(e, TV_BINARY_OP_POWER);
        tv_emit_bc_unary_op(e, TV_UNARY_OP_INVERT);
        tv_emit_bc_pop_top(e);
        tv_emit_bc_load_null(e);
        // The handler label is placed by the cleanup call below, after its LOAD_CONST_NONE. The
        // offset is therefore 2: one byte for the POP_TOP and one for the None, landing on
        // WITH_CLEANUP.
        tv_emit_bc_setup_block(e, 0, TV_EMIT_SETUP_BLOCK_WITH);
        tv_emit_bc_pop_top(e);
        tv_emit_bc_with_cleanup(e, 0); // LOAD_CONST_NONE, label, WITH_CLEANUP
        tv_emit_bc_end_finally(e);
        tv_test_return_none(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    // The qstr a is index 2 (file, f, a).
    EXPECT_EQ(out.ops, (TvBytes{0x53, 0x53, 0xdd, 0xd3, 0x59, 0x53, 0x53, 0xde, 0xd3, 0x53, 0x5a, 0x18, 0x02, 0x53,
                                0x53, 0x53, 0x5b, 0x56, 0x53, 0x53, 0x53, 0xe5, 0xf9, 0xd2, 0x59, 0x53, 0x47, 0x02, 0x59, 0x51, 0x5c,
                                0x5d, 0x51, 0x63}));
}

// A call operand is the keyword count shifted left by eight plus the positional count. Two
// positional and one keyword argument give 0x102, or 258, which is written in 7-bit groups as 0x82
// 0x02.
TEST_F(EmitBytes, call_operands_pack_positional_and_keyword_counts) {
    TvEmitted out = tv_test_emit(TvTestScope{}, 0, [](emit_t *e) {
        qstr f = qstr_from_str("g");
        tv_emit_bc_load_global(e, f, TV_EMIT_IDOP_GLOBAL_GLOBAL);
        tv_emit_bc_load_const_small_int(e, 1);
        tv_emit_bc_load_const_small_int(e, 2);
        // A keyword argument occupies two stack slots, its name and then its value, so this call
        // has the function and four more slots beneath its result.
        tv_emit_bc_load_const_str(e, f);
        tv_emit_bc_load_const_small_int(e, 3);
        tv_emit_bc_call_function(e, 2, 1, 0); // operand 0x102
        tv_emit_bc_load_method(e, f, false);
        tv_emit_bc_load_null(e);
        // The star form finds its bitmap on top of the arguments, which is one more slot for the
        // call to pop. The operand still counts just the one positional argument.
        tv_emit_bc_load_const_small_int(e, 1); // star bitmap
        tv_emit_bc_call_method(e, 1, 0, 1);    // the * form
        tv_emit_bc_pop_top(e);
        tv_test_return_none(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    EXPECT_EQ(out.ops, (TvBytes{0x12, 0x02, 0x81, 0x82, 0x10, 0x02, 0x83, 0x34, 0x82, 0x02, 0x14, 0x02, 0x53, 0x81,
                                0x37, 0x01, 0x59, 0x51, 0x63}));
    // Stack: g, 1, 2, "g", 3 is the deepest point; n_state = 5 with no locals.
    tv_bc_prelude_t p;
    // The required depth is worked out over the whole body, then written to the prelude, so
    // decoding the finished prelude is how the test reads it back.
    tv_bc_decode_prelude(out.code.data(), &p);
    EXPECT_EQ(p.sig.n_state, 5u);
}

// Return, raise and an unconditional jump each switch output off, and the next label switches it
// on again. The body needs no closing return, since it ends in a jump and whatever follows is
// dead.
TEST_F(EmitBytes, code_after_return_raise_or_jump_produces_no_bytes_until_a_label) {
    TvEmitted out = tv_test_emit(TvTestScope{}, 2, [](emit_t *e) {
        tv_emit_bc_load_const_small_int(e, 1);
        tv_emit_bc_return_value(e);
        tv_emit_bc_load_const_small_int(e, 2); // dead
        tv_emit_bc_pop_top(e);                 // dead
        // Were this jump written, two more bytes would separate the RETURN from L0, L0 would no
        // longer be at offset 2 and the final jump would encode differently.
        tv_emit_bc_jump(e, 1);                 // dead: no jump is counted
        tv_emit_bc_label_assign(e, 0);
        tv_emit_bc_load_const_small_int(e, 3);
        tv_emit_bc_raise_varargs(e, 1);
        tv_emit_bc_load_const_small_int(e, 4); // dead
        tv_emit_bc_pop_top(e);                 // dead
        tv_emit_bc_label_assign(e, 1);
        // The JUMP occupies bytes 4 and 5 and its offset counts from its end, 6, so reaching L0 at
        // 2 takes -4. Short signed offsets are stored plus 64, which gives 60, or 0x3c.
        tv_emit_bc_jump(e, 0);
        tv_emit_bc_load_const_small_int(e, 5); // dead
        tv_emit_bc_pop_top(e);                 // dead
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    // 1, RETURN | L0: 3, RAISE_OBJ | L1: JUMP L0 (offset 2 - 6 = -4, short: 60)
    EXPECT_EQ(out.ops, (TvBytes{0x81, 0x63, 0x83, 0x65, 0x42, 0x3c}));
}

TEST_F(EmitBytes, functions_and_closures_take_child_indices_in_order) {
    tv_raw_code_t *children[3];
    TvEmitted out = tv_test_emit(TvTestScope{}, 0, [&](emit_t *e) {
        // The callback runs in several passes, so the children are created in the stack-size pass
        // and reused afterwards. That way the later passes hand the emitter the same three
        // pointers.
        if (e->pass == TV_PASS_STACK_SIZE) {
            for (auto &c : children) {
                c = tv_emit_glue_new_raw_code();
            }
        }
        // Child indices follow the order in which the functions are made: 0, 1, 2. Without
        // defaults the plain MAKE_FUNCTION opcode, 0x32, is enough.
        tv_emit_bc_make_function(e, children[0], 0, 0);
        tv_emit_bc_pop_top(e);
        tv_emit_bc_load_null(e);
        tv_emit_bc_load_null(e);
        tv_emit_bc_make_function(e, children[1], 1, 0); // DEFARGS pops the two defaults
        tv_emit_bc_pop_top(e);
        tv_emit_bc_load_null(e);
        tv_emit_bc_load_null(e);
        // Arguments after the child are the closed-over count and the two default counts. The
        // count of 2 is a raw byte after the child index, and the two nulls above stand in for the
        // captured cells.
        tv_emit_bc_make_closure(e, children[2], 2, 0, 0);
        tv_emit_bc_pop_top(e);
        tv_test_return_none(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    EXPECT_EQ(out.ops, (TvBytes{0x32, 0x00, 0x59, 0x53, 0x53, 0x33, 0x01, 0x59, 0x53, 0x53, 0x20, 0x02, 0x02, 0x59,
                                0x51, 0x63}));
    EXPECT_NE(out.listing.find("MAKE_CLOSURE child 2 n_closed_over=2"), std::string::npos) << out.listing;
}

// Constants are matched by value and by type, not by Python equality or by address. The nine loads
// use indices 0 0 1 2 3 3 4 5 5, leaving six entries.
TEST_F(EmitBytes, equal_constants_share_an_entry_but_zero_and_minus_zero_do_not) {
    size_t n_obj = 0;
    TvEmitted out = tv_test_emit(TvTestScope{}, 0, [&](emit_t *e) {
        tv_obj_t t1_items[] = {tv_obj_new_small_int(1), tv_obj_new_float(2.5f)};
        tv_obj_t t2_items[] = {tv_obj_new_small_int(1), tv_obj_new_float(2.5f)};
        // True equals 1 in Python, yet this tuple has to keep an entry apart from (1, 2.5);
        // sharing one would make a program print 1 where it wrote True.
        tv_obj_t t3_items[] = {tv_const_true, tv_obj_new_float(2.5f)};
        const tv_obj_t consts[] = {
            tv_obj_new_float(1.5f),  tv_obj_new_float(1.5f),  tv_obj_new_float(0.0f),
            tv_obj_new_float(-0.0f), tv_obj_new_tuple(2, t1_items), tv_obj_new_tuple(2, t2_items),
            tv_obj_new_tuple(2, t3_items), tv_obj_new_str("a long string constant", 22),
            tv_obj_new_str("a long string constant", 22),
        };
        for (tv_obj_t c : consts) {
            tv_emit_bc_load_const_obj(e, c);
            tv_emit_bc_pop_top(e);
        }
        tv_test_return_none(e);
        // Each pass overwrites this count, so after the emit it holds the value from the last
        // pass, which has to agree with the table size reported in the result.
        n_obj = e->emit_common->const_obj_len;
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    EXPECT_EQ(out.ops, (TvBytes{0x23, 0, 0x59, 0x23, 0, 0x59, 0x23, 1, 0x59, 0x23, 2, 0x59, 0x23, 3, 0x59, 0x23, 3,
                                0x59, 0x23, 4, 0x59, 0x23, 5, 0x59, 0x23, 5, 0x59, 0x51, 0x63}));
    EXPECT_EQ(out.n_obj, 6u);
    EXPECT_EQ(n_obj, 6u);
}

TEST_F(EmitBytes, many_constants_keep_their_first_index_as_the_table_grows) {
    // 200 floats and 100 strings, each used twice, the second round in
    // reverse; objects are made afresh in every pass.
    TvEmitted out = tv_test_emit(TvTestScope{}, 0, [](emit_t *e) {
        // Round 0 adds the constants in ascending order and round 1 looks them up from 299 down to
        // 0. As the objects are new each time, a lookup can only succeed by comparing contents.
        // The floats are multiples of 0.25, which a float represents exactly, so all 200 are
        // distinct.
        for (int round = 0; round < 2; round++) {
            for (int k = 0; k < 300; k++) {
                int i = round == 0 ? k : 299 - k;
                char text[16];
                snprintf(text, sizeof(text), "constant %03d", i);
                // The length 12 is the nine characters of "constant " plus three digits.
                tv_emit_bc_load_const_obj(e, i < 200 ? tv_obj_new_float(0.25f * (float)i) : tv_obj_new_str(text, 12));
                tv_emit_bc_pop_top(e);
            }
        }
        tv_test_return_none(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    EXPECT_EQ(out.n_obj, 300u);
    EXPECT_EQ(out.n_lost_consts, 0u);
    std::vector<size_t> indices;
    // The walk steps over each load and the one-byte POP_TOP behind it. It ends by itself at the
    // LOAD_CONST_NONE of the closing return, the first opcode in that position that is not a load
    // from the table.
    for (const uint8_t *ip = out.ops.data(); *ip == TV_BC_LOAD_CONST_OBJ; ip += tv_bc_insn_size(ip) + 1) {
        const uint8_t *p = ip + 1;
        indices.push_back(tv_decode_uint(&p));
    }
    ASSERT_EQ(indices.size(), 600u);
    // Slot 300 + k of the list belongs to the kth load of the reversed round, which loaded
    // constant 299 - k.
    for (size_t k = 0; k < 300; k++) {
        EXPECT_EQ(indices[k], k);
        EXPECT_EQ(indices[300 + k], 299 - k);
    }
    // The table still holds the first objects, kept alive through collections.
    for (size_t k = 200; k < 300; k += 7) {
        // The strings start at index 200. The trailing newline in the pattern stops a longer line
        // from matching.
        char line[64];
        snprintf(line, sizeof(line), "LOAD_CONST_OBJ %zu ('constant %03zu')\n", k, k);
        EXPECT_NE(out.listing.find(line), std::string::npos) << line;
    }
}

TEST_F(EmitBytes, the_prelude_names_the_parameters_and_lists_the_cells) {
    // def f(a, b=2, *, k, **kw) with b captured by an inner function.
    TvTestScope spec;
    // Four locals are the three named parameters plus the one for **kw. With one stack slot for
    // the loaded value the frame needs five, stored as 4 because the prelude records n_state minus
    // one.
    spec.n_pos = 2;
    spec.n_def = 1;
    spec.n_kwonly = 1;
    spec.n_locals = 4;
    spec.exc_stack = 1;
    spec.flags = TV_SCOPE_FLAG_VARKEYWORDS;
    // b is both a parameter and a cell, so it appears twice in the prelude: its name among the
    // parameters and its slot, 1, in the cell section. kw is flagged as the double-star parameter
    // and is represented by the scope flag, not by a name.
    spec.ids = {{ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 0, "a"},
                {ID_INFO_KIND_CELL, ID_FLAG_IS_PARAM, 1, "b"},
                {ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 2, "k"},
                {ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM, 3, "kw"}};
    TvEmitted out = tv_test_emit(spec, 0, [](emit_t *e) {
        tv_emit_bc_set_source_line(e, 3);
        tv_emit_bc_load_local(e, 0, 0, TV_EMIT_IDOP_LOCAL_FAST);
        tv_emit_bc_return_value(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    // S = 1 + 4 - 1 = 4, E = 1, P = 2 -> 0x26 with more to come; then F bit 1
    // (0x02) and D, K: second byte K=1, D=1: 0x09 with more; third byte F=1:
    // 0x40. Prelude size: n_info = name + 3 params + one line entry = 5, one
    // cell: 0x0b. Names: f=1 a=2 b=3 k=4; line entry 0 bytes 2 lines: 0x40.
    // Closure section: slot 1.
    EXPECT_EQ(out.code, (TvBytes{0xa6, 0x89, 0x40, 0x0b, 0x01, 0x02, 0x03, 0x04, 0x40, 0x01, 0xb0, 0x63}));
    // Decoding the same bytes checks that the reader agrees with the writer, so the encoding can't
    // change on one side alone without a failure here.
    tv_bc_prelude_t p;
    tv_bc_decode_prelude(out.code.data(), &p);
    EXPECT_EQ(p.sig.n_state, 5u);
    EXPECT_EQ(p.sig.n_exc_stack, 1u);
    EXPECT_EQ(p.sig.scope_flags, (size_t)TV_SCOPE_FLAG_VARKEYWORDS);
    EXPECT_EQ(p.sig.n_pos_args, 2u);
    EXPECT_EQ(p.sig.n_kwonly_args, 1u);
    EXPECT_EQ(p.sig.n_def_pos_args, 1u);
    EXPECT_EQ(p.n_info, 5u);
    EXPECT_EQ(p.n_cell, 1u);
    EXPECT_EQ(p.simple_name, 1u);
    // The instructions begin after three signature bytes, one size byte, five info bytes and one
    // cell slot, which makes 10.
    EXPECT_EQ(p.opcodes, out.code.data() + 10);
    EXPECT_EQ(tv_bc_get_line(p.line_info, p.line_info_top, 0), 3u);
}

TEST_F(EmitBytes, a_parameter_slot_without_a_name_is_written_as_star) {
    // A closure's leading free-variable slot has no parameter entry.
    TvTestScope spec;
    spec.n_pos = 2;
    spec.n_locals = 2;
    // Slot 0 counts as a positional argument, but its entry is a free variable without the
    // parameter flag. The prelude still needs one name per argument slot to keep y in second
    // place, hence the star.
    spec.ids = {{ID_INFO_KIND_FREE, 0, 0, "x"}, {ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 1, "y"}};
    TvEmitted out = tv_test_emit(spec, 0, [](emit_t *e) { tv_test_return_none(e); });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    EXPECT_NE(out.listing.find("  args: * y\n"), std::string::npos) << out.listing;
}

// A one-byte entry holds up to 31 bytes of code in its low five bits and the line step above them.
// 40 bytes and 1 line therefore split into 0x1f (31 bytes, 0 lines) and 0x29 (9 bytes, 1 line).
TEST_F(EmitBytes, line_entries_follow_the_bytecode_offsets) {
    TvEmitted out = tv_test_emit(TvTestScope{}, 0, [](emit_t *e) {
        // The line is already 1 at the start, so this call leaves no entry in the table.
        tv_emit_bc_set_source_line(e, 1);
        tv_test_filler(e, 4);
        // A step of 10 lines is too large for the one-byte form. The two-byte entry 0x84 0x0a has
        // the 4 bytes of code in the low nibble of its first byte and the 10 lines in its second.
        tv_emit_bc_set_source_line(e, 11); // 4 bytes, 10 lines: one two-byte entry
        tv_test_filler(e, 40);
        tv_emit_bc_set_source_line(e, 12); // 40 bytes, 1 line: two entries
        tv_emit_bc_set_source_line(e, 5);  // going back records nothing
        tv_test_return_none(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    tv_bc_prelude_t p;
    tv_bc_decode_prelude(out.code.data(), &p);
    EXPECT_EQ(TvBytes(p.line_info, p.line_info_top), (TvBytes{0x84, 0x0a, 0x1f, 0x29}));
    // Offsets 3 and 4, then 43 and 44, lie on either side of the two boundaries (4, and 4 + 40),
    // so an entry off by one byte would fail here.
    EXPECT_EQ(tv_bc_get_line(p.line_info, p.line_info_top, 3), 1u);
    EXPECT_EQ(tv_bc_get_line(p.line_info, p.line_info_top, 4), 11u);
    EXPECT_EQ(tv_bc_get_line(p.line_info, p.line_info_top, 43), 11u);
    EXPECT_EQ(tv_bc_get_line(p.line_info, p.line_info_top, 44), 12u);
}

// Operands at the edges of the one-, two- and three-byte encodings.
TEST_F(EmitBytes, operands_take_one_two_or_three_bytes_at_the_group_edges) {
    struct Case {
        size_t value;
        TvBytes bytes;
    };
    // Each byte carries 7 bits, so the operand grows at 2^7, 2^14 and 2^21. 0x4000 is 2^14 and
    // becomes 0x81 0x80 0x00, and the last case, 2^21, takes a fourth byte.
    const Case cases[] = {
        {127, {0x25, 0x7f}},
        {128, {0x25, 0x81, 0x00}},
        {0x3fff, {0x25, 0xff, 0x7f}},
        {0x4000, {0x25, 0x81, 0x80, 0x00}},
        {0x1fffff, {0x25, 0xff, 0xff, 0x7f}},
        {0x200000, {0x25, 0x81, 0x80, 0x80, 0x00}},
    };
    for (const Case &c : cases) {
        TvEmitted out = tv_test_emit(TvTestScope{}, 0, [&](emit_t *e) {
            // A cell load is used because its opcode has no folded form, so the operand is written
            // out whatever the value.
            tv_emit_bc_load_local(e, qstr_from_str("v"), c.value, TV_EMIT_IDOP_LOCAL_DEREF);
            tv_emit_bc_pop_top(e);
            tv_test_return_none(e);
        });
        ASSERT_FALSE(out.raised.raised) << out.raised.message;
        EXPECT_EQ(out.ops, concat(c.bytes, {0x59, 0x51, 0x63})) << c.value;
    }
}

// Random blocks of lines, fillers and jumps: the line table is laid out
// with the final offsets, after the jumps between the lines have shrunk,
// so the instruction that starts each line maps back to that line. Each
// line starts with a marker, LOAD_CONST_SMALL_INT of 1000 + the line.
TEST_F(EmitBytes, line_table_matches_the_final_offsets_of_every_line) {
    // The generator is seeded with the loop counter, so a failing seed can be run again and gives
    // the same program.
    for (unsigned seed = 1; seed <= 30; seed++) {
        std::mt19937 rng(seed);
        const size_t n_labels = 16;
        struct Item {
            int kind; // 0 line, 1 filler, 2 forward jump, 3 label, 4 backward jump
            size_t arg;
        };
        // The program is fixed before anything is emitted. Drawing random numbers inside the
        // callback would give each pass a different program, and the offsets could not settle.
        std::vector<Item> prog;
        size_t line = 1, next_label = 0;
        std::vector<size_t> assigned;
        while (next_label < n_labels) {
            switch (rng() % 5) {
                case 0:
                    // Steps are 1 to 9 lines, or up to 3000 about a third of the time, so small
                    // and large line entries are mixed. The line always rises, because going back
                    // records nothing and a marker there could not map to its own line.
                    line += 1 + (rng() % 3 == 0 ? rng() % 3000 : rng() % 9);
                    prog.push_back({0, line});
                    break;
                case 1:
                    prog.push_back({1, 3 + rng() % 90});
                    break;
                case 2:
                    // A forward target is drawn from the labels not yet placed. The loop runs
                    // until all 16 are placed, so each target ends up somewhere in the program.
                    prog.push_back({2, next_label + rng() % (n_labels - next_label)});
                    break;
                case 3:
                    assigned.push_back(next_label);
                    prog.push_back({3, next_label++});
                    break;
                default:
                    // A backward jump needs a label that is already placed. Before the first one
                    // this draw adds nothing.
                    if (!assigned.empty()) {
                        prog.push_back({4, assigned[rng() % assigned.size()]});
                    }
                    break;
            }
        }
        TvEmitted out = tv_test_emit(TvTestScope{}, n_labels, [&](emit_t *e) {
            for (const Item &it : prog) {
                switch (it.kind) {
                    case 0:
                        tv_emit_bc_set_source_line(e, it.arg);
                        // Lines here are at least 2, so markers are at least 1002. That is far
                        // beyond the one-byte integers, and each marker appears as opcode 0x22
                        // with an operand.
                        tv_emit_bc_load_const_small_int(e, (tv_int_t)(1000 + it.arg));
                        tv_emit_bc_pop_top(e);
                        break;
                    case 1:
                        tv_test_filler(e, it.arg);
                        break;
                    case 2:
                    case 4:
                        // The jump pops a condition, so one is pushed first and the depth stays
                        // level on both paths. Forward jumps test for true and backward jumps for
                        // false.
                        tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_TRUE);
                        tv_emit_bc_pop_jump_if(e, it.kind == 2, it.arg);
                        break;
                    case 3:
                        tv_emit_bc_label_assign(e, it.arg);
                        break;
                }
            }
            tv_test_return_none(e);
        });
        ASSERT_FALSE(out.raised.raised) << out.raised.message;
        tv_bc_prelude_t p;
        tv_bc_decode_prelude(out.code.data(), &p);
        size_t markers = 0;
        // Stepping by instruction size keeps the walk on opcode boundaries, so a 0x22 byte inside
        // an operand is not mistaken for a marker.
        for (const uint8_t *ip = out.ops.data(); ip < out.ops.data() + out.ops.size(); ip += tv_bc_insn_size(ip)) {
            if (*ip != 0x22) {
                continue;
            }
            const uint8_t *arg = ip + 1;
            tv_int_t value = tv_decode_sint(&arg);
            if (value < 1000) {
                continue; // a filler's constant
            }
            size_t marked = (size_t)value - 1000;
            size_t offset = (size_t)(ip - out.ops.data());
            EXPECT_EQ(tv_bc_get_line(p.line_info, p.line_info_top, offset), marked) << "seed " << seed;
            markers++;
        }
        // The comparison above runs only for markers that are found. Matching their number to the
        // lines in the program makes sure none was lost.
        size_t lines = (size_t)std::count_if(prog.begin(), prog.end(), [](const Item &it) { return it.kind == 0; });
        EXPECT_EQ(markers, lines) << "seed " << seed;
    }
}

// ---- Jumps ----

// A block with one jump and a filler of n bytes between the jump and its
// label; returns the jump's bytes.
static TvBytes jump_bytes(int kind, size_t n) {
    TvEmitted out = tv_test_emit(TvTestScope{}, 2, [&](emit_t *e) {
        switch (kind) {
            case 0: // backward JUMP over n bytes
                // The label is at offset 0 and the jump at n. Label 1 goes right after the jump
                // because the code there would otherwise be dead and the closing return would not
                // be written.
                tv_emit_bc_label_assign(e, 0);
                tv_test_filler(e, n);
                tv_emit_bc_jump(e, 0);
                tv_emit_bc_label_assign(e, 1);
                break;
            case 1: // forward POP_JUMP_IF_FALSE (signed)
                tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_TRUE);
                tv_emit_bc_pop_jump_if(e, false, 0);
                tv_test_filler(e, n);
                tv_emit_bc_label_assign(e, 0);
                break;
            case 2: // forward SETUP_FINALLY (unsigned)
                tv_emit_bc_setup_block(e, 0, TV_EMIT_SETUP_BLOCK_FINALLY);
                tv_test_filler(e, n);
                tv_emit_bc_label_assign(e, 0);
                break;
        }
        tv_test_return_none(e);
    });
    EXPECT_FALSE(out.raised.raised) << out.raised.message;
    // If the emit failed there may be no instruction to look at, so return nothing rather than
    // read past the end; the caller's comparison then fails too.
    if (out.ops.size() < 3) {
        return {};
    }
    // The jump follows the filler in the backward case, follows the one-byte LOAD_CONST_TRUE in
    // the conditional case, and comes first in the SETUP_FINALLY case.
    size_t at = kind == 0 ? n : kind == 1 ? 1 : 0;
    const uint8_t *ip = out.ops.data() + at;
    TvBytes insn(ip, ip + tv_bc_insn_size(ip));
    // The decoded target is the label.
    const uint8_t *p = ip + 1;
    // Decoding moves p to the end of the instruction, and offsets count from there, so p plus the
    // offset must be the label.
    int off = tv_decode_label(&p, tv_bc_jump_is_signed(*ip));
    EXPECT_EQ((int)(p - out.ops.data()) + off, (int)out.labels[0]) << "kind " << kind << " n " << n;
    return insn;
}

TEST_F(EmitBytes, jumps_are_short_exactly_while_the_offset_fits_one_byte) {
    struct Case {
        int kind;
        size_t filler;
        TvBytes insn;
    };
    // The long form stores the low 7 bits with 0x80 set, then the upper 8 bits; signed offsets are
    // first raised by 0x4000. So -66 becomes 16318, written 0xbe 0x7f. In the backward case the
    // filler counts together with the jump's own length: 62 + 2 gives -64, the last offset that
    // fits short.
    const Case cases[] = {
        {0, 62, {0x42, 0x00}},       // offset -64: short
        {0, 63, {0x42, 0xbe, 0x7f}}, // -65 short would be -66 long
        {1, 63, {0x44, 0x7f}},       // +63 signed: short
        {1, 64, {0x44, 0xc0, 0x80}}, // +64: long, 0x4040
        {2, 127, {0x49, 0x7f}},      // +127 unsigned: short
        {2, 128, {0x49, 0x80, 0x01}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(jump_bytes(c.kind, c.filler), c.insn) << "kind " << c.kind << " filler " << c.filler;
    }
}

TEST_F(EmitBytes, a_jump_that_fits_once_another_shrinks_is_found_by_a_repeated_pass) {
    // J1 jumps over J2 and 60 bytes: 63 bytes only once J2 is short.
    TvEmitted out = tv_test_emit(TvTestScope{}, 2, [](emit_t *e) {
        // With both jumps short, J1 ends at 3 and J2 at 6, and label 0 follows the filler at 66,
        // so J1 needs exactly 63. While J2 is still counted as three bytes J1 needs 64 and must
        // stay long, which is why one pass is not enough.
        tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_TRUE);
        tv_emit_bc_pop_jump_if(e, false, 0); // J1
        tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_TRUE);
        tv_emit_bc_pop_jump_if(e, true, 1); // J2
        tv_test_filler(e, 60);
        tv_emit_bc_label_assign(e, 0);
        tv_test_filler(e, 2);
        tv_emit_bc_label_assign(e, 1);
        tv_test_return_none(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    EXPECT_EQ(out.emit_passes, 2);
    // J1 holds 63 + 64 = 0x7f. J2 ends at 6 and aims at 68, so it holds 62 + 64 = 0x7e.
    EXPECT_EQ(TvBytes(out.ops.begin(), out.ops.begin() + 6), (TvBytes{0x52, 0x44, 0x7f, 0x52, 0x43, 0x7e}));
    EXPECT_EQ(out.labels[0], 66u);
    EXPECT_EQ(out.labels[1], 68u);
}

// Random programs of jumps and fillers: every pass run converges, every jump
// lands on its label, and a jump is long only when its offset needs it.
TEST_F(EmitBytes, random_jump_layouts_converge_to_exact_and_minimal_jumps) {
    struct Item {
        int kind; // 0 label, 1 filler, 2 signed jump, 3 unsigned forward jump
        size_t arg;
    };
    int max_passes = 0;
    for (unsigned seed = 1; seed <= 40; seed++) {
        std::mt19937 rng(seed);
        const size_t n_labels = 24;
        std::vector<Item> prog;
        size_t next_label = 0;
        std::vector<size_t> jumps; // the label of each jump, in order
        while (next_label < n_labels) {
            switch (rng() % 4) {
                case 0:
                    prog.push_back({0, next_label++});
                    break;
                case 1:
                    prog.push_back({1, 3 + rng() % 70});
                    break;
                case 2:
                    // A signed jump may aim at any label, before or after it.
                    prog.push_back({2, rng() % n_labels});
                    break;
                default:
                    // The unsigned form can't express a negative offset, so its target has to be a
                    // label that is still to come.
                    prog.push_back({3, next_label + rng() % (n_labels - next_label)});
                    break;
            }
        }
        // Collected in program order, so the jth jump found in the bytes can be paired with the
        // label it was meant for.
        for (const Item &it : prog) {
            if (it.kind >= 2) {
                jumps.push_back(it.arg);
            }
        }
        TvEmitted out = tv_test_emit(TvTestScope{}, n_labels, [&](emit_t *e) {
            for (const Item &it : prog) {
                switch (it.kind) {
                    case 0:
                        tv_emit_bc_label_assign(e, it.arg);
                        break;
                    case 1:
                        tv_test_filler(e, it.arg);
                        break;
                    case 2:
                        tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_TRUE);
                        tv_emit_bc_pop_jump_if(e, true, it.arg);
                        break;
                    case 3:
                        tv_emit_bc_setup_block(e, it.arg, TV_EMIT_SETUP_BLOCK_EXCEPT);
                        break;
                }
            }
            tv_test_return_none(e);
        });
        ASSERT_FALSE(out.raised.raised) << out.raised.message;
        // Checked before the bytes are examined, so that a layout which fails to settle is
        // reported as that and not as a series of wrong jumps.
        ASSERT_LT(out.emit_passes, 100) << "seed " << seed;
        max_passes = std::max(max_passes, out.emit_passes);
        size_t j = 0;
        for (const uint8_t *ip = out.ops.data(); ip < out.ops.data() + out.ops.size(); ip += tv_bc_insn_size(ip)) {
            if (!tv_bc_is_jump(*ip)) {
                continue;
            }
            ASSERT_LT(j, jumps.size());
            bool is_signed = tv_bc_jump_is_signed(*ip);
            const uint8_t *p = ip + 1;
            // The top bit of the first operand byte marks the two-byte form.
            bool is_long = (*p & 0x80) != 0;
            int off = tv_decode_label(&p, is_signed);
            int end = (int)(p - out.ops.data());
            EXPECT_EQ(end + off, (int)out.labels[jumps[j]]) << "seed " << seed << " jump " << j;
            if (is_long) {
                // Short, the jump would end one byte earlier.
                int short_off = (int)out.labels[jumps[j]] - (end - 1);
                int label_ahead = (int)out.labels[jumps[j]] >= end;
                if (label_ahead) {
                    short_off = off; // the label moves back with the jump's end
                }
                // Signed short offsets cover -64 to 63 and unsigned ones 0 to 127, the same 7 bits
                // read in two ways.
                bool fits = is_signed ? short_off >= -64 && short_off <= 63 : short_off >= 0 && short_off <= 127;
                EXPECT_FALSE(fits) << "seed " << seed << " jump " << j << " offset " << off << " could be short";
            }
            j++;
        }
        // Shows that no jump was dropped, which the walk alone would not notice.
        EXPECT_EQ(j, jumps.size()) << "seed " << seed;
    }
    // If all 40 layouts settled in one pass, the test would say nothing about convergence, so at
    // least one has to need a second.
    EXPECT_GE(max_passes, 2) << "no layout needed a repeated emit pass";
}

TEST_F(EmitBytes, a_backward_jump_beyond_the_long_range_raises_bytecode_overflow) {
    struct Case {
        size_t filler;
        bool overflows;
    };
    // JUMP at offset n ends at n + 3: the offset -(n + 3) fits down to -0x4000.
    const Case cases[] = {{0x4000 - 3, false}, {0x4000 - 2, true}, {40000, true}};
    for (const Case &c : cases) {
        TvEmitted out = tv_test_emit(TvTestScope{}, 2, [&](emit_t *e) {
            // The second label, placed after the jump, makes the closing return live, so the
            // accepted case ends like an ordinary block.
            tv_emit_bc_label_assign(e, 0);
            tv_test_filler(e, c.filler);
            tv_emit_bc_jump(e, 0);
            tv_emit_bc_label_assign(e, 1);
            tv_test_return_none(e);
        });
        EXPECT_EQ(out.raised.raised, c.overflows) << c.filler;
        if (c.overflows) {
            EXPECT_EQ(out.raised.type, &tv_type_RuntimeError);
            EXPECT_EQ(out.raised.message, "bytecode overflow");
        } else {
            ASSERT_GE(out.ops.size(), c.filler + 3);
            // The accepted case has offset -0x4000, the lowest possible. Raised by 0x4000 it is 0,
            // which in the long form reads 0x80 0x00.
            EXPECT_EQ(TvBytes(out.ops.begin() + c.filler, out.ops.begin() + c.filler + 3), (TvBytes{0x42, 0x80, 0x00}));
        }
    }
}

TEST_F(EmitBytes, a_forward_jump_beyond_the_long_range_raises_bytecode_overflow) {
    const struct {
        size_t filler;
        bool overflows;
    } cases[] = {{0x7fff, false}, {0x8000, true}};
    for (const auto &c : cases) {
        TvEmitted out = tv_test_emit(TvTestScope{}, 1, [&](emit_t *e) {
            tv_emit_bc_setup_block(e, 0, TV_EMIT_SETUP_BLOCK_EXCEPT);
            tv_test_filler(e, c.filler);
            tv_emit_bc_label_assign(e, 0);
            tv_test_return_none(e);
        });
        EXPECT_EQ(out.raised.raised, c.overflows) << c.filler << " " << out.raised.message;
        if (c.overflows) {
            EXPECT_EQ(out.raised.message, "bytecode overflow");
        } else {
            EXPECT_EQ(TvBytes(out.ops.begin(), out.ops.begin() + 3), (TvBytes{0x48, 0xff, 0xff}));
        }
    }
}

// These counts share an operand with another field or fill a single byte. A positional count of
// 256 written into a call operand would be 0x100, which reads as no positional and one keyword
// argument, so the emitter has to refuse it.
TEST_F(EmitBytes, one_byte_operand_fields_report_overflow_instead_of_truncating) {
    struct Case {
        // Selects the branch of the callback below, and for the cell slot the scope that is built.
        const char *what;
        size_t value;
        const char *error; // "" when it fits
        const char *absent; // an opcode name that must not appear when it does not fit
    };
    const Case cases[] = {
        {"positional", 255, "", ""},
        {"positional", 256, "too many args", "CALL_FUNCTION"},
        {"keyword", 256, "too many args", "CALL_FUNCTION"},
        {"unpack_left", 255, "", ""},
        {"unpack_left", 256, "too many targets before *x", "UNPACK_EX"},
        {"closure", 255, "", ""},
        {"closure", 256, "too many closed-over variables", "MAKE_CLOSURE"},
        {"unwind", 127, "", ""},
        {"unwind", 128, "too many nested blocks", "UNWIND_JUMP"},
        {"cell_slot", 255, "", ""},
        {"cell_slot", 256, "too many local variables for a closure cell", ""},
    };
    for (const Case &c : cases) {
        std::string what = c.what;
        TvTestScope spec;
        if (what == "cell_slot") {
            // One more local than the slot number, so that the slot exists in the frame. The limit
            // comes from the prelude, where a cell's slot is a single byte.
            spec.n_locals = (uint16_t)(c.value + 1);
            spec.ids = {{ID_INFO_KIND_CELL, 0, (uint16_t)c.value, "x"}};
        }
        tv_raw_code_t *child = nullptr;
        // The cell case has no operation that returns a verdict; its limit shows up in the
        // recorded error, so this value is not compared for it.
        bool result = true;
        TvEmitted out = tv_test_emit(spec, 1, [&](emit_t *e) {
            if (e->pass == TV_PASS_STACK_SIZE) {
                child = tv_emit_glue_new_raw_code();
            }
            if (what == "positional" || what == "keyword") {
                tv_emit_bc_load_null(e);
                // Each keyword argument is a name and a value, so it takes two slots. The null
                // pushed before the loop stands for the function itself.
                size_t n = what == "positional" ? c.value : 2 * c.value;
                for (size_t i = 0; i < n; i++) {
                    tv_emit_bc_load_null(e);
                }
                result = tv_emit_bc_call_function(e, what == "positional" ? c.value : 0,
                                                  what == "keyword" ? c.value : 0, 0);
                tv_emit_bc_pop_top(e);
            } else if (what == "unpack_left") {
                tv_emit_bc_load_null(e);
                result = tv_emit_bc_unpack_ex(e, c.value, 2);
                // Unpacking leaves the names before the star, the starred list and the two names
                // after it, hence value + 3 slots. The pops also run when the operation was
                // refused, so the rest of the body is the same in both cases.
                for (size_t i = 0; i < c.value + 3; i++) {
                    tv_emit_bc_pop_top(e);
                }
            } else if (what == "closure") {
                for (size_t i = 0; i < c.value; i++) {
                    tv_emit_bc_load_null(e);
                }
                result = tv_emit_bc_make_closure(e, child, c.value, 0, 0);
                tv_emit_bc_pop_top(e);
            } else if (what == "unwind") {
                // The depth shares its byte with the flag for an iterator to drop, which takes the
                // top bit, so its limit is 127 and not 255.
                result = tv_emit_bc_unwind_jump(e, 0, c.value);
                tv_emit_bc_label_assign(e, 0);
            }
            tv_test_return_none(e);
        });
        EXPECT_EQ(out.error, c.error) << what << " " << c.value;
        if (what != "cell_slot") {
            // The verdict and the error text have to agree: the operation returns true exactly
            // when no error is expected.
            EXPECT_EQ(result, *c.error == 0) << what << " " << c.value;
        }
        if (*c.error == 0) {
            ASSERT_FALSE(out.raised.raised) << out.raised.message;
        }
        // A refused operation must leave no instruction behind. An opcode still in the listing
        // would mean that a cut-down operand had been written.
        if (*c.absent != 0) {
            EXPECT_EQ(out.listing.find(c.absent), std::string::npos) << what << " " << c.value << "\n" << out.listing;
        }
    }
}

// A loop iterator built on the stack takes four slots. A break either hands their removal to
// UNWIND_JUMP through a flag, or, with no blocks to leave, pops them with four POP_TOPs before a
// plain jump.
TEST_F(EmitBytes, unwinding_out_of_a_for_loop_marks_or_drops_the_iterator) {
    TvEmitted out = tv_test_emit(TvTestScope{}, 3, [](emit_t *e) {
        tv_emit_bc_load_null(e);
        tv_emit_bc_get_iter(e, true);
        tv_emit_bc_label_assign(e, 0);
        tv_emit_bc_for_iter(e, 1);
        tv_emit_bc_pop_top(e);
        // The operand byte 0x82 is depth 2 with the top bit set for the iterator. The jump offset
        // counts from the end of the whole instruction, depth byte included: from 8 to the exit at
        // 14 is 6.
        tv_emit_bc_unwind_jump(e, 1 | TV_EMIT_BREAK_FROM_FOR, 2); // UNWIND_JUMP, depth 2 + iterator flag
        // The unwind jump ends the live code, so a label is needed for the second break to be
        // written at all.
        tv_emit_bc_label_assign(e, 2);
        tv_emit_bc_unwind_jump(e, 1 | TV_EMIT_BREAK_FROM_FOR, 0); // four POP_TOP and a JUMP
        tv_emit_bc_label_assign(e, 1);
        // Adds no bytes: the return at the exit directly follows the last jump. It has to come
        // after the exit label so that the loop is closed at that point.
        tv_emit_bc_for_iter_end(e);
        tv_test_return_none(e);
    });
    ASSERT_FALSE(out.raised.raised) << out.raised.message;
    // 0 LOAD_NULL, 1 GET_ITER_STACK, 2 FOR_ITER +10, 4 POP_TOP,
    // 5 UNWIND_JUMP +6 (biased 0x46) 0x82, 8 POP_TOP x4, 12 JUMP +0, 14 exit.
    EXPECT_EQ(out.labels[1], 14u) << out.listing;
    EXPECT_EQ(out.ops, (TvBytes{0x53, 0x5f, 0x4b, 0x0a, 0x59, 0x40, 0x46, 0x82, 0x59, 0x59, 0x59, 0x59, 0x42, 0x40,
                                0x51, 0x63}));
}

// Each operation alone: its bytes and its effect on the simulated stack
// depth, which sizes the frame.
TEST_F(EmitBytes, each_operation_writes_its_opcode_and_moves_the_stack_depth_by_its_effect) {
    struct Case {
        const char *what;
        // The operation finds this many slots on the simulated stack, enough for everything it
        // pops.
        int pushed_before;              // LOAD_NULLs that feed the operation
        std::function<void(emit_t *, qstr)> op;
        TvBytes bytes;
        // The net change, pops and pushes together. GET_ITER_STACK replaces one object by four
        // slots and so counts as 3.
        int effect;
        bool ends_block;                // dead code follows
    };
    using Q = qstr;
    // Name operands are 0x02 because the qstr comes after the file and the block name. Packed
    // operands follow their own rules: a comprehension store keeps the kind in the low two bits,
    // so depth 3 for a list is 0x0c, and the starred unpack of 1 and 2 is 2 * 256 + 1, written
    // 0x84 0x01.
    const Case cases[] = {
        {"yield", 1, [](emit_t *e, Q) { tv_emit_bc_yield(e, TV_EMIT_YIELD_VALUE); }, {0x67}, 0, false},
        {"yield from", 2, [](emit_t *e, Q) { tv_emit_bc_yield(e, TV_EMIT_YIELD_FROM); }, {0x68}, -1, false},
        {"import name", 2, [](emit_t *e, Q q) { tv_emit_bc_import_name(e, q); }, {0x1b, 0x02}, -1, false},
        {"import from", 1, [](emit_t *e, Q q) { tv_emit_bc_import_from(e, q); }, {0x1c, 0x02}, 1, false},
        {"import star", 1, [](emit_t *e, Q) { tv_emit_bc_import_star(e); }, {0x69}, -1, false},
        {"re-raise", 0, [](emit_t *e, Q) { tv_emit_bc_raise_varargs(e, 0); }, {0x64}, 0, true},
        {"raise", 1, [](emit_t *e, Q) { tv_emit_bc_raise_varargs(e, 1); }, {0x65}, -1, true},
        {"raise from", 2, [](emit_t *e, Q) { tv_emit_bc_raise_varargs(e, 2); }, {0x66}, -2, true},
        {"build class", 0, [](emit_t *e, Q) { tv_emit_bc_load_build_class(e); }, {0x54}, 1, false},
        {"dup two", 2, [](emit_t *e, Q) { tv_emit_bc_dup_top_two(e); }, {0x58}, 2, false},
        {"rot three", 3, [](emit_t *e, Q) { tv_emit_bc_rot_three(e); }, {0x5b}, 0, false},
        {"get iter", 1, [](emit_t *e, Q) { tv_emit_bc_get_iter(e, false); }, {0x5e}, 0, false},
        {"get iter stack", 1, [](emit_t *e, Q) { tv_emit_bc_get_iter(e, true); }, {0x5f}, 3, false},
        {"store comp list", 2, [](emit_t *e, Q) { tv_emit_bc_store_comp(e, 0, 3); }, {0x2f, 0x0c}, -1, false},
        {"store comp dict", 3, [](emit_t *e, Q) { tv_emit_bc_store_comp(e, 1, 1); }, {0x2f, 0x05}, -2, false},
        {"unpack", 1, [](emit_t *e, Q) { tv_emit_bc_unpack_sequence(e, 3); }, {0x30, 0x03}, 2, false},
        {"unpack star", 1, [](emit_t *e, Q) { tv_emit_bc_unpack_ex(e, 1, 2); }, {0x31, 0x84, 0x01}, 3, false},
        {"slice", 2, [](emit_t *e, Q) { tv_emit_bc_build(e, 2, TV_EMIT_BUILD_SLICE); }, {0x2e, 0x02}, -1, false},
        {"set", 2, [](emit_t *e, Q) { tv_emit_bc_build(e, 2, TV_EMIT_BUILD_SET); }, {0x2d, 0x02}, -1, false},
        {"empty list", 0, [](emit_t *e, Q) { tv_emit_bc_build(e, 0, TV_EMIT_BUILD_LIST); }, {0x2b, 0x00}, 1, false},
        {"map", 0, [](emit_t *e, Q) { tv_emit_bc_build(e, 300, TV_EMIT_BUILD_MAP); }, {0x2c, 0x82, 0x2c}, 1, false},
        {"store map", 3, [](emit_t *e, Q) { tv_emit_bc_store_map(e); }, {0x62}, -2, false},
        {"super method", 3, [](emit_t *e, Q q) { tv_emit_bc_load_method(e, q, true); }, {0x15, 0x02}, -1, false},
        {"store attr", 2, [](emit_t *e, Q q) { tv_emit_bc_store_attr(e, q); }, {0x18, 0x02}, -2, false},
        {"load attr", 1, [](emit_t *e, Q q) { tv_emit_bc_load_attr(e, q); }, {0x13, 0x02}, 0, false},
        {"load subscr", 2, [](emit_t *e, Q) { tv_emit_bc_load_subscr(e); }, {0x55}, -1, false},
        {"store subscr", 3, [](emit_t *e, Q) { tv_emit_bc_store_subscr(e); }, {0x56}, -3, false},
        {"delete name", 0, [](emit_t *e, Q q) { tv_emit_bc_delete_global(e, q, TV_EMIT_IDOP_GLOBAL_NAME); }, {0x19, 0x02}, 0, false},
        {"delete global", 0, [](emit_t *e, Q q) { tv_emit_bc_delete_global(e, q, TV_EMIT_IDOP_GLOBAL_GLOBAL); }, {0x1a, 0x02}, 0, false},
        {"store global", 1, [](emit_t *e, Q q) { tv_emit_bc_store_global(e, q, TV_EMIT_IDOP_GLOBAL_GLOBAL); }, {0x17, 0x02}, -1, false},
        {"load name", 0, [](emit_t *e, Q q) { tv_emit_bc_load_global(e, q, TV_EMIT_IDOP_GLOBAL_NAME); }, {0x11, 0x02}, 1, false},
        {"False", 0, [](emit_t *e, Q) { tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_FALSE); }, {0x50}, 1, false},
        {"True", 0, [](emit_t *e, Q) { tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_TRUE); }, {0x52}, 1, false},
        {"None", 0, [](emit_t *e, Q) { tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_NONE); }, {0x51}, 1, false},
        {"...", 0, [](emit_t *e, Q) { tv_emit_bc_load_const_tok(e, TV_TOKEN_ELLIPSIS); }, {0x23, 0x00}, 1, false},
        {"int word", 0, [](emit_t *e, Q) { tv_emit_bc_load_const_obj(e, tv_obj_new_small_int(5)); }, {0x85}, 1, false},
        {"qstr word", 0, [](emit_t *e, Q q) { tv_emit_bc_load_const_obj(e, tv_obj_new_qstr(q)); }, {0x10, 0x02}, 1, false},
        {"True word", 0, [](emit_t *e, Q) { tv_emit_bc_load_const_obj(e, tv_const_true); }, {0x52}, 1, false},
        {"negate", 1, [](emit_t *e, Q) { tv_emit_bc_unary_op(e, TV_UNARY_OP_NEGATIVE); }, {0xd1}, 0, false},
        {"compare", 2, [](emit_t *e, Q) { tv_emit_bc_binary_op(e, TV_BINARY_OP_EXCEPTION_MATCH); }, {0xdf}, -1, false},
        {"method", 1, [](emit_t *e, Q q) { tv_emit_bc_load_method(e, q, false); }, {0x14, 0x02}, 1, false},
        {"call method kw", 4, [](emit_t *e, Q) { tv_emit_bc_call_method(e, 0, 1, 0); }, {0x36, 0x82, 0x00}, -3, false},
        {"call var", 3, [](emit_t *e, Q) { tv_emit_bc_call_function(e, 1, 0, 1); }, {0x35, 0x01}, -2, false},
        {"closure defargs", 3, [](emit_t *e, Q) { tv_emit_bc_make_closure(e, nullptr, 1, 1, 0); }, {0x21, 0x00, 0x01}, -2, false},
        {"end finally", 1, [](emit_t *e, Q) { tv_emit_bc_end_finally(e); }, {0x5d}, -1, false},
        {"except handler", 0, [](emit_t *e, Q) { tv_emit_bc_start_except_handler(e); tv_emit_bc_end_except_handler(e); }, {0x5d}, 0, false},
        {"setup with", 1, [](emit_t *e, Q) { tv_emit_bc_setup_block(e, 0, TV_EMIT_SETUP_BLOCK_WITH); tv_emit_bc_label_assign(e, 0); }, {0x47, 0x00}, 2, false},
        {"jump if true or pop", 1, [](emit_t *e, Q) { tv_emit_bc_jump_if_or_pop(e, true, 0); tv_emit_bc_label_assign(e, 0); }, {0x45, 0x00}, -1, false},
        {"jump if false or pop", 1, [](emit_t *e, Q) { tv_emit_bc_jump_if_or_pop(e, false, 0); tv_emit_bc_label_assign(e, 0); }, {0x46, 0x00}, -1, false},
        {"pop except jump", 0, [](emit_t *e, Q) { tv_emit_bc_pop_except_jump(e, 0); }, {0x4a, 0x00}, 0, true},
    };
    for (const Case &c : cases) {
        // Starts at a depth no case expects, so a callback that never got this far fails the
        // comparison at the end.
        int depth_after = -100;
        TvEmitted out = tv_test_emit(TvTestScope{}, 1, [&](emit_t *e) {
            qstr q = qstr_from_str("name");
            for (int i = 0; i < c.pushed_before; i++) {
                tv_emit_bc_load_null(e);
            }
            c.op(e, q);
            // Read straight after the operation, before the cleanup below changes the depth again.
            depth_after = (int)e->stack_size;
            // After an operation that ends the block, the pops and the return would be dead and
            // missing from the bytes. The label makes them live again and adds no bytes of its
            // own.
            if (c.ends_block) {
                tv_emit_bc_label_assign(e, 0);
            }
            // Empties the stack, so the closing return is written at depth zero whatever the
            // operation left behind.
            for (int i = 0; i < depth_after; i++) {
                tv_emit_bc_pop_top(e);
            }
            tv_test_return_none(e);
        });
        ASSERT_FALSE(out.raised.raised) << c.what << ": " << out.raised.message;
        // Parentheses are needed here: braces would build a two-element list instead of repeating
        // 0x53. For "dup two" the whole sequence is two 0x53, 0x58, four 0x59, then 0x51 0x63.
        TvBytes expected(c.pushed_before, 0x53);
        expected = concat(expected, c.bytes);
        // The bound at zero matters because the count is converted to an unsigned size, and a
        // negative depth would ask for an enormous vector.
        expected = concat(expected, TvBytes(std::max(depth_after, 0), 0x59));
        expected = concat(expected, {0x51, 0x63});
        EXPECT_EQ(out.ops, expected) << c.what;
        EXPECT_EQ(depth_after, c.pushed_before + c.effect) << c.what;
    }
}
