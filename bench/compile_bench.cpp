// Cost of compiling a 2,000-line program from memory to raw code: lexing,
// parsing, scope analysis and the emitter's passes together, as the board
// does before it runs code.py. The program is the parse benchmark's block
// of ordinary code repeated with fresh names, so its names fill several
// run-time qstr pools and its tree stays on the heap while the scopes and
// code buffers come and go (the heap's multi-block hints at work). The
// heap starts small and grows as on the board.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/program_text.h"
#include "tests/unit/compile_test_util.h"

namespace {

void BM_compile_2000_lines(benchmark::State &state) {
    const std::string src = fl_bench_program(fl_bench_block, 2000);
    for (auto _ : state) {
        state.PauseTiming();
        void *heap, *pystack;
        tv_test_outer_heap_largest = 16 << 20;
        tv_test_vm_init(&heap, &pystack, 8192, 2048); // the board's first area; the rest grows
        state.ResumeTiming();
        TvCompiled r = tv_test_compile(src, TV_PARSE_FILE_INPUT, false, false);
        state.PauseTiming();
        if (r.raised.raised) {
            state.SkipWithError("the program does not compile");
        }
        tv_test_vm_deinit(heap, pystack);
        state.ResumeTiming();
        if (r.raised.raised) {
            break;
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * src.size()));
}
BENCHMARK(BM_compile_2000_lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
