// Interned strings: lookup in the pool chain, interning of new names into
// heap pools and shared text chunks, and the accessors. The two read-only
// pools are generated at build time (genhdr/qstr_pools.generated.h); the
// runtime pools hang off the VM state and vanish with the heap at each run.
#include "py/qstr.h"

#include <string.h>

#include "py/errtext.h"
#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/state.h"

#include "genhdr/qstr_pools.generated.h"

// A runtime pool's header, text pointers, hash bytes and length bytes.
static constexpr size_t qstr_pool_bytes(size_t alloc) {
    return sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
}

static constexpr size_t QSTR_CHUNK_MIN = 128;

static inline bool qstr_pool_is_read_only(const qstr_pool_t *pool) {
    return pool == &tv_qstr_const_pool || pool == &tv_qstr_const_pool_static;
}

void qstr_reset() {
    TV_STATE_ROOT(last_pool) = &tv_qstr_const_pool;
    TV_STATE_ROOT(qstr_last_chunk) = nullptr;
    TV_STATE_ROOT(qstr_index) = nullptr;
    TV_STATE_VM(qstr_last_alloc) = 0;
    TV_STATE_VM(qstr_last_used) = 0;
    TV_STATE_VM(qstr_index_bits) = 0;
    TV_STATE_VM(qstr_index_retry_at) = 1; // index the first runtime name
    memset(TV_STATE_VM(qstr_hash_cache), 0, sizeof(TV_STATE_VM(qstr_hash_cache)));
}

void qstr_init() {
    qstr_reset();
}

// The 32-bit value behind the stored hash byte: h = h * 33 ^ c from 5381.
// Its low byte is the pool hash; all of it keys the lookup indexes.
static inline uint32_t qstr_hash32(const byte *data, size_t len) {
    uint32_t h = 5381;
    const byte *end = data + len;
    for (; end - data >= 4; data += 4) { // four bytes a turn: less loop overhead
        h = (h * 33) ^ data[0];
        h = (h * 33) ^ data[1];
        h = (h * 33) ^ data[2];
        h = (h * 33) ^ data[3];
    }
    for (; data < end; data++) {
        h = (h * 33) ^ *data;
    }
    return h;
}

static inline size_t qstr_hash8(uint32_t h32) {
    h32 &= 0xff;
    return h32 == 0 ? 1 : h32;
}

size_t qstr_compute_hash(const byte *data, size_t len) {
    return qstr_hash8(qstr_hash32(data, len));
}

// The first slot of a text in an index of 2**bits slots: the top bits of
// the hash times an odd constant, so that every bit of the hash counts.
static inline size_t qstr_index_slot(uint32_t h32, size_t bits) {
    return (uint32_t)(h32 * TV_QINDEX_MULTIPLIER) >> (32 - bits);
}

// The pool holding q, newest first. A number past the newest pool's last
// entry cannot come from valid code.
static const qstr_pool_t *find_qstr(qstr q, size_t *index) {
    // Build-time names are the common case: no walk past the runtime pools.
    if (q < TV_QSTRnumber_of_static) {
        *index = q;
        return &tv_qstr_const_pool_static;
    }
    if (q < TV_QSTRnumber_of) {
        *index = q - TV_QSTRnumber_of_static;
        return &tv_qstr_const_pool;
    }
    const qstr_pool_t *pool = TV_STATE_ROOT(last_pool);
    if (pool == nullptr) {
        pool = &tv_qstr_const_pool; // before the first run: the read-only pools
    }
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    *index = q - pool->total_prev_len;
    TV_ASSERT(*index < pool->len);
    return pool;
}

// Whether n bytes at a and b are equal; names are short, so an inline loop
// over words and then bytes beats a call.
static inline bool qstr_text_equal(const char *a, const char *b, size_t n) {
    for (; n >= 4; a += 4, b += 4, n -= 4) {
        uint32_t wa, wb;
        memcpy(&wa, a, 4);
        memcpy(&wb, b, 4);
        if (wa != wb) {
            return false;
        }
    }
    for (; n != 0; a++, b++, n--) {
        if (*a != *b) {
            return false;
        }
    }
    return true;
}

