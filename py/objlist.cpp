// The list type: creation and growth (the item array doubles on append and
// takes exactly the combined length + 4 on extend by a list, halves on pop,
// goes back to 4 slots on clear, with unused slots cleared), printing,
// operators, item and slice subscription, the methods, and an iterator that
// lives in the caller's buffer. The sort is in py/objlist_sort.cpp.
#include "py/objlist.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Keeps a list as a small header pointing to a separate item array, with len items in use out of
// alloc slots. Creation goes through list_fill and most changes of size through list_resize, so an
// items pointer fetched earlier may be stale after an append, extend, pop or clear. The runtime
// enters through the type record at the end, whose slots reach printing, operators, subscription
// and iteration; its method table leads to wrappers, several of them around the exported
// functions. Code that shortens a list clears the slots it gives up, except tv_obj_list_set_len,
// which leaves that to its caller.
static void list_fill(tv_obj_list_t *list, size_t alloc) {
    list->base.type = &tv_type_list;
    list->alloc = alloc;
    list->len = 0;
    list->items = alloc == 0 ? nullptr : (tv_obj_t *)m_malloc(alloc * sizeof(tv_obj_t)); // zeroed: absent
}

// Turns a slot count into bytes and catches a product that would wrap: with 4-byte words and a
// 32-bit size_t, 0x40000000 slots would come out as 0 bytes.
static size_t checked_slots_bytes(size_t n) {
    if (n > SIZE_MAX / sizeof(tv_obj_t)) {
        m_malloc_fail(SIZE_MAX);
    }
    return n * sizeof(tv_obj_t);
}

// Gives the list exactly new_alloc slots, clearing the new ones. The old
// array is handed to the allocator, which may move the items.
static void list_resize(tv_obj_list_t *self, size_t new_alloc) {
    self->items = (tv_obj_t *)m_realloc(self->items, checked_slots_bytes(new_alloc));
    if (new_alloc > self->alloc) {
        memset(self->items + self->alloc, 0, (new_alloc - self->alloc) * sizeof(tv_obj_t));
    }
    // Written last, because the clearing above starts at the old alloc.
    self->alloc = new_alloc;
}

// With alloc 0 there is no array and items is null; the first append then gets 4 slots. list_fill
// does not check the byte count, so alloc must be small enough not to overflow it.
void tv_obj_list_init(tv_obj_list_t *list, size_t alloc) {
    list_fill(list, alloc);
}

tv_obj_t tv_obj_new_list(size_t n, const tv_obj_t *items) {
    // Called for the check alone, since list_fill multiplies without one.
    checked_slots_bytes(n);
    tv_obj_list_t *list = tv_obj_malloc(tv_obj_list_t, &tv_type_list);
    // At least 4 slots, so a new empty list takes four appends before its array has to grow.
    list_fill(list, n < 4 ? 4 : n);
    for (size_t i = 0; i < n; i++) {
        list->items[i] = items != nullptr ? items[i] : tv_const_none;
    }
    list->len = n;
    return tv_obj_from_ptr(list);
}

tv_obj_t tv_obj_list_append(tv_obj_t self_in, tv_obj_t item) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    if (self->len == self->alloc) {
        // Doubling alone would keep 0 at 0, so 0 and 1 both go to 4; after that 4 becomes 8, then
        // 16.
        list_resize(self, self->alloc < 2 ? 4 : self->alloc * 2);
    }
    self->items[self->len++] = item;
    return tv_const_none;
}

// Hands out the live array, not a copy: the pointer holds only until the list next changes its
// array.
void tv_obj_list_get(tv_obj_t self_in, size_t *len, tv_obj_t **items) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    *len = self->len;
    *items = self->items;
}

// Nothing here checks len against alloc, so the caller must keep it within the array.
void tv_obj_list_set_len(tv_obj_t self_in, size_t len) {
    tv_obj_to_ptr<tv_obj_list_t>(self_in)->len = len;
}

