// Attribute load, store and delete, and the binding of members found in a
// type's locals dictionary. Method lookups answer (function, self) in two
// words so that a call can prepend self without building a bound method;
// only tv_load_attr, a read that is not immediately called, allocates one.
#include "py/runtime.h"

#include "py/nlr.h"
#include "py/objmethodwrap.h"

// Reads go through tv_load_method_maybe, which answers two special names itself, then asks the
// type's attr slot, then searches its locals dictionary and binds what it finds with
// tv_convert_member_lookup. The other loaders wrap it: one raises when dest[0] stays absent, one
// catches exceptions, one folds the pair into a single object. tv_store_attr calls the same slot,
// with a marker in dest[0] to mean write, and otherwise tries a property's setter or deleter.
static inline bool is_type_object(tv_obj_t o) {
    return tv_obj_is_obj(o) && o != TV_OBJ_ABSENT && tv_obj_type_of_ptr(o) == &tv_type_type;
}

// Searches only this type's own dictionary and returns null both when there is none and when the
// name is missing.
static tv_map_elem_t *locals_dict_lookup(const tv_obj_type_t *type, qstr attr) {
    if (!TV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return nullptr;
    }
    const tv_obj_dict_t *locals = TV_OBJ_TYPE_GET_SLOT(type, locals_dict);
    TV_ASSERT(locals->base.type == &tv_type_dict);
    return tv_map_lookup(const_cast<tv_map_t *>(&locals->map), tv_obj_new_qstr(attr), TV_MAP_LOOKUP);
}

// dest must arrive with both words absent, because several branches write only dest[0]. An absent
// self means the member was read from the type, not from an instance.
void tv_convert_member_lookup(tv_obj_t self, const tv_obj_type_t *type, tv_obj_t member, tv_obj_t *dest) {
    if (!tv_obj_is_obj(member)) {
        dest[0] = member; // a constant in the word
        return;
    }
    const tv_obj_type_t *member_type = tv_obj_type_of_ptr(member);
    if (member_type->flags & TV_TYPE_FLAG_METHOD_BINDING) {
        bool native = (member_type->flags & TV_TYPE_FLAG_NATIVE_FUN) != 0;
        if (native && (type->flags & TV_TYPE_FLAG_USER_CLASS)) {
            dest[0] = member; // a native function in a class body acts as a static method
        } else if (native && self == TV_OBJ_ABSENT && type != &tv_type_object) {
            dest[0] = tv_obj_new_checked_fun(type, member); // e.g. str.upper taken from the type
        } else {
            // For an instance, a call with 1 argument then passes 2. With self absent, dest[1]
            // stays absent and the function comes back unbound.
            dest[0] = member;
            dest[1] = self;
        }
    } else if (member_type == &tv_type_staticmethod) {
        dest[0] = tv_obj_to_ptr<tv_obj_static_class_method_t>(member)->fun;
    } else if (member_type == &tv_type_classmethod) {
        dest[0] = tv_obj_to_ptr<tv_obj_static_class_method_t>(member)->fun;
        // The bound word is a class here, so an instance is replaced by its own type, even if type
        // is a different one.
        if (self == TV_OBJ_ABSENT) {
            dest[1] = tv_obj_from_ptr(type);
        } else if (is_type_object(self)) {
            dest[1] = self;
        } else {
            dest[1] = tv_obj_from_ptr(tv_obj_get_type(self));
        }
    } else if (member_type == &tv_type_property && self != TV_OBJ_ABSENT &&
               !(type->flags & TV_TYPE_FLAG_USER_CLASS)) {
        // proxy holds the getter, setter and deleter in that order, with None for one not given.
        tv_obj_t getter = tv_obj_to_ptr<tv_obj_property_t>(member)->proxy[0];
        if (getter == tv_const_none) {
            tv_raise_AttributeError(TV_ERROR_TEXT("unreadable attribute"));
        }
        // The getter runs during the lookup and its result is the attribute, so dest[1] stays
        // absent and nothing is bound to it.
        dest[0] = tv_call_function_1(getter, self);
    } else {
        dest[0] = member;
    }
}

