// Cost of interning lookups: a build-time name (binary search of the sorted
// read-only pool after the static pool's scan), and a runtime name when a
// program has interned 100 or 1000 names (runtime pools are scanned
// linearly, newest first, comparing hash bytes).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "py/qstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

class Heap {
public:
    Heap() {
        tv_test_vm_init(&heap_, &pystack_, 1 << 20, 1024);
        qstr_init();
    }
    ~Heap() {
        qstr_reset();
        tv_test_vm_deinit(heap_, pystack_);
    }

private:
    void *heap_;
    void *pystack_;
};

void BM_QstrFindBuildTimeName(benchmark::State &state) {
    Heap heap;
    // Every build-time name in turn, by its text.
    std::vector<std::string> names;
    for (qstr q = 1; q < TV_QSTRnumber_of; q++) {
        names.push_back(qstr_str(q));
    }
    size_t i = 0;
    for (auto _ : state) {
        const std::string &s = names[i];
        benchmark::DoNotOptimize(qstr_find_strn(s.data(), s.size()));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    state.counters["names"] = (double)names.size();
}
BENCHMARK(BM_QstrFindBuildTimeName);

void BM_QstrFindRuntimeName(benchmark::State &state) {
    Heap heap;
    std::vector<std::string> names;
    for (int64_t i = 0; i < state.range(0); i++) {
        names.push_back("program_name_" + std::to_string(i));
        qstr_from_strn(names.back().data(), names.back().size());
    }
    size_t i = 0;
    for (auto _ : state) {
        const std::string &s = names[i];
        benchmark::DoNotOptimize(qstr_find_strn(s.data(), s.size()));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_QstrFindRuntimeName)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
