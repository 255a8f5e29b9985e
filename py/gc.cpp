// The collected heap: area set-up, first-fit allocation with per-area hints
// (a one-block hint and run-length hints for multi-block searches), freeing
// and resizing, marking with a bounded stack, finalisers, the sweep, growth
// into the outer heap and statistics. The records live in py/state.h; the
// allocator layer on top is py/malloc.cpp.
#include "py/gc.h"

#include <string.h>

#include "py/fatal.h"
#include "py/outer_heap.h"
#include "supervisor/background_callback.h"

#define BLOCK_FREE (0)
#define BLOCK_HEAD (1)
#define BLOCK_TAIL (2)
#define BLOCK_MARK (3)

typedef tv_state_mem_area_t area_t;

#define MEM (tv_state_ctx.mem)

// Table accessors. Block b's kind is bits 2*(b%4) and 2*(b%4)+1 of table
// byte b/4; its finaliser and trace bits are bit b%8 of byte b/8.
static inline unsigned atb_kind(const area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / 4] >> (2 * (block % 4))) & 3;
}

static inline void atb_set(area_t *area, size_t block, unsigned kind) {
    uint8_t *byte = &area->gc_alloc_table_start[block / 4];
    unsigned shift = 2 * (block % 4);
    *byte = (uint8_t)((*byte & ~(3u << shift)) | (kind << shift));
}

// Sets blocks [first, end) to one kind: the partial table bytes at both
// ends through masks, whole bytes in the middle at once.
static inline void atb_set_range(area_t *area, size_t first, size_t end, unsigned kind) {
    if (first >= end) {
        return;
    }
    uint8_t *table = area->gc_alloc_table_start;
    const unsigned pattern = kind * 0x55u;
    size_t i = first / 4;
    size_t last = (end - 1) / 4;
    unsigned from_first = (0xFFu << (2 * (first % 4))) & 0xFFu;
    unsigned up_to_last = 0xFFu >> (2 * (3 - (end - 1) % 4));
    if (i == last) {
        unsigned m = from_first & up_to_last;
        table[i] = (uint8_t)((table[i] & ~m) | (pattern & m));
        return;
    }
    table[i] = (uint8_t)((table[i] & ~from_first) | (pattern & from_first));
    size_t whole = last - i - 1;
    if (whole > 8) {
        memset(&table[i + 1], (int)pattern, whole);
    } else {
        for (size_t k = i + 1; k < last; k++) {
            table[k] = (uint8_t)pattern;
        }
    }
    table[last] = (uint8_t)((table[last] & ~up_to_last) | (pattern & up_to_last));
}

static inline bool bit_get(const uint8_t *table, size_t block) {
    return (table[block / 8] >> (block % 8)) & 1;
}

static inline void bit_set(uint8_t *table, size_t block) {
    table[block / 8] = (uint8_t)(table[block / 8] | (1u << (block % 8)));
}

static inline void bit_clear(uint8_t *table, size_t block) {
    table[block / 8] = (uint8_t)(table[block / 8] & ~(1u << (block % 8)));
}

static inline size_t area_blocks(const area_t *area) {
    return area->gc_alloc_table_byte_len * 4;
}

static inline uint8_t *block_ptr(const area_t *area, size_t block) {
    return area->gc_pool_start + block * GC_BLOCK_BYTES;
}

static inline area_t *gc_find_area(uintptr_t p) {
    for (area_t *area = &MEM.area; area != nullptr; area = area->next) {
        if (p >= (uintptr_t)area->gc_pool_start && p < (uintptr_t)area->gc_pool_end) {
            return area;
        }
    }
    return nullptr;
}

// The table is also read sixteen blocks (four table bytes, a group) at a
// time as a little-endian word, block 16g+j at bits 2j and 2j+1.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "table groups are read as little-endian words");

#define GC_GROUP_BLOCKS (16)
#define GC_GROUP_ALL_FREE (0x55555555u) // the low bit of every block

// Table bytes [4g, 4g+4) as one word; bytes past the end of the table read
// as `pad`.
static inline uint32_t gc_group_word(const uint8_t *table, size_t g, size_t table_len, uint32_t pad) {
    uint32_t w;
    size_t i = 4 * g;
    if (TV_LIKELY(i + 4 <= table_len)) {
        memcpy(&w, table + i, sizeof(w));
    } else {
        w = pad;
        memcpy(&w, table + i, table_len - i);
    }
    return w;
}

// The free blocks of group g: bit 2j is set when block 16g+j is free.
// Blocks past the end of the table count as used.
static inline uint32_t gc_group_free(const uint8_t *table, size_t g, size_t table_len) {
    uint32_t w = gc_group_word(table, g, table_len, 0xFFFFFFFFu);
    return ~(w | (w >> 1)) & GC_GROUP_ALL_FREE;
}

// The group bits of the blocks from j (0 to 15) on.
static inline uint32_t gc_group_from(size_t j) {
    return ~(((uint32_t)1 << (2 * j)) - 1);
}

// Number of blocks of the allocation whose head is `block`: the head and
// the tails after it, found a group at a time.
static inline size_t gc_alloc_len(const area_t *area, size_t block) {
    const uint8_t *table = area->gc_alloc_table_start;
    const size_t table_len = area->gc_alloc_table_byte_len;
    const size_t n = 4 * table_len;
    size_t b = block + 1;
    while (b < n) {
        size_t g = b / GC_GROUP_BLOCKS;
        uint32_t w = gc_group_word(table, g, table_len, 0); // past the end: free, so not a tail
        uint32_t not_tail = ~((w >> 1) & ~w) & GC_GROUP_ALL_FREE & gc_group_from(b % GC_GROUP_BLOCKS);
        if (not_tail != 0) {
            return g * GC_GROUP_BLOCKS + (size_t)__builtin_ctz(not_tail) / 2 - block;
        }
        b = (g + 1) * GC_GROUP_BLOCKS;
    }
    return n - block;
}

