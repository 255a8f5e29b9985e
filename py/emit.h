// The bytecode emitter's interface: the raw-code record that carries a
// compiled function, the module's constant tables, and the operations the
// compiler (py/compile.cpp) calls per instruction family while it walks a
// scope through the passes. py/emitbc.cpp implements the operations,
// py/emitglue.cpp the raw-code records; the format is py/bc.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/bc.h"
#include "py/errtext.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/scope.h"
#include "py/token.h"

// ---- Raw code ----

enum tv_raw_code_kind_t : uint8_t {
    TV_CODE_UNUSED = 0,
    TV_CODE_RESERVED = 1, // created, no code yet
    TV_CODE_BYTECODE = 2,
    TV_CODE_NATIVE_PY = 3, // the native kinds are never produced
    TV_CODE_NATIVE_VIPER = 4,
    TV_CODE_NATIVE_ASM = 5,
};

struct tv_raw_code_t {
    uint8_t proto_fun_indicator[2]; // always zero: tells a raw code from other prototype records
    uint8_t kind;                   // tv_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;        // the code block: prelude, then instructions
    tv_raw_code_t **children;       // raw codes defined directly inside, by child index
    uint32_t fun_data_len;          // bytes of the code block
    uint16_t n_children;
};
static_assert(sizeof(tv_raw_code_t) == 20);

// A zeroed raw code of kind TV_CODE_RESERVED. Raises MemoryError.
tv_raw_code_t *tv_emit_glue_new_raw_code();
// Gives rc its code block and children; the kind becomes TV_CODE_BYTECODE and
// the generator and async bits come from scope_flags.
void tv_emit_glue_assign_bytecode(tv_raw_code_t *rc, const uint8_t *code, size_t code_len,
                                  tv_raw_code_t **children, size_t n_children, uint16_t scope_flags);

// ---- Module constants ----

// Operands that name a qstr or a constant object index these tables, which
// all code of one module shares. Entry 0 of the qstr table is the source
// file's name.
struct tv_module_constants_t {
    const qstr_short_t *qstr_table;
    const tv_obj_t *obj_table;
    size_t n_qstr;
    size_t n_obj;
};

// ---- Passes ----

enum pass_kind_t : uint8_t {
    TV_PASS_SCOPE = 1,      // nothing is emitted
    TV_PASS_STACK_SIZE = 2, // depths and provisional offsets; every jump long
    TV_PASS_CODE_SIZE = 3,  // short jumps where they fit; the block is allocated at the end
    TV_PASS_EMIT = 4,       // bytes are written; repeated until the sizes are stable
};

// The state one compilation unit shares between its scopes.
struct tv_emit_common_t {
    pass_kind_t pass;
    size_t ct_cur_child;        // next child index of the scope being emitted
    tv_raw_code_t **children;   // its children by index, filled in the stack-size pass
    qstr *qstr_list;            // the qstr table being built, in index order
    size_t qstr_len;
    size_t qstr_alloc;
    uint32_t *qstr_hash;        // open-addressed index of the table: entry index + 1, 0 = free
    size_t qstr_hash_alloc;     // a power of two, twice qstr_alloc
    tv_obj_t *const_obj_list;   // the object table being built
    size_t const_obj_len;
    size_t const_obj_alloc;
    uint32_t *const_obj_hash;   // open-addressed index of the table: entry index + 1, 0 = free
    size_t const_obj_hash_alloc; // a power of two, at least twice const_obj_len
};

void tv_emit_common_init(tv_emit_common_t *ec, qstr source_file);
void tv_emit_common_deinit(tv_emit_common_t *ec);
// The index of qst in the qstr table, added at the end if new.
size_t tv_emit_common_use_qstr(tv_emit_common_t *ec, qstr qst);
// The index of a constant object, shared only with an entry that is strictly
// equal: same type and value, tuples item by item, 0.0 and -0.0 apart.
size_t tv_emit_common_use_const_obj(tv_emit_common_t *ec, tv_obj_t obj);
// Builds the module's tables (the qstr table in index order, then the object
// table) on the collected heap. Raises MemoryError.
void tv_emit_common_build_constants(tv_emit_common_t *ec, tv_module_constants_t *out);

// ---- The per-scope emitter ----

