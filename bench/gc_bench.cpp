// Cost of the collected heap's hot paths: one small allocation (first fit
// with the search hint, in a heap that fills up), multi-block allocations
// past a long-lived region with one-block holes (a parse tree; the
// run-length hints), an allocation and free pair, and a full collection of
// a 64 KiB heap whose blocks are all live (the marking worst case) or half
// garbage (marking plus freeing), and a compiler's pattern in a heap that
// starts at the board's 8 KiB and grows: a large live tree of small nodes,
// growing buffers that move and are dropped, short-lived scratch tables.
#include <benchmark/benchmark.h>

#include <vector>

#include "py/gc.h"
#include "py/malloc.h"
#include "tests/unit/vm_fixture.h"

namespace {

class Heap {
public:
    explicit Heap(size_t bytes) {
        tv_test_outer_heap_largest = 0; // measure one area, no growth
        tv_test_vm_init(&heap_, &pystack_, bytes, 1024);
    }
    ~Heap() {
        TV_STATE_ROOT(dict_locals) = nullptr;
        tv_test_vm_deinit(heap_, pystack_);
    }

private:
    void *heap_;
    void *pystack_;
};

// Frees everything: a collection from the (empty) root record only.
void sweep_everything() {
    gc_collect_start();
    gc_collect_end();
}

// Fills the heap with a chain of 32-byte nodes rooted in the root record;
// with `garbage`, every other node is left unreachable.
size_t fill(bool garbage) {
    void **head = nullptr;
    size_t n = 0;
    for (;;) {
        void **node = (void **)gc_alloc(32, 0);
        if (node == nullptr) {
            break;
        }
        n++;
        if (garbage && n % 2 == 0) {
            continue;
        }
        node[0] = head;
        head = node;
        TV_STATE_ROOT(dict_locals) = head;
    }
    return n;
}

void BM_alloc_16_bytes(benchmark::State &state) {
    Heap heap(64 * 1024);
    TV_STATE_MEM(gc_auto_collect_enabled) = 0;
    size_t in_heap = 0;
    for (auto _ : state) {
        void *p = gc_alloc(16, 0);
        if (p == nullptr) { // full: start again (rare, once per ~4000)
            state.PauseTiming();
            sweep_everything();
            in_heap = 0;
            state.ResumeTiming();
            p = gc_alloc(16, 0);
        }
        benchmark::DoNotOptimize(p);
        in_heap++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_alloc_16_bytes);

void BM_m_malloc_64_bytes(benchmark::State &state) {
    Heap heap(64 * 1024);
    TV_STATE_MEM(gc_auto_collect_enabled) = 0;
    for (auto _ : state) {
        void *p = m_malloc_maybe(64);
        if (p == nullptr) {
            state.PauseTiming();
            sweep_everything();
            state.ResumeTiming();
            p = m_malloc_maybe(64);
        }
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_m_malloc_64_bytes);

void BM_alloc_free_pair(benchmark::State &state) {
    Heap heap(64 * 1024);
    for (int i = 0; i < 100; i++) {
        gc_alloc(16 * (1 + i % 3), 0); // something in front of the hole
    }
    for (auto _ : state) {
        void *p = gc_alloc(24, 0);
        benchmark::DoNotOptimize(p);
        gc_free(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_alloc_free_pair);

// A 256 KiB heap whose first half is taken by long-lived one- and
// two-block allocations with a free block every so often; then requests of
// range(0) blocks, each freed after the next one, as scopes and code
// buffers come and go while a parse tree stands.
void BM_multi_block_alloc_past_long_lived(benchmark::State &state) {
    Heap heap(256 * 1024);
    TV_STATE_MEM(gc_auto_collect_enabled) = 0;
    std::vector<void *> holes;
    for (size_t used = 0; used < 128 * 1024;) {
        size_t bytes = used % 48 == 0 ? 32 : 16;
        void *p = gc_alloc(bytes, 0);
        used += bytes;
        if (used % 7 == 0) {
            holes.push_back(p);
        }
    }
    for (void *p : holes) {
        gc_free(p); // one-block holes that multi-block requests cannot use
    }
    size_t bytes = (size_t)state.range(0) * 16;
    void *prev = nullptr;
    for (auto _ : state) {
        void *p = gc_alloc(bytes, 0);
        benchmark::DoNotOptimize(p);
        gc_free(prev);
        prev = p;
    }
}
BENCHMARK(BM_multi_block_alloc_past_long_lived)->Arg(2)->Arg(3)->Arg(40)->Arg(300);

void BM_full_collection_64k_all_live(benchmark::State &state) {
    Heap heap(64 * 1024);
    size_t n = fill(false);
    for (auto _ : state) {
        gc_collect();
    }
    state.counters["objects"] = (double)n;
}
BENCHMARK(BM_full_collection_64k_all_live)->Unit(benchmark::kMicrosecond);

void BM_full_collection_64k_half_garbage(benchmark::State &state) {
    Heap heap(64 * 1024);
    size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TV_STATE_ROOT(dict_locals) = nullptr;
        sweep_everything();
        n = fill(true);
        state.ResumeTiming();
        gc_collect();
    }
    state.counters["objects"] = (double)n;
}
BENCHMARK(BM_full_collection_64k_half_garbage)->Unit(benchmark::kMicrosecond);

// About 14,000 allocations, like one compile of a 2,000-line program: nodes
// of one to three blocks linked into a tree that stays live (rooted in the
// root record), a buffer grown by doubling every few dozen nodes and then
// dropped, and a scratch table of 40 blocks now and then. The heap starts
// at 8 KiB, so collections and growth happen as they do on the board.
void BM_compile_like_growing_heap(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        void *heap, *pystack;
        tv_test_outer_heap_largest = 16 << 20;
        tv_test_vm_init(&heap, &pystack, 8192, 1024);
        state.ResumeTiming();
        void **tree = nullptr;
        void **prev = nullptr;
        for (int i = 0; i < 12000; i++) {
            size_t blocks = 1 + (size_t)(i % 7 == 0) + (size_t)(i % 5 == 0);
            void **node = (void **)m_malloc(blocks * 16);
            node[0] = tree;
            node[1] = (void *)(uintptr_t)(2 * i + 1); // a small integer
            if (blocks > 1) {
                node[4] = prev;
            }
            prev = node;
            tree = node;
            TV_STATE_ROOT(dict_locals) = tree;
            if (i % 40 == 0) {
                void *buf = m_malloc_without_collect(16);
                for (size_t n = 32; n <= 512; n *= 2) {
                    buf = m_realloc(buf, n);
                }
                m_free(buf);
            }
            if (i % 150 == 0) {
                void *scratch = m_malloc(40 * 16);
                benchmark::DoNotOptimize(scratch);
                m_free(scratch);
            }
        }
        benchmark::DoNotOptimize(tree);
        state.PauseTiming();
        TV_STATE_ROOT(dict_locals) = nullptr;
        tv_test_vm_deinit(heap, pystack);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_compile_like_growing_heap)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
