// The Two-Level Segregated Fit allocator behind tlsf.h. Free blocks sit in
// size classes: the first level is the power of two of the size, the second
// splits each power of two into 32 equal steps; two levels of bitmaps with
// find-first-set locate a non-empty class in constant time. Boundary tags
// (a header word in front of every block and, in free blocks, a footer word)
// let a freed block merge with both physical neighbours at once.
#include "lib/tlsf/tlsf.h"

#include <stddef.h>
#include <string.h>

#include "py/misc.h"

namespace {

constexpr size_t kWord = sizeof(uintptr_t);
constexpr size_t kAlignLog2 = 3;
constexpr size_t kAlign = size_t(1) << kAlignLog2;
static_assert(kAlign == TLSF_ALIGN, "alignment and its logarithm disagree");
static_assert(TLSF_ALIGN >= alignof(void *), "blocks must be able to hold pointers");

// Second level: 32 classes per power of two, so a 32-bit word is its bitmap.
constexpr uint32_t kSlLog2 = 5;
constexpr uint32_t kSlCount = uint32_t(1) << kSlLog2;

// Sizes below 1 << kFlShift all live in first-level class 0, split into
// steps of kAlign bytes; above it the step grows with the power of two.
constexpr uint32_t kFlShift = kSlLog2 + kAlignLog2;
constexpr size_t kSmallLimit = size_t(1) << kFlShift;

// The first-level bitmap is one 32-bit word.
constexpr uint32_t kFlMaxCount = 32;

// Pools (and so requests) stay below a quarter of the address space, so that
// no size sum in here can overflow.
constexpr size_t kMaxPoolLimit = SIZE_MAX / 4;

// Header flags, kept in the low bits of the size word (sizes are multiples
// of kAlign, so those bits are free).
constexpr uintptr_t kFreeBit = 1;      // this block is free
constexpr uintptr_t kPrevFreeBit = 2;  // the block just before it is free
constexpr uintptr_t kSizeMask = ~uintptr_t(kAlign - 1);

// A block as it lies in a pool. The header word is at the block's address
// and its payload follows at once, aligned to kAlign. A free block keeps its
// free-list links at the start of its payload and a copy of its size (the
// footer) in its last word, just before the next block's header; a used
// block's payload covers all of it. The size counts the header too, so the
// next block starts exactly `size` bytes further on.
struct Block {
    uintptr_t size_flags;
    Block *next_free;
    Block *prev_free;
};
static_assert(offsetof(Block, size_flags) == 0, "header word must come first");
static_assert(offsetof(Block, next_free) == kWord, "links must start the payload");
static_assert(sizeof(Block) == 3 * kWord, "no padding in a block's head");
static_assert(TLSF_BLOCK_OVERHEAD == kWord, "overhead is the header word");

constexpr size_t align_up(size_t x, size_t a) { return (x + a - 1) & ~(a - 1); }
constexpr size_t align_down(size_t x, size_t a) { return x & ~(a - 1); }

// The smallest block: header, two links and the footer.
constexpr size_t kMinBlock = align_up(4 * kWord, kAlign);
static_assert(kMinBlock % kAlign == 0, "block sizes are multiples of the alignment");

inline uint32_t highest_bit(size_t x) {  // x != 0
    if constexpr (sizeof(size_t) <= sizeof(unsigned)) {
        return uint32_t(sizeof(unsigned) * 8 - 1) - uint32_t(__builtin_clz(unsigned(x)));
    } else {
        return uint32_t(sizeof(unsigned long long) * 8 - 1) - uint32_t(__builtin_clzll(x));
    }
}
inline uint32_t highest_bit32(uint32_t x) { return 31u - uint32_t(__builtin_clz(x)); }
inline uint32_t lowest_bit32(uint32_t x) { return uint32_t(__builtin_ctz(x)); }

inline size_t block_size(const Block *b) { return b->size_flags & kSizeMask; }
inline bool is_free(const Block *b) { return (b->size_flags & kFreeBit) != 0; }
inline bool is_prev_free(const Block *b) { return (b->size_flags & kPrevFreeBit) != 0; }
inline Block *at(const void *p, size_t offset) {
    return reinterpret_cast<Block *>(reinterpret_cast<uintptr_t>(p) + offset);
}
inline Block *next_block(const Block *b) { return at(b, block_size(b)); }
inline uintptr_t *footer(const Block *b) {
    return reinterpret_cast<uintptr_t *>(reinterpret_cast<uintptr_t>(b) + block_size(b) - kWord);
}
// Only valid while the previous block is free: its footer is the word just
// before this block's header.
inline Block *prev_block(const Block *b) {
    uintptr_t prev_size = reinterpret_cast<const uintptr_t *>(b)[-1];
    return reinterpret_cast<Block *>(reinterpret_cast<uintptr_t>(b) - prev_size);
}
inline void *payload(const Block *b) { return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(b) + kWord); }
inline Block *block_of(const void *p) {
    return reinterpret_cast<Block *>(reinterpret_cast<uintptr_t>(p) - kWord);
}