static inline bool qstr_entry_matches(const qstr_pool_t *pool, size_t i, size_t hash,
                                      const char *str, size_t str_len) {
    return pool->hashes[i] == hash && pool->lengths[i] == str_len &&
           qstr_text_equal(pool->qstrs[i], str, str_len);
}

// A build-time name through the generated read-only index, which holds
// every name of both read-only pools (their texts are all distinct, so
// this is the number the pool search finds).
static qstr qstr_find_const(const char *str, size_t str_len, uint32_t h32, size_t hash) {
    constexpr size_t mask = TV_ARRAY_SIZE(tv_qstr_const_index) - 1;
    static_assert(mask + 1 == (size_t)1 << TV_QINDEX_CONST_BITS, "the read-only index has 2**bits slots");
    for (size_t slot = qstr_index_slot(h32, TV_QINDEX_CONST_BITS);; slot = (slot + 1) & mask) {
        qstr q = tv_qstr_const_index[slot];
        if (q == TV_QSTRnull) {
            return TV_QSTRnull;
        }
        bool found = q < TV_QSTRnumber_of_static
                         ? qstr_entry_matches(&tv_qstr_const_pool_static, q, hash, str, str_len)
                         : qstr_entry_matches(&tv_qstr_const_pool, q - TV_QSTRnumber_of_static, hash, str, str_len);
        if (found) {
            return q;
        }
    }
}

// ---- The runtime index
//
// Beside the runtime pools lies an open-addressed table of their numbers,
// so that a lookup costs one probe instead of a scan of every pool. A slot
// holds the top 16 bits of the text's 32-bit hash and, below them, the
// number minus (TV_QSTRnumber_of - 1); 0 is an empty slot. The table is a
// cache: when it exists it holds every runtime name, and when it cannot be
// allocated the pools are scanned as before. It is rebuilt, twice as big,
// when it is three quarters full, and forgotten with the pools.

static constexpr size_t QSTR_INDEX_MIN_BITS = 5;
static constexpr size_t QSTR_INDEX_MAX_NAMES = 0xffff; // what 16 bits number