// Free blocks directly before block b, counted up to at least `limit`.
static size_t gc_free_before(const area_t *area, size_t b, size_t limit) {
    size_t count = 0;
    while (b > 0 && count < limit) {
        size_t g = (b - 1) / GC_GROUP_BLOCKS;
        size_t j = (b - 1) % GC_GROUP_BLOCKS;
        uint32_t up_to_j = 0xFFFFFFFFu >> (30 - 2 * j); // blocks 0 .. j of the group
        uint32_t used = ~gc_group_free(area->gc_alloc_table_start, g, area->gc_alloc_table_byte_len) &
                        GC_GROUP_ALL_FREE & up_to_j;
        if (used != 0) {
            return count + j - (size_t)(31 - __builtin_clz(used)) / 2;
        }
        count += j + 1;
        b = g * GC_GROUP_BLOCKS;
    }
    return count;
}

// Free blocks from block b on, counted up to at least `limit`.
static size_t gc_free_from(const area_t *area, size_t b, size_t limit) {
    const size_t n = area_blocks(area);
    size_t count = 0;
    while (b < n && count < limit) {
        size_t g = b / GC_GROUP_BLOCKS;
        size_t j = b % GC_GROUP_BLOCKS;
        uint32_t used = ~gc_group_free(area->gc_alloc_table_start, g, area->gc_alloc_table_byte_len) &
                        GC_GROUP_ALL_FREE & gc_group_from(j);
        if (used != 0) {
            return count + (size_t)__builtin_ctz(used) / 2 - j;
        }
        count += GC_GROUP_BLOCKS - j;
        b = (g + 1) * GC_GROUP_BLOCKS;
    }
    return count;
}

// Run-length hints. A multi-block search must find the same run as a
// first-fit scan from the one-block hint, but that scan walks past every
// long-lived allocation (a parse tree, say) each time. Each class c covers
// requests from gc_run_class_min[c] blocks up to the next class's minimum,
// and keeps one fact: no free run of len[c] blocks or more starts before
// start[c], with len[c] inside the class's range, so len grows with the
// class. A request for n blocks of class c may start at the largest start
// of the classes below c (their len is below n) and at start[c] itself when
// len[c] <= n. A search for n that ends its run at block e proves that no
// run of n or more starts before e + 1 (first fit), which lifts the fact of
// n's own class or replaces it; the classes above see it through the
// maximum taken at the next search. A failed search proves it for the whole
// area. A free that leaves a free run of L blocks lowers to the run's start
// only the classes whose len is at most L: a shorter run breaks no fact. A
// collection clears them all. Only the first areas keep hints; the others
// scan from the one-block hint. The same facts, with area positions in the
// list for blocks, tell a search which areas it may pass over entirely: no
// run of len[c] blocks or more lies in the areas before start[c].
static constexpr uint16_t gc_run_class_min[TV_GC_RUN_HINT_CLASSES] = {2,  3,  4,   6,   8,   12,  16,   24,
                                                                     32, 48, 64, 128, 256, 512, 1024, 4096};

// The class of a request of n_blocks (at least 2).
static inline size_t gc_run_class(size_t n_blocks) {
    size_t c = 0;
    while (c + 1 < TV_GC_RUN_HINT_CLASSES && gc_run_class_min[c + 1] <= n_blocks) {
        c++;
    }
    return c;
}

// The block where a search for n_blocks of class c may start.
static inline size_t gc_run_hint_start(const tv_gc_run_hints_t *h, size_t c, size_t n_blocks) {
    size_t start = h->len[c] <= n_blocks ? h->start[c] : 0;
    for (size_t k = 0; k < c; k++) {
        if (h->start[k] > start) {
            start = h->start[k];
        }
    }
    return start;
}

// Records that no run of n_blocks or more (class c) starts before `bound`.
static inline void gc_run_hints_raise(tv_gc_run_hints_t *h, size_t c, size_t n_blocks, size_t bound) {
    if (h->len[c] < n_blocks) {
        if (bound > h->start[c]) {
            h->start[c] = bound;
            h->len[c] = n_blocks;
        }
    } else if (h->start[c] < bound) {
        h->start[c] = bound;
    }
    if (h->start[c] != 0) {
        h->raised |= (uint32_t)1 << c;
    }
}

// A free run of run_len blocks now starts at run_start. Facts about runs
// longer than it stay true; the others move back to its start. Only the
// classes ever raised can lie beyond it.
static inline void gc_run_hints_lower(tv_gc_run_hints_t *h, size_t run_start, size_t run_len) {
    uint32_t pending = h->raised;
    while (pending != 0) {
        size_t c = (size_t)__builtin_ctz(pending);
        pending &= pending - 1;
        if (h->len[c] > run_len) {
            break; // len grows with the class
        }
        if (h->start[c] > run_start) {
            h->start[c] = run_start;
            if (run_start == 0) {
                h->raised &= ~((uint32_t)1 << c);
            }
        }
    }
}

static inline void gc_run_hints_clear(tv_gc_run_hints_t *h) {
    for (size_t c = 0; c < TV_GC_RUN_HINT_CLASSES; c++) {
        h->start[c] = 0;
        h->len[c] = gc_run_class_min[c];
    }
    h->raised = 0;
}