void tv_obj_list_store(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    // The index must name an existing item; len itself is outside, so a store cannot append.
    self->items[tv_get_index(&tv_type_list, self->len, index, false)] = value;
}

void tv_obj_list_extend(tv_obj_t self_in, tv_obj_t iterable) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    if (tv_obj_is_exact_type(iterable, &tv_type_list)) {
        tv_obj_list_t *other = tv_obj_to_ptr<tv_obj_list_t>(iterable);
        size_t n = other->len; // read before growing: other may be self
        // Example: 3 items in 4 slots plus 5 more need 8, so the array becomes 12 slots.
        if (self->len + n > self->alloc) {
            list_resize(self, self->len + n + 4);
        }
        // other->items is read only after the resize: for x.extend(x) it is then the new array,
        // and the n source items end where the destination starts, so memcpy sees no overlap.
        memcpy(self->items + self->len, other->items, n * sizeof(tv_obj_t));
        self->len += n;
        return;
    }
    tv_obj_iter_buf_t iter_buf;
    tv_obj_t iter = tv_getiter(iterable, &iter_buf);
    tv_obj_t item;
    // Items go in one at a time under the doubling rule of append; an exception midway leaves
    // those already appended in the list.
    while ((item = tv_iternext(iter)) != TV_OBJ_ABSENT) {
        tv_obj_list_append(self_in, item);
    }
}

// Removes the item at a normalised index (IndexError "index out of range"
// outside, an empty list included), moves the rest down and halves the
// array when less than half of it is in use.
static tv_obj_t list_pop_at(tv_obj_t self_in, tv_obj_t index) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    size_t i = tv_get_index(&tv_type_list, self->len, index, false);
    tv_obj_t item = self->items[i];
    self->len--;
    // len is already the new length here: popping index 1 of 5 items leaves len 4 and moves 4 - 1
    // = 3 items down.
    memmove(self->items + i, self->items + i + 1, (self->len - i) * sizeof(tv_obj_t));
    self->items[self->len] = TV_OBJ_ABSENT;
    // At most one halving per pop, and the rest still fits: with 8 slots, dropping to 3 items
    // gives 4 slots, while 4 items keep all 8.
    if (self->alloc > 4 && 2 * self->len < self->alloc) {
        list_resize(self, self->alloc / 2);
    }
    return item;
}

// Differs from the method behind list_pop_m only on an empty list, where the check here gives its
// own message before list_pop_at would raise the index error.
tv_obj_t tv_obj_list_pop(tv_obj_t self_in, tv_obj_t index) {
    if (tv_obj_to_ptr<tv_obj_list_t>(self_in)->len == 0) {
        tv_raise_IndexError_varg(TV_ERROR_TEXT("pop from empty %q"), (qstr)TV_QSTR_list);
    }
    return list_pop_at(self_in, index);
}

void tv_obj_list_insert(tv_obj_t self_in, tv_obj_t index, tv_obj_t item) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    int64_t i = tv_obj_get_int(index);
    // A negative index counts from the end, and both ends clamp instead of raising: with 3 items,
    // -1 becomes 2, -10 becomes 0 and 10 becomes 3.
    if (i < 0) {
        i += (int64_t)self->len;
        if (i < 0) {
            i = 0;
        }
    }
    if (i > (int64_t)self->len) {
        i = (int64_t)self->len;
    }
    // The append gains a slot, growing the array if needed, and raises len. The shift below then
    // overwrites the copy it put at the end, unless i is the end itself.
    tv_obj_list_append(self_in, item);
    // len already counts the new item, hence len - 1 - i: inserting at 2 into 3 items moves one.
    memmove(self->items + i + 1, self->items + i, (self->len - 1 - (size_t)i) * sizeof(tv_obj_t));
    self->items[i] = item;
}

