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
    TV_STATE_VM(qstr_last_alloc) = 0;
    TV_STATE_VM(qstr_last_used) = 0;
    memset(TV_STATE_VM(qstr_hash_cache), 0, sizeof(TV_STATE_VM(qstr_hash_cache)));
}

void qstr_init() {
    qstr_reset();
}

size_t qstr_compute_hash(const byte *data, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; i++) {
        h = (h * 33) ^ data[i];
    }
    h &= 0xff;
    return h == 0 ? 1 : h;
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

// Bytewise order of the sought text against an entry's NUL-terminated text:
// positive when the sought text sorts after the entry.
static int qstr_compare(const char *str, size_t str_len, const char *entry, size_t entry_len) {
    size_t n = str_len < entry_len ? str_len : entry_len;
    int c = memcmp(str, entry, n);
    if (c != 0) {
        return c;
    }
    return str_len > entry_len ? 1 : (str_len < entry_len ? -1 : 0);
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return TV_QSTR_;
    }
    size_t hash = qstr_compute_hash((const byte *)str, str_len);
    const qstr_pool_t *pool = TV_STATE_ROOT(last_pool);
    if (pool == nullptr) {
        pool = &tv_qstr_const_pool;
    }
    for (; pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        size_t low = 0;
        size_t high = pool->len - 1;
        if (pool->is_sorted) {
            // Narrow to two neighbouring entries; the hash and length bytes
            // then settle it without touching more text.
            while (high - low > 1) {
                size_t mid = (low + high) / 2;
                if (qstr_compare(str, str_len, pool->qstrs[mid], pool->lengths[mid]) > 0) {
                    low = mid;
                } else {
                    high = mid;
                }
            }
        }
        // The unsorted pools are scanned for the hash byte with memchr, which
        // looks at many bytes per step; only entries with the right hash are
        // checked further, in index order as a plain scan would.
        const qstr_hash_t *hashes = pool->hashes;
        const qstr_len_t *lengths = pool->lengths;
        const qstr_hash_t *end = hashes + high + 1;
        for (const qstr_hash_t *h = hashes + low; h < end; h++) {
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
    qstr q = qstr_find_strn(str, len);
    if (q != TV_QSTRnull) {
        return q;
    }
    if (len > TV_MAX_QSTR_LEN) {
        tv_raise_RuntimeError(TV_ERROR_TEXT("name too long"));
    }
    const char *text = qstr_store_text(str, len);
    size_t hash = qstr_compute_hash((const byte *)text, len);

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
    return pool->total_prev_len + at;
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
