// Lookups in maps and set tables (see py/map.h): linear probing with
// tombstones, growth only when a hashed table is full, ordered maps scanned
// linearly, fixed read-only maps, the qstr-keyed identity fast path, and a
// wide placement hash for string keys once a map's keys are not all qstrs.
#include "py/map.h"

#include <string.h>

#include "py/malloc.h"
#include "py/objstr.h"

// Table sizes for hashed maps and sets, mostly primes.
static constexpr uint16_t tv_map_sizes[] = {
    0,    2,    4,    6,    8,    10,   12,   17,    23,    29,    37,    47,    59,    73,    97,    127,   167,
    223,  293,  389,  521,  691,  919,  1223, 1627,  2161,  3229,  4831,  7243,  10861, 16273, 24407, 36607,
    54907,
};
static_assert(TV_ARRAY_SIZE(tv_map_sizes) == 34);

uint32_t tv_map_change_count = 1;

size_t tv_map_alloc_size(size_t x) {
    for (size_t i = 0; i < TV_ARRAY_SIZE(tv_map_sizes); i++) {
        if (tv_map_sizes[i] >= x) {
            return tv_map_sizes[i];
        }
    }
    return (x + x / 2) | 1;
}

static tv_map_elem_t *tv_map_new_table(size_t n) {
    return (tv_map_elem_t *)m_malloc(n * sizeof(tv_map_elem_t)); // zero-filled
}