// The first match wins. len and items are read anew on each pass, since comparing objects may run
// Python code that changes the list.
static size_t list_index_of(tv_obj_list_t *self, tv_obj_t value) {
    for (size_t i = 0; i < self->len; i++) {
        if (tv_obj_equal(self->items[i], value)) {
            return i;
        }
    }
    tv_raise_ValueError(TV_ERROR_TEXT("object not in sequence"));
}

void tv_obj_list_remove(tv_obj_t self_in, tv_obj_t value) {
    size_t i = list_index_of(tv_obj_to_ptr<tv_obj_list_t>(self_in), value);
    // Removing by index reuses the shift, slot clearing and halving of list_pop_at; the item it
    // returns is dropped.
    list_pop_at(self_in, tv_obj_new_small_int((tv_int_t)i));
}

void tv_obj_list_clear(tv_obj_t self_in) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    self->len = 0;
    // list_resize would clear only slots beyond the old alloc, so the array is sized here and all
    // 4 slots are wiped below. A list without an array gets one too.
    self->items = (tv_obj_t *)m_realloc(self->items, 4 * sizeof(tv_obj_t));
    self->alloc = 4;
    memset(self->items, 0, 4 * sizeof(tv_obj_t));
}

tv_obj_t tv_obj_list_make_new(const tv_obj_type_t *, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num(n_args, n_kw, 0, 1, false);
    // A new list is built even when the argument is already a list, so list(x) is a shallow copy
    // of x.
    tv_obj_t list = tv_obj_new_list(0, nullptr);
    if (n_args == 1) {
        tv_obj_list_extend(list, args[0]);
    }
    return list;
}

static void list_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    const tv_obj_list_t *self = tv_obj_to_ptr<const tv_obj_list_t>(self_in);
    // Items are shown in repr form even when the list is printed as a plain string, so a string
    // inside keeps its quotes; JSON is passed down unchanged.
    tv_print_kind_t item_kind = kind == PRINT_JSON ? PRINT_JSON : PRINT_REPR;
    tv_print_str(print, "[");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0 && kind == PRINT_JSON) {
            tv_print_json_item_separator(print);
        } else if (i > 0) {
            tv_print_str(print, ", ");
        }
        tv_obj_print_helper(print, self->items[i], item_kind);
    }
    tv_print_str(print, "]");
}

static tv_obj_t list_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    size_t len = tv_obj_to_ptr<tv_obj_list_t>(self_in)->len;
    switch (op) {
        case TV_UNARY_OP_BOOL:
            return tv_obj_new_bool(len != 0);
        case TV_UNARY_OP_LEN:
            return tv_obj_new_small_int((tv_int_t)len);
        default:
            return TV_OBJ_ABSENT; // unhashable
    }
}

// A repetition count: an int or a bool, nothing that merely converts.
static bool repeat_count(tv_obj_t o, tv_int_t *n) {
    if (!tv_obj_is_small_int(o) && !tv_obj_is_int_object(o) && !tv_obj_is_bool(o)) {
        return false;
    }
    *n = tv_obj_get_int(o);
    return true;
}

