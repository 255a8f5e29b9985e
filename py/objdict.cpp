// The dict and OrderedDict types: construction from another dict, pairs
// and keywords, printing, length and truth, item load/store/delete with
// KeyError, membership, equality, the | and |= merges, and the methods.
// Every mutation checks first that the dict is not a read-only table.
#include "py/objdict.h"

#include <string.h>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/objmethodwrap.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// Wraps a tv_map_t as the dict and OrderedDict types, which share one record layout and the same
// functions and differ in their type pointer and the map's is_ordered flag. Subscripts and merges
// go through the public store, get and delete helpers, while get, pop and setdefault meet in
// dict_get_helper. A hashed table has gaps, so loops over it test each slot up to alloc; an
// ordered one keeps its entries in slots 0 to used - 1, which equality, popitem and move_to_end
// rely on. TV_OBJ_ABSENT stands for a missing value or argument, so it cannot itself be stored as
// a value.
static tv_map_t *dict_map(tv_obj_t o) {
    return &tv_obj_to_ptr<tv_obj_dict_t>(o)->map;
}

// Sets up a record that the caller already owns, where tv_obj_new_dict allocates one. The result
// is a plain dict in either case; n only sizes the table.
void tv_obj_dict_init(tv_obj_dict_t *dict, size_t n) {
    dict->base.type = &tv_type_dict;
    tv_map_init(&dict->map, n);
}

tv_obj_t tv_obj_new_dict(size_t n_args) {
    tv_obj_dict_t *o = tv_obj_malloc(tv_obj_dict_t, &tv_type_dict);
    tv_map_init(&o->map, n_args);
    return tv_obj_from_ptr(o);
}

static tv_obj_t dict_new_of_type(const tv_obj_type_t *type, size_t n) {
    tv_obj_dict_t *o = tv_obj_malloc(tv_obj_dict_t, type);
    tv_map_init(&o->map, n);
    // Set while the map is still empty, so that every entry goes in under the ordered layout. The
    // code that indexes slots directly would misread a table filled before the flag was set.
    if (type == &tv_type_ordereddict) {
        o->map.is_ordered = 1;
    }
    return tv_obj_from_ptr(o);
}

bool tv_obj_is_dict_or_ordereddict(tv_obj_t o) {
    // Small values that are not pointers, and the TV_OBJ_ABSENT sentinel, must be ruled out before
    // the type is read through the pointer.
    if (!tv_obj_is_obj(o) || o == TV_OBJ_ABSENT) {
        return false;
    }
    const tv_obj_type_t *type = tv_obj_type_of_ptr(o);
    // Comparing constructors accepts both types with one test. A type that reuses dict_make_new is
    // therefore treated as a dict here and must use the tv_obj_dict_t record.
    return TV_OBJ_TYPE_HAS_SLOT(type, make_new) &&
           TV_OBJ_TYPE_GET_SLOT(type, make_new) == TV_OBJ_TYPE_GET_SLOT(&tv_type_dict, make_new);
}

void tv_ensure_not_fixed(const tv_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        tv_raise_msg(&tv_type_TypeError, nullptr);
    }
}

