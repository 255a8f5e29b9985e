// The constant tables one compilation unit shares between its scopes: the
// qstr table (operands name qstrs by index) and the object table of
// constants that are neither small integers nor interned strings. The
// emitter adds to them as it writes operands; the compiler takes the
// finished tables for the module context.
#include <string.h>

#include "py/emit.h"
#include "py/malloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"

void tv_emit_common_init(tv_emit_common_t *ec, qstr source_file) {
    memset(ec, 0, sizeof(*ec));
    tv_emit_common_use_qstr(ec, source_file); // always entry 0
}

void tv_emit_common_deinit(tv_emit_common_t *ec) {
    m_free(ec->qstr_hash);
    ec->qstr_hash = nullptr;
    m_free(ec->qstr_list);
    ec->qstr_list = nullptr;
    ec->qstr_len = ec->qstr_alloc = ec->qstr_hash_alloc = 0;
    m_free(ec->const_obj_hash);
    ec->const_obj_hash = nullptr;
    ec->const_obj_hash_alloc = 0;
    m_free(ec->const_obj_list);
    ec->const_obj_list = nullptr;
    ec->const_obj_len = ec->const_obj_alloc = 0;
}

// The qstr table's index is keyed by the qstr's number: numbers are dense,
// so multiplying by a large odd constant spreads them evenly over the slots.
static inline size_t qstr_slot_start(qstr qst, size_t mask) {
    return ((uint32_t)qst * 0x9e3779b1u >> 8) & mask;
}

// Doubles the qstr index (and the table's room), keeping it at most half
// full so that probing stays short.
static TV_NOINLINE void qstr_grow(tv_emit_common_t *ec) {
    size_t alloc = ec->qstr_hash_alloc == 0 ? 64 : ec->qstr_hash_alloc * 2;
    m_free(ec->qstr_hash);
    ec->qstr_hash = (uint32_t *)m_malloc_without_collect(alloc * sizeof(uint32_t));
    memset(ec->qstr_hash, 0, alloc * sizeof(uint32_t));
    ec->qstr_hash_alloc = alloc;
    size_t list_bytes = alloc / 2 * sizeof(qstr);
    ec->qstr_list = (qstr *)(ec->qstr_list == nullptr ? m_malloc_without_collect(list_bytes) // holds no pointers
                                                      : m_realloc(ec->qstr_list, list_bytes));
    ec->qstr_alloc = alloc / 2;
    size_t mask = alloc - 1;
    for (size_t i = 0; i < ec->qstr_len; i++) {
        size_t pos = qstr_slot_start(ec->qstr_list[i], mask);
        while (ec->qstr_hash[pos] != 0) {
            pos = (pos + 1) & mask;
        }
        ec->qstr_hash[pos] = (uint32_t)(i + 1);
    }
}

size_t tv_emit_common_use_qstr(tv_emit_common_t *ec, qstr qst) {
    if (ec->qstr_len + 1 > ec->qstr_alloc) {
        qstr_grow(ec);
    }
    size_t mask = ec->qstr_hash_alloc - 1;
    for (size_t pos = qstr_slot_start(qst, mask);; pos = (pos + 1) & mask) {
        uint32_t slot = ec->qstr_hash[pos];
        if (slot == 0) {
            ec->qstr_list[ec->qstr_len] = qst;
            ec->qstr_hash[pos] = (uint32_t)++ec->qstr_len;
            return ec->qstr_len - 1;
        }
        if (ec->qstr_list[slot - 1] == qst) {
            return slot - 1;
        }
    }
}

// Strict equality of constants: equal values of the same type. Floats are
// compared by their stored word, so 0.0 and -0.0 stay apart and every NaN
// (stored as one word) is the same constant.
static bool const_obj_strict_equal(tv_obj_t a, tv_obj_t b) {
    if (a == b) {
        return true;
    }
    if (tv_obj_is_float(a) || tv_obj_is_float(b)) {
        return false;
    }
    if (tv_obj_get_type(a) != tv_obj_get_type(b)) {
        return false;
    }
    if (tv_obj_is_type(a, &tv_type_tuple)) {
        size_t len_a, len_b;
        tv_obj_t *items_a, *items_b;
        tv_obj_tuple_get(a, &len_a, &items_a);
        tv_obj_tuple_get(b, &len_b, &items_b);
        if (len_a != len_b) {
            return false;
        }
        for (size_t i = 0; i < len_a; i++) {
            if (!const_obj_strict_equal(items_a[i], items_b[i])) {
                return false;
            }
        }
        return true;
    }
    return tv_obj_equal(a, b);
}

