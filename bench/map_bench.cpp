// Cost of one map lookup: qstr keys (the identity path of globals and
// attribute tables) and small-int keys (the general path), each as a hit
// and as a miss, in hashed maps of 8 and 1000 entries, and a linear scan of
// a read-only table as built-in modules have.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "py/map.h"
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

tv_obj_t name(const char *prefix, size_t i) {
    std::string s = prefix + std::to_string(i);
    return tv_obj_new_qstr(qstr_from_strn(s.data(), s.size()));
}

// Keys present in the map (hits) and absent keys of the same kind (misses).
struct Keys {
    std::vector<tv_obj_t> hits;
    std::vector<tv_obj_t> misses;
};

Keys make_map(tv_map_t *map, size_t n, bool qstr_keys) {
    Keys keys;
    tv_map_init(map, 0);
    for (size_t i = 0; i < n; i++) {
        tv_obj_t k = qstr_keys ? name("key_", i) : tv_obj_new_small_int((tv_int_t)(i * 7919));
        tv_map_lookup(map, k, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = tv_obj_new_small_int((tv_int_t)i);
        keys.hits.push_back(k);
        keys.misses.push_back(qstr_keys ? name("other_", i) : tv_obj_new_small_int((tv_int_t)(i * 7919 + 1)));
    }
    return keys;
}

void run_lookups(benchmark::State &state, bool qstr_keys, bool hit) {
    Heap heap;
    tv_map_t map;
    Keys keys = make_map(&map, (size_t)state.range(0), qstr_keys);
    const std::vector<tv_obj_t> &probe = hit ? keys.hits : keys.misses;
    size_t i = 0;
    for (auto _ : state) {
        tv_map_elem_t *e = tv_map_lookup(&map, probe[i], TV_MAP_LOOKUP);
        benchmark::DoNotOptimize(e);
        if (++i == probe.size()) {
            i = 0;
        }
    }
    state.counters["alloc"] = (double)map.alloc;
}

void BM_MapLookupQstrHit(benchmark::State &state) {
    run_lookups(state, true, true);
}
void BM_MapLookupQstrMiss(benchmark::State &state) {
    run_lookups(state, true, false);
}
void BM_MapLookupSmallIntHit(benchmark::State &state) {
    run_lookups(state, false, true);
}
void BM_MapLookupSmallIntMiss(benchmark::State &state) {
    run_lookups(state, false, false);
}

BENCHMARK(BM_MapLookupQstrHit)->Arg(8)->Arg(1000);
BENCHMARK(BM_MapLookupQstrMiss)->Arg(8)->Arg(1000);
BENCHMARK(BM_MapLookupSmallIntHit)->Arg(8)->Arg(1000);
BENCHMARK(BM_MapLookupSmallIntMiss)->Arg(8)->Arg(1000);

// Globals-style lookup of build-time names while a program's own names fill
// several runtime pools (500 names: pools of 20, 40, 80, 160 and 320).
void BM_MapLookupBuildTimeNameWithRuntimePools(benchmark::State &state) {
    Heap heap;
    for (size_t i = 0; i < 500; i++) {
        name("program_name_", i);
    }
    const qstr names[] = {TV_QSTR_print, TV_QSTR_len, TV_QSTR_range, TV_QSTR_str,
                          TV_QSTR_int, TV_QSTR_list, TV_QSTR_dict, TV_QSTR_isinstance};
    tv_map_t map;
    tv_map_init(&map, 0);
    for (qstr q : names) {
        tv_map_lookup(&map, tv_obj_new_qstr(q), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = tv_obj_new_small_int(1);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tv_map_lookup(&map, tv_obj_new_qstr(names[i]), TV_MAP_LOOKUP));
        i = (i + 1) % TV_ARRAY_SIZE(names);
    }
}
BENCHMARK(BM_MapLookupBuildTimeNameWithRuntimePools);

// A read-only table of 16 built-in names, scanned linearly; the key sought
// is the last one (the worst case).
constinit const tv_rom_map_elem_t rom_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_INT(0)}, {TV_ROM_QSTR(TV_QSTR_append), TV_ROM_INT(1)},
    {TV_ROM_QSTR(TV_QSTR_clear), TV_ROM_INT(2)},    {TV_ROM_QSTR(TV_QSTR_copy), TV_ROM_INT(3)},
    {TV_ROM_QSTR(TV_QSTR_count), TV_ROM_INT(4)},    {TV_ROM_QSTR(TV_QSTR_extend), TV_ROM_INT(5)},
    {TV_ROM_QSTR(TV_QSTR_index), TV_ROM_INT(6)},    {TV_ROM_QSTR(TV_QSTR_insert), TV_ROM_INT(7)},
    {TV_ROM_QSTR(TV_QSTR_pop), TV_ROM_INT(8)},      {TV_ROM_QSTR(TV_QSTR_remove), TV_ROM_INT(9)},
    {TV_ROM_QSTR(TV_QSTR_reverse), TV_ROM_INT(10)}, {TV_ROM_QSTR(TV_QSTR_sort), TV_ROM_INT(11)},
    {TV_ROM_QSTR(TV_QSTR_keys), TV_ROM_INT(12)},    {TV_ROM_QSTR(TV_QSTR_values), TV_ROM_INT(13)},
    {TV_ROM_QSTR(TV_QSTR_items), TV_ROM_INT(14)},   {TV_ROM_QSTR(TV_QSTR_update), TV_ROM_INT(15)},
};
constinit tv_map_t rom_map = TV_ROM_MAP(rom_table);

void BM_RomMapScanLastOf16(benchmark::State &state) {
    Heap heap;
    tv_obj_t key = tv_obj_new_qstr(TV_QSTR_update);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tv_map_lookup(&rom_map, key, TV_MAP_LOOKUP));
    }
}
BENCHMARK(BM_RomMapScanLastOf16);

} // namespace

BENCHMARK_MAIN();
