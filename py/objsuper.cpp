// The super type: super(type, obj) and the attribute loads on it, which
// walk the bases of type (never type itself) with the class lookup of
// py/objtype_user.cpp. A native base answering __init__ gives the
// placeholder that builds the instance's native part. The interpreter's
// fast super().name load builds a super record on the C stack.
#include "py/objtuple.h"
#include "py/objtype_user.h"
#include "py/print.h"
#include "py/runtime.h"

static inline bool is_type_object(tv_obj_t o) {
    return tv_obj_is_obj(o) && o != TV_OBJ_ABSENT && tv_obj_type_of_ptr(o) == &tv_type_type;
}

// super(type, obj): obj an instance of type or of a subclass, or a subclass
// itself. The argument-less form reaches here with both supplied by the
// compiler.
static tv_obj_t super_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    if (n_args != 2 || n_kw != 0) {
        tv_raise_msg(&tv_type_TypeError, nullptr);
    }
    if (!is_type_object(args[0])) {
        tv_raise_TypeError(TV_ERROR_TEXT("first argument to super() must be type"));
    }
    tv_obj_t obj_type = tv_obj_from_ptr(tv_obj_get_type(args[1]));
    if (!tv_obj_is_subclass_fast(obj_type, args[0]) &&
        !(is_type_object(args[1]) && tv_obj_is_subclass_fast(args[1], args[0]))) {
        tv_raise_msg(&tv_type_TypeError, nullptr);
    }
    tv_obj_super_t *o = tv_obj_malloc(tv_obj_super_t, &tv_type_super);
    o->type = tv_obj_to_ptr<const tv_obj_type_t>(args[0]);
    o->obj = args[1];
    return tv_obj_from_ptr(o);
}

static void super_print(const tv_print_t *print, tv_obj_t self_in, tv_print_kind_t kind) {
    const tv_obj_super_t *self = tv_obj_to_ptr<const tv_obj_super_t>(self_in);
    tv_print_str(print, "<super: ");
    tv_obj_print_helper(print, tv_obj_from_ptr(self->type), PRINT_STR);
    tv_print_str(print, ", ");
    tv_obj_print_helper(print, self->obj, PRINT_STR);
    tv_print_str(print, ">");
}

// Loads only. The member found is converted for self->obj: a property runs
// its getter, a descriptor its __get__(obj, type of obj).
static void super_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    if (dest[0] != TV_OBJ_ABSENT) {
        return;
    }
    const tv_obj_super_t *self = tv_obj_to_ptr<const tv_obj_super_t>(self_in);
    const tv_obj_type_t *type = self->type;
    tv_obj_class_lookup_t lookup = {self->obj, attr, attr == TV_QSTR___init__ ? TV_OBJ_TYPE_SLOT_OFFSET(make_new) : 0,
                                    dest, is_type_object(self->obj)};
    if (TV_OBJ_TYPE_HAS_SLOT(type, parent)) {
        tv_obj_t parent = tv_obj_from_ptr(TV_OBJ_TYPE_GET_SLOT(type, parent));
        size_t len = 1;
        tv_obj_t *items = &parent;
        if (tv_obj_is_exact_type(parent, &tv_type_tuple)) {
            tv_obj_tuple_get(parent, &len, &items);
        }
        for (size_t i = 0; i < len && dest[0] == TV_OBJ_ABSENT; i++) {
            const tv_obj_type_t *base = tv_obj_to_ptr<const tv_obj_type_t>(items[i]);
            if (base != &tv_type_object) {
                tv_obj_class_lookup(&lookup, base);
            }
        }
    }
    if (dest[0] == TV_OBJ_MARKER) {
        dest[0] = tv_obj_from_ptr(&native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    if (dest[0] == TV_OBJ_ABSENT) {
        lookup.slot_offset = 0;
        lookup.is_type = false; // object's own members bind to obj
        tv_obj_class_lookup(&lookup, &tv_type_object);
        if (dest[0] == TV_OBJ_ABSENT) {
            return;
        }
    }
    tv_obj_resolve_accessor(self->obj, tv_obj_get_type(self->obj), dest);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_super, TV_QSTR_super, TV_TYPE_FLAG_NONE, make_new, super_make_new, print,
                         super_print, attr, super_attr);

void tv_load_super_method(qstr attr, tv_obj_t *dest) {
    tv_obj_super_t super = {{&tv_type_super}, tv_obj_to_ptr<const tv_obj_type_t>(dest[1]), dest[2]};
    tv_load_method(tv_obj_from_ptr(&super), attr, dest);
}
