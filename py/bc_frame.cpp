// The frame builder: reads a code block's prelude, binds a call's
// positional and keyword arguments to the parameters with the defaults of
// the function object, and turns captured locals into cells. Function calls
// (py/objfun_bc.cpp) and generators (py/objgenerator.cpp) build their
// frames here before the interpreter (py/vm.cpp) runs them.
#include "py/bc_frame.h"
#include "py/compile.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/runtime.h"

TV_NOINLINE TV_NORETURN static void raise_arg_count(size_t expected, size_t given) {
    tv_raise_TypeError_varg(TV_ERROR_TEXT("function takes %d positional arguments but %d were given"), (int)expected,
                            (int)given);
}

// Matches the keyword arguments against the parameter names and fills the
// missing parameters from the defaults. fastn[-i] is local i.
static void bind_keywords(tv_code_state_t *cs, const tv_bc_signature_t *sig, const uint8_t *arg_names,
                          tv_obj_t *fastn, size_t n_args, size_t n_kw, const tv_obj_t *kwargs,
                          tv_obj_t dict) {
    const tv_obj_fun_bc_t *fun = cs->fun_bc;
    const qstr_short_t *qstr_table = fun->context->constants.qstr_table;
    size_t n_params = sig->n_pos_args + sig->n_kwonly_args;
    for (size_t i = 0; i < n_kw; i++) {
        tv_obj_t key = kwargs[2 * i];
        tv_obj_t value = kwargs[2 * i + 1];
        qstr key_q = tv_obj_qstr_value(key);
        const uint8_t *names = arg_names;
        size_t j = 0;
        for (; j < n_params; j++) {
            qstr name = qstr_table[tv_decode_uint(&names)];
            if (name == key_q) {
                break;
            }
        }
        if (j == n_params) {
            if (dict == TV_OBJ_ABSENT) {
                tv_raise_TypeError_varg(TV_ERROR_TEXT("unexpected keyword argument '%q'"), key_q);
            }
            tv_obj_dict_store(dict, key, value);
            continue;
        }
        if (fastn[-(tv_int_t)j] != TV_OBJ_ABSENT) {
            tv_raise_TypeError_varg(TV_ERROR_TEXT("function got multiple values for argument '%q'"), key_q);
        }
        fastn[-(tv_int_t)j] = value;
    }

    // Missing positional parameters: the last D take their defaults.
    size_t n_pos = sig->n_pos_args;
    size_t n_def = sig->n_def_pos_args;
    for (size_t i = n_args; i < n_pos; i++) {
        if (fastn[-(tv_int_t)i] != TV_OBJ_ABSENT) {
            continue;
        }
        if (i >= n_pos - n_def) {
            fastn[-(tv_int_t)i] = fun->extra_args[i - (n_pos - n_def)];
        } else {
            tv_raise_TypeError_varg(TV_ERROR_TEXT("function missing required positional argument #%d"), (int)(i + 1));
        }
    }

    // Keyword-only parameters: from the keyword-defaults dict, if any.
    if (sig->n_kwonly_args > 0) {
        tv_obj_t kw_defaults = (sig->scope_flags & TV_SCOPE_FLAG_DEFKWARGS) ? fun->extra_args[n_def] : TV_OBJ_ABSENT;
        const uint8_t *names = arg_names;
        for (size_t j = 0; j < n_pos; j++) {
            tv_decode_uint(&names);
        }
        for (size_t j = n_pos; j < n_params; j++) {
            qstr name = qstr_table[tv_decode_uint(&names)];
            if (fastn[-(tv_int_t)j] != TV_OBJ_ABSENT) {
                continue;
            }
            tv_obj_t v = TV_OBJ_ABSENT;
            if (kw_defaults != TV_OBJ_ABSENT && kw_defaults != tv_const_none) {
                v = tv_obj_dict_get_maybe(kw_defaults, tv_obj_new_qstr(name));
            }
            if (v == TV_OBJ_ABSENT) {
                tv_raise_TypeError_varg(TV_ERROR_TEXT("function missing required keyword argument '%q'"), name);
            }
            fastn[-(tv_int_t)j] = v;
        }
    }
}

// Binding follows the prelude's signature: P positional parameters of which
// the last D have defaults, K keyword-only ones, and the flags for *args,
// **kwargs and keyword-only defaults. The common call (positional arguments
// only, no keyword-only defaults) never looks at the parameter names.
void tv_setup_code_state(tv_code_state_t *cs, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    const tv_obj_fun_bc_t *fun = cs->fun_bc;
    const uint8_t *p = fun->bytecode;
    tv_bc_signature_t sig;
    tv_bc_frame_decode_signature(&p, &sig);
    size_t n_info, n_cell;
    tv_bc_frame_decode_prelude_size(&p, &n_info, &n_cell);
    const uint8_t *info = p;
    const uint8_t *closure = info + n_info;
    size_t n_state = cs->n_state;
    TV_ASSERT(n_state == sig.n_state);

    cs->exc_sp_idx = 0;
    cs->sp = &cs->state[0] - 1;
    cs->ip = closure + n_cell;
    for (size_t i = 0; i < n_state; i++) {
        cs->state[i] = TV_OBJ_ABSENT;
    }
    tv_obj_t *fastn = &cs->state[n_state - 1];

    size_t n_pos = sig.n_pos_args;
    size_t n_def = sig.n_def_pos_args;
    size_t flags = sig.scope_flags;
    size_t star_slot = n_pos + sig.n_kwonly_args;
    const tv_obj_t *kwargs = args + n_args; // the (key, value) pairs

    if (n_args > n_pos) {
        if (!(flags & TV_SCOPE_FLAG_VARARGS)) {
            raise_arg_count(n_pos, n_args);
        }
        fastn[-(tv_int_t)star_slot] = tv_obj_new_tuple(n_args - n_pos, args + n_pos);
        n_args = n_pos;
    } else if (flags & TV_SCOPE_FLAG_VARARGS) {
        fastn[-(tv_int_t)star_slot] = tv_obj_new_tuple(0, nullptr);
    }
    size_t dict_slot = star_slot + ((flags & TV_SCOPE_FLAG_VARARGS) ? 1 : 0);

    for (size_t i = 0; i < n_args; i++) {
        fastn[-(tv_int_t)i] = args[i];
    }

    if (n_kw == 0 && !(flags & TV_SCOPE_FLAG_DEFKWARGS)) {
        if (n_args + n_def < n_pos) {
            raise_arg_count(n_pos - n_def, n_args);
        }
        for (size_t i = n_args; i < n_pos; i++) {
            fastn[-(tv_int_t)i] = fun->extra_args[i - (n_pos - n_def)];
        }
        if (sig.n_kwonly_args > 0) {
            tv_raise_TypeError(TV_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (flags & TV_SCOPE_FLAG_VARKEYWORDS) {
            fastn[-(tv_int_t)dict_slot] = tv_obj_new_dict(0);
        }
    } else {
        tv_obj_t dict = TV_OBJ_ABSENT;
        if (flags & TV_SCOPE_FLAG_VARKEYWORDS) {
            dict = tv_obj_new_dict(n_kw);
            fastn[-(tv_int_t)dict_slot] = dict;
        }
        const uint8_t *names = info;
        tv_decode_uint(&names); // the simple name
        bind_keywords(cs, &sig, names, fastn, n_args, n_kw, kwargs, dict);
    }

    // A captured local becomes a cell holding its current value.
    for (size_t i = 0; i < n_cell; i++) {
        size_t local = closure[i];
        fastn[-(tv_int_t)local] = tv_obj_new_cell(fastn[-(tv_int_t)local]);
    }
}
