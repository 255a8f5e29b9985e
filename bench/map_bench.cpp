// Cost of one map lookup: qstr keys (the identity path of globals and
// attribute tables), small-int keys and run-time string keys (the general
// path, strings placed by their text), each as a hit and as a miss, in
// hashed maps of 8, 1000 and 5000 entries, and a linear scan of a
// read-only table as built-in modules have.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "py/map.h"
#include "py/objstr.h"
#include "py/state.h"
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

enum class KeyKind { qstr, small_int, heap_str };

// A heap string object (not interned), as str() and string methods make.
tv_obj_t heap_name(const char *prefix, size_t i) {
    std::string s = prefix + std::to_string(i);
    return tv_obj_new_str_copy(&tv_type_str, (const byte *)s.data(), s.size());
}

tv_obj_t make_key(KeyKind kind, size_t i, bool present) {
    switch (kind) {
        case KeyKind::qstr:
            return name(present ? "key_" : "other_", i);
        case KeyKind::small_int:
            return tv_obj_new_small_int((tv_int_t)(i * 7919 + (present ? 0 : 1)));
        case KeyKind::heap_str:
            return heap_name(present ? "k" : "x", i);
    }
    return TV_OBJ_ABSENT;
}

// The keys live in host vectors, so the map is only built and probed, never
// collected.
Keys make_map(tv_map_t *map, size_t n, KeyKind kind) {
    Keys keys;
    tv_map_init(map, 0);
    for (size_t i = 0; i < n; i++) {
        tv_obj_t k = make_key(kind, i, true);
        tv_map_lookup(map, k, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = tv_obj_new_small_int((tv_int_t)i);
        keys.hits.push_back(k);
        keys.misses.push_back(make_key(kind, i, false));
    }
    return keys;
}

void run_lookups(benchmark::State &state, KeyKind kind, bool hit) {
    Heap heap;
    TV_STATE_MEM(gc_auto_collect_enabled) = 0; // the keys are held only by host vectors
    tv_map_t map;
    Keys keys = make_map(&map, (size_t)state.range(0), kind);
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
    run_lookups(state, KeyKind::qstr, true);
}
void BM_MapLookupQstrMiss(benchmark::State &state) {
    run_lookups(state, KeyKind::qstr, false);
}
void BM_MapLookupSmallIntHit(benchmark::State &state) {
    run_lookups(state, KeyKind::small_int, true);
}
void BM_MapLookupSmallIntMiss(benchmark::State &state) {
    run_lookups(state, KeyKind::small_int, false);
}
// A dict keyed by strings made at run time ("k" + str(i)): every key has
// one of 255 hash values, so this is where placement by text matters.
void BM_MapLookupHeapStrHit(benchmark::State &state) {
    run_lookups(state, KeyKind::heap_str, true);
}
void BM_MapLookupHeapStrMiss(benchmark::State &state) {
    run_lookups(state, KeyKind::heap_str, false);
}

BENCHMARK(BM_MapLookupQstrHit)->Arg(8)->Arg(1000);
BENCHMARK(BM_MapLookupQstrMiss)->Arg(8)->Arg(1000);
BENCHMARK(BM_MapLookupSmallIntHit)->Arg(8)->Arg(1000);
BENCHMARK(BM_MapLookupSmallIntMiss)->Arg(8)->Arg(1000);
BENCHMARK(BM_MapLookupHeapStrHit)->Arg(8)->Arg(1000)->Arg(5000);
BENCHMARK(BM_MapLookupHeapStrMiss)->Arg(8)->Arg(1000)->Arg(5000);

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
