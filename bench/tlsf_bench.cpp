// Cost of the TLSF allocator's main operations on a pool of the board's
// outer-heap size: allocate+free pairs of small and of mixed sizes in a
// fragmented pool, and realloc in place and moving. The C heap's
// allocate+free pair runs alongside as a yardstick.
#include "lib/tlsf/tlsf.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr size_t kPoolBytes = 717064;
constexpr size_t kMaxPool = 778240;
alignas(8) uint8_t pool_memory[kPoolBytes];

// A fresh pool with some live blocks of assorted sizes spread over it, so
// that the free lists hold several classes as in a heap that has been used.
struct Fragmented {
    explicit Fragmented(int blocks = 2000) : t(tlsf_create(pool_memory, kPoolBytes, kMaxPool)) {
        std::mt19937 rng(1);
        std::vector<void *> all;
        for (int i = 0; i < blocks; i++) {
            all.push_back(tlsf_malloc(t, 16 + rng() % 400));
        }
        for (size_t i = 0; i < all.size(); i++) {
            if (i % 3 == 0) {
                tlsf_free(t, all[i]);
            } else {
                kept.push_back(all[i]);
            }
        }
    }
    ~Fragmented() {
        for (void *p : kept) {
            tlsf_free(t, p);
        }
    }
    tlsf_t *t;
    std::vector<void *> kept;
};

// Arguments: the request size and how many blocks were allocated (a third
// of them freed again) before timing; the cost should not grow with them.
void BM_TlsfSmallAllocFree(benchmark::State &state) {
    Fragmented f(int(state.range(1)));
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void *p = tlsf_malloc(f.t, size);
        benchmark::DoNotOptimize(p);
        tlsf_free(f.t, p);
    }
}
BENCHMARK(BM_TlsfSmallAllocFree)->Args({16, 0})->Args({16, 2000})->Args({64, 2000})->Args({64, 6000});

void BM_CHeapSmallAllocFree(benchmark::State &state) {
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void *p = malloc(size);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_CHeapSmallAllocFree)->Arg(16)->Arg(64);

// A ring of 256 live blocks of mixed sizes (16 B to 16 KiB): every step
// frees the oldest and allocates a new one, so splitting and merging happen
// on every pair.
void BM_TlsfMixedAllocFree(benchmark::State &state) {
    Fragmented f;
    std::mt19937 rng(2);
    std::vector<size_t> sizes(4096);
    for (size_t &s : sizes) {
        s = rng() % 8 == 0 ? 1024 + rng() % 15360 : 16 + rng() % 1000;
    }
    std::vector<void *> ring(256, nullptr);
    size_t next = 0;
    for (auto _ : state) {
        size_t slot = next % ring.size();
        tlsf_free(f.t, ring[slot]);
        ring[slot] = tlsf_malloc(f.t, sizes[next % sizes.size()]);
        benchmark::DoNotOptimize(ring[slot]);
        next++;
    }
    for (void *p : ring) {
        tlsf_free(f.t, p);
    }
}
BENCHMARK(BM_TlsfMixedAllocFree);

// Growing and shrinking a block whose neighbour is free: always in place.
void BM_TlsfReallocInPlace(benchmark::State &state) {
    Fragmented f;
    void *p = tlsf_malloc(f.t, 64);
    void *hole = tlsf_malloc(f.t, 4096);
    void *fence = tlsf_malloc(f.t, 64);
    tlsf_free(f.t, hole);
    bool big = false;
    for (auto _ : state) {
        big = !big;
        p = tlsf_realloc(f.t, p, big ? 2048 : 64);
        benchmark::DoNotOptimize(p);
    }
    tlsf_free(f.t, p);
    tlsf_free(f.t, fence);
}
BENCHMARK(BM_TlsfReallocInPlace);

// Growing a block boxed in by a used neighbour, so that it moves (allocate,
// copy 64 bytes, free). The timed loop is the whole cycle: two allocations,
// the moving realloc and two frees; BM_TlsfSmallAllocFree/64/2000 gives the cost
// of the pairs around it.
void BM_TlsfReallocMovingCycle(benchmark::State &state) {
    Fragmented f;
    for (auto _ : state) {
        void *p = tlsf_malloc(f.t, 64);
        void *fence = tlsf_malloc(f.t, 64);
        p = tlsf_realloc(f.t, p, 2048);
        benchmark::DoNotOptimize(p);
        tlsf_free(f.t, p);
        tlsf_free(f.t, fence);
    }
}
BENCHMARK(BM_TlsfReallocMovingCycle);

}  // namespace

BENCHMARK_MAIN();