// The class (first level, second level) that a block of `size` bytes belongs to.
inline void size_class(size_t size, uint32_t *fl, uint32_t *sl) {
    if (size < kSmallLimit) {
        *fl = 0;
        *sl = uint32_t(size >> kAlignLog2);
    } else {
        uint32_t top = highest_bit(size);
        *sl = uint32_t(size >> (top - kSlLog2)) ^ kSlCount;  // drop the leading bit
        *fl = top - kFlShift + 1;
    }
}

// The smallest size in class (fl, sl).
inline size_t class_start(uint32_t fl, uint32_t sl) {
    if (fl == 0) {
        return size_t(sl) << kAlignLog2;
    }
    return size_t(kSlCount + sl) << (fl + kFlShift - 1 - kSlLog2);
}

}  // namespace

struct tlsf_t {
    uint32_t fl_bitmap;    // bit fl: some class of first level fl is non-empty
    uint32_t fl_count;     // first-level classes this record has room for
    size_t max_pool;       // largest pool (and so largest request) accepted
    Block *first_pool;     // the pool made by tlsf_create
    uint32_t *sl_bitmap;   // [fl_count]: bit sl: class (fl, sl) is non-empty
    Block **heads;         // [fl_count * kSlCount]: free-list heads
};

namespace {

constexpr size_t kControlHead = align_up(sizeof(tlsf_t), kAlign);

uint32_t fl_count_for(size_t max_pool) {
    if (max_pool < kSmallLimit) {
        return 1;
    }
    return highest_bit(max_pool) - kFlShift + 2;
}

void insert_free(tlsf_t *t, Block *b) {
    uint32_t fl, sl;
    size_class(block_size(b), &fl, &sl);
    TV_ASSERT(fl < t->fl_count);
    Block **head = &t->heads[fl * kSlCount + sl];
    b->next_free = *head;
    b->prev_free = nullptr;
    if (*head) {
        (*head)->prev_free = b;
    }
    *head = b;
    t->fl_bitmap |= uint32_t(1) << fl;
    t->sl_bitmap[fl] |= uint32_t(1) << sl;
}

void remove_free(tlsf_t *t, Block *b) {
    uint32_t fl, sl;
    size_class(block_size(b), &fl, &sl);
    TV_ASSERT(fl < t->fl_count && is_free(b));
    Block **head = &t->heads[fl * kSlCount + sl];
    if (b->prev_free) {
        b->prev_free->next_free = b->next_free;
    } else {
        TV_ASSERT(*head == b);
        *head = b->next_free;
    }
    if (b->next_free) {
        b->next_free->prev_free = b->prev_free;
    }
    if (!*head) {
        t->sl_bitmap[fl] &= ~(uint32_t(1) << sl);
        if (!t->sl_bitmap[fl]) {
            t->fl_bitmap &= ~(uint32_t(1) << fl);
        }
    }
}

// Turns a request into a block size (header included, aligned, at least the
// minimum). False when the request can never be met.
bool request_to_block(const tlsf_t *t, size_t request, size_t *out) {
    if (request > t->max_pool) {  // with kMaxPoolLimit, keeps the sums below from overflowing
        return false;
    }
    size_t size = align_up(request + kWord, kAlign);
    *out = size < kMinBlock ? kMinBlock : size;
    return true;
}

// Finds a free block of at least `size` bytes in constant time. The size is
// first rounded up to the start of the next class, so that every block of
// the class found is large enough and the head of its list can be taken
// without looking further (a "good fit", not a best fit).
Block *find_free(const tlsf_t *t, size_t size) {
    size_t want = size;
    if (size >= kSmallLimit) {
        size += (size_t(1) << (highest_bit(size) - kSlLog2)) - 1;
    }
    uint32_t fl, sl;
    size_class(size, &fl, &sl);
    if (fl >= t->fl_count) {
        return nullptr;
    }
    uint32_t sl_map = t->sl_bitmap[fl] & (~uint32_t(0) << sl);
    if (!sl_map) {
        uint32_t fl_map = fl + 1 < kFlMaxCount ? t->fl_bitmap & (~uint32_t(0) << (fl + 1)) : 0;
        if (!fl_map) {
            return nullptr;
        }
        fl = lowest_bit32(fl_map);
        sl_map = t->sl_bitmap[fl];
    }
    sl = lowest_bit32(sl_map);
    Block *b = t->heads[fl * kSlCount + sl];
    TV_ASSERT(b && block_size(b) >= want);
    TV_UNUSED(want);
    return b;
}

// Cuts a free block that is off the lists down to `size` bytes, returning
// the remainder to the lists when it is big enough to be a block.
void trim_free(tlsf_t *t, Block *b, size_t size) {
    size_t whole = block_size(b);
    TV_ASSERT(whole >= size);
    if (whole - size < kMinBlock) {
        return;
    }
    Block *rest = at(b, size);
    rest->size_flags = (whole - size) | kFreeBit;  // b is about to be used
    *footer(rest) = whole - size;
    b->size_flags = size | (b->size_flags & ~kSizeMask);
    insert_free(t, rest);  // the block after rest already says "previous free"
}

// Hands out a free block that is off the lists, keeping `size` bytes of it.
void *use_block(tlsf_t *t, Block *b, size_t size) {
    trim_free(t, b, size);
    b->size_flags &= ~kFreeBit;
    next_block(b)->size_flags &= ~kPrevFreeBit;
    return payload(b);
}

// Cuts a used block down to `size` bytes; the remainder is freed and merged
// with the block after it when that one is free too.
void trim_used(tlsf_t *t, Block *b, size_t size) {
    size_t whole = block_size(b);
    TV_ASSERT(whole >= size && !is_free(b));
    if (whole - size < kMinBlock) {
        return;
    }
    b->size_flags = size | (b->size_flags & ~kSizeMask);
    Block *rest = at(b, size);
    size_t rest_size = whole - size;
    Block *next = at(rest, rest_size);
    if (is_free(next)) {
        remove_free(t, next);
        rest_size += block_size(next);
    }
    rest->size_flags = rest_size | kFreeBit;
    *footer(rest) = rest_size;
    next_block(rest)->size_flags |= kPrevFreeBit;
    insert_free(t, rest);
}

// Makes [mem, mem + bytes) one free block followed by the end marker, a used
// block of size 0 that stops merging and walking.
Block *make_pool(tlsf_t *t, void *mem, size_t bytes) {
    if (!mem || bytes > t->max_pool) {
        return nullptr;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    uintptr_t end = start + bytes;
    if (end < start) {
        return nullptr;
    }
    uintptr_t first = align_up(start + kWord, kAlign) - kWord;
    if (end < first || end - first < kMinBlock + kWord) {
        return nullptr;
    }
    size_t size = align_down(end - first - kWord, kAlign);
    Block *b = reinterpret_cast<Block *>(first);
    b->size_flags = size | kFreeBit;
    *footer(b) = size;
    next_block(b)->size_flags = kPrevFreeBit;  // the end marker: used, size 0
    insert_free(t, b);
    return b;
}

}  // namespace

size_t tlsf_control_size(size_t max_pool_size) {
    uint32_t n = fl_count_for(max_pool_size);
    return kControlHead + align_up(n * sizeof(uint32_t), kAlign) + size_t(n) * kSlCount * sizeof(Block *);
}

tlsf_t *tlsf_create(void *mem, size_t bytes, size_t max_pool_size) {
    if (!mem) {
        return nullptr;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    uintptr_t aligned = align_up(start, kAlign);
    if (aligned < start || bytes < aligned - start) {
        return nullptr;
    }
    bytes -= aligned - start;
    if (max_pool_size == 0) {
        max_pool_size = bytes;
    }
    if (max_pool_size > kMaxPoolLimit) {
        return nullptr;
    }
    uint32_t n = fl_count_for(max_pool_size);
    size_t control = tlsf_control_size(max_pool_size);
    if (n > kFlMaxCount || bytes < control) {
        return nullptr;
    }
    tlsf_t *t = reinterpret_cast<tlsf_t *>(aligned);
    t->fl_bitmap = 0;
    t->fl_count = n;
    t->max_pool = max_pool_size;
    t->sl_bitmap = reinterpret_cast<uint32_t *>(aligned + kControlHead);
    t->heads = reinterpret_cast<Block **>(aligned + kControlHead + align_up(n * sizeof(uint32_t), kAlign));
    memset(t->sl_bitmap, 0, n * sizeof(uint32_t));
    memset(static_cast<void *>(t->heads), 0, size_t(n) * kSlCount * sizeof(Block *));
    t->first_pool = make_pool(t, reinterpret_cast<void *>(aligned + control), bytes - control);
    if (!t->first_pool) {
        return nullptr;
    }
    return t;
}

tlsf_pool_t tlsf_first_pool(tlsf_t *tlsf) { return tlsf->first_pool; }

tlsf_pool_t tlsf_add_pool(tlsf_t *tlsf, void *mem, size_t bytes) { return make_pool(tlsf, mem, bytes); }

void *tlsf_malloc(tlsf_t *tlsf, size_t size) {
    size_t need;
    if (!request_to_block(tlsf, size, &need)) {
        return nullptr;
    }
    Block *b = find_free(tlsf, need);
    if (!b) {
        return nullptr;
    }
    remove_free(tlsf, b);
    return use_block(tlsf, b, need);
}

// An aligned block is carved from a free block big enough to hold the
// request at any alignment offset, leaving in front of it a gap that is
// either empty or large enough to stay behind as a free block of its own.
void *tlsf_memalign(tlsf_t *tlsf, size_t align, size_t size) {
    if (align <= kAlign) {
        return tlsf_malloc(tlsf, size);
    }
    size_t need;
    if ((align & (align - 1)) != 0 || align > tlsf->max_pool || !request_to_block(tlsf, size, &need)) {
        return nullptr;
    }
    size_t search = need + align + kMinBlock;
    if (search > tlsf->max_pool) {
        return nullptr;
    }
    Block *b = find_free(tlsf, search);
    if (!b) {
        return nullptr;
    }
    remove_free(tlsf, b);
    uintptr_t data = reinterpret_cast<uintptr_t>(payload(b));
    uintptr_t aligned = align_up(data, align);
    if (aligned != data && aligned - data < kMinBlock) {
        aligned = align_up(data + kMinBlock, align);
    }
    size_t gap = aligned - data;
    if (gap) {
        size_t whole = block_size(b);
        Block *rest = at(b, gap);
        rest->size_flags = (whole - gap) | kFreeBit | kPrevFreeBit;
        *footer(rest) = whole - gap;
        b->size_flags = gap | kFreeBit;  // b was free, so the block before it is used
        *footer(b) = gap;
        insert_free(tlsf, b);
        b = rest;
    }
    TV_ASSERT(block_size(b) >= need);
    return use_block(tlsf, b, need);
}

// Freeing merges the block with a free block on either side, so the pool
// never holds two free neighbours and a fully freed pool is one block again.
void tlsf_free(tlsf_t *tlsf, void *ptr) {
    if (!ptr) {
        return;
    }
    Block *b = block_of(ptr);
    TV_ASSERT(!is_free(b));  // a double free or a foreign pointer
    size_t size = block_size(b);
    if (is_prev_free(b)) {
        Block *prev = prev_block(b);
        TV_ASSERT(is_free(prev) && at(prev, block_size(prev)) == b);
        remove_free(tlsf, prev);
        size += block_size(prev);
        b = prev;
    }
    Block *next = at(b, size);
    if (is_free(next)) {
        remove_free(tlsf, next);
        size += block_size(next);
    }
    b->size_flags = size | kFreeBit;  // the block before a merged block is used
    *footer(b) = size;
    next_block(b)->size_flags |= kPrevFreeBit;
    insert_free(tlsf, b);
}

void *tlsf_realloc(tlsf_t *tlsf, void *ptr, size_t size) {
    if (!ptr) {
        return tlsf_malloc(tlsf, size);
    }
    Block *b = block_of(ptr);
    TV_ASSERT(!is_free(b));
    size_t need;
    if (!request_to_block(tlsf, size, &need)) {
        return nullptr;
    }
    size_t have = block_size(b);
    if (need <= have) {
        trim_used(tlsf, b, need);
        return ptr;
    }
    Block *next = next_block(b);
    if (is_free(next) && have + block_size(next) >= need) {
        remove_free(tlsf, next);
        b->size_flags = (have + block_size(next)) | (b->size_flags & ~kSizeMask);
        next_block(b)->size_flags &= ~kPrevFreeBit;
        trim_used(tlsf, b, need);
        return ptr;
    }
    void *moved = tlsf_malloc(tlsf, size);
    if (!moved) {
        return nullptr;
    }
    size_t keep = have - kWord;  // smaller than size, or the block would have fitted
    memcpy(moved, ptr, keep < size ? keep : size);
    tlsf_free(tlsf, ptr);
    return moved;
}

size_t tlsf_block_size(const void *ptr) {
    if (!ptr) {
        return 0;
    }
    return block_size(block_of(ptr)) - kWord;
}

// The highest non-empty class bounds what an allocation can get: a request
// is served from a class only if the class's smallest size covers it, so
// the answer is that smallest size, not the size of the largest free block.
size_t tlsf_largest_free(const tlsf_t *tlsf) {
    if (!tlsf->fl_bitmap) {
        return 0;
    }
    uint32_t fl = highest_bit32(tlsf->fl_bitmap);
    uint32_t sl = highest_bit32(tlsf->sl_bitmap[fl]);
    return class_start(fl, sl) - kWord;
}

size_t tlsf_fit_size(const tlsf_t *tlsf, size_t block_size_bytes) {
    if (block_size_bytes > tlsf->max_pool) {
        block_size_bytes = tlsf->max_pool;
    }
    size_t size = align_down(block_size_bytes + kWord, kAlign);
    if (size < kMinBlock) {
        return 0;
    }
    uint32_t fl, sl;
    size_class(size, &fl, &sl);
    return class_start(fl, sl) - kWord;
}

void tlsf_walk_pool(tlsf_pool_t pool, tlsf_walker_t walker, void *user) {
    for (Block *b = static_cast<Block *>(pool); block_size(b) != 0; b = next_block(b)) {
        walker(payload(b), block_size(b) - kWord, !is_free(b), user);
    }
}

int tlsf_check(const tlsf_t *tlsf) {
    int faults = 0;
    for (uint32_t fl = 0; fl < tlsf->fl_count; fl++) {
        bool fl_bit = (tlsf->fl_bitmap >> fl) & 1;
        if (fl_bit != (tlsf->sl_bitmap[fl] != 0)) {
            faults++;
        }
        for (uint32_t sl = 0; sl < kSlCount; sl++) {
            const Block *head = tlsf->heads[fl * kSlCount + sl];
            bool sl_bit = (tlsf->sl_bitmap[fl] >> sl) & 1;
            if (sl_bit != (head != nullptr)) {
                faults++;
            }
            const Block *prev = nullptr;
            for (const Block *b = head; b; prev = b, b = b->next_free) {
                uint32_t bfl, bsl;
                size_class(block_size(b), &bfl, &bsl);
                if (!is_free(b) || b->prev_free != prev || bfl != fl || bsl != sl ||
                    *footer(b) != block_size(b) || !is_prev_free(next_block(b))) {
                    faults++;
                }
            }
        }
    }
    for (uint32_t fl = tlsf->fl_count; fl < kFlMaxCount; fl++) {
        if ((tlsf->fl_bitmap >> fl) & 1) {
            faults++;
        }
    }
    return faults;
}

int tlsf_check_pool(tlsf_pool_t pool) {
    int faults = 0;
    bool prev_free = false;
    const Block *b = static_cast<const Block *>(pool);
    for (;; b = next_block(b)) {
        if (is_prev_free(b) != prev_free) {
            faults++;
        }
        size_t size = block_size(b);
        if (size == 0) {
            break;
        }
        if (size < kMinBlock || size % kAlign != 0 ||
            reinterpret_cast<uintptr_t>(payload(b)) % kAlign != 0) {
            faults++;
        }
        if (is_free(b) && (prev_free || *footer(b) != size)) {
            faults++;
        }
        prev_free = is_free(b);
    }
    if (is_free(b)) {  // the end marker is never free
        faults++;
    }
    return faults;
}
