// Cost of the emitter's share of compiling a 2,000-line program: one scope
// of 2,000 source lines of typical statement code (locals, attributes,
// constants, operators, calls; a distinct float constant on most lines), an
// if every 5 lines and a loop every 20,
// recorded in one walk and laid out through the code-size and emit passes.
#include <benchmark/benchmark.h>

#include "py/emit.h"
#include "tests/unit/vm_fixture.h"

namespace {

constexpr size_t kLines = 2000;

// One pass over the synthetic body; labels: two per 20-line group.
void emit_body(emit_t *e, const qstr *names) {
    for (size_t line = 1; line <= kLines; line++) {
        size_t group = (line - 1) / 20;
        size_t in_group = (line - 1) % 20;
        if (in_group == 0) {
            tv_emit_bc_label_assign(e, 2 * group); // loop top
        }
        tv_emit_bc_set_source_line(e, line);
        if (line % 5 == 1) {
            // if x.attr < 100: ... (jumps over the next four lines' code)
            tv_emit_bc_load_local(e, names[0], line % 20, TV_EMIT_IDOP_LOCAL_FAST);
            tv_emit_bc_load_attr(e, names[1 + line % 7]);
            tv_emit_bc_load_const_small_int(e, 100);
            tv_emit_bc_binary_op(e, TV_BINARY_OP_LESS);
            tv_emit_bc_pop_jump_if(e, false, 2 * group + 1);
        } else {
            // y = f(x + 3, k=y) * 2
            tv_emit_bc_load_global(e, names[8 + line % 5], TV_EMIT_IDOP_GLOBAL_GLOBAL);
            tv_emit_bc_load_local(e, names[0], line % 20, TV_EMIT_IDOP_LOCAL_FAST);
            tv_emit_bc_load_const_small_int(e, 3);
            tv_emit_bc_binary_op(e, TV_BINARY_OP_ADD);
            tv_emit_bc_load_const_str(e, names[13]);
            tv_emit_bc_load_local(e, names[0], (line + 1) % 20, TV_EMIT_IDOP_LOCAL_FAST);
            tv_emit_bc_call_function(e, 1, 1, 0);
            tv_emit_bc_load_const_obj(e, tv_obj_new_float(0.5f * (float)line)); // a distinct constant per line
            tv_emit_bc_binary_op(e, TV_BINARY_OP_MULTIPLY);
            tv_emit_bc_store_local(e, names[0], (line + 2) % 20, TV_EMIT_IDOP_LOCAL_FAST);
        }
        if (in_group == 19) {
            tv_emit_bc_label_assign(e, 2 * group + 1);
            tv_emit_bc_load_local(e, names[0], 0, TV_EMIT_IDOP_LOCAL_FAST);
            tv_emit_bc_pop_jump_if(e, true, 2 * group); // back to the loop top
        }
    }
    tv_emit_bc_load_const_tok(e, TV_TOKEN_KW_NONE);
    tv_emit_bc_return_value(e);
}

void BM_emit_2000_lines(benchmark::State &state) {
    void *heap, *pystack;
    tv_test_vm_init(&heap, &pystack, 1 << 20, 2048);
    qstr names[14];
    const char *texts[] = {"x", "a", "b", "c", "d", "e", "g", "h", "f0", "f1", "f2", "f3", "f4", "k"};
    for (size_t i = 0; i < 14; i++) {
        names[i] = qstr_from_str(texts[i]);
    }
    size_t code_len = 0;
    int emit_passes = 0;
    for (auto _ : state) {
        tv_emit_common_t ec;
        scope_t scope = {};
        bool raised = tv_test_raises([&] {
            tv_emit_common_init(&ec, names[0]);
            scope.kind = SCOPE_FUNCTION;
            scope.simple_name = names[8];
            scope.num_locals = 20;
            scope.raw_code = tv_emit_glue_new_raw_code();
            const size_t n_labels = 2 * (kLines / 20);
            emit_t *e = tv_emit_bc_new(&ec, n_labels);
            tv_emit_bc_start_pass(e, TV_PASS_STACK_SIZE, &scope);
            emit_body(e, names);
            tv_emit_bc_end_pass(e); // the emitter lays the code out from its record
            emit_passes = e->emit_passes;
            code_len = scope.raw_code->fun_data_len;
            tv_emit_bc_free(e);
            tv_emit_common_deinit(&ec);
        });
        if (raised) {
            state.SkipWithError("the emitter raised");
            break;
        }
        gc_collect();
    }
    state.counters["code_bytes"] = (double)code_len;
    state.counters["emit_passes"] = (double)emit_passes;
    tv_test_vm_deinit(heap, pystack);
}
BENCHMARK(BM_emit_2000_lines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