void tv_map_init(tv_map_t *map, size_t n) {
    map->table = n == 0 ? nullptr : tv_map_new_table(n);
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void tv_map_init_fixed_table(tv_map_t *map, size_t n, const tv_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = (tv_map_elem_t *)table; // never written through: the map is fixed
}

// The table pointer is cleared as well, so that a later add on the emptied
// map allocates afresh instead of freeing the old table a second time.
void tv_map_deinit(tv_map_t *map) {
    tv_map_note_change();
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->table = nullptr;
    map->alloc = 0;
    map->used = 0;
}

void tv_map_clear(tv_map_t *map) {
    tv_map_note_change();
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->alloc = 0;
    map->used = 0;
    map->table = nullptr;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

// Key equality in probes. Two different small ints, or two different qstrs,
// are never equal, so those pairs skip the general equality call.
TV_ALWAYS_INLINE bool tv_map_keys_equal(tv_obj_t key, tv_obj_t index, bool compare_only_ptrs) {
    if (key == index) {
        return true;
    }
    if (compare_only_ptrs) {
        return false;
    }
    if ((tv_obj_is_small_int(key) && tv_obj_is_small_int(index)) || (tv_obj_is_qstr(key) && tv_obj_is_qstr(index))) {
        return false;
    }
    if (tv_obj_is_str(key) && tv_obj_is_str(index)) {
        return tv_obj_str_equal(key, index); // what the equality operation does for two strs
    }
    return tv_obj_equal(key, index);
}

static inline tv_uint_t tv_map_hash_of(tv_obj_t index) {
    if (tv_obj_is_qstr(index)) {
        return qstr_hash(tv_obj_qstr_value(index));
    }
    return (tv_uint_t)tv_obj_small_int_value(tv_obj_hash(index));
}

// Where a key's probe starts in a big table (more slots than a string's hash
// has values) that is not all qstrs (a dict keyed by strings made at run
// time, say), and in big set tables. A string's hash value has only 255
// values, so with it every string key of such a table would start in the
// first 255 slots and probe one long run; instead strings start at a 32-bit
// hash of their text, mixed so that its low bits spread. Equal keys still
// start alike: equal strings have equal text, and every other key uses its
// hash value. The hash value itself (hash(), __hash__) is untouched. Tables
// up to kWidePlacementSlots slots place every key at hash mod size, so their
// iteration order is the one that rule gives; tables whose keys are all
// qstrs (globals, attributes, literal-keyed dicts) keep the stored hash byte
// at every size, so their lookups never touch text.
static constexpr size_t kWidePlacementSlots = 256;

static inline bool tv_map_places_wide(size_t alloc) { return alloc > kWidePlacementSlots; }

static tv_uint_t tv_map_wide_hash(tv_obj_t index) {
    if (tv_obj_is_small_int(index) || !tv_obj_is_str_or_bytes(index)) {
        return (tv_uint_t)tv_obj_small_int_value(tv_obj_hash(index));
    }
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(index, &len);
    uint32_t h = 5381;
    for (size_t i = 0; i < len; i++) {
        h = (h * 33) ^ data[i];
    }
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

static inline tv_uint_t tv_map_place_hash(const tv_map_t *map, tv_obj_t index) {
    return map->all_keys_are_qstrs || !tv_map_places_wide(map->alloc) ? tv_map_hash_of(index)
                                                                      : tv_map_wide_hash(index);
}

// Builds a table of new_alloc slots holding every live entry of the map,
// placed for the given all-qstr flag, and installs it. The map is changed
// only once the new table is complete, so that a raising hash function or a
// failed allocation leaves it as it was.
static void tv_map_replace_table(tv_map_t *map, size_t new_alloc, bool all_qstrs) {
    size_t old_alloc = map->alloc;
    tv_map_elem_t *old_table = map->table;
    tv_map_t grown;
    grown.table = tv_map_new_table(new_alloc); // raises on failure, map untouched
    grown.alloc = new_alloc;
    grown.used = 0;
    grown.all_keys_are_qstrs = all_qstrs;
    grown.is_fixed = map->is_fixed;
    grown.is_ordered = map->is_ordered;
    for (size_t i = 0; i < old_alloc; i++) {
        if (old_table[i].key != TV_OBJ_ABSENT && old_table[i].key != TV_OBJ_MARKER) {
            tv_map_elem_t *slot = tv_map_lookup(&grown, old_table[i].key, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            slot->value = old_table[i].value;
        }
    }
    *map = grown;
    tv_map_note_change();
    m_free(old_table);
}

// Growth re-adds every live entry into the next table size. The new table's
// all-qstr flag says whether every key left is a qstr, decided before any
// key is placed, since it decides where string keys go.
void tv_map_rehash(tv_map_t *map) {
    bool all_qstrs = true;
    for (size_t i = 0; i < map->alloc; i++) {
        tv_obj_t key = map->table[i].key;
        if (key != TV_OBJ_ABSENT && key != TV_OBJ_MARKER && !tv_obj_is_qstr(key)) {
            all_qstrs = false;
            break;
        }
    }
    tv_map_replace_table(map, tv_map_alloc_size(map->alloc + 1), all_qstrs);
}

// Stores a new key (with no value yet) in a free or deleted slot and counts it.
static inline tv_map_elem_t *tv_map_claim_slot(tv_map_t *map, tv_map_elem_t *slot, tv_obj_t index) {
    map->used = map->used + 1;
    tv_map_note_change();
    slot->key = index;
    slot->value = TV_OBJ_ABSENT;
    if (!tv_obj_is_qstr(index)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

// Adds a key into an ordered map's array, growing it by four slots when full.
static tv_map_elem_t *tv_map_ordered_append(tv_map_t *map, tv_obj_t index) {
    if (map->used == map->alloc) {
        size_t new_alloc = map->alloc + 4;
        map->table = (tv_map_elem_t *)m_realloc(map->table, new_alloc * sizeof(tv_map_elem_t));
        memset(&map->table[map->alloc], 0, 4 * sizeof(tv_map_elem_t));
        map->alloc = new_alloc;
    }
    return tv_map_claim_slot(map, &map->table[map->used], index);
}

// The probe of the general lookup below for a small-int key in a hashed map
// whose keys are not all qstrs, for a plain lookup or an add. It visits the
// same slots in the same order and answers the same way; it is only shorter
// per slot, because a small-int key can equal neither a different small int
// nor a qstr, so the usual slot holding one of those costs no call. Keys of
// other kinds (floats, bools, int objects, instances) are compared by the
// equality operation as the general probe does.
static tv_map_elem_t *tv_map_probe_small_int(tv_map_t *map, tv_obj_t index, tv_map_lookup_kind_t lookup_kind) {
    TV_ASSERT(!map->all_keys_are_qstrs && map->alloc != 0);
    // A small int's placement hash is its value, in small and big tables alike.
    size_t alloc = map->alloc;
    tv_map_elem_t *table = map->table;
    tv_map_elem_t *const end = table + alloc;
    tv_map_elem_t *slot = table + (tv_uint_t)tv_obj_small_int_value(index) % alloc;
    tv_map_elem_t *avail_slot = nullptr;
    for (size_t n = alloc; n != 0; n--) {
        tv_obj_t key = slot->key;
        if (key == index) {
            return slot;
        }
        if (!tv_obj_is_small_int(key)) {
            if (key == TV_OBJ_ABSENT) {
                if (lookup_kind != TV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                return tv_map_claim_slot(map, avail_slot != nullptr ? avail_slot : slot, index);
            }
            if (key == TV_OBJ_MARKER) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else if (!tv_obj_is_qstr(key)) {
                if (tv_obj_equal(key, index)) {
                    return slot;
                }
                if (map->table != table || map->alloc != alloc) {
                    // The key's __eq__ changed the map: its slots are not the ones probed.
                    return tv_map_lookup(map, index, lookup_kind);
                }
            }
        }
        if (++slot == end) {
            slot = table;
        }
    }
    // Every slot was live or deleted.
    if (lookup_kind != TV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (avail_slot != nullptr) {
        return tv_map_claim_slot(map, avail_slot, index);
    }
    tv_map_rehash(map);
    return tv_map_lookup(map, index, lookup_kind);
}

tv_map_elem_t *tv_map_lookup_general(tv_map_t *map, tv_obj_t index, tv_map_lookup_kind_t lookup_kind) {
    TV_ASSERT(!map->is_fixed || lookup_kind == TV_MAP_LOOKUP);
    TV_ASSERT(lookup_kind != TV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);

    // Keys may be compared by identity when they are all qstrs and the
    // sought key is one too. A plain str needs full comparison; any other
    // key cannot be present at all.
    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !tv_obj_is_qstr(index)) {
        if (tv_obj_is_exact_type(index, &tv_type_str)) {
            compare_only_ptrs = false;
        } else if (lookup_kind != TV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
    }

    if (map->is_ordered) {
        tv_map_elem_t *elem = map->table;
        tv_map_elem_t *top = elem + map->used;
        for (; elem < top; elem++) {
            if (tv_map_keys_equal(elem->key, index, compare_only_ptrs)) {
                if (TV_UNLIKELY(lookup_kind == TV_MAP_LOOKUP_REMOVE_IF_FOUND)) {
                    tv_map_note_change();
                    tv_obj_t value = elem->value;
                    map->used = map->used - 1;
                    memmove(elem, elem + 1, (size_t)(top - elem - 1) * sizeof(*elem));
                    elem = &map->table[map->used]; // just past the new end
                    elem->key = TV_OBJ_ABSENT;
                    elem->value = value;
                }
                return elem;
            }
        }
        if (lookup_kind != TV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        return tv_map_ordered_append(map, index);
    }

    if (map->alloc == 0) {
        if (lookup_kind != TV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        // Hash before growing, so that an unhashable key leaves the map as it was.
        (void)tv_map_hash_of(index);
        tv_map_rehash(map);
    }

    if (TV_UNLIKELY(map->all_keys_are_qstrs && !tv_obj_is_qstr(index) &&
                    lookup_kind == TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        // The first key that is not a qstr: look for an equal key where the
        // all-qstr table keeps it, and if there is none, place the table
        // anew for keys of every kind before adding.
        if (tv_obj_is_exact_type(index, &tv_type_str)) {
            tv_map_elem_t *found = tv_map_lookup(map, index, TV_MAP_LOOKUP);
            if (found != nullptr) {
                return found;
            }
        }
        (void)tv_map_hash_of(index); // an unhashable key leaves the map as it was
        if (map->used == 0) {
            map->all_keys_are_qstrs = 0;
        } else {
            tv_map_replace_table(map, map->alloc, false);
        }
        compare_only_ptrs = false;
    }

    if (tv_obj_is_small_int(index) && lookup_kind != TV_MAP_LOOKUP_REMOVE_IF_FOUND) {
        return tv_map_probe_small_int(map, index, lookup_kind);
    }

    tv_uint_t hash = tv_map_place_hash(map, index);
    tv_map_elem_t *avail_slot = nullptr;
    tv_map_elem_t *const table = map->table;
    const size_t alloc = map->alloc;
    tv_map_elem_t *const end = table + alloc;
    tv_map_elem_t *const start = table + hash % alloc;
    tv_map_elem_t *slot = start;
    for (;;) {
        if (slot->key == TV_OBJ_ABSENT) {
            if (lookup_kind == TV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                return tv_map_claim_slot(map, avail_slot != nullptr ? avail_slot : slot, index);
            }
            return nullptr;
        } else if (slot->key == TV_OBJ_MARKER) {
            if (avail_slot == nullptr) {
                avail_slot = slot;
            }
        } else if (tv_map_keys_equal(slot->key, index, compare_only_ptrs) || TV_UNLIKELY(map->table != table)) {
            if (TV_UNLIKELY(map->table != table || map->alloc != alloc)) {
                // A key's __eq__ changed the map while it was compared: the
                // slots probed so far are gone, so the lookup starts afresh.
                return tv_map_lookup(map, index, lookup_kind);
            }
            if (lookup_kind == TV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                map->used = map->used - 1;
                tv_map_note_change();
                // A slot followed by an empty one ends no other key's probe.
                const tv_map_elem_t *next = slot + 1 == end ? table : slot + 1;
                slot->key = next->key == TV_OBJ_ABSENT ? TV_OBJ_ABSENT : TV_OBJ_MARKER;
            }
            return slot;
        }

        if (++slot == end) {
            slot = table;
        }
        if (slot == start) {
            // Every slot was live or deleted.
            if (lookup_kind != TV_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                return nullptr;
            }
            if (avail_slot != nullptr) {
                return tv_map_claim_slot(map, avail_slot, index);
            }
            // The key is not present. Growing may have changed the table's
            // placement (its all-qstr flag), so the add starts afresh.
            tv_map_rehash(map);
            return tv_map_lookup(map, index, lookup_kind);
        }
    }
}

// ---- Set tables ----

void tv_set_init(tv_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : (tv_obj_t *)m_malloc(n * sizeof(tv_obj_t));
}

void tv_set_clear(tv_set_t *set) {
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}

// Set elements start where map keys of every kind do: in a big table,
// strings at the hash of their text; otherwise at their hash value.
static inline tv_uint_t tv_set_hash_of(const tv_set_t *set, tv_obj_t index) {
    return tv_map_places_wide(set->alloc) ? tv_map_wide_hash(index)
                                          : (tv_uint_t)tv_obj_small_int_value(tv_obj_hash(index));
}

// As for maps, the grown table is installed only once it is complete.
static void tv_set_rehash(tv_set_t *set) {
    size_t old_alloc = set->alloc;
    tv_obj_t *old_table = set->table;
    tv_set_t grown;
    grown.alloc = tv_map_alloc_size(old_alloc + 1);
    grown.used = 0;
    grown.table = (tv_obj_t *)m_malloc(grown.alloc * sizeof(tv_obj_t));
    for (size_t i = 0; i < old_alloc; i++) {
        if (old_table[i] != TV_OBJ_ABSENT && old_table[i] != TV_OBJ_MARKER) {
            tv_set_lookup(&grown, old_table[i], TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    *set = grown;
    m_free(old_table);
}

// Marks slot pos removed: empty when the next slot is empty, else deleted.
static inline void tv_set_remove_at(tv_set_t *set, size_t pos) {
    size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
    set->table[pos] = set->table[next] == TV_OBJ_ABSENT ? TV_OBJ_ABSENT : TV_OBJ_MARKER;
    set->used--;
}

tv_obj_t tv_set_lookup(tv_set_t *set, tv_obj_t index, tv_map_lookup_kind_t lookup_kind) {
    const bool adding = (lookup_kind & TV_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool removing = (lookup_kind & TV_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0) {
        if (!adding) {
            return TV_OBJ_ABSENT;
        }
        (void)tv_set_hash_of(set, index); // an unhashable element leaves the set as it was
        tv_set_rehash(set);
    }
    tv_uint_t hash = tv_set_hash_of(set, index);
    size_t pos = hash % set->alloc;
    size_t start_pos = pos;
    tv_obj_t *avail_slot = nullptr;
    tv_obj_t *table = set->table;
    size_t alloc = set->alloc;
    for (;;) {
        tv_obj_t elem = set->table[pos];
        if (elem == TV_OBJ_ABSENT) {
            if (adding) {
                if (avail_slot == nullptr) {
                    avail_slot = &set->table[pos];
                }
                set->used++;
                *avail_slot = index;
                return index;
            }
            return TV_OBJ_ABSENT;
        } else if (elem == TV_OBJ_MARKER) {
            if (avail_slot == nullptr) {
                avail_slot = &set->table[pos];
            }
        } else if (tv_map_keys_equal(elem, index, false) || TV_UNLIKELY(set->table != table)) {
            if (TV_UNLIKELY(set->table != table || set->alloc != alloc)) {
                // An element's __eq__ changed the set: start afresh.
                return tv_set_lookup(set, index, lookup_kind);
            }
            if (removing) {
                tv_set_remove_at(set, pos);
            }
            return elem;
        }

        pos = pos + 1 == set->alloc ? 0 : pos + 1;
        if (pos == start_pos) {
            if (!adding) {
                return TV_OBJ_ABSENT;
            }
            if (avail_slot != nullptr) {
                set->used++;
                *avail_slot = index;
                return index;
            }
            tv_set_rehash(set);
            hash = tv_set_hash_of(set, index); // the placement may change with the size
            pos = start_pos = hash % set->alloc;
            table = set->table;
            alloc = set->alloc;
        }
    }
}

tv_obj_t tv_set_remove_first(tv_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        tv_obj_t elem = set->table[pos];
        if (elem != TV_OBJ_ABSENT && elem != TV_OBJ_MARKER) {
            tv_set_remove_at(set, pos);
            return elem;
        }
    }
    return TV_OBJ_ABSENT;
}
