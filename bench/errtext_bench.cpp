// Cost of turning stored messages back into text: decompressing every
// firmware message once (the generator's test-only list names them), and
// formatting a compressed format through tv_cprintf into a byte sink.
#include <benchmark/benchmark.h>

#include <string.h>

#include "py/errtext.h"
#include "py/print.h"
#include "py/qstr.h"
#include "tests/unit/errtext_test_data.h"

namespace {

void BM_DecompressEveryFirmwareMessage(benchmark::State &state) {
    char buf[256];
    size_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < tv_errtext_test_entry_count; i++) {
            const tv_errtext_test_entry_t &e = tv_errtext_test_entries[i];
            if (!e.test_only) {
                decompress(e.record, buf);
                benchmark::DoNotOptimize(buf[0]);
                bytes += e.len;
            }
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(BM_DecompressEveryFirmwareMessage);

void sink(void *data, const char *str, size_t len) {
    *static_cast<size_t *>(data) += len;
    benchmark::DoNotOptimize(str);
}

void BM_CompressedFormatWithQstrAndInt(benchmark::State &state) {
    qstr_init();
    size_t total = 0;
    tv_print_t print = {&total, sink};
    for (auto _ : state) {
        tv_cprintf(&print, TV_ERROR_TEXT("%q index out of range"), (qstr)TV_QSTR_tuple);
        tv_printf(&print, "%d items, %5s", 12345, "ok");
    }
    state.SetBytesProcessed((int64_t)total);
}
BENCHMARK(BM_CompressedFormatWithQstrAndInt);

} // namespace

BENCHMARK_MAIN();
