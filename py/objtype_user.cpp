// User classes and their instances: building the heap type record of a
// class, the walk that finds a member in a class and its bases, attribute
// load/store on instances (with properties and descriptors), construction
// through __new__/__init__ and native bases, and the subclass tests. The
// instance slots that dispatch operators to special methods are in
// py/objtype_user_ops.cpp.
#include "py/objtype_user.h"

#include <string.h>

#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objmethodwrap.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// The instance slots of py/objtype_user_ops.cpp.
void tv_obj_instance_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind);
tv_obj_t tv_obj_instance_unary_op(tv_unary_op_t op, tv_obj_t self);
tv_obj_t tv_obj_instance_binary_op(tv_binary_op_t op, tv_obj_t lhs, tv_obj_t rhs);
tv_obj_t tv_obj_instance_subscr(tv_obj_t self, tv_obj_t index, tv_obj_t value);
int tv_obj_instance_get_buffer(tv_obj_t self, tv_buffer_info_t *bufinfo, tv_uint_t flags);

static inline bool is_type_object(tv_obj_t o) {
    return tv_obj_is_obj(o) && o != TV_OBJ_ABSENT && tv_obj_type_of_ptr(o) == &tv_type_type;
}

static inline const tv_obj_type_t *as_type(tv_obj_t o) {
    return tv_obj_to_ptr<const tv_obj_type_t>(o);
}

bool tv_obj_is_instance(tv_obj_t o) {
    return tv_obj_is_obj(o) && o != TV_OBJ_ABSENT && (tv_obj_type_of_ptr(o)->flags & TV_TYPE_FLAG_USER_CLASS);
}

static inline tv_obj_instance_t *as_instance(tv_obj_t o) {
    return tv_obj_to_ptr<tv_obj_instance_t>(o);
}

// ---- The native-part placeholder ----

// Called as placeholder(instance, args...): builds the native part of the
// instance from the remaining arguments (keywords passed on) and stores it.
static tv_obj_t native_base_init_wrapper_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    if (n_args == 0 || !tv_obj_is_instance(args[0])) {
        tv_raise_msg(&tv_type_TypeError, nullptr);
    }
    const tv_obj_type_t *native_base = nullptr;
    if (tv_obj_instance_count_native_bases(tv_obj_get_type(args[0]), &native_base) == 0) {
        return tv_const_none; // a plain class: nothing to build
    }
    tv_obj_t native = TV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, args + 1);
    as_instance(args[0])->subobj[0] = native;
    return tv_const_none;
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_native_base_init_wrapper, TV_QSTR_function, TV_TYPE_FLAG_NONE, call,
                         native_base_init_wrapper_call);
constinit const tv_obj_base_t native_base_init_wrapper_obj = {&tv_type_native_base_init_wrapper};

static inline tv_obj_t placeholder() {
    return tv_obj_from_ptr(&native_base_init_wrapper_obj);
}

