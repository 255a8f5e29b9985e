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
    tv_map_init(&ec->qstr_map, 0);
    tv_emit_common_use_qstr(ec, source_file); // always entry 0
}

void tv_emit_common_deinit(tv_emit_common_t *ec) {
    tv_map_deinit(&ec->qstr_map);
    m_free(ec->const_obj_hash);
    ec->const_obj_hash = nullptr;
    ec->const_obj_hash_alloc = 0;
    m_free(ec->const_obj_list);
    ec->const_obj_list = nullptr;
    ec->const_obj_len = ec->const_obj_alloc = 0;
}

// The qstr table's map is keyed by the qstr's number as a small integer,
// not by the qstr object: a qstr key is placed by its one-byte text hash,
// so the thousands of names of a long program would pile into a few
// hundred slots and every lookup would probe a long run, whereas qstr
// numbers are dense and spread evenly. The map is also grown before it is
// three quarters full (a map grows by itself only when full), so that
// probing for a new name stays short as the table fills.
size_t tv_emit_common_use_qstr(tv_emit_common_t *ec, qstr qst) {
    if (ec->qstr_map.used * 4 >= ec->qstr_map.alloc * 3) {
        tv_map_rehash(&ec->qstr_map);
    }
    tv_map_elem_t *elem =
        tv_map_lookup(&ec->qstr_map, tv_obj_new_small_int((tv_int_t)qst), TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value == TV_OBJ_ABSENT) {
        elem->value = tv_obj_new_small_int((tv_int_t)(ec->qstr_map.used - 1));
    }
    return (size_t)tv_obj_small_int_value(elem->value);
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
    size_t n_qstr = ec->qstr_map.used;
    qstr_short_t *qstr_table = (qstr_short_t *)m_malloc_without_collect(n_qstr * sizeof(qstr_short_t));
    for (size_t i = 0; i < ec->qstr_map.alloc; i++) {
        if (tv_map_slot_is_filled(&ec->qstr_map, i)) {
            size_t index = (size_t)tv_obj_small_int_value(ec->qstr_map.table[i].value);
            qstr_table[index] = (qstr_short_t)tv_obj_small_int_value(ec->qstr_map.table[i].key);
        }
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
