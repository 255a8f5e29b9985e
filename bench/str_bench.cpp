// Cost of the string paths programs lean on: one str.format field with
// grouping written into a reused buffer, a %-format building a new str,
// and code-point indexing of a long non-ASCII str near its end (walked
// backwards) and in its middle (walked forwards).
#include <benchmark/benchmark.h>

#include <string>

#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"
#include "bench/bench_vm.h"

namespace {

void BM_format_grouped_int_field(benchmark::State &state) {
    Run run;
    static const char fmt[] = "{:>14,}";
    tv_obj_t arg = tv_obj_new_small_int(123456789);
    vstr_t vstr;
    vstr_init(&vstr, 64);
    for (auto _ : state) {
        vstr_reset(&vstr);
        int arg_i = 0;
        tv_obj_str_format_helper(fmt, fmt + sizeof(fmt) - 1, &arg_i, 1, &arg, nullptr, &vstr);
        benchmark::DoNotOptimize(vstr.buf);
    }
}
BENCHMARK(BM_format_grouped_int_field);

void BM_percent_format_new_str(benchmark::State &state) {
    Run run;
    tv_obj_t fmt = tv_obj_new_str_from_cstr("%5d: %-8s|");
    tv_obj_t items[2] = {tv_obj_new_small_int(-42), tv_obj_new_str_from_cstr("name")};
    tv_obj_t args = tv_obj_new_tuple(2, items);
    for (auto _ : state) {
        tv_obj_t r = tv_binary_op(TV_BINARY_OP_MODULO, fmt, args);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_percent_format_new_str);

// A 1000-character str of two-byte characters, indexed at `index`.
void run_index(benchmark::State &state, tv_int_t index) {
    Run run;
    std::string text;
    for (int i = 0; i < 1000; i++) {
        text += "\xc3\xa9";
    }
    tv_obj_t s = tv_obj_new_str(text.data(), text.size());
    tv_obj_t i = tv_obj_new_small_int(index);
    for (auto _ : state) {
        tv_obj_t ch = tv_obj_subscr(s, i, TV_OBJ_MARKER);
        benchmark::DoNotOptimize(ch);
    }
}

void BM_str_index_near_end(benchmark::State &state) {
    run_index(state, -2);
}
BENCHMARK(BM_str_index_near_end);

void BM_str_index_middle(benchmark::State &state) {
    run_index(state, 500);
}
BENCHMARK(BM_str_index_middle);

} // namespace

BENCHMARK_MAIN();