static inline void gc_run_hints_reset() {
    for (size_t i = 0; i < TV_GC_RUN_HINT_AREAS; i++) {
        gc_run_hints_clear(&MEM.gc_run_hint[i]);
    }
    gc_run_hints_clear(&MEM.gc_area_run_hint);
}

// The position of an area in the list, 0 for the first.
static inline size_t gc_area_position(const area_t *area) {
    size_t i = 0;
    for (const area_t *a = &MEM.area; a != area; a = a->next) {
        i++;
    }
    return i;
}

// The hints of the area at `position`, or null when it is too far down the
// list.
static inline tv_gc_run_hints_t *gc_run_hints_at(size_t position) {
    return position < TV_GC_RUN_HINT_AREAS ? &MEM.gc_run_hint[position] : nullptr;
}

// Lays out an area in [start, end): the allocation table, a gap byte, the
// finaliser and trace tables from the start, the pool in the last 64*A
// bytes (so it is 16-byte aligned). With A odd and the region one byte too
// short, the formula's table count would let the trace table run one byte
// into the pool; the table count is then lowered until they are disjoint.
static void gc_setup_area(area_t *area, void *start, void *end) {
    uintptr_t s = (uintptr_t)start;
    uintptr_t e = (uintptr_t)end & ~(uintptr_t)(GC_BLOCK_BYTES - 1);
    uint64_t len = e > s ? e - s : 0;
    size_t a = len > 0 ? (size_t)(((len - 1) * 8) / 528) : 0;
    while (a > 0 && s + a + 1 + 2 * ((4 * a + 7) / 8) > e - 64 * (uint64_t)a) {
        a--;
    }
    size_t f = (4 * a + 7) / 8;
    area->next = nullptr;
    area->gc_alloc_table_start = (uint8_t *)s;
    area->gc_alloc_table_byte_len = a;
    area->gc_finaliser_table_start = (uint8_t *)s + a + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start + f;
    area->gc_pool_start = (uint8_t *)(e - 64 * a);
    area->gc_pool_end = (uint8_t *)e;
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    TV_ASSERT(area->gc_collect_table_start + f <= area->gc_pool_start);
    memset(area->gc_alloc_table_start, 0, a + 1 + 2 * f);
}

void gc_init(void *start, void *end) {
    gc_setup_area(&MEM.area, start, end);
    TV_STATE_THREAD(gc_lock_depth) = 0;
    MEM.gc_stack_overflow = 0;
    MEM.gc_last_free_area = &MEM.area;
    MEM.gc_auto_collect_enabled = 1;
    gc_run_hints_reset();
}

void gc_add(void *start, void *end) {
    TV_ASSERT(((uintptr_t)start & 3) == 0);
    area_t *area = (area_t *)start;
    gc_setup_area(area, (uint8_t *)start + sizeof(area_t), end);
    area_t *last = &MEM.area;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = area;
    tv_gc_run_hints_t *hints = gc_run_hints_at(gc_area_position(area));
    if (hints != nullptr) {
        gc_run_hints_clear(hints);
    }
}

void gc_deinit() {
    gc_sweep_all();
    memset(&MEM.area, 0, sizeof(MEM.area));
    MEM.gc_last_free_area = nullptr;
}

bool gc_alloc_possible() {
    return MEM.area.gc_pool_start != nullptr;
}

void gc_lock() {
    TV_STATE_THREAD(gc_lock_depth) = (uint16_t)(TV_STATE_THREAD(gc_lock_depth) + 2);
}

void gc_unlock() {
    TV_ASSERT(TV_STATE_THREAD(gc_lock_depth) >= 2);
    TV_STATE_THREAD(gc_lock_depth) = (uint16_t)(TV_STATE_THREAD(gc_lock_depth) - 2);
}

bool gc_is_locked() {
    return TV_STATE_THREAD(gc_lock_depth) != 0;
}

bool gc_ptr_on_heap(const void *ptr) {
    return gc_find_area((uintptr_t)ptr) != nullptr;
}

size_t gc_compute_heap_size(size_t n_blocks) {
    if (n_blocks > SIZE_MAX / 32) {
        return SIZE_MAX; // no outer heap can give this much
    }
    size_t r = (n_blocks + 3) & ~(size_t)3;
    size_t bytes = 16 * r + r / 4 + 2 * ((r + 7) / 8) + 68;
    return bytes & ~(size_t)15;
}

size_t gc_get_max_new_split() {
    return port_heap_get_largest_free_size();
}

// Turns the free run of n_blocks ending at end_block into an allocation.
static void *gc_claim_run(area_t *area, size_t end_block, size_t n_blocks, unsigned int alloc_flags) {
    size_t start_block = end_block + 1 - n_blocks;
    if (n_blocks == 1) {
        // Only a one-block search proves that nothing before it is free.
        MEM.gc_last_free_area = area;
        area->gc_last_free_atb_index = (end_block + 1) / 4;
    }
    if (end_block > area->gc_last_used_block) {
        area->gc_last_used_block = end_block;
    }
    if (n_blocks == 1) {
        atb_set(area, start_block, BLOCK_HEAD);
    } else {
        // All tails, then the first of them turned into the head (the two
        // kinds differ in both bits).
        atb_set_range(area, start_block, end_block + 1, BLOCK_TAIL);
        area->gc_alloc_table_start[start_block / 4] ^= (uint8_t)((BLOCK_HEAD ^ BLOCK_TAIL) << (2 * (start_block % 4)));
    }
    uint8_t *p = block_ptr(area, start_block);
    if (n_blocks <= 2) {
        // Most allocations are this small: fixed sizes are zeroed inline.
        memset(p, 0, GC_BLOCK_BYTES);
        if (n_blocks == 2) {
            memset(p + GC_BLOCK_BYTES, 0, GC_BLOCK_BYTES);
        }
    } else {
        memset(p, 0, n_blocks * GC_BLOCK_BYTES);
    }
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        bit_set(area->gc_finaliser_table_start, start_block);
    } else {
        bit_clear(area->gc_finaliser_table_start, start_block);
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        bit_clear(area->gc_collect_table_start, start_block);
    } else {
        bit_set(area->gc_collect_table_start, start_block);
    }
    return p;
}