static tv_obj_t list_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    tv_obj_list_t *lhs = tv_obj_to_ptr<tv_obj_list_t>(lhs_in);
    switch (op) {
        case TV_BINARY_OP_ADD: {
            // Only an exact list can be added with +, unlike += below, which goes through extend
            // and takes other iterables.
            if (!tv_obj_is_exact_type(rhs_in, &tv_type_list)) {
                return TV_OBJ_ABSENT;
            }
            tv_obj_list_t *rhs = tv_obj_to_ptr<tv_obj_list_t>(rhs_in);
            size_t n = lhs->len + rhs->len;
            // Null items fill the new list with None and set its len to n; the two copies then
            // overwrite exactly those n slots.
            tv_obj_t out = tv_obj_new_list(n, nullptr);
            tv_obj_list_t *o = tv_obj_to_ptr<tv_obj_list_t>(out);
            memcpy(o->items, lhs->items, lhs->len * sizeof(tv_obj_t));
            memcpy(o->items + lhs->len, rhs->items, rhs->len * sizeof(tv_obj_t));
            return out;
        }
        case TV_BINARY_OP_INPLACE_ADD:
            tv_obj_list_extend(lhs_in, rhs_in);
            return lhs_in;
        case TV_BINARY_OP_MULTIPLY:
        case TV_BINARY_OP_REVERSE_MULTIPLY: {
            tv_int_t n;
            if (!repeat_count(rhs_in, &n)) {
                return TV_OBJ_ABSENT;
            }
            // Past this point n is positive, so the casts to size_t keep its value.
            if (n <= 0 || lhs->len == 0) {
                return tv_obj_new_list(0, nullptr);
            }
            size_t count = tv_seq_multiply_len(lhs->len, (size_t)n);
            tv_seq_multiply_len(count, sizeof(tv_obj_t));
            tv_obj_t out = tv_obj_new_list(count, nullptr);
            tv_seq_multiply(lhs->items, sizeof(tv_obj_t), lhs->len, (size_t)n,
                            tv_obj_to_ptr<tv_obj_list_t>(out)->items);
            return out;
        }
        case TV_BINARY_OP_INPLACE_MULTIPLY: {
            // x *= n repeats the list in place, so every name for it sees the result.
            tv_int_t n;
            if (!repeat_count(rhs_in, &n)) {
                return TV_OBJ_ABSENT;
            }
            if (n <= 0 || lhs->len == 0) {
                tv_obj_list_clear(lhs_in);
                return lhs_in;
            }
            size_t count = tv_seq_multiply_len(lhs->len, (size_t)n);
            tv_seq_multiply_len(count, sizeof(tv_obj_t));
            // Unlike append, this grows to exactly count, with no spare slots.
            if (count > lhs->alloc) {
                list_resize(lhs, count);
            }
            // The first copy is already in place, so only n - 1 are written behind it: 3 items
            // times 4 gives count 12, with 9 written from slot 3 on. The resize must come first,
            // as both pointers are into the array it may move.
            tv_seq_multiply(lhs->items, sizeof(tv_obj_t), lhs->len, (size_t)n - 1, lhs->items + lhs->len);
            lhs->len = count;
            return lhs_in;
        }
        case TV_BINARY_OP_EQUAL:
        case TV_BINARY_OP_LESS:
        case TV_BINARY_OP_LESS_EQUAL:
        case TV_BINARY_OP_MORE:
        case TV_BINARY_OP_MORE_EQUAL: {
            if (!tv_obj_is_exact_type(rhs_in, &tv_type_list)) {
                // Another type is simply unequal, while an ordering against it has no answer here
                // and comes back as absent.
                return op == TV_BINARY_OP_EQUAL ? tv_const_false : TV_OBJ_ABSENT;
            }
            tv_obj_list_t *rhs = tv_obj_to_ptr<tv_obj_list_t>(rhs_in);
            return tv_obj_new_bool(tv_seq_cmp_objs(op, lhs->items, lhs->len, rhs->items, rhs->len));
        }
        default:
            return TV_OBJ_ABSENT;
    }
}