static inline void qstr_index_insert(uint32_t *index, size_t bits, qstr q, uint32_t h32) {
    size_t mask = ((size_t)1 << bits) - 1;
    size_t slot = qstr_index_slot(h32, bits);
    while (index[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    index[slot] = (h32 & 0xffff0000u) | (uint32_t)(q - (TV_QSTRnumber_of - 1));
}

static qstr qstr_index_find(const uint32_t *index, const char *str, size_t str_len, uint32_t h32) {
    size_t bits = TV_STATE_VM(qstr_index_bits);
    size_t mask = ((size_t)1 << bits) - 1;
    uint32_t tag = h32 & 0xffff0000u;
    for (size_t slot = qstr_index_slot(h32, bits);; slot = (slot + 1) & mask) {
        uint32_t e = index[slot];
        if (e == 0) {
            return TV_QSTRnull;
        }
        if ((e & 0xffff0000u) == tag) {
            qstr q = (TV_QSTRnumber_of - 1) + (e & 0xffffu);
            size_t i;
            const qstr_pool_t *pool = find_qstr(q, &i);
            if (pool->lengths[i] == str_len && qstr_text_equal(pool->qstrs[i], str, str_len)) {
                return q;
            }
        }
    }
}

// Replaces the index by one sized for n_names runtime names, filled from
// the pools. Without memory there is no index until the number of names
// has doubled; lookups scan the pools meanwhile.
static void qstr_index_rebuild(size_t n_names) {
    uint32_t *old = TV_STATE_ROOT(qstr_index);
    TV_STATE_ROOT(qstr_index) = nullptr;
    if (old != nullptr) {
        m_free(old);
    }
    if (n_names > QSTR_INDEX_MAX_NAMES) {
        TV_STATE_VM(qstr_index_retry_at) = SIZE_MAX;
        return;
    }
    size_t bits = QSTR_INDEX_MIN_BITS;
    while (((size_t)1 << bits) < 2 * n_names) {
        bits++;
    }
    size_t bytes = sizeof(uint32_t) << bits;
    uint32_t *index = (uint32_t *)m_malloc_maybe_without_collect(bytes); // numbers only: untraced
    if (index == nullptr) {
        TV_STATE_VM(qstr_index_retry_at) = 2 * n_names;
        return;
    }
    memset(index, 0, bytes);
    for (const qstr_pool_t *pool = TV_STATE_ROOT(last_pool); !qstr_pool_is_read_only(pool); pool = pool->prev) {
        for (size_t i = 0; i < pool->len; i++) {
            uint32_t h32 = qstr_hash32((const byte *)pool->qstrs[i], pool->lengths[i]);
            qstr_index_insert(index, bits, pool->total_prev_len + i, h32);
        }
    }
    TV_STATE_VM(qstr_index_bits) = bits;
    TV_STATE_ROOT(qstr_index) = index;
}

// Enters the newest runtime name q, already in its pool, into the index.
static void qstr_index_note(qstr q, uint32_t h32) {
    size_t n_names = q - TV_QSTRnumber_of + 1;
    uint32_t *index = TV_STATE_ROOT(qstr_index);
    if (index != nullptr) {
        size_t bits = TV_STATE_VM(qstr_index_bits);
        if (4 * n_names <= ((size_t)3 << bits)) {
            qstr_index_insert(index, bits, q, h32);
            return;
        }
    } else if (n_names < TV_STATE_VM(qstr_index_retry_at)) {
        return;
    }
    qstr_index_rebuild(n_names);
}

// ---- Lookup

// The runtime pools scanned newest first, without an index: each pool's
// hash bytes are searched with memchr, which looks at many bytes per step,
// and only entries with the right hash are checked further, in index order
// as a plain scan would.
static qstr qstr_find_in_runtime_pools(const char *str, size_t str_len, size_t hash) {
    const qstr_pool_t *pool = TV_STATE_ROOT(last_pool);
    if (pool == nullptr) {
        return TV_QSTRnull;
    }
    for (; !qstr_pool_is_read_only(pool); pool = pool->prev) {
        const qstr_hash_t *hashes = pool->hashes;
        const qstr_len_t *lengths = pool->lengths;
        const qstr_hash_t *end = hashes + pool->len;
        for (const qstr_hash_t *h = hashes; h < end; h++) {
            h = (const qstr_hash_t *)memchr(h, (int)hash, (size_t)(end - h));
            if (h == nullptr) {
                break;
            }
            size_t i = (size_t)(h - hashes);
            if (lengths[i] == str_len && memcmp(pool->qstrs[i], str, str_len) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    return TV_QSTRnull;
}

// Lookup of a non-empty text whose 32-bit hash is known. Every text is in
// at most one pool (interning looks before it adds), so the runtime pools
// and the read-only ones may be asked in either order.
static qstr qstr_find_hashed(const char *str, size_t str_len, uint32_t h32) {
    size_t hash = qstr_hash8(h32);
    const uint32_t *index = TV_STATE_ROOT(qstr_index);
    qstr q = index != nullptr ? qstr_index_find(index, str, str_len, h32)
                              : qstr_find_in_runtime_pools(str, str_len, hash);
    if (q != TV_QSTRnull) {
        return q;
    }
    return qstr_find_const(str, str_len, h32, hash);
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return TV_QSTR_;
    }
    return qstr_find_hashed(str, str_len, qstr_hash32((const byte *)str, str_len));
}

// Copies the text into the current chunk, starting a new chunk when the
// current one cannot grow in place. Returns the stored copy.
static const char *qstr_store_text(const char *str, size_t len) {
    size_t n_bytes = len + 1;
    char *chunk = TV_STATE_ROOT(qstr_last_chunk);
    if (chunk != nullptr && TV_STATE_VM(qstr_last_used) + n_bytes > TV_STATE_VM(qstr_last_alloc)) {
        size_t grown = TV_STATE_VM(qstr_last_alloc) + n_bytes;
        if (m_realloc_maybe(chunk, grown, false) != nullptr) {
            TV_STATE_VM(qstr_last_alloc) = grown;
        } else {
            // Give back the unused tail and start afresh.
            m_realloc_maybe(chunk, TV_STATE_VM(qstr_last_used), false);
            TV_STATE_ROOT(qstr_last_chunk) = chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t want = n_bytes > QSTR_CHUNK_MIN ? n_bytes : QSTR_CHUNK_MIN;
        chunk = (char *)m_malloc_maybe_without_collect(want); // raw text: never traced
        if (chunk == nullptr) {
            want = n_bytes;
            chunk = (char *)m_malloc_maybe_without_collect(want);
            if (chunk == nullptr) {
                m_malloc_fail(n_bytes);
            }
        }
        TV_STATE_ROOT(qstr_last_chunk) = chunk;
        TV_STATE_VM(qstr_last_alloc) = want;
        TV_STATE_VM(qstr_last_used) = 0;
    }
    char *text = chunk + TV_STATE_VM(qstr_last_used);
    memcpy(text, str, len);
    text[len] = '\0';
    TV_STATE_VM(qstr_last_used) += n_bytes;
    return text;
}

qstr qstr_from_strn(const char *str, size_t len) {
    if (len == 0) {
        return TV_QSTR_;
    }
    uint32_t h32 = qstr_hash32((const byte *)str, len);
    qstr q = qstr_find_hashed(str, len, h32);
    if (q != TV_QSTRnull) {
        return q;
    }
    if (len > TV_MAX_QSTR_LEN) {
        tv_raise_RuntimeError(TV_ERROR_TEXT("name too long"));
    }
    const char *text = qstr_store_text(str, len);
    size_t hash = qstr_hash8(h32); // the stored copy has the same bytes

    const qstr_pool_t *last = TV_STATE_ROOT(last_pool);
    if (last == nullptr) {
        last = &tv_qstr_const_pool;
    }
    // A read-only pool is never appended to, even when it is shorter than
    // its nominal alloc.
    if (last->len >= last->alloc || qstr_pool_is_read_only(last)) {
        size_t new_alloc = last->alloc * 2;
        qstr_pool_t *pool = (qstr_pool_t *)m_malloc_maybe(qstr_pool_bytes(new_alloc));
        if (pool == nullptr) {
            // The chunk may hold text no pool refers to yet; after the next
            // collection it must not be appended to.
            TV_STATE_ROOT(qstr_last_chunk) = nullptr;
            m_malloc_fail(qstr_pool_bytes(new_alloc));
        }
        byte *tail = (byte *)&pool->qstrs[new_alloc];
        pool->prev = last;
        pool->total_prev_len = last->total_prev_len + last->len;
        pool->is_sorted = 0;
        pool->alloc = new_alloc;
        pool->len = 0;
        pool->hashes = tail;
        pool->lengths = tail + new_alloc;
        TV_STATE_ROOT(last_pool) = last = pool;
    }
    qstr_pool_t *pool = const_cast<qstr_pool_t *>(last); // a heap pool: writable
    size_t at = pool->len;
    const_cast<qstr_hash_t *>(pool->hashes)[at] = (qstr_hash_t)hash;
    const_cast<qstr_len_t *>(pool->lengths)[at] = (qstr_len_t)len;
    pool->qstrs[at] = text;
    pool->len = at + 1;
    q = pool->total_prev_len + at;
    qstr_index_note(q, h32);
    return q;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

size_t qstr_hash_runtime(qstr q) {
    uint32_t *cached = &TV_STATE_VM(qstr_hash_cache)[q % TV_ARRAY_SIZE(TV_STATE_VM(qstr_hash_cache))];
    if ((*cached >> 8) == q && *cached != 0) {
        return *cached & 0xff;
    }
    size_t i;
    const qstr_pool_t *pool = find_qstr(q, &i);
    size_t hash = pool->hashes[i];
    *cached = ((uint32_t)q << 8) | (uint32_t)hash;
    return hash;
}

size_t qstr_len(qstr q) {
    size_t i;
    const qstr_pool_t *pool = find_qstr(q, &i);
    return pool->lengths[i];
}

const char *qstr_str(qstr q) {
    size_t i;
    const qstr_pool_t *pool = find_qstr(q, &i);
    return pool->qstrs[i];
}

const byte *qstr_data(qstr q, size_t *len) {
    size_t i;
    const qstr_pool_t *pool = find_qstr(q, &i);
    *len = pool->lengths[i];
    return (const byte *)pool->qstrs[i];
}