// The compiler walks a scope through the emitter once after the scope pass,
// in the stack-size pass. The emitter records that walk: the bytes of every
// instruction except the jumps' offsets, and between them the events whose
// placement depends on the jump forms (labels, jumps, line changes). Its end
// of pass then runs the code-size and emit passes itself over the record,
// shrinking jumps until two passes agree, and writes the block once.
struct emit_t {
    pass_kind_t pass;
    bool suppress;         // dead code after a return, raise or jump: dropped until a label
    bool overflow;         // a jump offset did not fit its long form
    bool short_misfit;     // a jump kept short did not fit
    size_t stack_size;     // current simulated value-stack depth
    tv_emit_common_t *emit_common;
    scope_t *scope;
    size_t last_source_line; // the last line the line table advanced to
    size_t max_num_labels;
    uint32_t *label_offsets; // bytecode offset of each label
    size_t code_info_size;   // of the previous pass
    size_t bytecode_size;    // of the previous pass
    size_t n_info;
    size_t n_cell;
    int emit_passes;         // emit passes the last scope needed
    // The record of the stack-size pass: the source-info names (the first
    // names_len bytes), then the instructions, a jump as its opcode (and
    // its trailing byte) alone.
    uint8_t *rec;
    size_t rec_len;
    size_t rec_alloc;
    size_t names_len;
    size_t rec_line_len;     // line-table bytes of the stack-size pass
    size_t rec_line_pos;     // its offset of the last line entry
    // The events, each two variable-length numbers: the record bytes since
    // the previous event, then the kind (low two bits) and its label or
    // line advance.
    uint8_t *events;
    size_t events_len;
    size_t events_alloc;
    size_t events_rec_len; // the record's length at the last event
    // One word per jump in emission order, from the previous pass: the end
    // offset of the jump (bits 1 and up) and whether it was long (bit 0).
    uint32_t *jump_info;
    size_t jump_info_alloc;
    size_t n_jumps;
    size_t children_alloc;   // entries of the emit_common's children array
    tv_rom_error_text_t error; // the first operand that does not fit its field
};

emit_t *tv_emit_bc_new(tv_emit_common_t *ec, size_t max_num_labels);
void tv_emit_bc_free(emit_t *emit);

// Starts the scope pass or the stack-size pass over scope; the stack-size
// pass records the parameter names and everything emitted after them.
void tv_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
// Ends a pass. After the stack-size pass it runs the code-size pass and the
// emit passes over the record until the sizes are stable, then raises
// RuntimeError "bytecode overflow" if a jump could not be encoded, or writes
// the code block and gives it to the scope's raw code. Returns false: no
// pass has to be run again by the caller.
bool tv_emit_bc_end_pass(emit_t *emit);

// The first operand error of this pass, or null. Operations whose operand
// field is one byte wide return false (and emit nothing) when the value does
// not fit; the compiler turns the message into a SyntaxError.
static inline tv_rom_error_text_t tv_emit_bc_error(const emit_t *emit) {
    return emit->error;
}

// True after a return, raise or unconditional jump until the next label:
// what the compiler emits now is dropped.
static inline bool tv_emit_bc_is_dead_code(const emit_t *emit) {
    return emit->suppress;
}

void tv_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void tv_emit_bc_advance_source_line(emit_t *emit, size_t line);
// The compiler calls this for every node; only a line beyond the last one
// can add to the line table.
static inline void tv_emit_bc_set_source_line(emit_t *emit, size_t line) {
    if (line > emit->last_source_line) {
        tv_emit_bc_advance_source_line(emit, line);
    }
}
void tv_emit_bc_label_assign(emit_t *emit, size_t label);

// Names. Locals and cells by slot; names and globals by qstr.
enum : uint8_t {
    TV_EMIT_IDOP_LOCAL_FAST = 0,
    TV_EMIT_IDOP_LOCAL_DEREF = 1,
    TV_EMIT_IDOP_GLOBAL_NAME = 0,
    TV_EMIT_IDOP_GLOBAL_GLOBAL = 1,
};
void tv_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void tv_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void tv_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void tv_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void tv_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void tv_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);

void tv_emit_bc_load_attr(emit_t *emit, qstr qst);
void tv_emit_bc_store_attr(emit_t *emit, qstr qst);
void tv_emit_bc_delete_attr(emit_t *emit, qstr qst);
void tv_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void tv_emit_bc_load_subscr(emit_t *emit);
void tv_emit_bc_store_subscr(emit_t *emit);
void tv_emit_bc_delete_subscr(emit_t *emit);

