// Test support for the emitter: a stand-in for the compiler that describes a
// scope, walks it through the emitter once with a body of emitter calls (as
// the compiler does after the scope pass), and hands back the
// code block, its instructions, its listing and any error as host values.
#pragma once

#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/disasm.h"
#include "py/emit.h"
#include "py/vstr.h"
#include "tests/unit/obj_test_util.h"

struct TvTestId {
    id_info_kind_t kind;
    uint8_t flags;
    uint16_t local_num;
    const char *name;
};

struct TvTestScope {
    const char *name = "f";
    uint16_t n_pos = 0, n_kwonly = 0, n_def = 0, n_locals = 0, exc_stack = 0;
    uint16_t flags = 0;
    std::vector<TvTestId> ids;
};

struct TvEmitted {
    TvRaised raised;           // what the passes raised, if anything
    std::string error;         // the emitter's first operand error
    std::vector<uint8_t> code; // the whole code block
    std::vector<uint8_t> ops;  // its instructions
    std::vector<uint32_t> labels;
    int emit_passes = 0;
    size_t n_obj = 0;
    size_t n_lost_consts = 0; // constants the collector reclaimed while the table held them
    std::string listing;
};

// One scope of a compilation unit: its description, label count and body.
// The body gets the emitter and the raw codes of all scopes of the unit (so
// that a scope can make functions of the others).
struct TvTestJob {
    TvTestScope spec;
    size_t n_labels;
    std::function<void(emit_t *, tv_raw_code_t **)> body;
};

// Everything the collector must see lives in this record, on the C stack of
// tv_test_emit_unit, so that a collection during the passes keeps it.
struct TvEmitCtx {
    tv_emit_common_t ec;
    scope_t scope[4];
    id_info_t ids[4][32];
    tv_raw_code_t *rc[4];
    emit_t *emit;
    tv_module_constants_t consts;
    vstr_t vstr;
};

// Emits the scopes in order, sharing one constant table, and reports on the
// first one (its listing includes its children).
inline TvEmitted tv_test_emit_unit(const std::vector<TvTestJob> &jobs) {
    TvEmitted out;
    TvEmitCtx c;
    memset(&c, 0, sizeof(c));
    out.raised = tv_test_catch([&] {
        tv_emit_common_init(&c.ec, qstr_from_str("test.py"));
        size_t max_labels = 0;
        for (size_t k = 0; k < jobs.size() && k < TV_ARRAY_SIZE(c.scope); k++) {
            const TvTestScope &spec = jobs[k].spec;
            scope_t &sc = c.scope[k];
            sc.kind = SCOPE_FUNCTION;
            sc.simple_name = qstr_from_str(spec.name);
            sc.num_pos_args = spec.n_pos;
            sc.num_kwonly_args = spec.n_kwonly;
            sc.num_def_pos_args = spec.n_def;
            sc.num_locals = spec.n_locals;
            sc.exc_stack_size = spec.exc_stack;
            sc.scope_flags = spec.flags;
            sc.id_info = c.ids[k];
            for (size_t i = 0; i < spec.ids.size() && i < TV_ARRAY_SIZE(c.ids[k]); i++) {
                c.ids[k][i] = {spec.ids[i].kind, spec.ids[i].flags, spec.ids[i].local_num,
                               qstr_from_str(spec.ids[i].name)};
                sc.id_info_len = (uint16_t)(i + 1);
            }
            c.rc[k] = sc.raw_code = tv_emit_glue_new_raw_code();
            max_labels = std::max(max_labels, jobs[k].n_labels);
        }
        c.emit = tv_emit_bc_new(&c.ec, max_labels);
        for (size_t k = 0; k < jobs.size() && k < TV_ARRAY_SIZE(c.scope); k++) {
            // The one walk the compiler makes after the scope pass; the
            // emitter's end of pass lays the code out.
            tv_emit_bc_start_pass(c.emit, TV_PASS_STACK_SIZE, &c.scope[k]);
            jobs[k].body(c.emit, c.rc);
            tv_test_scrub_stack();
            gc_collect(); // the record must be reachable from the emitter
            tv_emit_bc_end_pass(c.emit); // the closure section is checked here
            tv_test_scrub_stack();
            gc_collect(); // and so must be whatever it keeps for the next scope
            if (tv_emit_bc_error(c.emit) != nullptr && out.error.empty()) {
                char buf[128];
                out.error = decompress(tv_emit_bc_error(c.emit), buf);
            }
            int passes = c.emit->emit_passes;
            if (k == 0) {
                out.emit_passes = passes;
                out.labels.assign(c.emit->label_offsets, c.emit->label_offsets + jobs[0].n_labels);
            }
        }
        // Every constant object of the table outlived the collections.
        for (size_t i = 0; i < c.ec.const_obj_len; i++) {
            tv_obj_t o = c.ec.const_obj_list[i];
            if (tv_obj_is_obj(o) && gc_ptr_on_heap((void *)o) && gc_nbytes((void *)o) == 0) {
                out.n_lost_consts++;
            }
        }
        const tv_raw_code_t *rc = c.rc[0];
        if (rc->kind != TV_CODE_BYTECODE) {
            return;
        }
        out.code.assign(rc->fun_data, rc->fun_data + rc->fun_data_len);
        tv_bc_prelude_t prelude;
        tv_bc_decode_prelude(rc->fun_data, &prelude);
        out.ops.assign(prelude.opcodes, rc->fun_data + rc->fun_data_len);
        tv_emit_common_build_constants(&c.ec, &c.consts);
        out.n_obj = c.consts.n_obj;
        if (rc->fun_data_len > 4096) {
            return; // a listing of the huge blocks would not fit the heap
        }
        tv_print_t print;
        vstr_init_print(&c.vstr, 64, &print);
        tv_disasm_raw_code(&print, rc, &c.consts);
        out.listing.assign(c.vstr.buf, c.vstr.len);
        vstr_clear(&c.vstr);
    });
    return out;
}

template <typename Body>
TvEmitted tv_test_emit(const TvTestScope &spec, size_t n_labels, Body &&body) {
    return tv_test_emit_unit({{spec, n_labels, [&](emit_t *e, tv_raw_code_t **) { body(e); }}});
}

// Exactly n balanced bytes of straight-line code (n even, or odd and at
// least 3): pairs of a one-byte constant and POP_TOP.
inline void tv_test_filler(emit_t *e, size_t n) {
    if (n % 2 == 1) {
        tv_emit_bc_load_const_small_int(e, 48); // two bytes
        tv_emit_bc_pop_top(e);
        n -= 3;
    }
    for (size_t i = 0; i < n / 2; i++) {
        tv_emit_bc_load_const_small_int(e, 1);
        tv_emit_bc_pop_top(e);
    }
}

inline void tv_test_return_none(emit_t *e) {
    tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_NONE);
    tv_emit_bc_return_value(e);
}

using TvBytes = std::vector<uint8_t>;

// A heap large enough for code blocks past the long jumps' range.
using TvEmitFixture = TvHeapFixture<512 * 1024>;
