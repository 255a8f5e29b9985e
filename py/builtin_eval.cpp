// The builtins that compile and run text at run time: compile (which wraps
// the module function in a code object), eval and exec, and the two that
// expose the current namespaces, globals and locals.
#include "py/builtin_eval.h"

#include "py/bc_frame.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"

TV_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(tv_type_code, TV_QSTR_code, TV_TYPE_FLAG_NONE);

static tv_obj_t new_code(tv_obj_t module_fun) {
    tv_obj_code_t *code = tv_obj_malloc(tv_obj_code_t, &tv_type_code);
    code->module_fun = module_fun;
    return tv_obj_from_ptr(code);
}

// compile(source, filename, mode[, flags[, dont_inherit[, optimize]]]): the
// last three are accepted and ignored.
static tv_obj_t builtin_compile(size_t n_args, const tv_obj_t *args) {
    TV_UNUSED(n_args);
    size_t len;
    const char *text = (const char *)tv_obj_str_get_data(args[0], &len);
    qstr filename = tv_obj_str_get_qstr(args[1]);
    qstr mode = tv_obj_str_get_qstr(args[2]);
    tv_parse_input_kind_t kind;
    if (mode == TV_QSTR_exec) {
        kind = TV_PARSE_FILE_INPUT;
    } else if (mode == TV_QSTR_eval) {
        kind = TV_PARSE_EVAL_INPUT;
    } else if (mode == TV_QSTR_single) {
        kind = TV_PARSE_SINGLE_INPUT;
    } else {
        tv_raise_ValueError(TV_ERROR_TEXT("bad compile mode"));
    }
    tv_lexer_t *lex = tv_lexer_new_from_str_len(filename, text, len, 0);
    return new_code(tv_parse_compile_execute(lex, kind, nullptr, nullptr));
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin_compile_obj, 3, 6, builtin_compile);

// A namespace argument: None keeps the default, a dict replaces it, and
// anything else is a TypeError.
static bool namespace_arg(size_t n_args, const tv_obj_t *args, size_t i, tv_obj_dict_t **out) {
    if (n_args <= i || args[i] == tv_const_none) {
        return false;
    }
    if (!tv_obj_is_dict_or_ordereddict(args[i])) {
        tv_raise_TypeError(nullptr);
    }
    *out = tv_obj_to_ptr<tv_obj_dict_t>(args[i]);
    return true;
}

// eval and exec: the source is either a code object, whose function is run
// with the chosen namespaces (its module now refers to the chosen globals),
// or any readable buffer, compiled as "<string>" and run in them.
static tv_obj_t eval_exec_helper(size_t n_args, const tv_obj_t *args, tv_parse_input_kind_t kind) {
    tv_obj_dict_t *globals = tv_globals_get();
    tv_obj_dict_t *locals = tv_locals_get();
    if (namespace_arg(n_args, args, 1, &globals)) {
        locals = globals;
    }
    namespace_arg(n_args, args, 2, &locals);

    if (tv_obj_is_exact_type(args[0], &tv_type_code)) {
        tv_obj_t fun = tv_obj_to_ptr<tv_obj_code_t>(args[0])->module_fun;
        if (tv_obj_is_exact_type(fun, &tv_type_fun_bc)) {
            tv_obj_fun_bc_t *f = tv_obj_to_ptr<tv_obj_fun_bc_t>(fun);
            const_cast<tv_module_context_t *>(f->context)->module.globals = globals;
        }
        return tv_call_in_namespaces(fun, globals, locals);
    }
    tv_buffer_info_t buf;
    tv_get_buffer_raise(args[0], &buf, TV_BUFFER_READ);
    tv_lexer_t *lex = tv_lexer_new_from_str_len(TV_QSTR__0x3c_string_0x3e_, (const char *)buf.buf, buf.len, 0);
    return tv_parse_compile_execute(lex, kind, globals, locals);
}

static tv_obj_t builtin_eval(size_t n_args, const tv_obj_t *args) {
    return eval_exec_helper(n_args, args, TV_PARSE_EVAL_INPUT);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin_eval_obj, 1, 3, builtin_eval);

static tv_obj_t builtin_exec(size_t n_args, const tv_obj_t *args) {
    return eval_exec_helper(n_args, args, TV_PARSE_FILE_INPUT);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tv_builtin_exec_obj, 1, 3, builtin_exec);

static tv_obj_t builtin_globals() { return tv_obj_from_ptr(tv_globals_get()); }
TV_DEFINE_CONST_FUN_OBJ_0(tv_builtin_globals_obj, builtin_globals);

static tv_obj_t builtin_locals() { return tv_obj_from_ptr(tv_locals_get()); }
TV_DEFINE_CONST_FUN_OBJ_0(tv_builtin_locals_obj, builtin_locals);