// Constants: the tokens None, False, True and ..., small integers, interned
// strings and any other object (through the object table).
void tv_emit_bc_load_const_tok(emit_t *emit, tv_token_kind_t tok);
void tv_emit_bc_load_const_small_int(emit_t *emit, tv_int_t value);
void tv_emit_bc_load_const_str(emit_t *emit, qstr qst);
void tv_emit_bc_load_const_obj(emit_t *emit, tv_obj_t obj);
void tv_emit_bc_load_null(emit_t *emit);
void tv_emit_bc_load_build_class(emit_t *emit);

void tv_emit_bc_dup_top(emit_t *emit);
void tv_emit_bc_dup_top_two(emit_t *emit);
void tv_emit_bc_pop_top(emit_t *emit);
void tv_emit_bc_rot_two(emit_t *emit);
void tv_emit_bc_rot_three(emit_t *emit);

// Jumps. A break label may carry TV_EMIT_BREAK_FROM_FOR: the loop keeps an
// iterator on the stack that leaving it must drop.
inline constexpr size_t TV_EMIT_BREAK_FROM_FOR = 0x8000;
void tv_emit_bc_jump(emit_t *emit, size_t label);
void tv_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void tv_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// Leaves except_depth handler blocks (at most 127) and jumps.
bool tv_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);

enum : uint8_t {
    TV_EMIT_SETUP_BLOCK_WITH = 0,
    TV_EMIT_SETUP_BLOCK_EXCEPT = 1,
    TV_EMIT_SETUP_BLOCK_FINALLY = 2,
};
void tv_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
// LOAD_CONST_NONE, the cleanup label, WITH_CLEANUP.
void tv_emit_bc_with_cleanup(emit_t *emit, size_t label);
void tv_emit_bc_end_finally(emit_t *emit);
void tv_emit_bc_get_iter(emit_t *emit, bool use_stack);
void tv_emit_bc_for_iter(emit_t *emit, size_t label);
// At the loop exit: the four iterator slots are gone.
void tv_emit_bc_for_iter_end(emit_t *emit);
void tv_emit_bc_pop_except_jump(emit_t *emit, size_t label);
// An except handler is entered with the exception pushed; its end is the
// END_FINALLY that re-raises it when no clause matched.
void tv_emit_bc_start_except_handler(emit_t *emit);
void tv_emit_bc_end_except_handler(emit_t *emit);

// Operators: any unary operation up to NOT; binary operations up to POWER,
// and NOT_IN and IS_NOT as IN and IS followed by NOT.
void tv_emit_bc_unary_op(emit_t *emit, tv_unary_op_t op);
void tv_emit_bc_binary_op(emit_t *emit, tv_binary_op_t op);

enum : uint8_t {
    TV_EMIT_BUILD_TUPLE = 0,
    TV_EMIT_BUILD_LIST = 1,
    TV_EMIT_BUILD_MAP = 2,
    TV_EMIT_BUILD_SET = 3,
    TV_EMIT_BUILD_SLICE = 4,
};
void tv_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void tv_emit_bc_store_map(emit_t *emit);
// Adds TOS to the collection collection_stack_index slots below it (kind:
// 0 list, 1 dict, 2 set).
void tv_emit_bc_store_comp(emit_t *emit, int kind, size_t collection_stack_index);
void tv_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
// At most 255 targets before the starred one.
bool tv_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);

void tv_emit_bc_make_function(emit_t *emit, tv_raw_code_t *rc, size_t n_pos_defaults, size_t n_kw_defaults);
// At most 255 closed-over cells.
bool tv_emit_bc_make_closure(emit_t *emit, tv_raw_code_t *rc, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
// At most 255 positional and 255 keyword arguments; star_flags != 0 selects
// the form with the extra * / ** item.
bool tv_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);
bool tv_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);

void tv_emit_bc_return_value(emit_t *emit);
// 0: re-raise, 1: raise TOS, 2: raise TOS1 from TOS.
void tv_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
enum : uint8_t {
    TV_EMIT_YIELD_VALUE = 0,
    TV_EMIT_YIELD_FROM = 1,
};
void tv_emit_bc_yield(emit_t *emit, int kind);

void tv_emit_bc_import_name(emit_t *emit, qstr qst);
void tv_emit_bc_import_from(emit_t *emit, qstr qst);
void tv_emit_bc_import_star(emit_t *emit);
