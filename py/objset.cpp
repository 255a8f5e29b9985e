// set and frozenset: one record over the set table, told apart by type.
// Operators need a set or frozenset on the right; methods take any
// iterable. Results of the algebra keep the left operand's type, and the
// in-place operators change a set but give a new frozenset.
#include "py/objset.h"

#include <string.h>

#include "py/malloc.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// Nearly all the work here goes through tv_set_lookup, whose lookup kind decides whether an item
// is tested, added, removed or toggled. Code that walks a table visits all alloc slots and skips
// the unfilled ones, so used is the size and alloc is only the loop bound. Operators enter at
// set_binary_op and end in the same functions that the method tables expose. Those functions do
// not check that self may change: the operator dispatch and the two locals tables keep frozensets
// away from the mutating ones. New results start as set_copy or set_new_of_type, which carry over
// the left operand's type.
static bool is_set_or_frozenset(tv_obj_t o) {
    return tv_obj_is_exact_type(o, &tv_type_set) || tv_obj_is_exact_type(o, &tv_type_frozenset);
}

static tv_set_t *set_table(tv_obj_t o) {
    return &tv_obj_to_ptr<tv_obj_set_t>(o)->set;
}

// n only sizes the table through tv_set_init; the set returned is still empty.
static tv_obj_t set_new_of_type(const tv_obj_type_t *type, size_t n) {
    tv_obj_set_t *s = tv_obj_malloc(tv_obj_set_t, type);
    tv_set_init(&s->set, n);
    return tv_obj_from_ptr(s);
}

