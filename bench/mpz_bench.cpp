// Cost of the big-integer library's long operations: multiplying and
// dividing 1000-digit numbers, and writing a 3600-digit number as decimal
// text (the work behind printing a large int).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "py/gc.h"
#include "py/mpz.h"
#include "py/pystack.h"
#include "py/state.h"

// The outer heap and safe-mode stand-ins of the unit tests, until the port
// that provides them is merged.
#include "tests/unit/port_standin.cpp"

namespace {

// A collected heap for the digits, set up once per benchmark.
class Heap {
public:
    Heap() {
        memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
        pthread_attr_t attr;
        void *stack_addr = nullptr;
        size_t stack_size = 0;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstack(&attr, &stack_addr, &stack_size);
        pthread_attr_destroy(&attr);
        TV_STATE_THREAD(stack_top) = (char *)(((uintptr_t)stack_addr + stack_size) & ~(uintptr_t)3);
        heap_ = malloc(HEAP_BYTES);
        pystack_ = malloc(1024);
        gc_init(heap_, (char *)heap_ + HEAP_BYTES);
        tv_pystack_init(pystack_, (char *)pystack_ + 1024);
    }
    ~Heap() {
        gc_deinit();
        free(heap_);
        free(pystack_);
    }

private:
    static constexpr size_t HEAP_BYTES = 1 << 20;
    void *heap_;
    void *pystack_;
};

// A number of `digits` pseudo-random decimal digits.
void make_number(mpz_t *z, size_t digits, uint32_t seed) {
    char *text = (char *)malloc(digits);
    for (size_t i = 0; i < digits; i++) {
        seed = seed * 1103515245u + 12345u;
        text[i] = (char)('0' + (i == 0 ? 1 + (seed >> 16) % 9 : (seed >> 16) % 10));
    }
    mpz_set_from_str(z, text, digits, false, 10);
    free(text);
}

void BM_MpzMultiply1000Digits(benchmark::State &state) {
    Heap heap;
    mpz_t a, b, r;
    mpz_init_zero(&a);
    mpz_init_zero(&b);
    mpz_init_zero(&r);
    make_number(&a, 1000, 1);
    make_number(&b, 1000, 2);
    for (auto _ : state) {
        mpz_mul_inpl(&r, &a, &b);
        benchmark::DoNotOptimize(r.dig);
    }
    mpz_deinit(&r);
    mpz_deinit(&b);
    mpz_deinit(&a);
}
BENCHMARK(BM_MpzMultiply1000Digits);

void BM_MpzDivide2000By1000Digits(benchmark::State &state) {
    Heap heap;
    mpz_t a, b, q, r;
    mpz_init_zero(&a);
    mpz_init_zero(&b);
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    make_number(&a, 2000, 3);
    make_number(&b, 1000, 4);
    for (auto _ : state) {
        mpz_divmod_inpl(&q, &r, &a, &b);
        benchmark::DoNotOptimize(q.dig);
    }
    mpz_deinit(&r);
    mpz_deinit(&q);
    mpz_deinit(&b);
    mpz_deinit(&a);
}
BENCHMARK(BM_MpzDivide2000By1000Digits);

void BM_MpzDivide1000By500Digits(benchmark::State &state) {
    Heap heap;
    mpz_t a, b, q, r;
    mpz_init_zero(&a);
    mpz_init_zero(&b);
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    make_number(&a, 1000, 5);
    make_number(&b, 500, 6);
    for (auto _ : state) {
        mpz_divmod_inpl(&q, &r, &a, &b);
        benchmark::DoNotOptimize(q.dig);
    }
    mpz_deinit(&r);
    mpz_deinit(&q);
    mpz_deinit(&b);
    mpz_deinit(&a);
}
BENCHMARK(BM_MpzDivide1000By500Digits);

void BM_MpzDecimalText3600Digits(benchmark::State &state) {
    Heap heap;
    mpz_t a;
    mpz_init_zero(&a);
    make_number(&a, 3600, 7);
    size_t size = mpz_as_str_size(&a, 10, nullptr, 0);
    char *buf = (char *)malloc(size);
    for (auto _ : state) {
        size_t n = mpz_as_str_inpl(&a, 10, nullptr, 'a', 0, buf);
        benchmark::DoNotOptimize(n);
    }
    free(buf);
    mpz_deinit(&a);
}
BENCHMARK(BM_MpzDecimalText3600Digits);

} // namespace

BENCHMARK_MAIN();