void tv_load_method_maybe(tv_obj_t obj, qstr attr, tv_obj_t *dest) {
    dest[0] = TV_OBJ_ABSENT;
    dest[1] = TV_OBJ_ABSENT;
    const tv_obj_type_t *type = tv_obj_get_type(obj);
    if (attr == TV_QSTR___class__) {
        dest[0] = tv_obj_from_ptr(type);
        return;
    }
    // A call of it.__next__() thus becomes next(it). This comes before the slot and the
    // dictionary, so neither can replace it for these types.
    if (attr == TV_QSTR___next__ && (type->flags & TV_TYPE_FLAG_ITER_MASK) != 0) {
        dest[0] = tv_obj_from_ptr(&tv_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (TV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        TV_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        // A marker in dest[1] is the slot's request to go on to the locals dictionary. It must be
        // cleared below, or it could be taken for an object to bind.
        if (dest[1] != TV_OBJ_MARKER) {
            return; // the slot's answer is final, found or not
        }
        dest[1] = TV_OBJ_ABSENT;
    }
    tv_map_elem_t *elem = locals_dict_lookup(type, attr);
    if (elem == nullptr) {
        return;
    }
    if (tv_obj_is_exact_type(elem->value, &tv_type_property) && !(type->flags & TV_TYPE_FLAG_HAS_ACCESSORS)) {
        return; // properties count only in types that say they have them
    }
    tv_convert_member_lookup(obj, type, elem->value, dest);
}

TV_NOINLINE TV_NORETURN static void raise_no_attribute(tv_obj_t obj, qstr attr) {
    if (is_type_object(obj)) {
        tv_raise_msg_varg(&tv_type_AttributeError, TV_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          (qstr)tv_obj_to_ptr<const tv_obj_type_t>(obj)->name, attr);
    }
    tv_raise_msg_varg(&tv_type_AttributeError, TV_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      tv_obj_get_type_str(obj), attr);
}

void tv_load_method(tv_obj_t obj, qstr attr, tv_obj_t *dest) {
    tv_load_method_maybe(obj, attr, dest);
    if (dest[0] == TV_OBJ_ABSENT) {
        raise_no_attribute(obj, attr);
    }
}

void tv_load_method_protected(tv_obj_t obj, qstr attr, tv_obj_t *dest, bool catch_all) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_load_method_maybe(obj, attr, dest);
        // The handler lives in this stack frame, so it must be removed before returning.
        nlr_pop();
        return;
    }
    tv_obj_t exc = tv_obj_from_ptr(nlr.ret_val);
    bool caught = catch_all ? !(tv_obj_exception_match(exc, &tv_type_KeyboardInterrupt) ||
                                tv_obj_exception_match(exc, &tv_type_SystemExit) ||
                                tv_obj_exception_match(exc, &tv_type_ReloadException))
                            : tv_obj_exception_match(exc, &tv_type_AttributeError);
    if (!caught) {
        nlr_jump(nlr.ret_val); // an interrupt, exit or reload is never swallowed
    }
    // The interrupted lookup may have written one of the words already, so both are reset.
    dest[0] = TV_OBJ_ABSENT;
    dest[1] = TV_OBJ_ABSENT;
}

tv_obj_t tv_load_attr(tv_obj_t obj, qstr attr) {
    tv_obj_t dest[2];
    tv_load_method(obj, attr, dest);
    if (dest[1] == TV_OBJ_ABSENT) {
        return dest[0];
    }
    return tv_obj_new_bound_meth(dest[0], dest[1]);
}

void tv_store_attr(tv_obj_t obj, qstr attr, tv_obj_t value) {
    const tv_obj_type_t *type = tv_obj_get_type(obj);
    if (TV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // An absent value asks the slot to delete. The slot reports success by setting dest[0] to
        // absent; anything else falls through to the property search.
        tv_obj_t dest[2] = {TV_OBJ_MARKER, value};
        TV_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[0] == TV_OBJ_ABSENT) {
            return;
        }
    }
    tv_map_elem_t *elem = locals_dict_lookup(type, attr);
    if (elem != nullptr && tv_obj_is_exact_type(elem->value, &tv_type_property)) {
        const tv_obj_property_t *prop = tv_obj_to_ptr<const tv_obj_property_t>(elem->value);
        // With a getter only, proxy[1] and proxy[2] are None, so both assignment and deletion end
        // in the AttributeError below. A setter's result is discarded.
        if (value != TV_OBJ_ABSENT && prop->proxy[1] != tv_const_none) {
            tv_call_function_2(prop->proxy[1], obj, value);
            return;
        }
        if (value == TV_OBJ_ABSENT && prop->proxy[2] != tv_const_none) {
            tv_call_function_1(prop->proxy[2], obj);
            return;
        }
    }
    tv_raise_msg_varg(&tv_type_AttributeError, TV_ERROR_TEXT("can't set attribute '%q'"), attr);
}
