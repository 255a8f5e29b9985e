// The one key-value table of the interpreter (dicts, globals, attribute
// tables, keyword arguments) and the set table behind set and frozenset.
// A map is an open-addressing hash table with linear probing, an
// insertion-ordered array, or a fixed read-only array; py/map.cpp holds the
// lookups, the dict object that wraps a map is declared here too.
#pragma once

#include "py/obj.h"

struct tv_map_elem_t {
    tv_obj_t key;
    tv_obj_t value;
};

// The same two words, written as constant data.
struct tv_rom_map_elem_t {
    tv_rom_obj_t key;
    tv_rom_obj_t value;
};
static_assert(sizeof(tv_rom_map_elem_t) == sizeof(tv_map_elem_t));

// Slot states of a hashed table: key TV_OBJ_ABSENT = empty, never used;
// key TV_OBJ_MARKER = deleted; anything else is live. In an ordered table
// the live entries are exactly slots 0 .. used - 1.
struct tv_map_t {
    size_t all_keys_are_qstrs : 1; // keys may be compared by identity
    size_t is_fixed : 1;           // read-only table not owned by the map
    size_t is_ordered : 1;         // array in insertion order, searched linearly
    size_t used : 29;
    size_t alloc;
    union {
        tv_map_elem_t *table;
        const tv_rom_map_elem_t *rom_table; // only to write constant maps
    };
};
static_assert(sizeof(tv_map_t) == 12);

enum tv_map_lookup_kind_t : uint8_t {
    TV_MAP_LOOKUP = 0,
    TV_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    TV_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    TV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3, // set tables only
};

// A constant map over a constant array of entries whose keys are qstrs.
#define TV_ROM_MAP(rom_entries) \
    tv_map_t { \
        .all_keys_are_qstrs = 1, .is_fixed = 1, .is_ordered = 1, .used = TV_ARRAY_SIZE(rom_entries), \
        .alloc = TV_ARRAY_SIZE(rom_entries), .rom_table = (rom_entries) \
    }

TV_ALWAYS_INLINE bool tv_map_slot_is_filled(const tv_map_t *map, size_t pos) {
    TV_ASSERT(pos < map->alloc);
    return map->table[pos].key != TV_OBJ_ABSENT && map->table[pos].key != TV_OBJ_MARKER;
}

void tv_map_init(tv_map_t *map, size_t n);
void tv_map_init_fixed_table(tv_map_t *map, size_t n, const tv_obj_t *table);
void tv_map_deinit(tv_map_t *map);
void tv_map_clear(tv_map_t *map);
void tv_map_rehash(tv_map_t *map);

// Counts the changes to the key sets and tables of maps: every key added
// or removed, every table replaced, grown or freed. Storing a new value
// under an existing key does not count. Caches of what a lookup found (or
// did not find) in given tables hold this count and are valid while it
// stays the same, since until then every key sits where it sat. It wraps
// through zero, which no cache entry holds.
extern uint32_t tv_map_change_count;
TV_ALWAYS_INLINE void tv_map_note_change() {
    uint32_t next = tv_map_change_count + 1;
    tv_map_change_count = next != 0 ? next : 1;
}
// Finds, adds or removes; null when not found (or, for a removal, not
// present). An add returns the entry with value TV_OBJ_ABSENT when new; a
// removal returns the entry still holding the removed value.
tv_map_elem_t *tv_map_lookup_general(tv_map_t *map, tv_obj_t index, tv_map_lookup_kind_t lookup_kind);

// The most common lookup by far (attributes, globals, keywords) is a qstr
// sought in a hashed table of qstrs; it is done here, inline. Keys compare
// by identity, so the probe needs only two tests per slot; a deleted slot
// never matches and is stepped over like any other key. Everything else
// goes to tv_map_lookup_general.
TV_ALWAYS_INLINE tv_map_elem_t *tv_map_lookup(tv_map_t *map, tv_obj_t index, tv_map_lookup_kind_t lookup_kind) {
    // An add of a key that is present (storing to an existing attribute)
    // finds it here too, in the slot the general lookup would return; only
    // an add of a new key goes on to the general lookup.
    if (TV_LIKELY(lookup_kind <= TV_MAP_LOOKUP_ADD_IF_NOT_FOUND && map->all_keys_are_qstrs && !map->is_ordered &&
                  tv_obj_is_qstr(index))) {
        size_t alloc = map->alloc;
        if (alloc == 0) {
            return lookup_kind == TV_MAP_LOOKUP ? nullptr : tv_map_lookup_general(map, index, lookup_kind);
        }
        tv_map_elem_t *table = map->table;
        size_t pos = qstr_hash(tv_obj_qstr_value(index)) % alloc;
        for (size_t n = alloc; n != 0; n--) {
            tv_obj_t key = table[pos].key;
            if (key == index) {
                return &table[pos];
            }
            if (key == TV_OBJ_ABSENT) {
                break;
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
        }
        return lookup_kind == TV_MAP_LOOKUP ? nullptr : tv_map_lookup_general(map, index, lookup_kind);
    }
    return tv_map_lookup_general(map, index, lookup_kind);
}

// The allocation size for a need of x slots: the first entry of the size
// table not below x, beyond it (x + x / 2) with the lowest bit set.
size_t tv_map_alloc_size(size_t x);

struct tv_set_t {
    size_t alloc;
    size_t used;
    tv_obj_t *table;
};

void tv_set_init(tv_set_t *set, size_t n);
tv_obj_t tv_set_lookup(tv_set_t *set, tv_obj_t index, tv_map_lookup_kind_t lookup_kind);
tv_obj_t tv_set_remove_first(tv_set_t *set);
void tv_set_clear(tv_set_t *set);

TV_ALWAYS_INLINE bool tv_set_slot_is_filled(const tv_set_t *set, size_t pos) {
    return set->table[pos] != TV_OBJ_ABSENT && set->table[pos] != TV_OBJ_MARKER;
}

// The record of a dict: its map is the whole state.
struct tv_obj_dict_t {
    tv_obj_base_t base;
    tv_map_t map;
};

extern const tv_obj_type_t tv_type_dict;

// A constant dict (module globals, a type's locals) over constant entries.
#define TV_DEFINE_CONST_DICT(dict_name, rom_entries) \
    constinit const tv_obj_dict_t dict_name = {.base = {&tv_type_dict}, .map = TV_ROM_MAP(rom_entries)}