// Replaces items start..stop-1 (step 1) by the n items of src. The source
// is copied first when it is the list itself, since growing may move it.
static void list_assign_slice(tv_obj_list_t *self, size_t start, size_t stop, tv_obj_t src_in) {
    size_t n;
    tv_obj_t *src;
    if (src_in == tv_obj_from_ptr(self)) {
        src_in = tv_obj_new_list(self->len, self->items);
    }
    tv_obj_get_array(src_in, &n, &src);
    // Needs start <= stop <= len, or these unsigned differences wrap.
    size_t old_n = stop - start;
    size_t new_len = self->len - old_n + n;
    // The new items fit inside the replaced range, so they can be copied before the tail moves.
    // With 6 items, replacing 1 to 3 by one gives new_len 4: two tail items go from slot 4 to 2,
    // and slots 4 and 5 are cleared. The array keeps its size.
    if (n <= old_n) {
        memcpy(self->items + start, src, n * sizeof(tv_obj_t));
        memmove(self->items + start + n, self->items + stop, (self->len - stop) * sizeof(tv_obj_t));
        memset(self->items + new_len, 0, (self->len - new_len) * sizeof(tv_obj_t));
    } else {
        if (new_len > self->alloc) {
            list_resize(self, new_len);
        }
        // The tail must move first here, or the copy would overwrite it. With 5 items, replacing
        // item 1 by three moves the 3 tail items from slot 2 to 4, then fills slots 1 to 3.
        memmove(self->items + start + n, self->items + stop, (self->len - stop) * sizeof(tv_obj_t));
        memcpy(self->items + start, src, n * sizeof(tv_obj_t));
    }
    self->len = new_len;
}

// value selects the action: the marker reads, absent deletes, and anything else is stored.
static tv_obj_t list_subscr(tv_obj_t self_in, tv_obj_t index, tv_obj_t value) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    if (tv_obj_is_slice(index)) {
        tv_bound_slice_t b;
        bool fast = tv_seq_get_fast_slice_indexes(self->len, index, &b);
        if (value == TV_OBJ_MARKER) {
            return tv_seq_extract_slice(self->items, &b);
        }
        if (!fast) {
            tv_raise_msg(&tv_type_NotImplementedError, nullptr);
        }
        // Deleting a slice is assigning nothing to it: the empty tuple makes n zero, so the tail
        // closes the gap.
        tv_obj_t src = value == TV_OBJ_ABSENT ? tv_obj_from_ptr(&tv_const_empty_tuple_obj) : value;
        list_assign_slice(self, (size_t)b.start, (size_t)b.stop, src);
        return tv_const_none;
    }
    if (value == TV_OBJ_ABSENT) {
        list_pop_at(self_in, index);
        return tv_const_none;
    }
    size_t i = tv_get_index(&tv_type_list, self->len, index, false);
    if (value == TV_OBJ_MARKER) {
        return self->items[i];
    }
    self->items[i] = value;
    return tv_const_none;
}

// The iterator in the caller's buffer: function, list, next index. The
// length is read at every step, so a list that grows while iterated is
// followed to its end.
struct list_iter_t {
    tv_obj_base_t base;
    tv_iternext_fun_t iternext;
    tv_obj_t list;
    size_t cur;
};
// The iterator is written over the caller's buffer, so it must not outgrow it.
static_assert(sizeof(list_iter_t) <= sizeof(tv_obj_iter_buf_t));

static tv_obj_t list_iternext(tv_obj_t self_in) {
    list_iter_t *it = tv_obj_to_ptr<list_iter_t>(self_in);
    const tv_obj_list_t *list = tv_obj_to_ptr<const tv_obj_list_t>(it->list);
    // Running out is not remembered: cur stays put, so a later call yields again if the list has
    // grown meanwhile. A list that shrank to cur or below ends the iteration.
    if (it->cur >= list->len) {
        return TV_OBJ_ABSENT;
    }
    return list->items[it->cur++];
}

// Allocates nothing: the result points into iter_buf, which must not be null and must stay alive
// as long as the iterator is used.
static tv_obj_t list_getiter(tv_obj_t self_in, tv_obj_iter_buf_t *iter_buf) {
    list_iter_t *it = (list_iter_t *)iter_buf;
    it->base.type = &tv_type_polymorph_iter;
    it->iternext = list_iternext;
    it->list = self_in;
    it->cur = 0;
    return tv_obj_from_ptr(it);
}

// ---- Methods ----

static tv_obj_t list_append_m(tv_obj_t self, tv_obj_t x) {
    return tv_obj_list_append(self, x);
}
static TV_DEFINE_CONST_FUN_OBJ_2(list_append_obj, list_append_m);