tv_obj_t tv_obj_dict_store(tv_obj_t self_in, tv_obj_t key, tv_obj_t value) {
    tv_obj_dict_t *self = tv_obj_to_ptr<tv_obj_dict_t>(self_in);
    tv_ensure_not_fixed(self);
    // The lookup returns the existing entry or a newly added one, and the value is written through
    // it in both cases. Adding may grow and move the table, so entry pointers taken before a store
    // must not be used after it.
    tv_map_lookup(&self->map, key, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

// Does not raise for a missing key, which lets membership and equality tests use it directly.
tv_obj_t tv_obj_dict_get_maybe(tv_obj_t self_in, tv_obj_t key) {
    tv_map_elem_t *elem = tv_map_lookup(dict_map(self_in), key, TV_MAP_LOOKUP);
    return elem == nullptr ? TV_OBJ_ABSENT : elem->value;
}

tv_obj_t tv_obj_dict_get(tv_obj_t self_in, tv_obj_t key) {
    tv_map_elem_t *elem = tv_map_lookup(dict_map(self_in), key, TV_MAP_LOOKUP);
    if (elem == nullptr) {
        (void)tv_obj_hash(key); // an unhashable key is a TypeError even in an empty table
        tv_raise_type_arg(&tv_type_KeyError, key);
    }
    return elem->value;
}

tv_obj_t tv_obj_dict_delete(tv_obj_t self_in, tv_obj_t key) {
    // Comes before the lookup, so a read-only dict gives TypeError even when the key is missing.
    tv_ensure_not_fixed(tv_obj_to_ptr<tv_obj_dict_t>(self_in));
    if (tv_map_lookup(dict_map(self_in), key, TV_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        tv_raise_type_arg(&tv_type_KeyError, key);
    }
    return self_in;
}

// Counts the filled entries; alloc, the number of slots, can be larger.
size_t tv_obj_dict_len(tv_obj_t self_in) {
    return dict_map(self_in)->used;
}

tv_obj_t tv_obj_dict_copy(tv_obj_t self_in) {
    const tv_map_t *src = dict_map(self_in);
    tv_obj_dict_t *o = tv_obj_malloc(tv_obj_dict_t, tv_obj_get_type(self_in));
    o->map.all_keys_are_qstrs = src->all_keys_are_qstrs;
    // The copy has a table of its own, so it can be changed even when the source is read-only.
    o->map.is_fixed = 0;
    o->map.is_ordered = src->is_ordered;
    o->map.used = src->used;
    o->map.alloc = src->alloc;
    // With the same alloc, each entry can keep its slot, so the table is copied whole, gaps
    // included, and nothing is rehashed. The copy is shallow: both dicts refer to the same keys
    // and values. A source with no table yields a null one.
    o->map.table = src->alloc == 0 ? nullptr : (tv_map_elem_t *)m_malloc(src->alloc * sizeof(tv_map_elem_t));
    if (src->alloc != 0) {
        memcpy(o->map.table, src->table, src->alloc * sizeof(tv_map_elem_t));
    }
    return tv_obj_from_ptr(o);
}

// Copies in another dict's entries in its iteration order (nothing when it
// is self), or the (key, value) pairs of an iterable, then the keywords.
static void dict_update_from(tv_obj_t self, tv_obj_t other, size_t n_kw, const tv_obj_t *kw) {
    // Checked up front so that a read-only dict raises TypeError even when there turns out to be
    // nothing to copy.
    tv_ensure_not_fixed(tv_obj_to_ptr<tv_obj_dict_t>(self));
    if (other != TV_OBJ_ABSENT) {
        if (tv_obj_is_dict_or_ordereddict(other)) {
            if (other != self) {
                tv_map_t *map = dict_map(other);
                for (size_t i = 0; i < map->alloc; i++) {
                    if (tv_map_slot_is_filled(map, i)) {
                        tv_obj_dict_store(self, map->table[i].key, map->table[i].value);
                    }
                }
            }
        } else {
            tv_obj_iter_buf_t iter_buf;
            tv_obj_t iter = tv_getiter(other, &iter_buf);
            tv_obj_t pair;
            while ((pair = tv_iternext(iter)) != TV_OBJ_ABSENT) {
                // The outer iterator is still using iter_buf, so the pair's iterator is not given
                // that buffer.
                tv_obj_t pair_iter = tv_getiter(pair, nullptr);
                tv_obj_t key = tv_iternext(pair_iter);
                // The value is asked for only if a key came, so an iterator that has already ended
                // is not stepped again.
                tv_obj_t value = key == TV_OBJ_ABSENT ? TV_OBJ_ABSENT : tv_iternext(pair_iter);
                // Each element must yield exactly two items: the string "ab" stores 'b' under 'a',
                // while "a" and "abc" both raise. Pairs stored before the bad one stay in the
                // dict.
                if (value == TV_OBJ_ABSENT || tv_iternext(pair_iter) != TV_OBJ_ABSENT) {
                    tv_raise_ValueError(TV_ERROR_TEXT("dict update sequence has wrong length"));
                }
                tv_obj_dict_store(self, key, value);
            }
        }
    }
    // Keywords arrive as a flat array of alternating keys and values. They are stored last and so
    // win over other: dict({'a': 1}, a=2) gives {'a': 2}.
    for (size_t i = 0; i < n_kw; i++) {
        tv_obj_dict_store(self, kw[2 * i], kw[2 * i + 1]);
    }
}

// dict(**kw) or dict(other, **kw); OrderedDict the same over an ordered map.
static tv_obj_t dict_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 1, true);
    tv_obj_t dict = dict_new_of_type(type, 0);
    // The keyword pairs follow the positional arguments, so they begin at args + n_args whether
    // there are 0 or 1 of those.
    dict_update_from(dict, n_args == 1 ? args[0] : TV_OBJ_ABSENT, n_kw, args + n_args);
    return dict;
}

static void dict_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    tv_map_t *map = dict_map(self_in);
    bool json = kind == PRINT_JSON;
    // The OrderedDict(...) wrapper is left out of JSON output, where it would not be valid syntax.
    bool ordered = !json && tv_obj_is_exact_type(self_in, &tv_type_ordereddict);
    tv_print_kind_t item_kind = json ? PRINT_JSON : PRINT_REPR;
    if (ordered) {
        tv_printf(print, "%q(", (qstr)TV_QSTR_OrderedDict);
    }
    tv_print_str(print, "{");
    bool first = true;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!tv_map_slot_is_filled(map, i)) {
            continue;
        }
        if (!first) {
            if (json) {
                tv_print_json_item_separator(print);
            } else {
                tv_print_str(print, ", ");
            }
        }
        first = false;
        tv_obj_t key = map->table[i].key;
        // A key that is not a string is printed in its str form between added quotes, so {1: 2}
        // comes out with the key "1". A string key goes through PRINT_JSON, which supplies its own
        // quotes.
        bool quote = json && !tv_obj_is_str(key); // JSON keys are strings
        if (quote) {
            tv_print_str(print, "\"");
        }
        tv_obj_print_helper(print, key, quote ? PRINT_STR : item_kind);
        if (quote) {
            tv_print_str(print, "\"");
        }
        if (json) {
            tv_print_json_key_separator(print);
        } else {
            tv_print_str(print, ": ");
        }
        tv_obj_print_helper(print, map->table[i].value, item_kind);
    }
    tv_print_str(print, "}");
    if (ordered) {
        tv_print_str(print, ")");
    }
}