// From a group's free mask, the blocks j at which n_blocks (2 to 15) free
// blocks j .. j+n_blocks-1 begin inside the group (bit 2j). Runs of doubling
// length are combined first, then two overlapping ones make up n_blocks.
static inline uint32_t gc_group_runs(uint32_t free, size_t n_blocks) {
    size_t len = 1;
    while (2 * len <= n_blocks) {
        free &= free >> (2 * len);
        len *= 2;
    }
    if (len < n_blocks) {
        free &= free >> (2 * (n_blocks - len));
    }
    return free;
}

// First fit in one area from block `first` on: the last block of the first
// run of n_blocks free blocks, or SIZE_MAX when there is none. Blocks before
// `first` count as used, so a run is counted from `first` at the earliest.
// A group either finishes the run carried in from the groups before it
// (with its lowest free blocks), holds a whole run inside it, or passes on
// its highest free blocks as the start of a run.
static size_t gc_find_run(const area_t *area, size_t first, size_t n_blocks) {
    const uint8_t *table = area->gc_alloc_table_start;
    const size_t table_len = area->gc_alloc_table_byte_len;
    const size_t n_groups = (table_len + 3) / 4;
    size_t g = first / GC_GROUP_BLOCKS;
    if (g >= n_groups) {
        return SIZE_MAX;
    }
    uint32_t before_first = ((uint32_t)1 << (2 * (first % GC_GROUP_BLOCKS))) - 1;
    uint32_t free = gc_group_free(table, g, table_len) & ~before_first;
    if (n_blocks == 1) {
        while (free == 0) {
            if (++g == n_groups) {
                return SIZE_MAX;
            }
            free = gc_group_free(table, g, table_len);
        }
        return g * GC_GROUP_BLOCKS + (size_t)__builtin_ctz(free) / 2;
    }
    size_t run = 0; // free blocks that end the groups before this one
    for (;;) {
        if (free == GC_GROUP_ALL_FREE) {
            if (run + GC_GROUP_BLOCKS >= n_blocks) {
                return g * GC_GROUP_BLOCKS + (n_blocks - run) - 1;
            }
            run += GC_GROUP_BLOCKS;
        } else if (free != 0) {
            uint32_t used = ~free & GC_GROUP_ALL_FREE;
            size_t low = (size_t)__builtin_ctz(used) / 2;
            if (run + low >= n_blocks) {
                return g * GC_GROUP_BLOCKS + (n_blocks - run) - 1;
            }
            if (n_blocks < GC_GROUP_BLOCKS) {
                uint32_t inside = gc_group_runs(free, n_blocks);
                if (inside != 0) {
                    return g * GC_GROUP_BLOCKS + (size_t)__builtin_ctz(inside) / 2 + n_blocks - 1;
                }
            }
            run = GC_GROUP_BLOCKS - 1 - (size_t)(31 - __builtin_clz(used)) / 2;
        } else {
            run = 0;
        }
        if (++g == n_groups) {
            return SIZE_MAX;
        }
        free = gc_group_free(table, g, table_len);
    }
}

// One first-fit search over the areas from gc_last_free_area on. Returns the
// zeroed allocation or null when no area has a long enough free run; the
// count of free blocks restarts at every used block and every area. A
// multi-block search starts at its run-length hint when that lies further on.
static void *gc_try_alloc_blocks(size_t n_blocks, unsigned int alloc_flags) {
    area_t *area = MEM.gc_last_free_area;
    if (n_blocks == 1) {
        for (; area != nullptr; area = area->next) {
            size_t end_block = gc_find_run(area, area->gc_last_free_atb_index * 4, 1);
            if (end_block != SIZE_MAX) {
                return gc_claim_run(area, end_block, 1, alloc_flags);
            }
            area->gc_last_free_atb_index = area->gc_alloc_table_byte_len; // full: later one-block searches skip it
        }
        return nullptr;
    }
    // Areas before gc_last_free_area have no free block at all, and the
    // area-level hints may prove that a few more hold no long enough run.
    const size_t run_class = gc_run_class(n_blocks);
    size_t position = gc_area_position(area);
    size_t skip_to = gc_run_hint_start(&MEM.gc_area_run_hint, run_class, n_blocks);
    for (; position < skip_to && area != nullptr; position++) {
        area = area->next;
    }
    for (; area != nullptr; area = area->next, position++) {
        size_t first_block = area->gc_last_free_atb_index * 4;
        tv_gc_run_hints_t *hints = gc_run_hints_at(position);
        if (hints != nullptr) {
            size_t hinted = gc_run_hint_start(hints, run_class, n_blocks);
            if (hinted > first_block) {
                first_block = hinted;
            }
        }
        size_t end_block = gc_find_run(area, first_block, n_blocks);
        if (end_block != SIZE_MAX) {
            if (hints != nullptr) {
                gc_run_hints_raise(hints, run_class, n_blocks, end_block + 1);
            }
            gc_run_hints_raise(&MEM.gc_area_run_hint, run_class, n_blocks, position);
            return gc_claim_run(area, end_block, n_blocks, alloc_flags);
        }
        if (hints != nullptr) {
            gc_run_hints_raise(hints, run_class, n_blocks, area_blocks(area));
        }
    }
    gc_run_hints_raise(&MEM.gc_area_run_hint, run_class, n_blocks, position);
    return nullptr;
}