// A hash that agrees with strict equality: words (floats, small integers,
// interned strings) by their bits, strings and bytes by their text, tuples
// by their items. Objects of other types hash by their type alone, so that
// equal ones always meet in one probe chain.
static size_t const_obj_strict_hash(tv_obj_t o) {
    if (!tv_obj_is_obj(o)) {
        uint32_t h = (uint32_t)o; // mixed: float words often differ only in their top bits
        h = (h ^ (h >> 16)) * 0x45d9f3bu;
        return h ^ (h >> 16);
    }
    const tv_obj_type_t *type = tv_obj_type_of_ptr(o);
    if (type == &tv_type_str || type == &tv_type_bytes) {
        return tv_obj_str_get_hash(o);
    }
    if (type == &tv_type_tuple) {
        size_t len;
        tv_obj_t *items;
        tv_obj_tuple_get(o, &len, &items);
        size_t h = len;
        for (size_t i = 0; i < len; i++) {
            h = h * 31 + const_obj_strict_hash(items[i]);
        }
        return h;
    }
    return (size_t)type >> 2;
}

// The slot of obj in the hash index: the one holding a strictly equal
// constant, or the free slot where it belongs.
static uint32_t *const_obj_slot(tv_emit_common_t *ec, tv_obj_t obj) {
    size_t mask = ec->const_obj_hash_alloc - 1;
    for (size_t pos = const_obj_strict_hash(obj) & mask;; pos = (pos + 1) & mask) {
        uint32_t *slot = &ec->const_obj_hash[pos];
        if (*slot == 0 || const_obj_strict_equal(ec->const_obj_list[*slot - 1], obj)) {
            return slot;
        }
    }
}

// Doubles the hash index (and the table's room) before it passes half full.
static void const_obj_grow(tv_emit_common_t *ec) {
    size_t alloc = ec->const_obj_hash_alloc == 0 ? 16 : ec->const_obj_hash_alloc * 2;
    m_free(ec->const_obj_hash);
    ec->const_obj_hash = (uint32_t *)m_malloc_without_collect(alloc * sizeof(uint32_t));
    memset(ec->const_obj_hash, 0, alloc * sizeof(uint32_t));
    ec->const_obj_hash_alloc = alloc;
    ec->const_obj_list = (tv_obj_t *)m_realloc(ec->const_obj_list, alloc / 2 * sizeof(tv_obj_t));
    ec->const_obj_alloc = alloc / 2;
    for (size_t i = 0; i < ec->const_obj_len; i++) {
        *const_obj_slot(ec, ec->const_obj_list[i]) = (uint32_t)(i + 1);
    }
}

size_t tv_emit_common_use_const_obj(tv_emit_common_t *ec, tv_obj_t obj) {
    if (ec->const_obj_len + 1 > ec->const_obj_hash_alloc / 2) {
        const_obj_grow(ec);
    }
    uint32_t *slot = const_obj_slot(ec, obj);
    if (*slot != 0) {
        return *slot - 1;
    }
    ec->const_obj_list[ec->const_obj_len] = obj;
    *slot = (uint32_t)++ec->const_obj_len;
    return ec->const_obj_len - 1;
}

void tv_emit_common_build_constants(tv_emit_common_t *ec, tv_module_constants_t *out) {
    size_t n_qstr = ec->qstr_len;
    qstr_short_t *qstr_table = (qstr_short_t *)m_malloc_without_collect(n_qstr * sizeof(qstr_short_t));
    for (size_t i = 0; i < n_qstr; i++) {
        qstr_table[i] = (qstr_short_t)ec->qstr_list[i];
    }
    tv_obj_t *obj_table = nullptr;
    if (ec->const_obj_len > 0) {
        obj_table = (tv_obj_t *)m_malloc(ec->const_obj_len * sizeof(tv_obj_t));
        memcpy(obj_table, ec->const_obj_list, ec->const_obj_len * sizeof(tv_obj_t));
    }
    out->qstr_table = qstr_table;
    out->obj_table = obj_table;
    out->n_qstr = n_qstr;
    out->n_obj = ec->const_obj_len;
}