void tv_obj_assert_native_inited(tv_obj_t native_obj) {
    if (native_obj == placeholder()) {
        tv_raise_NotImplementedError(TV_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// ---- Native bases ----

// The number of native bases (types that are neither user classes nor
// `object`) reached through the whole base tree of type; *last receives the
// last one found.
size_t tv_obj_instance_count_native_bases(const tv_obj_type_t *type, const tv_obj_type_t **last) {
    size_t count = 0;
    for (;;) {
        if (type == &tv_type_object) {
            return count;
        }
        if (!(type->flags & TV_TYPE_FLAG_USER_CLASS)) {
            *last = type;
            return count + 1;
        }
        if (!TV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return count;
        }
        tv_obj_t parent = tv_obj_from_ptr(TV_OBJ_TYPE_GET_SLOT(type, parent));
        if (tv_obj_is_exact_type(parent, &tv_type_tuple)) {
            size_t len;
            tv_obj_t *items;
            tv_obj_tuple_get(parent, &len, &items);
            for (size_t i = 0; i < len; i++) {
                count += tv_obj_instance_count_native_bases(as_type(items[i]), last);
            }
            return count;
        }
        type = as_type(parent);
    }
}

tv_obj_t tv_obj_cast_to_native_base(tv_obj_t obj, const tv_obj_type_t *native_type) {
    const tv_obj_type_t *type = tv_obj_get_type(obj);
    if (type == native_type) {
        return obj;
    }
    if ((type->flags & TV_TYPE_FLAG_USER_CLASS) &&
        tv_obj_is_subclass_fast(tv_obj_from_ptr(type), tv_obj_from_ptr(native_type))) {
        const tv_obj_type_t *native_base = nullptr;
        if (tv_obj_instance_count_native_bases(type, &native_base) == 0) {
            return TV_OBJ_ABSENT;
        }
        tv_obj_t sub = as_instance(obj)->subobj[0];
        tv_obj_assert_native_inited(sub);
        return sub;
    }
    return TV_OBJ_ABSENT;
}

// ---- The lookup walk ----

// Whether a native type's record has the slot whose index byte lies at
// offset; the iter slot also counts for a type with an iteration flag.
static bool native_has_slot(const tv_obj_type_t *type, size_t offset) {
    if (reinterpret_cast<const uint8_t *>(type)[offset] != 0) {
        return true;
    }
    return offset == TV_OBJ_TYPE_SLOT_OFFSET(getiter) && (type->flags & TV_TYPE_FLAG_ITER_MASK) != 0;
}

// The object a member of a native base binds to: the instance's native
// part (native methods expect their own record), which must exist by now.
static tv_obj_t native_self(tv_obj_t obj) {
    if (!tv_obj_is_instance(obj)) {
        return obj;
    }
    tv_obj_t sub = as_instance(obj)->subobj[0];
    tv_obj_assert_native_inited(sub);
    return sub;
}

void tv_obj_class_lookup(tv_obj_class_lookup_t *lookup, const tv_obj_type_t *type) {
    tv_obj_t *dest = lookup->dest;
    for (;;) {
        bool native = !(type->flags & TV_TYPE_FLAG_USER_CLASS);
        if (native && type != &tv_type_object) {
            lookup->passed_native = true;
        }
        if (native && lookup->slot_offset != 0 && native_has_slot(type, lookup->slot_offset)) {
            dest[0] = TV_OBJ_MARKER;
            return;
        }
        if (TV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            const tv_obj_dict_t *locals = TV_OBJ_TYPE_GET_SLOT(type, locals_dict);
            tv_map_elem_t *elem =
                tv_map_lookup(const_cast<tv_map_t *>(&locals->map), tv_obj_new_qstr(lookup->attr), TV_MAP_LOOKUP);
            if (elem != nullptr) {
                lookup->found_type = type;
                lookup->found_elem = elem;
                if (lookup->is_type) {
                    tv_convert_member_lookup(TV_OBJ_ABSENT, as_type(lookup->obj), elem->value, dest);
                } else if (tv_obj_is_exact_type(elem->value, &tv_type_property)) {
                    dest[0] = elem->value; // the caller runs it
                } else {
                    tv_obj_t self = native && type != &tv_type_object ? native_self(lookup->obj) : lookup->obj;
                    tv_convert_member_lookup(self, type, elem->value, dest);
                }
                return;
            }
        }
        if (native && !lookup->is_type && type != &tv_type_object && tv_obj_is_instance(lookup->obj)) {
            tv_obj_t sub = as_instance(lookup->obj)->subobj[0];
            if (sub != placeholder()) {
                tv_load_method_maybe(sub, lookup->attr, dest);
                if (dest[0] != TV_OBJ_ABSENT) {
                    return;
                }
            }
        }
        if (!TV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        tv_obj_t parent = tv_obj_from_ptr(TV_OBJ_TYPE_GET_SLOT(type, parent));
        if (tv_obj_is_exact_type(parent, &tv_type_tuple)) {
            size_t len;
            tv_obj_t *items;
            tv_obj_tuple_get(parent, &len, &items);
            if (len == 0) {
                return;
            }
            for (size_t i = 0; i + 1 < len; i++) {
                const tv_obj_type_t *base = as_type(items[i]);
                if (base == &tv_type_object) {
                    continue;
                }
                tv_obj_class_lookup(lookup, base);
                if (dest[0] != TV_OBJ_ABSENT) {
                    return;
                }
            }
            parent = items[len - 1];
        }
        type = as_type(parent);
        if (type == &tv_type_object) {
            return;
        }
    }
}

// ---- Lookup caches ----
//
// Two small direct-mapped caches remember what the walks found, so that a
// method call on an instance neither scans the instance's own table for a
// name it does not hold nor walks the class and its bases again. Both are
// valid only while tv_map_change_count (py/map.h) stays as it was when an
// entry was made: until then no table has gained or lost a key or moved,
// so the same walk would visit the same entries. A value stored under an
// existing key is read afresh from the entry at each hit.
//
// The member cache records that a table of instance members has no entry
// for a name. The class cache records, for a class and a name looked up
// without a slot offset, the class and entry where the walk found it, or
// that it found nothing; walks that passed a native base other than object
// are not recorded, since their answer may come from the instance's native
// part. Entries for tables or classes that are freed never answer: a class
// looked up is alive, and a new table or class made where an old one was is
// filled by adds that change the count.

struct member_miss_entry_t {
    const tv_map_elem_t *table;
    qstr attr;
    uint32_t change_count;
};
static constinit member_miss_entry_t member_miss_cache[64];

struct class_lookup_entry_t {
    const tv_obj_type_t *type;
    qstr attr;
    uint32_t change_count;
    const tv_obj_type_t *found_type; // null when the walk found nothing
    const tv_map_elem_t *found_elem;
};
static constinit class_lookup_entry_t class_lookup_cache[64];

static inline size_t lookup_cache_index(const void *p, qstr attr) {
    return (((uintptr_t)p >> 4) ^ (attr * 0x9e5u)) & 63;
}

// The entry for attr in the members of an instance, or null; misses are
// remembered.
static tv_map_elem_t *instance_member_lookup(tv_obj_instance_t *self, qstr attr) {
    member_miss_entry_t *m = &member_miss_cache[lookup_cache_index(self->members.table, attr)];
    if (m->table == self->members.table && m->attr == attr && m->change_count == tv_map_change_count) {
        return nullptr;
    }
    tv_map_elem_t *elem = tv_map_lookup(&self->members, tv_obj_new_qstr(attr), TV_MAP_LOOKUP);
    if (elem == nullptr) {
        m->table = self->members.table;
        m->attr = attr;
        m->change_count = tv_map_change_count;
    }
    return elem;
}

void tv_obj_instance_lookup(tv_obj_t self, qstr attr, size_t slot_offset, tv_obj_t *dest) {
    dest[0] = TV_OBJ_ABSENT;
    dest[1] = TV_OBJ_ABSENT;
    const tv_obj_type_t *type = tv_obj_get_type(self);
    class_lookup_entry_t *c = nullptr;
    if (slot_offset == 0) {
        c = &class_lookup_cache[lookup_cache_index(type, attr)];
        if (c->type == type && c->attr == attr && c->change_count == tv_map_change_count) {
            if (c->found_type == nullptr) {
                return;
            }
            // What the walk does with an entry found in a user class or in
            // object: a property is left for the caller, anything else is
            // converted for binding to the instance.
            tv_obj_t value = c->found_elem->value;
            if (tv_obj_is_exact_type(value, &tv_type_property)) {
                dest[0] = value;
            } else {
                tv_convert_member_lookup(self, c->found_type, value, dest);
            }
            return;
        }
    }
    tv_obj_class_lookup_t lookup = {self, attr, slot_offset, dest, false};
    uint32_t change_count = tv_map_change_count;
    tv_obj_class_lookup(&lookup, type);
    // Recorded only when nothing changed the tables during the walk (the
    // conversion of a member never runs Python code, but be sure).
    if (c != nullptr && !lookup.passed_native && change_count == tv_map_change_count) {
        c->type = type;
        c->attr = attr;
        c->change_count = change_count;
        c->found_type = dest[0] != TV_OBJ_ABSENT ? lookup.found_type : nullptr;
        c->found_elem = lookup.found_elem;
    }
}

static inline void instance_lookup(tv_obj_t self, qstr attr, tv_obj_t *dest) {
    tv_obj_instance_lookup(self, attr, 0, dest);
}

tv_obj_t tv_obj_call_dest(const tv_obj_t *dest, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    if (dest[1] == TV_OBJ_ABSENT) {
        return tv_call_function_n_kw(dest[0], n_args, n_kw, args);
    }
    return tv_call_method_self_n_kw(dest[0], dest[1], n_args, n_kw, args);
}

// The __get__/__set__/__delete__ method of a descriptor, or absent; any
// exception raised while looking counts as absent.
static void descriptor_method(tv_obj_t member, qstr name, tv_obj_t *dest) {
    tv_load_method_protected(member, name, dest, true);
}

void tv_obj_resolve_accessor(tv_obj_t obj, const tv_obj_type_t *cls, tv_obj_t *dest) {
    tv_obj_t member = dest[0];
    if (tv_obj_is_exact_type(member, &tv_type_property)) {
        tv_obj_t getter = tv_obj_to_ptr<tv_obj_property_t>(member)->proxy[0];
        if (getter == tv_const_none) {
            tv_raise_AttributeError(TV_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = tv_call_function_1(getter, obj);
        dest[1] = TV_OBJ_ABSENT;
        return;
    }
    if (dest[1] == TV_OBJ_ABSENT && tv_obj_is_obj(member)) {
        tv_obj_t get[2];
        descriptor_method(member, TV_QSTR___get__, get);
        if (get[0] != TV_OBJ_ABSENT) {
            tv_obj_t args[2] = {obj, tv_obj_from_ptr(cls)};
            dest[0] = tv_obj_call_dest(get, 2, 0, args);
        }
    }
}

// ---- Instance attributes ----

static bool is_getattr_exempt(qstr attr) {
    switch (attr) {
        case TV_QSTR___getattr__:
        case TV_QSTR___get__:
        case TV_QSTR___set__:
        case TV_QSTR___delete__:
        case TV_QSTR___setattr__:
        case TV_QSTR___delattr__:
        case TV_QSTR___set_name__:
            return true;
        default:
            return false;
    }
}

static void instance_load_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    tv_obj_instance_t *self = as_instance(self_in);
    tv_map_elem_t *elem = instance_member_lookup(self, attr);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == TV_QSTR___dict__) {
        tv_obj_t d = tv_obj_new_dict(self->members.used);
        for (size_t i = 0; i < self->members.alloc; i++) {
            if (tv_map_slot_is_filled(&self->members, i)) {
                tv_obj_dict_store(d, self->members.table[i].key, self->members.table[i].value);
            }
        }
        tv_obj_to_ptr<tv_obj_dict_t>(d)->map.is_fixed = 1; // a snapshot: changing it would mislead
        dest[0] = d;
        return;
    }
    const tv_obj_type_t *cls = self->base.type;
    instance_lookup(self_in, attr, dest);
    if (dest[0] != TV_OBJ_ABSENT) {
        if (cls->flags & TV_TYPE_FLAG_HAS_ACCESSORS) {
            tv_obj_resolve_accessor(self_in, cls, dest);
        }
        return;
    }
    if (is_getattr_exempt(attr)) {
        return;
    }
    tv_obj_t getattr[2];
    instance_lookup(self_in, TV_QSTR___getattr__, getattr);
    if (getattr[0] != TV_OBJ_ABSENT) {
        tv_obj_t name = tv_obj_new_qstr(attr);
        dest[0] = tv_obj_call_dest(getattr, 1, 0, &name);
    }
}

// dest[1] the value to store, or absent to delete; dest[0] is cleared on
// success.
static void instance_store_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    tv_obj_instance_t *self = as_instance(self_in);
    tv_obj_t value = dest[1];
    tv_obj_t key = tv_obj_new_qstr(attr);
    if (self->base.type->flags & TV_TYPE_FLAG_HAS_ACCESSORS) {
        tv_obj_t member[2];
        instance_lookup(self_in, attr, member);
        if (member[0] != TV_OBJ_ABSENT && tv_obj_is_exact_type(member[0], &tv_type_property)) {
            const tv_obj_property_t *prop = tv_obj_to_ptr<const tv_obj_property_t>(member[0]);
            tv_obj_t fun = prop->proxy[value == TV_OBJ_ABSENT ? 2 : 1];
            if (fun == tv_const_none) {
                return; // no setter or deleter: the caller reports the failure
            }
            if (value == TV_OBJ_ABSENT) {
                tv_call_function_1(fun, self_in);
            } else {
                tv_call_function_2(fun, self_in, value);
            }
            dest[0] = TV_OBJ_ABSENT;
            return;
        }
        if (member[0] != TV_OBJ_ABSENT && member[1] == TV_OBJ_ABSENT && tv_obj_is_obj(member[0])) {
            tv_obj_t meth[2];
            descriptor_method(member[0], value == TV_OBJ_ABSENT ? TV_QSTR___delete__ : TV_QSTR___set__, meth);
            if (meth[0] != TV_OBJ_ABSENT) {
                tv_obj_t args[2] = {self_in, value};
                tv_obj_call_dest(meth, value == TV_OBJ_ABSENT ? 1 : 2, 0, args);
                dest[0] = TV_OBJ_ABSENT;
                return;
            }
        }
        tv_obj_t hook[2];
        instance_lookup(self_in, value == TV_OBJ_ABSENT ? TV_QSTR___delattr__ : TV_QSTR___setattr__, hook);
        if (hook[0] != TV_OBJ_ABSENT) {
            tv_obj_t args[2] = {key, value};
            tv_obj_call_dest(hook, value == TV_OBJ_ABSENT ? 1 : 2, 0, args);
            dest[0] = TV_OBJ_ABSENT;
            return;
        }
    }
    if (value == TV_OBJ_ABSENT) {
        if (tv_map_lookup(&self->members, key, TV_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = TV_OBJ_ABSENT;
        }
        return;
    }
    tv_map_lookup(&self->members, key, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = TV_OBJ_ABSENT;
}

void tv_obj_instance_attr(tv_obj_t self, qstr attr, tv_obj_t *dest) {
    if (dest[0] == TV_OBJ_ABSENT) {
        instance_load_attr(self, attr, dest);
    } else {
        instance_store_attr(self, attr, dest);
    }
}

// ---- Construction ----

tv_obj_t tv_obj_new_instance(const tv_obj_type_t *cls, const tv_obj_type_t **native_base) {
    *native_base = nullptr;
    size_t n_native = tv_obj_instance_count_native_bases(cls, native_base);
    TV_ASSERT(n_native <= 1);
    tv_obj_instance_t *o = (tv_obj_instance_t *)tv_obj_malloc_helper(
        sizeof(tv_obj_instance_t) + n_native * sizeof(tv_obj_t), cls);
    tv_map_init(&o->members, 0);
    if (n_native != 0) {
        o->subobj[0] = placeholder();
    }
    return tv_obj_from_ptr(o);
}

tv_obj_t tv_obj_instance_make_new(const tv_obj_type_t *cls, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    TV_ASSERT(cls->flags & TV_TYPE_FLAG_USER_CLASS);
    tv_obj_t new_fun[2] = {TV_OBJ_ABSENT, TV_OBJ_ABSENT};
    tv_obj_class_lookup_t lookup = {tv_obj_from_ptr(cls), TV_QSTR___new__, TV_OBJ_TYPE_SLOT_OFFSET(make_new),
                                    new_fun, true};
    tv_obj_class_lookup(&lookup, cls);

    const tv_obj_type_t *native_base = nullptr;
    tv_obj_t self;
    if (new_fun[0] != TV_OBJ_ABSENT && new_fun[0] != TV_OBJ_MARKER) {
        size_t n_words = n_args + 2 * n_kw;
        tv_obj_t cls_word = tv_obj_from_ptr(cls);
        if (n_words == 0) {
            self = tv_obj_call_dest(new_fun, 1, 0, &cls_word);
        } else {
            tv_obj_t *all = (tv_obj_t *)m_malloc((1 + n_words) * sizeof(tv_obj_t));
            all[0] = cls_word;
            memcpy(all + 1, args, n_words * sizeof(tv_obj_t));
            self = tv_obj_call_dest(new_fun, 1 + n_args, n_kw, all);
            m_free(all);
        }
        if (tv_obj_get_type(self) != cls) {
            return self;
        }
        tv_obj_instance_count_native_bases(cls, &native_base);
    } else {
        self = tv_obj_new_instance(cls, &native_base);
    }

    tv_obj_t init_fun[2];
    instance_lookup(self, TV_QSTR___init__, init_fun);
    if (init_fun[0] != TV_OBJ_ABSENT) {
        tv_obj_t ret = tv_obj_call_dest(init_fun, n_args, n_kw, args);
        if (ret != tv_const_none) {
            tv_raise_TypeError_varg(TV_ERROR_TEXT("__init__() should return None, not '%s'"),
                                    tv_obj_get_type_str(ret));
        }
    }
    if (native_base != nullptr && as_instance(self)->subobj[0] == placeholder()) {
        as_instance(self)->subobj[0] = TV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return self;
}

bool tv_obj_instance_is_callable(tv_obj_t self) {
    tv_obj_t dest[2] = {TV_OBJ_ABSENT, TV_OBJ_ABSENT};
    tv_obj_class_lookup_t lookup = {self, TV_QSTR___call__, TV_OBJ_TYPE_SLOT_OFFSET(call), dest, false};
    tv_obj_class_lookup(&lookup, tv_obj_get_type(self));
    if (dest[0] == TV_OBJ_MARKER) {
        return tv_obj_is_callable(as_instance(self)->subobj[0]);
    }
    return dest[0] != TV_OBJ_ABSENT;
}

tv_obj_t tv_obj_instance_call(tv_obj_t self, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_obj_t dest[2] = {TV_OBJ_ABSENT, TV_OBJ_ABSENT};
    tv_obj_class_lookup_t lookup = {self, TV_QSTR___call__, TV_OBJ_TYPE_SLOT_OFFSET(call), dest, false};
    tv_obj_class_lookup(&lookup, tv_obj_get_type(self));
    if (dest[0] == TV_OBJ_ABSENT) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("'%q' object isn't callable"), (qstr)tv_obj_get_type(self)->name);
    }
    if (dest[0] == TV_OBJ_MARKER) {
        return tv_call_function_n_kw(native_self(self), n_args, n_kw, args);
    }
    return tv_obj_call_dest(dest, n_args, n_kw, args);
}

// ---- Creating classes ----

// A class member that makes attribute access on instances take the slow
// path: __setattr__/__delattr__, a property, or anything with __get__,
// __set__ or __delete__.
static bool is_special_accessor(tv_obj_t key, tv_obj_t value) {
    if (key == tv_obj_new_qstr(TV_QSTR___setattr__) || key == tv_obj_new_qstr(TV_QSTR___delattr__)) {
        return true;
    }
    if (tv_obj_is_exact_type(value, &tv_type_property)) {
        return true;
    }
    if (!tv_obj_is_obj(value)) {
        return false;
    }
    static constexpr uint16_t names[] = {TV_QSTR___get__, TV_QSTR___set__, TV_QSTR___delete__};
    for (uint16_t name : names) {
        tv_obj_t dest[2];
        descriptor_method(value, name, dest);
        if (dest[0] != TV_OBJ_ABSENT) {
            return true;
        }
    }
    return false;
}

tv_obj_t tv_obj_new_type(qstr name, tv_obj_t bases_tuple, tv_obj_t locals_dict) {
    if (!tv_obj_is_exact_type(bases_tuple, &tv_type_tuple) || !tv_obj_is_dict_or_ordereddict(locals_dict)) {
        tv_raise_msg(&tv_type_TypeError, nullptr);
    }
    size_t n_bases;
    tv_obj_t *bases;
    tv_obj_tuple_get(bases_tuple, &n_bases, &bases);
    uint16_t inherited = 0;
    for (size_t i = 0; i < n_bases; i++) {
        if (!is_type_object(bases[i])) {
            tv_raise_msg(&tv_type_TypeError, nullptr);
        }
        tv_obj_type_t *base = tv_obj_to_ptr<tv_obj_type_t>(bases[i]);
        if (!TV_OBJ_TYPE_HAS_SLOT(base, make_new)) {
            tv_raise_TypeError_varg(TV_ERROR_TEXT("type '%q' isn't an acceptable base type"), (qstr)base->name);
        }
        if (base->flags & TV_TYPE_FLAG_USER_CLASS) {
            base->flags |= TV_TYPE_FLAG_SUBCLASSED; // a heap record, so writable
        }
        inherited |= base->flags & TV_TYPE_FLAG_HAS_ACCESSORS;
    }

    const tv_obj_type_t *first = n_bases > 0 ? as_type(bases[0]) : nullptr;
    bool has_protocol = first != nullptr && TV_OBJ_TYPE_HAS_SLOT(first, protocol);
    size_t n_slots = 10 + (n_bases > 0 ? 1 : 0) + (has_protocol ? 1 : 0);
    tv_obj_type_t *o =
        (tv_obj_type_t *)tv_obj_malloc_helper(sizeof(tv_obj_type_t) + n_slots * sizeof(tv_type_slot_t), &tv_type_type);
    memset(&o->flags, 0, sizeof(tv_obj_type_t) - offsetof(tv_obj_type_t, flags));
    o->flags = TV_TYPE_FLAG_USER_CLASS | TV_TYPE_FLAG_EQ_OWN_NE | TV_TYPE_FLAG_EQ_ANY_OPERAND |
               TV_TYPE_FLAG_EQ_NOT_IDENTITY | inherited;
    o->name = (uint16_t)name;
    TV_OBJ_TYPE_SET_SLOT(o, make_new, tv_obj_instance_make_new, 0);
    TV_OBJ_TYPE_SET_SLOT(o, print, tv_obj_instance_print, 1);
    TV_OBJ_TYPE_SET_SLOT(o, call, tv_obj_instance_call, 2);
    TV_OBJ_TYPE_SET_SLOT(o, unary_op, tv_obj_instance_unary_op, 3);
    TV_OBJ_TYPE_SET_SLOT(o, binary_op, tv_obj_instance_binary_op, 4);
    TV_OBJ_TYPE_SET_SLOT(o, attr, tv_obj_instance_attr, 5);
    TV_OBJ_TYPE_SET_SLOT(o, subscr, tv_obj_instance_subscr, 6);
    TV_OBJ_TYPE_SET_SLOT(o, getiter, tv_obj_instance_getiter, 7);
    TV_OBJ_TYPE_SET_SLOT(o, buffer, tv_obj_instance_get_buffer, 8);
    TV_OBJ_TYPE_SET_SLOT(o, locals_dict, tv_obj_to_ptr<const tv_obj_dict_t>(locals_dict), 9);
    if (n_bases == 1) {
        TV_OBJ_TYPE_SET_SLOT(o, parent, first, 10);
    } else if (n_bases > 1) {
        TV_OBJ_TYPE_SET_SLOT(o, parent, tv_obj_to_ptr<const void>(bases_tuple), 10);
    }
    if (has_protocol) {
        TV_OBJ_TYPE_SET_SLOT(o, protocol, TV_OBJ_TYPE_GET_SLOT(first, protocol), 11);
    }

    // Accessors, and the members that want to hear their name (remembered
    // before any of them runs, so that one changing the dict cannot upset
    // the walk).
    tv_map_t *map = &tv_obj_to_ptr<tv_obj_dict_t>(locals_dict)->map;
    tv_obj_t *set_name = nullptr;
    size_t n_set_name = 0;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!tv_map_slot_is_filled(map, i)) {
            continue;
        }
        tv_obj_t key = map->table[i].key;
        tv_obj_t value = map->table[i].value;
        if (!(o->flags & TV_TYPE_FLAG_HAS_ACCESSORS) && is_special_accessor(key, value)) {
            o->flags |= TV_TYPE_FLAG_HAS_ACCESSORS;
        }
        if (tv_obj_is_obj(value)) {
            tv_obj_t dest[2];
            tv_load_method_protected(value, TV_QSTR___set_name__, dest, true);
            if (dest[0] != TV_OBJ_ABSENT) {
                if (set_name == nullptr) {
                    set_name = (tv_obj_t *)m_malloc(2 * map->used * sizeof(tv_obj_t));
                }
                set_name[2 * n_set_name] = key;
                set_name[2 * n_set_name + 1] = value;
                n_set_name++;
            }
        }
    }

    const tv_obj_type_t *native_base = nullptr;
    if (tv_obj_instance_count_native_bases(o, &native_base) > 1) {
        tv_raise_TypeError(TV_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    tv_map_elem_t *elem = tv_map_lookup(map, tv_obj_new_qstr(TV_QSTR___new__), TV_MAP_LOOKUP);
    if (elem != nullptr && tv_obj_get_type(elem->value)->name == TV_QSTR_function) {
        tv_obj_static_class_method_t *sm = tv_obj_malloc(tv_obj_static_class_method_t, &tv_type_staticmethod);
        sm->fun = elem->value;
        elem->value = tv_obj_from_ptr(sm);
    }

    tv_obj_t cls = tv_obj_from_ptr(o);
    for (size_t i = 0; i < n_set_name; i++) {
        tv_obj_t dest[2];
        tv_load_method(set_name[2 * i + 1], TV_QSTR___set_name__, dest);
        tv_obj_t args[2] = {cls, set_name[2 * i]};
        tv_obj_call_dest(dest, 2, 0, args);
    }
    if (set_name != nullptr) {
        m_free(set_name);
    }
    return cls;
}

// Stores and deletes on a class: the class dictionary must be writable
// (user classes). A special accessor stored into a class that had none
// earns the class the accessor flag, which its subclasses could no longer
// see once it has any.
void tv_obj_type_attr_store(const tv_obj_type_t *type, qstr attr, tv_obj_t *dest) {
    if (!(type->flags & TV_TYPE_FLAG_USER_CLASS) || !TV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return;
    }
    tv_obj_dict_t *locals = const_cast<tv_obj_dict_t *>(TV_OBJ_TYPE_GET_SLOT(type, locals_dict));
    if (locals->map.is_fixed) {
        return;
    }
    tv_obj_t key = tv_obj_new_qstr(attr);
    tv_obj_t value = dest[1];
    if (value == TV_OBJ_ABSENT) {
        if (tv_map_lookup(&locals->map, key, TV_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = TV_OBJ_ABSENT;
        }
        return;
    }
    if (!(type->flags & TV_TYPE_FLAG_HAS_ACCESSORS) && is_special_accessor(key, value)) {
        if (type->flags & TV_TYPE_FLAG_SUBCLASSED) {
            tv_raise_AttributeError(TV_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        const_cast<tv_obj_type_t *>(type)->flags |= TV_TYPE_FLAG_HAS_ACCESSORS;
    }
    tv_map_lookup(&locals->map, key, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = TV_OBJ_ABSENT;
}

// ---- The class statement ----

// __build_class__(body, name, *bases): runs the body with a fresh dict as
// its local namespace, then calls the metaclass (type, or the type of the
// first base) with (name, bases, dict). A cell returned by the body is the
// implicit __class__ cell and receives the new class.
static tv_obj_t builtin___build_class__(size_t n_args, const tv_obj_t *args) {
    tv_obj_t body = args[0];
    tv_obj_t name = args[1];
    tv_obj_t class_locals = tv_obj_new_dict(0);
    tv_obj_dict_t *old_locals = tv_locals_get();
    tv_locals_set(tv_obj_to_ptr<tv_obj_dict_t>(class_locals));
    tv_obj_t cell = tv_call_function_0(body); // an exception leaves the run with the locals of the handler
    tv_locals_set(old_locals);

    tv_obj_t meta = tv_obj_from_ptr(&tv_type_type);
    if (n_args > 2) {
        meta = tv_obj_from_ptr(tv_obj_get_type(args[2]));
    }
    tv_obj_t type_args[3] = {name, tv_obj_new_tuple(n_args - 2, args + 2), class_locals};
    tv_obj_t cls = tv_call_function_n_kw(meta, 3, 0, type_args);
    // The implicit __class__ cell is a record {base, obj}, recognised by its
    // type's name so that classes do not depend on the bytecode layer.
    if (cell != TV_OBJ_ABSENT && tv_obj_is_obj(cell) && tv_obj_get_type(cell)->name == TV_QSTR_cell) {
        struct class_cell_t {
            tv_obj_base_t base;
            tv_obj_t obj;
        };
        tv_obj_to_ptr<class_cell_t>(cell)->obj = cls;
    }
    return cls;
}
TV_DEFINE_CONST_FUN_OBJ_VAR(tv_builtin___build_class___obj, 2, builtin___build_class__);

// ---- Subclass tests ----

bool tv_obj_is_subclass_fast(tv_obj_t object, tv_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        const tv_obj_type_t *type = as_type(object);
        if (!TV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        tv_obj_t parent = tv_obj_from_ptr(TV_OBJ_TYPE_GET_SLOT(type, parent));
        if (tv_obj_is_exact_type(parent, &tv_type_tuple)) {
            size_t len;
            tv_obj_t *items;
            tv_obj_tuple_get(parent, &len, &items);
            for (size_t i = 0; i < len; i++) {
                if (tv_obj_is_subclass_fast(items[i], classinfo)) {
                    return true;
                }
            }
            return false;
        }
        object = parent;
    }
}

tv_obj_t tv_obj_is_subclass(tv_obj_t object, tv_obj_t classinfo) {
    size_t len;
    tv_obj_t *items;
    if (is_type_object(classinfo)) {
        len = 1;
        items = &classinfo;
    } else if (tv_obj_is_exact_type(classinfo, &tv_type_tuple)) {
        tv_obj_tuple_get(classinfo, &len, &items);
    } else {
        tv_raise_TypeError(TV_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; i++) {
        if (!is_type_object(items[i])) {
            tv_raise_TypeError(TV_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
        if (items[i] == tv_obj_from_ptr(&tv_type_object) || tv_obj_is_subclass_fast(object, items[i])) {
            return tv_const_true;
        }
    }
    return tv_const_false;
}

static tv_obj_t builtin_issubclass(tv_obj_t object, tv_obj_t classinfo) {
    if (!is_type_object(object)) {
        tv_raise_TypeError(TV_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return tv_obj_is_subclass(object, classinfo);
}
TV_DEFINE_CONST_FUN_OBJ_2(tv_builtin_issubclass_obj, builtin_issubclass);

static tv_obj_t builtin_isinstance(tv_obj_t object, tv_obj_t classinfo) {
    return tv_obj_is_subclass(tv_obj_from_ptr(tv_obj_get_type(object)), classinfo);
}
TV_DEFINE_CONST_FUN_OBJ_2(tv_builtin_isinstance_obj, builtin_isinstance);

// ---- object's members for user instances ----

// object.__new__(cls): a bare instance of cls (a user class), or a plain
// object for object itself.
static tv_obj_t object___new__(tv_obj_t cls) {
    if (!is_type_object(cls)) {
        tv_raise_msg(&tv_type_TypeError, nullptr);
    }
    const tv_obj_type_t *type = as_type(cls);
    if (type == &tv_type_object) {
        return tv_call_function_0(cls);
    }
    if (!(type->flags & TV_TYPE_FLAG_USER_CLASS)) {
        tv_raise_msg(&tv_type_TypeError, nullptr);
    }
    const tv_obj_type_t *native_base = nullptr;
    return tv_obj_new_instance(type, &native_base);
}
static TV_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
constinit const tv_rom_static_class_method_t tv_object___new___obj = {{&tv_type_staticmethod},
                                                                      TV_ROM_PTR(&object___new___fun_obj)};

// object.__setattr__ and __delattr__ work on the member map directly, so a
// class's own __setattr__ can end in them without calling itself again.
static tv_map_t *members_of(tv_obj_t self) {
    if (!tv_obj_is_instance(self)) {
        tv_raise_msg(&tv_type_TypeError, nullptr);
    }
    return &as_instance(self)->members;
}

static tv_obj_t object___setattr__(tv_obj_t self, tv_obj_t name, tv_obj_t value) {
    tv_map_t *members = members_of(self);
    tv_obj_t key = tv_obj_new_qstr(tv_obj_str_get_qstr(name));
    tv_map_lookup(members, key, TV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_3(tv_object___setattr___obj, object___setattr__);

static tv_obj_t object___delattr__(tv_obj_t self, tv_obj_t name) {
    tv_map_t *members = members_of(self);
    qstr attr = tv_obj_str_get_qstr(name);
    if (tv_map_lookup(members, tv_obj_new_qstr(attr), TV_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        tv_raise_msg_varg(&tv_type_AttributeError, TV_ERROR_TEXT("'%s' object has no attribute '%q'"),
                          tv_obj_get_type_str(self), attr);
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_2(tv_object___delattr___obj, object___delattr__);