// n counts the items given, not the distinct ones: items 1, 1, 2 size the table for three and
// leave two in it. With n of 0, items is not read.
tv_obj_t tv_obj_new_set(size_t n, const tv_obj_t *items) {
    tv_obj_t s = set_new_of_type(&tv_type_set, n);
    for (size_t i = 0; i < n; i++) {
        tv_set_lookup(set_table(s), items[i], TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return s;
}

// Makes no type check, so it would also change a frozenset. set_intersect_int relies on that to
// fill a result nobody else holds yet.
void tv_obj_set_store(tv_obj_t self, tv_obj_t item) {
    tv_set_lookup(set_table(self), item, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// Applies lookup_kind to every item of iterable.
static void set_apply_iterable(tv_obj_t self, tv_obj_t iterable, tv_map_lookup_kind_t kind) {
    // The iterator may live in this stack buffer, so it must not be kept after the function
    // returns.
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(iterable, &iter_buf);
    tv_obj_t item;
    while ((item = tv_iternext(iter)) != TV_OBJ_ABSENT) {
        tv_set_lookup(set_table(self), item, kind);
    }
}

// A copy with the same type and table.
static tv_obj_t set_copy_as(tv_obj_t self, const tv_obj_type_t *type) {
    // Slots are copied raw, with their positions and any unfilled ones, so no item is hashed or
    // compared again. This works only because alloc is copied too: both tables have the same slot
    // count. The items themselves are shared, not cloned.
    tv_set_t *src = set_table(self);
    tv_obj_set_t *s = tv_obj_malloc(tv_obj_set_t, type);
    s->set.alloc = src->alloc;
    s->set.used = src->used;
    // An empty table has no storage to copy, so alloc 0 gives a null pointer and skips both the
    // allocation and the memcpy.
    s->set.table = src->alloc == 0 ? nullptr : (tv_obj_t *)m_malloc(src->alloc * sizeof(tv_obj_t));
    if (src->alloc != 0) {
        memcpy(s->set.table, src->table, src->alloc * sizeof(tv_obj_t));
    }
    return tv_obj_from_ptr(s);
}

// Gives a new object even for a frozenset, which lets the algebra below modify the copy before
// handing it out.
static tv_obj_t set_copy(tv_obj_t self) {
    return set_copy_as(self, tv_obj_get_type(self));
}

// Serves both types, since type decides what is built. set_issubset_internal also calls it
// directly to gather an iterable into a temporary set.
static tv_obj_t set_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 1, false);
    tv_obj_t s = set_new_of_type(type, 0);
    if (n_args == 1) {
        set_apply_iterable(s, args[0], TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return s;
}

// Items appear in slot order. The empty case needs its own form, because "{}" is how an empty dict
// is written; a frozenset of 1 prints as frozenset({1}).
static void set_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t) {
    tv_set_t *set = set_table(self_in);
    bool frozen = tv_obj_is_exact_type(self_in, &tv_type_frozenset);
    if (set->used == 0) {
        tv_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    tv_print_str(print, frozen ? "frozenset({" : "{");
    bool first = true;
    for (size_t i = 0; i < set->alloc; i++) {
        if (tv_set_slot_is_filled(set, i)) {
            if (!first) {
                tv_print_str(print, ", ");
            }
            first = false;
            tv_obj_print_helper(print, set->table[i], PRINT_REPR);
        }
    }
    tv_print_str(print, frozen ? "})" : "}");
}

// Every element of a is in b (proper: and the sizes differ). Operands that
// are not sets are gathered into temporary sets first.
static bool set_issubset_internal(tv_obj_t a, tv_obj_t b, bool proper) {
    // Only the methods can bring a non-set here, as set_binary_op turns such an operand away
    // first. Gathering reads the iterable to its end, so an iterator passed in is used up.
    tv_obj_t tmp_a = is_set_or_frozenset(a) ? TV_OBJ_ABSENT : set_make_new(&tv_type_set, 1, 0, &a);
    tv_obj_t tmp_b = is_set_or_frozenset(b) ? TV_OBJ_ABSENT : set_make_new(&tv_type_set, 1, 0, &b);
    tv_obj_t sa = tmp_a != TV_OBJ_ABSENT ? tmp_a : a;
    tv_obj_t sb = tmp_b != TV_OBJ_ABSENT ? tmp_b : b;
    bool result = true;
    // With equal sizes a is either the same set as b or not a subset, so the answer is false
    // without a lookup: {1, 2} < {1, 2} stops here. A larger a needs no test, because the loop
    // must then meet an item that b lacks.
    if (proper && set_table(sa)->used == set_table(sb)->used) {
        result = false;
    } else {
        tv_set_t *ta = set_table(sa);
        for (size_t i = 0; i < ta->alloc; i++) {
            // One missing item settles the answer. An empty a has nothing to look up and leaves
            // result true.
            if (tv_set_slot_is_filled(ta, i) &&
                tv_set_lookup(set_table(sb), ta->table[i], TV_MAP_LOOKUP) == TV_OBJ_ABSENT) {
                result = false;
                break;
            }
        }
    }
    // Only sets built above are emptied; for an operand that was already a set the temporary stays
    // absent and the caller's object is left alone.
    if (tmp_a != TV_OBJ_ABSENT) {
        tv_set_clear(set_table(tmp_a));
    }
    if (tmp_b != TV_OBJ_ABSENT) {
        tv_set_clear(set_table(tmp_b));
    }
    return result;
}

static tv_obj_t set_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    tv_set_t *set = set_table(self_in);
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(set->used != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)set->used);
        case TV_UNARY_OP_HASH: {
            if (!tv_obj_is_exact_type(self_in, &tv_type_frozenset)) {
                return TV_OBJ_ABSENT; // a set is unhashable
            }
            // Equal frozensets may hold their items in different slots, so the item hashes are
            // added, which gives the same sum in any order: hashes 3 and 5 add 8 either way. The
            // sum is unsigned, so overflow wraps. The seed is an address, so the hash is not a
            // value to store outside the running program.
            tv_uint_t hash = (tv_uint_t)&tv_type_frozenset;
            for (size_t i = 0; i < set->alloc; i++) {
                if (tv_set_slot_is_filled(set, i)) {
                    hash += (tv_uint_t)tv_obj_small_int_value(tv_obj_hash(set->table[i]));
                }
            }
            return tv_obj_new_small_int((tv_int_t)hash);
        }
        default:
            return TV_OBJ_ABSENT;
    }
}

// ---- Methods (also behind the operators) ----

static tv_obj_t set_add(tv_obj_t self, tv_obj_t item) {
    // Adding an item that is already there changes nothing and raises nothing.
    tv_obj_set_store(self, item);
    return tv_const_none;
}

static tv_obj_t set_clear(tv_obj_t self) {
    tv_set_clear(set_table(self));
    return tv_const_none;
}

// Ignores the lookup result, so a missing item is no error; that is the whole difference from
// set_remove.
static tv_obj_t set_discard(tv_obj_t self, tv_obj_t item) {
    tv_set_lookup(set_table(self), item, TV_MAP_LOOKUP_REMOVE_IF_FOUND);
    return tv_const_none;
}

// The KeyError carries the missing item itself as its argument, not a message.
static tv_obj_t set_remove(tv_obj_t self, tv_obj_t item) {
    if (tv_set_lookup(set_table(self), item, TV_MAP_LOOKUP_REMOVE_IF_FOUND) == TV_OBJ_ABSENT) {
        tv_raise_type_arg(&tv_type_KeyError, item);
    }
    return tv_const_none;
}

// An absent result from the table means the set was empty, and becomes a KeyError.
static tv_obj_t set_pop(tv_obj_t self) {
    tv_obj_t item = tv_set_remove_first(set_table(self));
    if (item == TV_OBJ_ABSENT) {
        tv_raise_msg_varg(&tv_type_KeyError, TV_ERROR_TEXT("pop from empty %q"), (qstr)TV_QSTR_set);
    }
    return item;
}

// Removes every item of each other from self (in place when update).
static tv_obj_t set_diff_int(size_t n_args, const tv_obj_t *args, bool update) {
    // args[0] is the set itself, so the others start at index 1. With no others, the non-updating
    // form returns a plain copy and the updating form does nothing.
    tv_obj_t self = update ? args[0] : set_copy(args[0]);
    for (size_t i = 1; i < n_args; i++) {
        // Subtracting a set from itself must not walk the table it is removing from, so the target
        // is cleared instead. For a - a without update the target is the copy: the result is empty
        // and a keeps its items.
        if (args[i] == args[0]) {
            tv_set_clear(set_table(self));
        } else {
            set_apply_iterable(self, args[i], TV_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
    return update ? tv_const_none : self;
}

static tv_obj_t set_difference(size_t n_args, const tv_obj_t *args) {
    return set_diff_int(n_args, args, false);
}

static tv_obj_t set_difference_update(size_t n_args, const tv_obj_t *args) {
    return set_diff_int(n_args, args, true);
}

// The items of other that are in self, as a new set of self's type.
static tv_obj_t set_intersect_int(tv_obj_t self, tv_obj_t other) {
    // A set met with itself is just its copy, so no lookup is needed.
    if (self == other) {
        return set_copy(self);
    }
    tv_obj_t out = set_new_of_type(tv_obj_get_type(self), 0);
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(other, &iter_buf);
    tv_obj_t item;
    while ((item = tv_iternext(iter)) != TV_OBJ_ABSENT) {
        // Trace with self {1, 2, 3} and other [3, 3, 4]: 3 is found and stored, the second 3 finds
        // itself already in out, and 4 is not in self, which leaves {3}.
        if (tv_set_lookup(set_table(self), item, TV_MAP_LOOKUP) != TV_OBJ_ABSENT) {
            tv_obj_set_store(out, item);
        }
    }
    return out;
}

// The result is built in full before self changes, so an exception while other is iterated leaves
// self with its old table. Afterwards self and the temporary result point at one table; the result
// must therefore be dropped, not cleared.
static tv_obj_t set_intersection_update(tv_obj_t self, tv_obj_t other) {
    tv_obj_t result = set_intersect_int(self, other);
    *set_table(self) = *set_table(result); // self takes over the new table
    return tv_const_none;
}

// Stops at the first shared item, leaving the rest of an iterator unread. An empty other gives
// True.
static tv_obj_t set_isdisjoint(tv_obj_t self, tv_obj_t other) {
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(other, &iter_buf);
    tv_obj_t item;
    while ((item = tv_iternext(iter)) != TV_OBJ_ABSENT) {
        if (tv_set_lookup(set_table(self), item, TV_MAP_LOOKUP) != TV_OBJ_ABSENT) {
            return tv_const_false;
        }
    }
    return tv_const_true;
}

static tv_obj_t set_issubset(tv_obj_t self, tv_obj_t other) {
    return tv_obj_new_bool(set_issubset_internal(self, other, false));
}

// Swaps the operands: self holds all of other exactly when other is a subset of self.
static tv_obj_t set_issuperset(tv_obj_t self, tv_obj_t other) {
    return tv_obj_new_bool(set_issubset_internal(other, self, false));
}

static tv_obj_t set_symmetric_difference_update(tv_obj_t self, tv_obj_t other) {
    // Each item is toggled: with self {1, 2} and other {2, 3}, 2 is found and removed, 3 is
    // missing and added, which leaves {1, 3}.
    set_apply_iterable(self, other, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return tv_const_none;
}

// Toggles in a copy, so it also serves a frozenset although the update function would change
// whatever it is given.
static tv_obj_t set_symmetric_difference(tv_obj_t self, tv_obj_t other) {
    tv_obj_t out = set_copy(self);
    set_symmetric_difference_update(out, other);
    return out;
}

static tv_obj_t set_update(size_t n_args, const tv_obj_t *args) {
    for (size_t i = 1; i < n_args; i++) {
        set_apply_iterable(args[0], args[i], TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return tv_const_none;
}

static tv_obj_t set_union(tv_obj_t self, tv_obj_t other) {
    tv_obj_t out = set_copy(self);
    set_apply_iterable(out, other, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return out;
}

// Compares with the absent marker rather than testing truth, so a stored 0 or None counts as
// present.
static tv_obj_t set_contains(tv_obj_t self, tv_obj_t item) {
    return tv_obj_new_bool(tv_set_lookup(set_table(self), item, TV_MAP_LOOKUP) != TV_OBJ_ABSENT);
}

// Here lhs is the container and rhs the item, so CONTAINS must be handled before the check that
// rhs is a set. The in-place test further down is a range comparison and depends on the in-place
// operators staying contiguous in the enum.
static tv_obj_t set_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs) {
    if (op == TV_BINARY_OP_CONTAINS) {
        return set_contains(lhs, rhs);
    }
    if (!is_set_or_frozenset(rhs)) {
        // Gives no answer rather than raising: {1} | [2] is refused here, while the union method
        // accepts the same list.
        return TV_OBJ_ABSENT;
    }
    // In-place forms change a set; a frozenset gets a new object.
    bool update = op >= TV_BINARY_OP_INPLACE_OR && op <= TV_BINARY_OP_INPLACE_POWER &&
                  tv_obj_is_exact_type(lhs, &tv_type_set);
    // The functions taking a variable number of arguments expect self and the others as one array.
    tv_obj_t args[2] = {lhs, rhs};
    switch (op) {
        case TV_BINARY_OP_OR:
        case TV_BINARY_OP_INPLACE_OR:
            if (update) {
                set_update(2, args);
                // The helper returns None, so lhs is returned explicitly; otherwise s |= t would
                // bind s to None.
                return lhs;
            }
            return set_union(lhs, rhs);
        case TV_BINARY_OP_XOR:
        case TV_BINARY_OP_INPLACE_XOR:
            if (update) {
                set_symmetric_difference_update(lhs, rhs);
                return lhs;
            }
            return set_symmetric_difference(lhs, rhs);
        case TV_BINARY_OP_AND:
        case TV_BINARY_OP_INPLACE_AND:
            if (update) {
                set_intersection_update(lhs, rhs);
                return lhs;
            }
            return set_intersect_int(lhs, rhs);
        case TV_BINARY_OP_SUBTRACT:
        case TV_BINARY_OP_INPLACE_SUBTRACT:
            if (update) {
                set_difference_update(2, args);
                return lhs;
            }
            return set_difference(2, args);
        case TV_BINARY_OP_LESS:
            return tv_obj_new_bool(set_issubset_internal(lhs, rhs, true));
        case TV_BINARY_OP_MORE:
            // a > b is evaluated as b < a, with the same proper-subset test.
            return tv_obj_new_bool(set_issubset_internal(rhs, lhs, true));
        case TV_BINARY_OP_LESS_EQUAL:
            return tv_obj_new_bool(set_issubset_internal(lhs, rhs, false));
        case TV_BINARY_OP_MORE_EQUAL:
            return tv_obj_new_bool(set_issubset_internal(rhs, lhs, false));
        case TV_BINARY_OP_EQUAL:
            // Equal sizes plus one subset test prove equality: {1, 2} and {1, 3} both have two
            // items, but 2 is missing on the right. Types are not compared, so a set can equal a
            // frozenset.
            return tv_obj_new_bool(set_table(lhs)->used == set_table(rhs)->used &&
                                   set_issubset_internal(lhs, rhs, false));
        default:
            return TV_OBJ_ABSENT;
    }
}

// The iterator in the caller's buffer: function, set, next slot.
struct set_iter_t {
    // The first two fields must keep the layout of tv_obj_polymorph_iter_t, because
    // polymorph_iter_iternext reads the function pointer through that type.
    tv_obj_base_t base;
    tv_iternext_fun_t iternext;
    tv_obj_t set;
    // A slot index, not a count of items returned.
    size_t cur;
};
static_assert(sizeof(set_iter_t) <= sizeof(tv_obj_iter_buf_t));

// The table is looked up afresh on each call. With four slots of which 1 and 3 are filled, the
// calls return slot 1 (cur becomes 2), then slot 3 (cur becomes 4), then the absent marker.
static tv_obj_t set_iternext(tv_obj_t self_in) {
    set_iter_t *it = tv_obj_to_ptr<set_iter_t>(self_in);
    tv_set_t *set = set_table(it->set);
    for (size_t i = it->cur; i < set->alloc; i++) {
        if (tv_set_slot_is_filled(set, i)) {
            it->cur = i + 1;
            return set->table[i];
        }
    }
    it->cur = set->alloc;
    return TV_OBJ_ABSENT;
}

// Allocates nothing: the iterator is the caller's buffer and is valid only as long as that buffer.
static tv_obj_t set_getiter(tv_obj_t self_in, tv_obj_iter_buf_t *iter_buf) {
    set_iter_t *it = (set_iter_t *)iter_buf;
    it->base.type = &tv_type_polymorph_iter;
    it->iternext = set_iternext;
    it->set = self_in;
    it->cur = 0;
    return tv_obj_from_ptr(it);
}

static TV_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);
static TV_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);
static TV_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);
static TV_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);
// The 1 is the minimum argument count, self included, so difference, difference_update and update
// take any number of others, while the fixed two-argument methods such as union and intersection
// take exactly one.
static TV_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);
static TV_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);
static TV_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersect_int);
static TV_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);
static TV_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);
static TV_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);
static TV_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);
static TV_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);
static TV_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);
static TV_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);
static TV_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);
static TV_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);
static TV_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static constinit const tv_rom_map_elem_t set_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_add), TV_ROM_PTR(&set_add_obj)},
    {TV_ROM_QSTR(TV_QSTR_clear), TV_ROM_PTR(&set_clear_obj)},
    {TV_ROM_QSTR(TV_QSTR_copy), TV_ROM_PTR(&set_copy_obj)},
    {TV_ROM_QSTR(TV_QSTR_discard), TV_ROM_PTR(&set_discard_obj)},
    {TV_ROM_QSTR(TV_QSTR_difference), TV_ROM_PTR(&set_difference_obj)},
    {TV_ROM_QSTR(TV_QSTR_difference_update), TV_ROM_PTR(&set_difference_update_obj)},
    {TV_ROM_QSTR(TV_QSTR_intersection), TV_ROM_PTR(&set_intersection_obj)},
    {TV_ROM_QSTR(TV_QSTR_intersection_update), TV_ROM_PTR(&set_intersection_update_obj)},
    {TV_ROM_QSTR(TV_QSTR_isdisjoint), TV_ROM_PTR(&set_isdisjoint_obj)},
    {TV_ROM_QSTR(TV_QSTR_issubset), TV_ROM_PTR(&set_issubset_obj)},
    {TV_ROM_QSTR(TV_QSTR_issuperset), TV_ROM_PTR(&set_issuperset_obj)},
    {TV_ROM_QSTR(TV_QSTR_pop), TV_ROM_PTR(&set_pop_obj)},
    {TV_ROM_QSTR(TV_QSTR_remove), TV_ROM_PTR(&set_remove_obj)},
    {TV_ROM_QSTR(TV_QSTR_symmetric_difference), TV_ROM_PTR(&set_symmetric_difference_obj)},
    {TV_ROM_QSTR(TV_QSTR_symmetric_difference_update), TV_ROM_PTR(&set_symmetric_difference_update_obj)},
    {TV_ROM_QSTR(TV_QSTR_union), TV_ROM_PTR(&set_union_obj)},
    {TV_ROM_QSTR(TV_QSTR_update), TV_ROM_PTR(&set_update_obj)},
    {TV_ROM_QSTR(TV_QSTR___contains__), TV_ROM_PTR(&tv_op_contains_obj)},
};
static TV_DEFINE_CONST_DICT(set_locals_dict, set_locals_table);

