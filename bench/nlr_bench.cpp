// Cost of non-local return: registering and unregistering a handler (what
// every protected region pays on the normal path), and raising a
// preallocated exception through five C frames to a handler.
#include <benchmark/benchmark.h>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "tests/unit/vm_fixture.h"

namespace {

TV_NOINLINE void raise_from(int depth, tv_obj_t exc) {
    if (exc == TV_OBJ_ABSENT) {
        return;
    }
    if (depth <= 0) {
        tv_raise(exc);
    }
    raise_from(depth - 1, exc);
    benchmark::ClobberMemory();
}

void BM_nlr_push_pop(benchmark::State &state) {
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
    for (auto _ : state) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            benchmark::ClobberMemory();
            nlr_pop();
        }
    }
}
BENCHMARK(BM_nlr_push_pop);

void BM_raise_through_five_frames(benchmark::State &state) {
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
    tv_obj_exception_initialize0(&TV_STATE_ROOT(tv_kbd_exception), &tv_type_KeyboardInterrupt);
    tv_obj_t exc = tv_obj_from_ptr(&TV_STATE_ROOT(tv_kbd_exception));
    for (auto _ : state) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            raise_from(5, exc);
        }
        benchmark::DoNotOptimize(nlr.ret_val);
    }
}
BENCHMARK(BM_raise_through_five_frames);

} // namespace

BENCHMARK_MAIN();
