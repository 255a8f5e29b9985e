// The native function types, bound methods and the type-checking wrapper:
// their call slots and, for bound methods, hashing, equality and attribute
// forwarding. Argument-count checks use the signature words of
// py/argcheck.h; keyword arguments reach a native function as a fixed map
// laid over the caller's array, without copying.
#include "py/objfun.h"

#include "py/objexcept.h"
#include "py/runtime.h"

// ---- Fixed arity ----

static tv_obj_t fun_builtin_0_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_fun_builtin_fixed_t *self = tv_obj_to_ptr<const tv_obj_fun_builtin_fixed_t>(self_in);
    if (TV_UNLIKELY(n_args != 0 || n_kw != 0)) {
        tv_arg_check_num_sig(n_args, n_kw, TV_FUN_SIG_FIXED[0]); // raises the count error
    }
    return self->fun._0();
}

static tv_obj_t fun_builtin_1_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_fun_builtin_fixed_t *self = tv_obj_to_ptr<const tv_obj_fun_builtin_fixed_t>(self_in);
    if (TV_UNLIKELY(n_args != 1 || n_kw != 0)) {
        tv_arg_check_num_sig(n_args, n_kw, TV_FUN_SIG_FIXED[1]); // raises the count error
    }
    return self->fun._1(args[0]);
}

static tv_obj_t fun_builtin_2_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_fun_builtin_fixed_t *self = tv_obj_to_ptr<const tv_obj_fun_builtin_fixed_t>(self_in);
    if (TV_UNLIKELY(n_args != 2 || n_kw != 0)) {
        tv_arg_check_num_sig(n_args, n_kw, TV_FUN_SIG_FIXED[2]); // raises the count error
    }
    return self->fun._2(args[0], args[1]);
}

static tv_obj_t fun_builtin_3_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_fun_builtin_fixed_t *self = tv_obj_to_ptr<const tv_obj_fun_builtin_fixed_t>(self_in);
    if (TV_UNLIKELY(n_args != 3 || n_kw != 0)) {
        tv_arg_check_num_sig(n_args, n_kw, TV_FUN_SIG_FIXED[3]); // raises the count error
    }
    return self->fun._3(args[0], args[1], args[2]);
}

inline constexpr uint16_t FUN_FLAGS = TV_TYPE_FLAG_METHOD_BINDING | TV_TYPE_FLAG_NATIVE_FUN;

TV_DEFINE_CONST_OBJ_TYPE(tv_type_fun_builtin_0, TV_QSTR_function, FUN_FLAGS, call, fun_builtin_0_call);
TV_DEFINE_CONST_OBJ_TYPE(tv_type_fun_builtin_1, TV_QSTR_function, FUN_FLAGS, call, fun_builtin_1_call);
TV_DEFINE_CONST_OBJ_TYPE(tv_type_fun_builtin_2, TV_QSTR_function, FUN_FLAGS, call, fun_builtin_2_call);
TV_DEFINE_CONST_OBJ_TYPE(tv_type_fun_builtin_3, TV_QSTR_function, FUN_FLAGS, call, fun_builtin_3_call);

// ---- Variable arity ----

// The keyword pairs follow the positional words in args; a function that
// takes keywords sees them as a read-only map over that part of the array.
static tv_obj_t fun_builtin_var_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_fun_builtin_var_t *self = tv_obj_to_ptr<const tv_obj_fun_builtin_var_t>(self_in);
    tv_arg_check_num_sig(n_args, n_kw, self->sig);
    if (self->sig & 1) {
        tv_map_t kw_args;
        tv_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_fun_builtin_var, TV_QSTR_function, FUN_FLAGS, call, fun_builtin_var_call);

// ---- Bound methods ----

tv_obj_t tv_obj_new_bound_meth(tv_obj_t meth, tv_obj_t self) {
    tv_obj_bound_meth_t *o = tv_obj_malloc(tv_obj_bound_meth_t, &tv_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return tv_obj_from_ptr(o);
}

static tv_obj_t bound_meth_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_bound_meth_t *self = tv_obj_to_ptr<const tv_obj_bound_meth_t>(self_in);
    return tv_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static tv_obj_t bound_meth_unary_op(tv_unary_op_t op, tv_obj_t self_in) {
    const tv_obj_bound_meth_t *self = tv_obj_to_ptr<const tv_obj_bound_meth_t>(self_in);
    if (op == TV_UNARY_OP_HASH) {
        return tv_obj_new_small_int((tv_int_t)(self->meth ^ self->self));
    }
    return TV_OBJ_ABSENT;
}

static tv_obj_t bound_meth_binary_op(tv_binary_op_t op, tv_obj_t lhs_in, tv_obj_t rhs_in) {
    if (op != TV_BINARY_OP_EQUAL || !tv_obj_is_exact_type(rhs_in, &tv_type_bound_meth)) {
        return TV_OBJ_ABSENT;
    }
    const tv_obj_bound_meth_t *lhs = tv_obj_to_ptr<const tv_obj_bound_meth_t>(lhs_in);
    const tv_obj_bound_meth_t *rhs = tv_obj_to_ptr<const tv_obj_bound_meth_t>(rhs_in);
    return tv_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

// Attribute loads go to the wrapped function (so __name__ works); a bound
// method takes no stores.
static void bound_meth_attr(tv_obj_t self_in, qstr attr, tv_obj_t *dest) {
    if (dest[0] != TV_OBJ_ABSENT) {
        return;
    }
    const tv_obj_bound_meth_t *self = tv_obj_to_ptr<const tv_obj_bound_meth_t>(self_in);
    tv_load_method_maybe(self->meth, attr, dest);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_bound_meth, TV_QSTR_bound_method, TV_TYPE_FLAG_NONE, call, bound_meth_call,
                         unary_op, bound_meth_unary_op, binary_op, bound_meth_binary_op, attr, bound_meth_attr);

// ---- Type-checking wrapper ----

tv_obj_t tv_obj_new_checked_fun(const tv_obj_type_t *type, tv_obj_t fun) {
    tv_obj_checked_fun_t *o = tv_obj_malloc(tv_obj_checked_fun_t, &tv_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return tv_obj_from_ptr(o);
}

static tv_obj_t checked_fun_call(tv_obj_t self_in, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_checked_fun_t *self = tv_obj_to_ptr<const tv_obj_checked_fun_t>(self_in);
    if (n_args > 0) {
        const tv_obj_type_t *arg0_type = tv_obj_get_type(args[0]);
        if (arg0_type != self->type) {
            tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)TV_QSTR_self,
                                    (qstr)self->type->name, (qstr)arg0_type->name);
        }
    }
    return tv_call_function_n_kw(self->fun, n_args, n_kw, args);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_checked_fun, TV_QSTR_function, TV_TYPE_FLAG_METHOD_BINDING, call,
                         checked_fun_call);