// Leaves out every method that changes its set. This omission is what protects a frozenset's
// contents, and with them its hash, from method calls; do not add a mutating entry here.
static constinit const tv_rom_map_elem_t frozenset_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_copy), TV_ROM_PTR(&set_copy_obj)},
    {TV_ROM_QSTR(TV_QSTR_difference), TV_ROM_PTR(&set_difference_obj)},
    {TV_ROM_QSTR(TV_QSTR_intersection), TV_ROM_PTR(&set_intersection_obj)},
    {TV_ROM_QSTR(TV_QSTR_isdisjoint), TV_ROM_PTR(&set_isdisjoint_obj)},
    {TV_ROM_QSTR(TV_QSTR_issubset), TV_ROM_PTR(&set_issubset_obj)},
    {TV_ROM_QSTR(TV_QSTR_issuperset), TV_ROM_PTR(&set_issuperset_obj)},
    {TV_ROM_QSTR(TV_QSTR_symmetric_difference), TV_ROM_PTR(&set_symmetric_difference_obj)},
    {TV_ROM_QSTR(TV_QSTR_union), TV_ROM_PTR(&set_union_obj)},
    {TV_ROM_QSTR(TV_QSTR___contains__), TV_ROM_PTR(&tv_op_contains_obj)},
};
static TV_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_table);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_set, TV_QSTR_set, TV_TYPE_FLAG_NONE, make_new, set_make_new, print, set_print,
                         unary_op, set_unary_op, binary_op, set_binary_op, getiter, set_getiter, locals_dict,
                         &set_locals_dict);
TV_DEFINE_CONST_OBJ_TYPE(tv_type_frozenset, TV_QSTR_frozenset, TV_TYPE_FLAG_EQ_ANY_OPERAND, make_new, set_make_new,
                         print, set_print, unary_op, set_unary_op, binary_op, set_binary_op, getiter, set_getiter,
                         locals_dict, &frozenset_locals_dict);
