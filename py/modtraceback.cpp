// The traceback module: print_exception(exc, /, value, tb, limit, file,
// chain) and format_exception (the same without file, returning the text
// as a one-item list). value and tb have an absent default, so that a call with the
// exception alone, or with (type(e), e, e.__traceback__), prints the full
// traceback: an omitted tb means the exception's own frames, a traceback
// object replaces them (whatever the limit), and only tb=None hides them.
#include "py/modtraceback.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain, ARG_NUM };

static constexpr tv_arg_t traceback_print_exception_args[ARG_NUM] = {
    {TV_QSTR_, TV_ARG_OBJ | TV_ARG_REQUIRED, {.u_obj = TV_OBJ_ABSENT}},
    {TV_QSTR_value, TV_ARG_OBJ, {.u_obj = TV_OBJ_ABSENT}},
    {TV_QSTR_tb, TV_ARG_OBJ, {.u_obj = TV_OBJ_ABSENT}},
    {TV_QSTR_limit, TV_ARG_OBJ, {.u_obj = tv_const_none}},
    {TV_QSTR_file, TV_ARG_OBJ, {.u_obj = tv_const_none}},
    {TV_QSTR_chain, TV_ARG_BOOL, {.u_bool = true}},
};

// What a call changes on the exception, put back when the call ends or
// when printing is cut short by an exception.
struct traceback_restore_t {
    nlr_jump_callback_node_t node; // first: the callback receives its address
    tv_obj_exception_t *exc;
    tv_obj_traceback_t *traceback;
    tv_obj_exception_t *cause;
    tv_obj_exception_t *context;
};

static void traceback_restore(void *ctx) {
    traceback_restore_t *r = (traceback_restore_t *)ctx;
    r->exc->traceback = r->traceback;
    r->exc->cause = r->cause;
    r->exc->context = r->context;
}

void traceback_print_exception_to(const tv_print_t *print, const tv_arg_val_t *vals) {
    tv_obj_t exc = vals[ARG_value].u_obj != TV_OBJ_ABSENT ? vals[ARG_value].u_obj : vals[ARG_exc].u_obj;
    if (!tv_obj_is_exception_instance(exc)) {
        tv_raise_TypeError(TV_ERROR_TEXT("invalid exception"));
    }
    tv_obj_t limit_obj = vals[ARG_limit].u_obj;
    tv_int_t limit = limit_obj == tv_const_none ? 0 : tv_obj_get_int(limit_obj);
    tv_obj_t tb = vals[ARG_tb].u_obj;
    if (tb != TV_OBJ_ABSENT && tb != tv_const_none) {
        tv_arg_validate_type(tb, &tv_type_traceback, TV_QSTR_tb);
    }

    tv_obj_exception_t *e = tv_obj_exception_get_native(exc);
    traceback_restore_t restore;
    restore.exc = e;
    restore.traceback = e->traceback;
    restore.cause = e->cause;
    restore.context = e->context;
    nlr_push_jump_callback(&restore.node, traceback_restore);
    if (tb == tv_const_none) {
        e->traceback = const_cast<tv_obj_traceback_t *>(&tv_const_empty_traceback_obj);
    } else if (tb != TV_OBJ_ABSENT) {
        e->traceback = tv_obj_to_ptr<tv_obj_traceback_t>(tb);
    }
    if (!vals[ARG_chain].u_bool) {
        e->cause = nullptr;
        e->context = nullptr;
    }
    tv_obj_print_exception_with_limit(print, exc, limit);
    nlr_pop_jump_callback(true); // restores the exception
}

// A printer that hands each piece of text to file.write() as a str.
static void traceback_file_write(void *data, const char *str, size_t len) {
    tv_obj_t file = *(const tv_obj_t *)data;
    tv_obj_t dest[3];
    tv_load_method(file, TV_QSTR_write, dest);
    dest[2] = tv_obj_new_str_copy(&tv_type_str, (const byte *)str, len);
    tv_call_method_n_kw(1, 0, dest);
}

static tv_obj_t traceback_print_exception(size_t n_args, const tv_obj_t *pos_args, tv_map_t *kw_args) {
    tv_arg_val_t vals[ARG_NUM];
    tv_arg_parse_all(n_args, pos_args, kw_args, ARG_NUM, traceback_print_exception_args, vals);
    tv_obj_t file = vals[ARG_file].u_obj;
    if (file == tv_const_none) {
        traceback_print_exception_to(&tv_plat_print, vals);
    } else {
        tv_print_t print = {&file, traceback_file_write};
        traceback_print_exception_to(&print, vals);
    }
    return tv_const_none;
}
TV_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

// format_exception has no file parameter, so its table is print_exception's
// without that entry; a file keyword is then refused as unexpected.
static constexpr tv_arg_t traceback_format_exception_args[ARG_NUM - 1] = {
    traceback_print_exception_args[ARG_exc],   traceback_print_exception_args[ARG_value],
    traceback_print_exception_args[ARG_tb],    traceback_print_exception_args[ARG_limit],
    traceback_print_exception_args[ARG_chain],
};

static tv_obj_t traceback_format_exception(size_t n_args, const tv_obj_t *pos_args, tv_map_t *kw_args) {
    tv_arg_val_t parsed[ARG_NUM - 1];
    tv_arg_parse_all(n_args, pos_args, kw_args, ARG_NUM - 1, traceback_format_exception_args, parsed);
    tv_arg_val_t vals[ARG_NUM] = {parsed[0], parsed[1], parsed[2], parsed[3], {}, parsed[4]};
    vals[ARG_file].u_obj = tv_const_none;
    vstr_t vstr;
    tv_print_t print;
    vstr_init_print(&vstr, 64, &print);
    traceback_print_exception_to(&print, vals);
    tv_obj_t text = tv_obj_new_str_copy(&tv_type_str, (const byte *)vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return tv_obj_new_list(1, &text);
}
TV_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

static constinit const tv_rom_map_elem_t traceback_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_traceback)},
    {TV_ROM_QSTR(TV_QSTR_format_exception), TV_ROM_PTR(&traceback_format_exception_obj)},
    {TV_ROM_QSTR(TV_QSTR_print_exception), TV_ROM_PTR(&traceback_print_exception_obj)},
};

TV_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);