static tv_obj_t list_clear_m(tv_obj_t self) {
    tv_obj_list_clear(self);
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear_m);

static tv_obj_t list_copy_m(tv_obj_t self_in) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    return tv_obj_new_list(self->len, self->items);
}
static TV_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy_m);

static tv_obj_t list_count_m(tv_obj_t self_in, tv_obj_t x) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    return tv_seq_count_obj(self->items, self->len, x);
}
static TV_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count_m);

static tv_obj_t list_extend_m(tv_obj_t self, tv_obj_t iterable) {
    tv_obj_list_extend(self, iterable);
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend_m);

static tv_obj_t list_index_m(size_t n_args, const tv_obj_t *args) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(args[0]);
    return tv_seq_index_obj(self->items, self->len, n_args, args);
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index_m);

static tv_obj_t list_insert_m(tv_obj_t self, tv_obj_t i, tv_obj_t x) {
    tv_obj_list_insert(self, i, x);
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert_m);

static tv_obj_t list_pop_m(size_t n_args, const tv_obj_t *args) {
    // Without an argument, -1 picks the last item.
    return list_pop_at(args[0], n_args > 1 ? args[1] : tv_obj_new_small_int(-1));
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop_m);

static tv_obj_t list_remove_m(tv_obj_t self, tv_obj_t x) {
    tv_obj_list_remove(self, x);
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, list_remove_m);

static tv_obj_t list_reverse_m(tv_obj_t self_in) {
    tv_obj_list_t *self = tv_obj_to_ptr<tv_obj_list_t>(self_in);
    // j is one past the right-hand item, so an empty list needs no len - 1, which would wrap. With
    // 5 items it swaps 0 with 4 and 1 with 3, then stops at i = 2, j = 3.
    for (size_t i = 0, j = self->len; i + 1 < j; i++, j--) {
        tv_obj_t t = self->items[i];
        self->items[i] = self->items[j - 1];
        self->items[j - 1] = t;
    }
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse_m);

// The one required positional argument is the list itself; tv_obj_list_sort takes the rest as
// keywords.
static TV_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, tv_obj_list_sort);

static constinit const tv_rom_map_elem_t list_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_append), TV_ROM_PTR(&list_append_obj)},
    {TV_ROM_QSTR(TV_QSTR_clear), TV_ROM_PTR(&list_clear_obj)},
    {TV_ROM_QSTR(TV_QSTR_copy), TV_ROM_PTR(&list_copy_obj)},
    {TV_ROM_QSTR(TV_QSTR_count), TV_ROM_PTR(&list_count_obj)},
    {TV_ROM_QSTR(TV_QSTR_extend), TV_ROM_PTR(&list_extend_obj)},
    {TV_ROM_QSTR(TV_QSTR_index), TV_ROM_PTR(&list_index_obj)},
    {TV_ROM_QSTR(TV_QSTR_insert), TV_ROM_PTR(&list_insert_obj)},
    {TV_ROM_QSTR(TV_QSTR_pop), TV_ROM_PTR(&list_pop_obj)},
    {TV_ROM_QSTR(TV_QSTR_remove), TV_ROM_PTR(&list_remove_obj)},
    {TV_ROM_QSTR(TV_QSTR_reverse), TV_ROM_PTR(&list_reverse_obj)},
    {TV_ROM_QSTR(TV_QSTR_sort), TV_ROM_PTR(&list_sort_obj)},
};
static TV_DEFINE_CONST_DICT(list_locals_dict, list_locals_table);

TV_DEFINE_CONST_OBJ_TYPE(tv_type_list, TV_QSTR_list, TV_TYPE_FLAG_JSON, make_new, tv_obj_list_make_new, print,
                         list_print, unary_op, list_unary_op, binary_op, list_binary_op, subscr, list_subscr,
                         getiter, list_getiter, locals_dict, &list_locals_dict);