static tv_obj_t dict_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    size_t used = tv_obj_dict_len(self_in);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(used != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)used);
        default:
            return TV_OBJ_ABSENT; // unhashable
    }
}

// Two OrderedDicts are equal entry by entry in order; otherwise the right
// operand must be a plain dict with the same entries.
static bool dict_equal(tv_obj_t lhs, tv_obj_t rhs) {
    tv_map_t *a = dict_map(lhs);
    if (tv_obj_is_exact_type(lhs, &tv_type_ordereddict) && tv_obj_is_exact_type(rhs, &tv_type_ordereddict)) {
        tv_map_t *b = dict_map(rhs);
        if (a->used != b->used) {
            return false;
        }
        // Neither table has gaps, so slot i holds the i-th entry of both. The same entries
        // inserted as a, b and as b, a therefore differ at slot 0.
        for (size_t i = 0; i < a->used; i++) {
            if (!tv_obj_equal(a->table[i].key, b->table[i].key) ||
                !tv_obj_equal(a->table[i].value, b->table[i].value)) {
                return false;
            }
        }
        return true;
    }
    // rhs must be exactly a dict here, so an OrderedDict paired with a plain dict matches only
    // when it is the left operand.
    if (!tv_obj_is_exact_type(rhs, &tv_type_dict) || a->used != dict_map(rhs)->used) {
        return false;
    }
    // One pass over the left side is enough: keys within a map are distinct and the counts are
    // equal, so if each left entry is found in rhs, rhs has no others.
    for (size_t i = 0; i < a->alloc; i++) {
        if (tv_map_slot_is_filled(a, i)) {
            tv_obj_t v = tv_obj_dict_get_maybe(rhs, a->table[i].key);
            if (v == TV_OBJ_ABSENT || !tv_obj_equal(v, a->table[i].value)) {
                return false;
            }
        }
    }
    return true;
}

