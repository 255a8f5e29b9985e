// Cost of the runtime's hot paths as the interpreter will use them: a
// small-integer addition through tv_binary_op, one that overflows into an
// int object, a call of a native two-argument function, a method lookup in
// a type's locals dictionary with the call that prepends self, and an
// in-place operator that falls back to the reflected form of another type.
#include <benchmark/benchmark.h>

#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"
#include "bench/bench_vm.h"

namespace {

void BM_small_int_add(benchmark::State &state) {
    Run run;
    tv_obj_t a = tv_obj_new_small_int(12345);
    tv_obj_t b = tv_obj_new_small_int(678);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        tv_obj_t r = tv_binary_op(TV_BINARY_OP_ADD, a, b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_small_int_add);

// Each result is a new int object: this includes the allocation and, now
// and then, a collection.
void BM_small_int_multiply_overflowing(benchmark::State &state) {
    Run run;
    tv_obj_t a = tv_obj_new_small_int(1000003);
    tv_obj_t b = tv_obj_new_small_int(1000033);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        tv_obj_t r = tv_binary_op(TV_BINARY_OP_MULTIPLY, a, b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_small_int_multiply_overflowing);

tv_obj_t pick_first(tv_obj_t a, tv_obj_t b) {
    benchmark::DoNotOptimize(b);
    return a;
}
TV_DEFINE_CONST_FUN_OBJ_2(pick_first_obj, pick_first);

void BM_native_call_2(benchmark::State &state) {
    Run run;
    tv_obj_t fun = tv_obj_from_ptr(&pick_first_obj);
    for (auto _ : state) {
        tv_obj_t r = tv_call_function_2(fun, tv_obj_new_small_int(1), tv_obj_new_small_int(2));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_native_call_2);

constexpr tv_rom_map_elem_t locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_add), TV_ROM_PTR(&pick_first_obj)},
    {TV_ROM_QSTR(TV_QSTR_append), TV_ROM_PTR(&pick_first_obj)},
    {TV_ROM_QSTR(TV_QSTR_clear), TV_ROM_PTR(&pick_first_obj)},
    {TV_ROM_QSTR(TV_QSTR_copy), TV_ROM_PTR(&pick_first_obj)},
    {TV_ROM_QSTR(TV_QSTR_keys), TV_ROM_PTR(&pick_first_obj)},
};
TV_DEFINE_CONST_DICT(bench_locals, locals_table);
TV_DEFINE_CONST_OBJ_TYPE(bench_type, TV_QSTR_object, TV_TYPE_FLAG_NONE, locals_dict, &bench_locals);

// obj.keys(1): lookup (the last of five entries) and the call with self.
void BM_method_lookup_and_call(benchmark::State &state) {
    Run run;
    tv_obj_base_t obj = {&bench_type};
    tv_obj_t o = tv_obj_from_ptr(&obj);
    for (auto _ : state) {
        tv_obj_t call[3];
        tv_load_method(o, TV_QSTR_keys, call);
        call[2] = tv_obj_new_small_int(1);
        tv_obj_t r = tv_call_method_n_kw(1, 0, call);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_method_lookup_and_call);

tv_obj_t reflected_only(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs) {
    benchmark::DoNotOptimize(rhs);
    return op == TV_BINARY_OP_REVERSE_ADD ? lhs : TV_OBJ_ABSENT;
}
TV_DEFINE_CONST_OBJ_TYPE(bench_reflected_type, TV_QSTR_object, TV_TYPE_FLAG_NONE, binary_op, reflected_only);

// a += r where only r's type answers (reflected): three slot calls.
void BM_in_place_to_reflected_fallback(benchmark::State &state) {
    Run run;
    tv_obj_base_t obj = {&bench_reflected_type};
    tv_obj_t r = tv_obj_from_ptr(&obj);
    tv_obj_t a = tv_obj_new_small_int(3);
    for (auto _ : state) {
        tv_obj_t res = tv_binary_op(TV_BINARY_OP_INPLACE_ADD, a, r);
        benchmark::DoNotOptimize(res);
    }
}
BENCHMARK(BM_in_place_to_reflected_fallback);

} // namespace
BENCHMARK_MAIN();
