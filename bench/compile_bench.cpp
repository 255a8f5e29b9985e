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

const char block[] =
    "_SCALE_@ = const(1 << 4)\n"
    "class Meter@:\n"
    "    \"\"\"Counts readings and keeps their running mean.\"\"\"\n"
    "    def __init__(self, name, window=8):\n"
    "        self.name = name\n"
    "        self.window = window * _SCALE_@\n"
    "        self.items = []\n"
    "    def add(self, value):\n"
    "        if value < 0 or value > 0xFFFF:\n"
    "            raise ValueError('reading out of range: %d' % value)\n"
    "        self.items.append(value)\n"
    "        while len(self.items) > self.window:\n"
    "            self.items.pop(0)\n"
    "        return sum(self.items) / len(self.items)\n"
    "def scan@(meters, limit=2 ** 10 - 1):\n"
    "    seen = {m.name: m for m in meters if m.items}\n"
    "    for i, m in enumerate(meters):\n"
    "        try:\n"
    "            m.add((i * 37 + 11) % limit)\n"
    "        except ValueError as e:\n"
    "            print(e, (1, 2, 3), [i, i + 1], errno.ENOENT)\n"
    "        finally:\n"
    "            seen[m.name] = not False\n"
    "    return seen, lambda x, *a, **k: (x, a, k)\n"
    "\n";

void BM_compile_2000_lines(benchmark::State &state) {
    const std::string src = fl_bench_program(block, 2000);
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