static tv_obj_t dict_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    switch (op) {
        case TV_BINARY_OP_CONTAINS:
            return tv_obj_new_bool(tv_obj_dict_get_maybe(lhs_in, rhs_in) != TV_OBJ_ABSENT);
        case TV_BINARY_OP_EQUAL:
            if (!tv_obj_is_dict_or_ordereddict(rhs_in)) {
                return tv_const_false;
            }
            return tv_obj_new_bool(dict_equal(lhs_in, rhs_in));
        case TV_BINARY_OP_OR: {
            // The | operator takes only dict operands; TV_OBJ_ABSENT reports the operation as
            // unsupported.
            if (!tv_obj_is_dict_or_ordereddict(rhs_in)) {
                return TV_OBJ_ABSENT;
            }
            // The result has the left operand's type, and the right operand's values win: {1: 'a'}
            // | {1: 'b'} gives {1: 'b'}. Neither operand is changed.
            tv_obj_t out = tv_obj_dict_copy(lhs_in);
            dict_update_from(out, rhs_in, 0, nullptr);
            return out;
        }
        // Unlike |, this also accepts an iterable of pairs, because dict_update_from decides how
        // to read rhs_in. Returning lhs_in keeps the target bound to the same object.
        case TV_BINARY_OP_INPLACE_OR:
            dict_update_from(lhs_in, rhs_in, 0, nullptr);
            return lhs_in;
        default:
            return TV_OBJ_ABSENT;
    }
}

// One slot serves three operations, chosen by value: TV_OBJ_MARKER loads, TV_OBJ_ABSENT deletes,
// and anything else is stored.
static tv_obj_t dict_subscr(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    if (value == TV_OBJ_MARKER) {
        return tv_obj_dict_get(self_in, index);
    }
    if (value == TV_OBJ_ABSENT) {
        tv_obj_dict_delete(self_in, index);
        return tv_const_none;
    }
    tv_obj_dict_store(self_in, index, value);
    return tv_const_none;
}

static tv_obj_t dict_getiter(tv_obj_t self_in, tv_obj_iter_buf_t *iter_buf) {
    return tv_obj_dict_view_getiter(self_in, TV_DICT_VIEW_KEYS, iter_buf);
}

// ---- Methods ----

static tv_obj_t dict_clear(tv_obj_t self_in) {
    tv_ensure_not_fixed(tv_obj_to_ptr<tv_obj_dict_t>(self_in));
    tv_map_clear(dict_map(self_in));
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);
static TV_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, tv_obj_dict_copy);

// get, pop and setdefault share one lookup.
static tv_obj_t dict_get_helper(size_t n_args, const tv_obj_t *args, tv_map_lookup_kind_t kind) {
    tv_obj_t self = args[0];
    // A plain get changes nothing, so it is allowed on a read-only table; pop and setdefault are
    // refused even if the key would not have led to a change.
    if (kind != TV_MAP_LOOKUP) {
        tv_ensure_not_fixed(tv_obj_to_ptr<tv_obj_dict_t>(self));
    }
    tv_map_elem_t *elem = tv_map_lookup(dict_map(self), args[1], kind);
    tv_obj_t dflt = n_args > 2 ? args[2] : TV_OBJ_ABSENT;
    // Reached by get and pop only, since the lookup for setdefault adds a missing key. Without a
    // default, get returns None and pop raises KeyError.
    if (elem == nullptr) {
        if (dflt == TV_OBJ_ABSENT) {
            if (kind == TV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                tv_raise_type_arg(&tv_type_KeyError, args[1]);
            }
            return tv_const_none;
        }
        return dflt;
    }
    // An absent value marks an entry the lookup has just added, and it must be filled before
    // anyone reads it. On an empty dict, setdefault('k', 5) stores 5 and returns it; a second call
    // with 6 still returns 5.
    if (kind == TV_MAP_LOOKUP_ADD_IF_NOT_FOUND && elem->value == TV_OBJ_ABSENT) {
        elem->value = dflt == TV_OBJ_ABSENT ? tv_const_none : dflt; // a new entry
    }
    // For pop the entry has already left the map, but the slot returned by the lookup still holds
    // its value.
    return elem->value;
}

static tv_obj_t dict_get_m(size_t n_args, const tv_obj_t *args) {
    return dict_get_helper(n_args, args, TV_MAP_LOOKUP);
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get_m);

static tv_obj_t dict_pop_m(size_t n_args, const tv_obj_t *args) {
    return dict_get_helper(n_args, args, TV_MAP_LOOKUP_REMOVE_IF_FOUND);
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop_m);

