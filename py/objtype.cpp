// The type `type`, of which every type record is an instance: printing a
// type, calling it (its make_new slot builds the instance), type(x), and
// attribute loads on type objects through their locals dictionaries and
// bases. Creating classes and storing into class dictionaries belong to the
// class machinery.
#include "py/obj.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype_user.h"
#include "py/print.h"
#include "py/runtime.h"

static void type_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    const tv_obj_type_t *self = tv_obj_to_ptr<const tv_obj_type_t>(self_in);
    tv_printf(print, "<class '%q'>", (qstr)self->name);
}

// type(x) gives the type of x; type(name, bases, dict) builds a class
// (py/objtype_user.cpp).
static tv_obj_t type_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    if (n_kw == 0 && n_args == 1) {
        return tv_obj_from_ptr(tv_obj_get_type(args[0]));
    }
    if (n_kw == 0 && n_args == 3) {
        if (!tv_obj_is_str(args[0])) {
            tv_raise_msg(&tv_type_TypeError, nullptr);
        }
        return tv_obj_new_type(tv_obj_str_get_qstr(args[0]), args[1], args[2]);
    }
    tv_raise_TypeError(TV_ERROR_TEXT("type takes 1 or 3 arguments"));
}

static tv_obj_t type_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_type_t *self = tv_obj_to_ptr<const tv_obj_type_t>(self_in);
    if (!TV_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("can't create '%q' instances"), (qstr)self->name);
    }
    return TV_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// __bases__: empty for object, the bases tuple itself, a one-element tuple
// with a single base, or (object,) for a type without a parent.
static tv_obj_t type_bases(const tv_obj_type_t *self) {
    if (self == &tv_type_object) {
        return tv_obj_from_ptr(&tv_const_empty_tuple_obj);
    }
    tv_obj_t base = tv_obj_from_ptr(&tv_type_object);
    if (TV_OBJ_TYPE_HAS_SLOT(self, parent)) {
        base = tv_obj_from_ptr(TV_OBJ_TYPE_GET_SLOT(self, parent));
        if (tv_obj_is_exact_type(base, &tv_type_tuple)) {
            return base;
        }
    }
    return tv_obj_new_tuple(1, &base);
}

// __dict__: the class dictionary as a read-only dict, copied unless it is
// read-only already; an empty read-only dict for a type without one.
static tv_obj_t type_dict(const tv_obj_type_t *self) {
    if (!TV_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        tv_obj_t d = tv_obj_new_dict(0);
        tv_obj_to_ptr<tv_obj_dict_t>(d)->map.is_fixed = 1;
        return d;
    }
    const tv_obj_dict_t *locals = TV_OBJ_TYPE_GET_SLOT(self, locals_dict);
    if (locals->map.is_fixed) {
        return tv_obj_from_ptr(locals);
    }
    tv_obj_t d = tv_obj_dict_copy(tv_obj_from_ptr(locals));
    tv_obj_to_ptr<tv_obj_dict_t>(d)->map.is_fixed = 1;
    return d;
}

// Stores and deletes (dest[0] == TV_OBJ_MARKER) go to the class machinery,
// which answers only for user classes; an unanswered one is reported by the
// runtime as an attribute that cannot be set.
static void type_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    if (dest[0] != TV_OBJ_ABSENT) {
        tv_obj_type_attr_store(tv_obj_to_ptr<const tv_obj_type_t>(self_in), attr, dest);
        return;
    }
    const tv_obj_type_t *self = tv_obj_to_ptr<const tv_obj_type_t>(self_in);
    if (attr == TV_QSTR___name__) {
        dest[0] = tv_obj_new_qstr(self->name);
        return;
    }
    if (attr == TV_QSTR___bases__) {
        dest[0] = type_bases(self);
        return;
    }
    if (attr == TV_QSTR___dict__) {
        dest[0] = type_dict(self);
        return;
    }
    // The walk through the bases; members found are converted for self, so
    // class methods bind to the class looked up, not the base defining them.
    tv_obj_class_lookup_t lookup = {self_in, attr, 0, dest, true};
    tv_obj_class_lookup(&lookup, self);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_type, TV_QSTR_type, TV_TYPE_FLAG_NONE, make_new, type_make_new, print, type_print,
                         call, type_call, attr, type_attr);
