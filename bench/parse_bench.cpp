// Cost of parsing a 2,000-line program from memory into its tree, lexing
// included: the front half of compiling a program on the board. The
// program repeats a 25-line block of ordinary code (a class, functions,
// loops, comprehensions, constants to fold) with fresh names.
#include <benchmark/benchmark.h>

#include <string>

#include "py/parse.h"
#include "bench/program_text.h"
#include "tests/unit/vm_fixture.h"

namespace {

void BM_parse_2000_lines(benchmark::State &state) {
    void *heap, *pystack;
    tv_test_vm_init(&heap, &pystack, 4 << 20, 2048);
    const std::string src = fl_bench_program(fl_bench_block, 2000);
    for (auto _ : state) {
        bool raised = tv_test_raises([&] {
            tv_lexer_t *lex = tv_lexer_new_from_str_len(0, src.data(), src.size(), 0);
            tv_parse_tree_t tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
            tv_parse_tree_clear(&tree);
        });
        if (raised) {
            state.SkipWithError("the program does not parse");
            break;
        }
        state.PauseTiming();
        gc_collect(); // each round starts from the same heap, garbage from the last one gone
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * src.size()));
    tv_test_vm_deinit(heap, pystack);
}
BENCHMARK(BM_parse_2000_lines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