// Grows the heap by one area big enough for n_blocks and, when the outer
// heap allows, as large as the whole heap so far (the heap doubles).
static bool gc_try_add_heap(size_t n_blocks) {
    size_t need = gc_compute_heap_size(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (avail < need) {
        return false;
    }
    size_t total_blocks = 0;
    for (area_t *area = &MEM.area; area != nullptr; area = area->next) {
        total_blocks += area_blocks(area);
    }
    size_t size = gc_compute_heap_size(total_blocks);
    if (size < need) {
        size = need;
    }
    if (size > avail) {
        size = avail;
    }
    void *mem = port_malloc(size, false);
    if (mem == nullptr) {
        return false;
    }
    gc_add(mem, (uint8_t *)mem + size);
    return true;
}

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    if (n_bytes > SIZE_MAX - (GC_BLOCK_BYTES - 1)) {
        return nullptr;
    }
    size_t n_blocks = (n_bytes + GC_BLOCK_BYTES - 1) / GC_BLOCK_BYTES;
    if (n_blocks == 0 || TV_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (MEM.gc_last_free_area == nullptr) {
        tv_core_enter_safe_mode(TV_SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    bool may_collect = MEM.gc_auto_collect_enabled != 0;
    bool grown = false;
    for (;;) {
        void *p = gc_try_alloc_blocks(n_blocks, alloc_flags);
        if (p != nullptr) {
            return p;
        }
        if (may_collect) {
            gc_collect();
            may_collect = false;
        } else if (!grown && gc_try_add_heap(n_blocks)) {
            grown = true;
        } else {
            return nullptr;
        }
    }
}

// The area and block of the allocation that starts at ptr, or null.
static area_t *gc_find_head(const void *ptr, size_t *block_out) {
    uintptr_t p = (uintptr_t)ptr;
    if (p & (GC_BLOCK_BYTES - 1)) {
        return nullptr;
    }
    area_t *area = gc_find_area(p);
    if (area == nullptr) {
        return nullptr;
    }
    size_t block = (p - (uintptr_t)area->gc_pool_start) / GC_BLOCK_BYTES;
    unsigned kind = atb_kind(area, block);
    if (kind != BLOCK_HEAD && kind != BLOCK_MARK) {
        return nullptr;
    }
    *block_out = block;
    return area;
}

// Frees `count` blocks from `first` on and moves the search hints back so
// that the next search sees them.
static void gc_release_blocks(area_t *area, size_t first, size_t count) {
    if (area != MEM.gc_last_free_area) {
        MEM.gc_last_free_area = &MEM.area;
    }
    if (first / 4 < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = first / 4;
    }
    atb_set_range(area, first, first + count, BLOCK_FREE);
    // The freed blocks join the free runs just before and after them, if
    // any (most often a used block on either side ends the count at once).
    // The counts are bounded; a longer run counts as endless.
    const size_t bound = 16;
    size_t end = first + count;
    size_t before = first > 0 && atb_kind(area, first - 1) == BLOCK_FREE ? gc_free_before(area, first, bound) : 0;
    size_t after = end < area_blocks(area) && atb_kind(area, end) == BLOCK_FREE ? gc_free_from(area, end, bound) : 0;
    size_t run_start = before >= bound ? 0 : first - before;
    size_t run_len = before >= bound || after >= bound ? SIZE_MAX : before + count + after;
    size_t position = gc_area_position(area);
    gc_run_hints_lower(&MEM.gc_area_run_hint, position, run_len);
    tv_gc_run_hints_t *hints = gc_run_hints_at(position);
    if (hints != nullptr) {
        gc_run_hints_lower(hints, run_start, run_len);
    }
}

void gc_free(void *ptr) {
    if (ptr == nullptr || (TV_STATE_THREAD(gc_lock_depth) >> 1) != 0) {
        return;
    }
    size_t block;
    area_t *area = gc_find_head(ptr, &block);
    // Only a head may be freed, or a marked head while a collection runs
    // (a finaliser freeing a reachable allocation).
    TV_ASSERT(area != nullptr);
    if (area == nullptr) {
        return;
    }
    TV_ASSERT(atb_kind(area, block) == BLOCK_HEAD || (TV_STATE_THREAD(gc_lock_depth) & 1));
    if (atb_kind(area, block) == BLOCK_MARK && !(TV_STATE_THREAD(gc_lock_depth) & 1)) {
        return;
    }
    bit_clear(area->gc_finaliser_table_start, block);
    gc_release_blocks(area, block, gc_alloc_len(area, block));
}

size_t gc_nbytes(const void *ptr) {
    size_t block;
    area_t *area = gc_find_head(ptr, &block);
    return area != nullptr ? gc_alloc_len(area, block) * GC_BLOCK_BYTES : 0;
}

bool gc_has_finaliser(const void *ptr) {
    size_t block;
    area_t *area = gc_find_head(ptr, &block);
    return area != nullptr && bit_get(area->gc_finaliser_table_start, block);
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (TV_STATE_THREAD(gc_lock_depth) != 0 || n_bytes > SIZE_MAX - (GC_BLOCK_BYTES - 1)) {
        return nullptr;
    }
    size_t block;
    area_t *area = gc_find_head(ptr, &block);
    TV_ASSERT(area != nullptr);
    if (area == nullptr) {
        return nullptr;
    }
    size_t new_blocks = (n_bytes + GC_BLOCK_BYTES - 1) / GC_BLOCK_BYTES;
    size_t n_blocks = gc_alloc_len(area, block);
    // The free blocks that follow, counted only as far as growing needs.
    size_t n_free = new_blocks > n_blocks ? gc_free_from(area, block + n_blocks, new_blocks - n_blocks) : 0;

    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        gc_release_blocks(area, block + new_blocks, n_blocks - new_blocks);
        return ptr;
    }
    if (n_blocks + n_free >= new_blocks) {
        atb_set_range(area, block + n_blocks, block + new_blocks, BLOCK_TAIL);
        if (block + new_blocks - 1 > area->gc_last_used_block) {
            area->gc_last_used_block = block + new_blocks - 1;
        }
        memset(block_ptr(area, block + n_blocks), 0, (new_blocks - n_blocks) * GC_BLOCK_BYTES);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned int flags = 0;
    if (bit_get(area->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(area->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    // ptr stays live across the allocation (it is read below), so a
    // collection that gc_alloc may run keeps the old allocation.
    void *new_ptr = gc_alloc(n_bytes, flags);
    if (new_ptr == nullptr) {
        return nullptr;
    }
    memcpy(new_ptr, ptr, n_blocks * GC_BLOCK_BYTES);
    gc_free(ptr);
    return new_ptr;
}

// Marking. A word marks an allocation only when it is the address of the
// first byte of an unmarked head block; the block becomes BLOCK_MARK. Most
// words are no such address (small integers, interned strings, null): one
// test of alignment and of the span of all pools, taken when the
// collection starts, turns them away before any area is looked at. A
// marker keeps that span in locals (the table stores in between would
// make the compiler reread the state) and the area where its previous
// pointer lay, which is tried first.
struct gc_marker_t {
    uintptr_t low;
    uintptr_t span;
    area_t *cache;
};

static inline gc_marker_t gc_marker() {
    return {MEM.gc_pools_low, MEM.gc_pools_span, &MEM.area};
}

static inline area_t *gc_mark_word(gc_marker_t *m, uintptr_t w, size_t *block_out) {
    // Most words fail the first test (small integers and interned strings
    // are never aligned); null and other aligned non-pointers the second.
    if ((w & (GC_BLOCK_BYTES - 1)) != 0 || w - m->low >= m->span) {
        return nullptr;
    }
    area_t *area = m->cache;
    if (w - (uintptr_t)area->gc_pool_start >= (uintptr_t)(area->gc_pool_end - area->gc_pool_start)) {
        area = gc_find_area(w);
        if (area == nullptr) {
            return nullptr; // between two areas
        }
        m->cache = area;
    }
    size_t block = (w - (uintptr_t)area->gc_pool_start) / GC_BLOCK_BYTES;
    uint8_t *byte = &area->gc_alloc_table_start[block / 4];
    unsigned shift = 2 * (block % 4);
    if (((*byte >> shift) & 3) != BLOCK_HEAD) {
        return nullptr;
    }
    *byte = (uint8_t)(*byte | (BLOCK_MARK << shift));
    *block_out = block;
    return area;
}

// Traces the marked allocation at `block` and everything it reaches, with
// the fixed mark stack instead of recursion. When the stack is full a newly
// marked child stays marked but untraced and gc_stack_overflow is set; the
// end of the collection then rescans every marked block.
static void gc_mark_subtree(gc_marker_t *marker, area_t *area, size_t block) {
    gc_marker_t m = *marker;
    size_t sp = 0;
    for (;;) {
        if (bit_get(area->gc_collect_table_start, block)) {
            size_t n_blocks = gc_alloc_len(area, block);
            TV_ASSERT(block_ptr(area, block + n_blocks) <= area->gc_pool_end);
            const uintptr_t *words = (const uintptr_t *)block_ptr(area, block);
            const uintptr_t *end = words + n_blocks * (GC_BLOCK_BYTES / sizeof(uintptr_t));
            // A block's four words at a time: fewer loop tests per word.
            for (; words != end; words += GC_BLOCK_BYTES / sizeof(uintptr_t)) {
#pragma GCC unroll 4
                for (size_t i = 0; i < GC_BLOCK_BYTES / sizeof(uintptr_t); i++) {
                    size_t child;
                    area_t *child_area = gc_mark_word(&m, words[i], &child);
                    if (child_area != nullptr) {
                        if (sp < TV_GC_MARK_STACK_SIZE) {
                            MEM.gc_block_stack[sp] = child;
                            MEM.gc_area_stack[sp] = child_area;
                            sp++;
                        } else {
                            MEM.gc_stack_overflow = 1;
                        }
                    }
                }
            }
        }
        if (sp == 0) {
            break;
        }
        sp--;
        block = MEM.gc_block_stack[sp];
        area = MEM.gc_area_stack[sp];
    }
    marker->cache = m.cache;
}

static inline void gc_mark_root(gc_marker_t *m, uintptr_t w) {
    size_t block;
    area_t *area = gc_mark_word(m, w, &block);
    if (area != nullptr) {
        gc_mark_subtree(m, area, block);
    }
}

void gc_collect_root(void **ptrs, size_t len) {
    gc_marker_t m = gc_marker();
    for (size_t i = 0; i < len; i++) {
        gc_mark_root(&m, (uintptr_t)ptrs[i]);
    }
}

void gc_collect_ptr(void *ptr) {
    gc_marker_t m = gc_marker();
    gc_mark_root(&m, (uintptr_t)ptr);
}

// The span of addresses that covers every pool, for gc_mark_word's first
// test. Areas do not come or go while a collection marks.
static void gc_set_pools_span() {
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (const area_t *area = &MEM.area; area != nullptr; area = area->next) {
        if (area->gc_pool_start == area->gc_pool_end) {
            continue; // an empty area holds nothing to mark
        }
        if ((uintptr_t)area->gc_pool_start < low) {
            low = (uintptr_t)area->gc_pool_start;
        }
        if ((uintptr_t)area->gc_pool_end > high) {
            high = (uintptr_t)area->gc_pool_end;
        }
    }
    MEM.gc_pools_low = low;
    MEM.gc_pools_span = high > low ? high - low : 0;
}

void gc_collect_start() {
    TV_ASSERT((TV_STATE_THREAD(gc_lock_depth) & 1) == 0);
    TV_STATE_THREAD(gc_lock_depth) |= 1;
    MEM.gc_stack_overflow = 0;
    gc_set_pools_span();
    gc_collect_root((void **)&tv_state_ctx.roots, sizeof(tv_state_roots_t) / sizeof(void *));
    uint8_t *py_start = TV_STATE_THREAD(pystack_start);
    if (py_start != nullptr) {
        gc_collect_root((void **)py_start,
                        (size_t)(TV_STATE_THREAD(pystack_cur) - py_start) / sizeof(void *));
    }
}

// Scans the C stack from `from` up to stack_top. Every word of every frame
// is read, red zones included, so the scanner is not instrumented.
__attribute__((no_sanitize_address)) TV_NOINLINE static void gc_scan_c_stack(uintptr_t *from) {
    uintptr_t top = (uintptr_t)TV_STATE_THREAD(stack_top);
    gc_marker_t m = gc_marker();
    for (uintptr_t *p = from; (uintptr_t)(p + 1) <= top; p++) {
        gc_mark_root(&m, *p);
    }
}

// Stores the callee-saved registers into a buffer on this frame, so that a
// pointer held only in a register is seen, then scans the stack from the
// buffer up. noinline keeps the buffer below every caller's frame.
TV_NOINLINE static void gc_collect_regs_and_stack() {
    uintptr_t regs[10] = {};
    __builtin_unwind_init();
#if defined(__i386__)
    __asm__ volatile("movl %%ebx, 0(%0)\n\t"
                     "movl %%esi, 4(%0)\n\t"
                     "movl %%edi, 8(%0)\n\t"
                     "movl %%ebp, 12(%0)\n\t"
                     "movl %%esp, 16(%0)\n\t"
                     :
                     : "r"(regs)
                     : "memory");
#elif defined(__arm__)
    __asm__ volatile("stmia %0, {r4-r12}\n\t"
                     "str sp, [%0, #36]\n\t"
                     :
                     : "r"(regs)
                     : "memory");
#endif
    if (TV_STATE_THREAD(stack_top) != nullptr) {
        gc_scan_c_stack(regs);
    }
}

// The full collection. The root record (marked by gc_collect_start) holds
// the interpreter's own roots; services that keep heap pointers elsewhere
// (pending background callbacks, later the display stack) add theirs with
// gc_collect_root between the stack scan and gc_collect_end.
void gc_collect() {
    if (TV_STATE_THREAD(gc_lock_depth) & 1) {
        return; // already collecting (gc.collect() from a finaliser)
    }
    gc_collect_start();
    gc_collect_regs_and_stack();
    background_callback_gc_collect(); // data handed to queued callbacks
    gc_collect_end();
}

void gc_sweep_all() {
    TV_ASSERT((TV_STATE_THREAD(gc_lock_depth) & 1) == 0);
    TV_STATE_THREAD(gc_lock_depth) |= 1;
    MEM.gc_stack_overflow = 0;
    gc_collect_end();
}

// Runs the finaliser of every unreachable allocation that has one. The
// collection bit stays set, so a finaliser cannot allocate or collect.
static void gc_run_finalisers() {
    for (area_t *area = &MEM.area; area != nullptr; area = area->next) {
        size_t n = area_blocks(area);
        if (n == 0) {
            continue;
        }
        size_t last = area->gc_last_used_block < n ? area->gc_last_used_block : n - 1;
        size_t n_bytes = last / 8 + 1;
        uint8_t *table = area->gc_finaliser_table_start;
        for (size_t i = 0; i < n_bytes; i++) {
            if (i % 4 == 0 && i + 4 <= n_bytes) {
                uint32_t word;
                memcpy(&word, &table[i], sizeof(word));
                if (word == 0) {
                    i += 3; // 32 blocks without a finaliser
                    continue;
                }
            }
            // A finaliser may free other allocations (clearing their bits),
            // so each bit is read again just before it is acted on.
            unsigned pending = table[i];
            while (pending != 0) {
                unsigned bit = (unsigned)__builtin_ctz(pending);
                pending &= pending - 1;
                size_t block = i * 8 + bit;
                if (block > last) {
                    break;
                }
                if (((table[i] >> bit) & 1) && atb_kind(area, block) == BLOCK_HEAD) {
                    void *obj = block_ptr(area, block);
                    bit_clear(table, block); // exactly once, whatever it does
                    if (*(void **)obj != nullptr) {
                        gc_run_finaliser(obj);
                    }
                }
            }
        }
    }
}

// One table byte of the sweep, for each byte and each state of `freeing`
// (whether the tails met belong to an unmarked allocation, carried from one
// byte to the next): bits 0-7 the byte after the sweep, bit 8 `freeing`
// after it, bits 9-11 one more than the last block of the byte that stays
// in use (0 when none does).
struct gc_sweep_table_t {
    uint16_t entry[2][256];
};
static constexpr gc_sweep_table_t gc_make_sweep_table() {
    gc_sweep_table_t t = {};
    for (unsigned f = 0; f < 2; f++) {
        for (unsigned byte = 0; byte < 256; byte++) {
            bool freeing = f != 0;
            unsigned out = 0, kept = 0;
            for (unsigned j = 0; j < 4; j++) {
                unsigned kind = (byte >> (2 * j)) & 3;
                if (kind == BLOCK_HEAD) {
                    freeing = true;
                } else if (kind == BLOCK_MARK) {
                    freeing = false;
                    out |= BLOCK_HEAD << (2 * j);
                    kept = j + 1;
                } else if (kind == BLOCK_TAIL) {
                    if (!freeing) {
                        out |= BLOCK_TAIL << (2 * j);
                        kept = j + 1;
                    }
                } else {
                    freeing = false;
                }
            }
            t.entry[f][byte] = (uint16_t)(out | (freeing ? 0x100u : 0u) | (kept << 9));
        }
    }
    return t;
}
static constexpr gc_sweep_table_t gc_sweep_table = gc_make_sweep_table();

// Frees every unmarked allocation, unmarks the rest and gives back added
// areas in which nothing survived, a table byte (four blocks) at a time.
static void gc_sweep() {
    area_t *prev = nullptr;
    area_t *area = &MEM.area;
    while (area != nullptr) {
        uint8_t *table = area->gc_alloc_table_start;
        size_t n_bytes = area->gc_alloc_table_byte_len;
        size_t last_byte = area->gc_last_used_block / 4;
        size_t last_kept = 0;
        bool any_kept = false;
        unsigned freeing = 0;
        size_t end_byte = last_byte < n_bytes ? last_byte + 1 : n_bytes;
        for (size_t i = 0; i < end_byte; i++) {
            if (i % 4 == 0 && i + 4 <= end_byte) {
                uint32_t word;
                memcpy(&word, &table[i], sizeof(word));
                if (word == 0) {
                    freeing = 0; // sixteen free blocks
                    i += 3;
                    continue;
                }
            }
            uint8_t byte = table[i];
            if (byte == 0) {
                freeing = 0;
                continue;
            }
            uint16_t e = gc_sweep_table.entry[freeing][byte];
            table[i] = (uint8_t)e;
            freeing = (e >> 8) & 1;
            if (e >> 9) {
                last_kept = i * 4 + (e >> 9) - 1;
                any_kept = true;
            }
        }
        area->gc_last_used_block = last_kept;
        area_t *next = area->next;
        if (prev != nullptr && !any_kept) {
            prev->next = next;
            port_free(area); // the record sits at the start of its outer-heap block
        } else {
            prev = area;
        }
        area = next;
    }
}

void gc_collect_end() {
    gc_marker_t m = gc_marker();
    while (MEM.gc_stack_overflow) {
        MEM.gc_stack_overflow = 0;
        for (area_t *area = &MEM.area; area != nullptr; area = area->next) {
            size_t n = area_blocks(area);
            for (size_t block = 0; block <= area->gc_last_used_block && block < n; block++) {
                if (atb_kind(area, block) == BLOCK_MARK) {
                    gc_mark_subtree(&m, area, block);
                }
            }
        }
    }
    gc_run_finalisers();
    gc_sweep();
    MEM.gc_last_free_area = &MEM.area;
    for (area_t *area = &MEM.area; area != nullptr; area = area->next) {
        area->gc_last_free_atb_index = 0;
    }
    gc_run_hints_reset();
    MEM.gc_pools_span = 0; // nothing marks outside a collection
    TV_STATE_THREAD(gc_lock_depth) &= (uint16_t)~1u;
}

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (area_t *area = &MEM.area; area != nullptr && area->gc_pool_start != nullptr; area = area->next) {
        size_t n = area_blocks(area);
        info->total += (size_t)(area->gc_pool_end - area->gc_pool_start);
        size_t run_free = 0;
        size_t run_alloc = 0;
        for (size_t block = 0; block < n; block++) {
            unsigned kind = atb_kind(area, block);
            if (kind == BLOCK_FREE) {
                info->free++;
                run_free++;
                continue;
            }
            if (kind == BLOCK_HEAD || kind == BLOCK_MARK) {
                if (run_free > info->max_free) {
                    info->max_free = run_free;
                }
                run_free = 0;
            }
            info->used++;
            run_alloc++;
            if (block + 1 == n || atb_kind(area, block + 1) != BLOCK_TAIL) {
                if (run_alloc == 1) {
                    info->num_1block++;
                } else if (run_alloc == 2) {
                    info->num_2block++;
                }
                if (run_alloc > info->max_block) {
                    info->max_block = run_alloc;
                }
                run_alloc = 0;
            }
        }
        if (run_free > info->max_free) {
            info->max_free = run_free;
        }
    }
    info->used *= GC_BLOCK_BYTES;
    info->free *= GC_BLOCK_BYTES;
    info->max_new_split = gc_get_max_new_split();
}