static tv_obj_t dict_setdefault_m(size_t n_args, const tv_obj_t *args) {
    return dict_get_helper(n_args, args, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault_m);

// The entry in the first occupied slot; for an OrderedDict the newest.
static tv_obj_t dict_popitem(tv_obj_t self_in) {
    tv_ensure_not_fixed(tv_obj_to_ptr<tv_obj_dict_t>(self_in));
    tv_map_t *map = dict_map(self_in);
    if (map->used == 0) {
        tv_raise_msg_varg(&tv_type_KeyError, TV_ERROR_TEXT("pop from empty %q"), (qstr)TV_QSTR_dict);
    }
    size_t pos = 0;
    // An ordered table is dense, so its newest entry is at used - 1. In a hashed table the scan
    // needs no bound, because used is known to be above 0 and a filled slot must turn up.
    if (map->is_ordered) {
        pos = map->used - 1;
    } else {
        while (!tv_map_slot_is_filled(map, pos)) {
            pos++;
        }
    }
    tv_obj_t items[2] = {map->table[pos].key, map->table[pos].value};
    tv_obj_t pair = tv_obj_new_tuple(2, items); // before removing: may raise MemoryError
    tv_map_lookup(map, items[0], TV_MAP_LOOKUP_REMOVE_IF_FOUND);
    return pair;
}
static TV_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

static tv_obj_t dict_update_m(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    // The count includes self, so 1 to 2 means at most one positional argument.
    tv_arg_check_num(n_args, 0, 1, 2, true);
    dict_update_from(args[0], n_args > 1 ? args[1] : TV_OBJ_ABSENT, 0, nullptr);
    // Here the keywords come as a map, which may be null, rather than as the flat array
    // dict_update_from takes, so they are stored in a loop of their own. Running after the
    // positional argument, they override its values.
    for (size_t i = 0; kw_args != nullptr && i < kw_args->alloc; i++) {
        if (tv_map_slot_is_filled(kw_args, i)) {
            tv_obj_dict_store(args[0], kw_args->table[i].key, kw_args->table[i].value);
        }
    }
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update_m);

// fromkeys(iterable[, value]) on the class it is called through.
static tv_obj_t dict_fromkeys(size_t n_args, const tv_obj_t *args) {
    const tv_obj_type_t *type = tv_obj_to_ptr<const tv_obj_type_t>(args[0]);
    tv_obj_t value = n_args > 2 ? args[2] : tv_const_none;
    // The length only presizes the table. An iterable that has none, such as a generator, starts
    // from size 0 and the table grows as keys are stored.
    tv_obj_t len = tv_obj_len_maybe(args[1]);
    tv_obj_t dict = dict_new_of_type(type, len == TV_OBJ_ABSENT ? 0 : (size_t)tv_obj_get_int(len));
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(args[1], &iter_buf);
    tv_obj_t key;
    while ((key = tv_iternext(iter)) != TV_OBJ_ABSENT) {
        // Repeated keys collapse into one entry, and all entries refer to the same value object: a
        // list passed as value is shared by every key.
        tv_obj_dict_store(dict, key, value);
    }
    return dict;
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);

// The class-method wrapper, written with the function as a pointer so the
// record stays constant data.
struct rom_classmethod_t {
    tv_obj_base_t base;
    tv_rom_obj_t fun;
};
// The record is used in place of a tv_obj_static_class_method_t, so the two must have the same
// size.
static_assert(sizeof(rom_classmethod_t) == sizeof(tv_obj_static_class_method_t));
static constinit const rom_classmethod_t dict_fromkeys_obj = {{&tv_type_classmethod},
                                                              TV_ROM_PTR(&dict_fromkeys_fun_obj)};

// move_to_end(key, last=True), only for an OrderedDict.
static tv_obj_t dict_move_to_end(size_t n_args, const tv_obj_t *args) {
    tv_obj_t self = args[0];
    // Both types share one method table, so a plain dict reaches this function too. Its hashed
    // slots have no order to change, hence the TypeError.
    if (!tv_obj_is_exact_type(self, &tv_type_ordereddict)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)TV_QSTR_self,
                                (qstr)TV_QSTR_OrderedDict, (qstr)tv_obj_get_type(self)->name);
    }
    tv_ensure_not_fixed(tv_obj_to_ptr<tv_obj_dict_t>(self));
    bool last = n_args < 3 || tv_obj_is_true(args[2]);
    tv_map_t *map = dict_map(self);
    tv_map_elem_t *elem = tv_map_lookup(map, args[1], TV_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        tv_raise_type_arg(&tv_type_KeyError, args[1]);
    }
    tv_obj_t key = args[1];
    // Read before the key is added again, because that reuses the slot elem points to.
    tv_obj_t value = elem->value;
    // The removed slot is just past the new end, so re-adding cannot grow.
    tv_map_elem_t *e = tv_map_lookup(map, key, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    e->value = value;
    // The entry is now last, which is the result for last=True. Otherwise the other used - 1
    // entries shift up one slot, over the copy at the end, and the entry goes into slot 0: moving
    // c to the front of a, b, c gives c, a, b. memmove is needed because the ranges overlap.
    if (!last) {
        memmove(map->table + 1, map->table, (map->used - 1) * sizeof(tv_map_elem_t));
        map->table[0].key = key;
        map->table[0].value = value;
    }
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_move_to_end_obj, 2, 3, dict_move_to_end);

