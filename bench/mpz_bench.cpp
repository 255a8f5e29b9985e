// Cost of the big-integer library's long operations: multiplying and
// dividing 1000-digit numbers, and writing a 3600-digit number as decimal
// text (the work behind printing a large int).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "py/mpz.h"
#include "tests/unit/vm_fixture.h"

namespace {

// A collected heap for the digits, set up once per benchmark.
class Heap {
public:
    Heap() {
        tv_test_vm_init(&heap_, &pystack_, 1 << 20, 1024);
    }
    ~Heap() {
        tv_test_vm_deinit(heap_, pystack_);
    }

private:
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

// Divides a number of range(0) digits by one of range(1) digits.
void BM_MpzDivide(benchmark::State &state) {
    Heap heap;
    mpz_t a, b, q, r;
    mpz_init_zero(&a);
    mpz_init_zero(&b);
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    make_number(&a, (size_t)state.range(0), 3);
    make_number(&b, (size_t)state.range(1), 4);
    for (auto _ : state) {
        mpz_divmod_inpl(&q, &r, &a, &b);
        benchmark::DoNotOptimize(q.dig);
    }
    mpz_deinit(&r);
    mpz_deinit(&q);
    mpz_deinit(&b);
    mpz_deinit(&a);
}
BENCHMARK(BM_MpzDivide)->Args({2000, 1000})->Args({1000, 500})->Args({1000, 10});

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
