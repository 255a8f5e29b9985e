// Cost of lexing a 2,000-line program from memory to its last token: the
// share of compile time spent before the parser sees anything. The program
// repeats a 40-line block of ordinary code (functions, a class, loops,
// comments, numbers, strings and f-strings) with fresh names.
#include <benchmark/benchmark.h>

#include <string>

#include "py/lexer.h"
#include "bench/program_text.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Every '@' here turns into the copy number, so _LIMIT_@ reads _LIMIT_0 in the first copy; a
// decorator's '@' would be replaced too. The block has 40 lines, so 2,000 lines are 50 whole
// copies, numbered 0 to 49, and the text does not stop inside a function.
const char block[] =
    "# Block @: a small sensor filter and its report.\n"
    "import math\n"
    "from collections import namedtuple\n"
    "\n"
    "_LIMIT_@ = const(40)\n"
    "Sample@ = namedtuple('Sample@', ('t', 'value'))\n"
    "\n"
    "\n"
    "class Filter@:\n"
    "    \"\"\"Exponential moving average with a spike guard.\"\"\"\n"
    "\n"
    "    def __init__(self, alpha=0.25, limit=_LIMIT_@):\n"
    "        self.alpha = alpha\n"
    "        self.limit = limit\n"
    "        self.value = None\n"
    "        self.count = 0\n"
    "\n"
    "    def update(self, sample):\n"
    "        x = sample.value\n"
    "        if self.value is None:\n"
    "            self.value = x\n"
    "        elif abs(x - self.value) > self.limit:\n"
    "            return self.value  # ignore the spike\n"
    "        else:\n"
    "            self.value += self.alpha * (x - self.value)\n"
    "        self.count += 1\n"
    "        return self.value\n"
    "\n"
    "\n"
    "def report@(samples, width=8):\n"
    "    f = Filter@()\n"
    "    lines = []\n"
    "    for i, s in enumerate(samples):\n"
    "        v = f.update(s)\n"
    "        lines.append(f'{i:>4} {s.t:6.2f} {v:{width}.3f}')\n"
    "    total = sum(s.value for s in samples if s.value >= 0)\n"
    "    mask = (0xFF << 4) | 0b1010 ^ 0o17\n"
    "    return '\\n'.join(lines), total / max(len(samples), 1), mask, math.pi * 2e-3\n"
    "\n"
    "\n";

void BM_lex_2000_lines(benchmark::State &state) {
    void *heap, *pystack;
    tv_test_vm_init(&heap, &pystack, 1 << 20, 2048);
    // Built once outside the timed loop; the lexer gets a bare pointer and length, so src must
    // outlive each round.
    const std::string src = fl_bench_program(block, 2000);
    size_t tokens = 0;
    for (auto _ : state) {
        size_t n = 0, errors = 0;
        bool raised = tv_test_raises([&] {
            tv_lexer_t *lex = tv_lexer_new_from_str_len(0, src.data(), src.size(), 0);
            // The kind is read before the first advance, so a new lexer already holds its first
            // token. The end token stops the loop and is not counted.
            while (lex->tok_kind != TV_TOKEN_END) {
                ++n;
                // Adds 1 for each kind numbered up to the malformed f-string one, so this test
                // depends on the order of the token enum.
                errors += lex->tok_kind <= TV_TOKEN_MALFORMED_FSTRING;
                tv_lexer_to_next(lex);
            }
            tv_lexer_free(lex);
        });
        // SkipWithError does not leave the loop by itself, hence the break; the teardown below
        // still runs.
        if (raised || errors != 0) {
            state.SkipWithError("the program does not lex cleanly");
            break;
        }
        // Overwritten each round, so the counter shows the tokens of one pass, not a sum.
        tokens = n;
    }
    state.counters["tokens"] = (double)tokens;
    state.SetBytesProcessed((int64_t)(state.iterations() * src.size()));
    tv_test_vm_deinit(heap, pystack);
}
BENCHMARK(BM_lex_2000_lines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