// The three view methods copy no entries: a view refers to the dict itself, so later changes to
// the dict show through it.
static tv_obj_t dict_items(tv_obj_t self) {
    return tv_obj_new_dict_view(self, TV_DICT_VIEW_ITEMS);
}
static TV_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);
static tv_obj_t dict_keys(tv_obj_t self) {
    return tv_obj_new_dict_view(self, TV_DICT_VIEW_KEYS);
}
static TV_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);
static tv_obj_t dict_values(tv_obj_t self) {
    return tv_obj_new_dict_view(self, TV_DICT_VIEW_VALUES);
}
static TV_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

// Used by both types below, so a method added here appears on dict and OrderedDict alike and has
// to cope with either table layout.
static constinit const tv_rom_map_elem_t dict_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_clear), TV_ROM_PTR(&dict_clear_obj)},
    {TV_ROM_QSTR(TV_QSTR_copy), TV_ROM_PTR(&dict_copy_obj)},
    {TV_ROM_QSTR(TV_QSTR_fromkeys), TV_ROM_PTR(&dict_fromkeys_obj)},
    {TV_ROM_QSTR(TV_QSTR_get), TV_ROM_PTR(&dict_get_obj)},
    {TV_ROM_QSTR(TV_QSTR_items), TV_ROM_PTR(&dict_items_obj)},
    {TV_ROM_QSTR(TV_QSTR_keys), TV_ROM_PTR(&dict_keys_obj)},
    {TV_ROM_QSTR(TV_QSTR_move_to_end), TV_ROM_PTR(&dict_move_to_end_obj)},
    {TV_ROM_QSTR(TV_QSTR_pop), TV_ROM_PTR(&dict_pop_obj)},
    {TV_ROM_QSTR(TV_QSTR_popitem), TV_ROM_PTR(&dict_popitem_obj)},
    {TV_ROM_QSTR(TV_QSTR_setdefault), TV_ROM_PTR(&dict_setdefault_obj)},
    {TV_ROM_QSTR(TV_QSTR_update), TV_ROM_PTR(&dict_update_obj)},
    {TV_ROM_QSTR(TV_QSTR_values), TV_ROM_PTR(&dict_values_obj)},
    {TV_ROM_QSTR(TV_QSTR___getitem__), TV_ROM_PTR(&tv_op_getitem_obj)},
    {TV_ROM_QSTR(TV_QSTR___setitem__), TV_ROM_PTR(&tv_op_setitem_obj)},
    {TV_ROM_QSTR(TV_QSTR___delitem__), TV_ROM_PTR(&tv_op_delitem_obj)},
};
static TV_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_table);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_dict, TV_QSTR_dict, TV_TYPE_FLAG_JSON, make_new, dict_make_new, print, dict_print,
                         unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, getiter,
                         dict_getiter, locals_dict, &dict_locals_dict);
// OrderedDict compares with any operand, so that an OrderedDict and a plain
// dict with the same entries are equal whichever side either is on.
TV_DEFINE_CONST_OBJ_TYPE(tv_type_ordereddict, TV_QSTR_OrderedDict, TV_TYPE_FLAG_JSON | TV_TYPE_FLAG_EQ_ANY_OPERAND,
                         make_new, dict_make_new,
                         print, dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr,
                         getiter, dict_getiter, parent, &tv_type_dict, locals_dict, &dict_locals_dict);
