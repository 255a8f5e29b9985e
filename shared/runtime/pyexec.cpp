// parse_compile_execute and pyexec_file: lexer, parser and compiler over a
// source, the module function called under one exception handler, and the
// outcome reduced to a return code (pyexec_result_t). The REPLs build on
// this; the port supplies how files are opened (pyexec_set_file_opener).
#include "shared/runtime/pyexec.h"

#include <string.h>

#include "py/bc_frame.h"
#include "py/builtin_print.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "supervisor/serial.h"

pyexec_result_t _exec_result;

static pyexec_file_opener_t file_opener = nullptr;

void pyexec_set_file_opener(pyexec_file_opener_t opener) {
    file_opener = opener;
}

static void write_eof_marker(int exec_flags) {
    if (exec_flags & EXEC_OPT_EOF_MARKERS) {
        tv_plat_print.print_strn(tv_plat_print.data, "\x04", 1);
    }
}

// Builds the lexer for the source the options name; raises OSError ENOENT
// for a file that cannot be opened.
static tv_lexer_t *make_lexer(const void *source, int exec_flags) {
    if (exec_flags & EXEC_OPT_FROM_VSTR) {
        const vstr_t *v = static_cast<const vstr_t *>(source);
        return tv_lexer_new_from_str_len(qstr_from_str("<stdin>"), v->buf, v->len, 0);
    }
    if (exec_flags & EXEC_OPT_FROM_READER) {
        return tv_lexer_new(qstr_from_str("<stdin>"), *static_cast<const tv_reader_t *>(source));
    }
    const char *filename = static_cast<const char *>(source);
    tv_reader_t reader;
    if (file_opener == nullptr || !file_opener(filename, &reader)) {
        tv_raise_OSError(2); // ENOENT
    }
    return tv_lexer_new(qstr_from_str(filename), reader);
}

// The exit value of a SystemExit: 0 for None, an int truncated to a word,
// else the value is printed and the value is 1. The run result keeps it in
// its low byte, so a negative or large value cannot reach the flag bits.
static int system_exit_value(tv_obj_t exc) {
    tv_obj_t value = tv_obj_exception_get_value(exc);
    if (value == tv_const_none) {
        return 0;
    }
    if (tv_obj_is_small_int(value) || tv_obj_is_int_object(value)) {
        return (int)tv_obj_get_int_truncated(value) & PYEXEC_EXIT_VALUE_MASK;
    }
    tv_obj_print_helper(&tv_plat_print, value, PRINT_STR);
    tv_plat_print.print_strn(tv_plat_print.data, "\n", 1);
    return 1;
}

// Reduces an exception that ended a run to a return code, printing what the
// user should see.
static int handle_uncaught(tv_obj_t exc) {
    if (tv_obj_exception_match(exc, &tv_type_SystemExit)) {
        return PYEXEC_RESULT_EXIT | system_exit_value(exc);
    }
    if (tv_obj_to_ptr<void>(exc) == static_cast<void *>(&TV_STATE_ROOT(tv_reload_exception))) {
        return PYEXEC_RESULT_RELOAD;
    }
    tv_obj_print_exception(&tv_plat_print, exc);
    return PYEXEC_RESULT_EXCEPTION;
}

static void fill_result(pyexec_result_t *result, int ret, tv_obj_t exc) {
    result->return_code = ret;
    result->exception = TV_OBJ_ABSENT;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
    if (ret == 0) {
        return;
    }
    result->exception = exc;
    if (exc == TV_OBJ_ABSENT || !tv_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    tv_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        result->exception_line = (int)values[1];
        const char *name = qstr_str((qstr)values[0]);
        size_t len = strnlen(name, sizeof(result->exception_filename) - 1);
        memcpy(result->exception_filename, name, len);
        result->exception_filename[len] = '\0';
    }
}

int parse_compile_execute(const void *source, tv_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result) {
    volatile int ret = 0;
    volatile tv_obj_t exc = TV_OBJ_ABSENT;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_lexer_t *lex = make_lexer(source, exec_flags);
        qstr source_name = lex->source_name;
        if (input_kind == TV_PARSE_FILE_INPUT) {
            tv_obj_dict_store(tv_obj_from_ptr(tv_globals_get()), tv_obj_new_qstr(TV_QSTR___file__),
                              tv_obj_new_qstr(source_name));
        }
        tv_parse_tree_t tree = tv_parse(lex, input_kind);
        tv_module_context_t *context;
        tv_raw_code_t *rc =
            tv_compile_to_context(&tree, source_name, (exec_flags & EXEC_OPT_REPL_COMPILE) != 0, &context);
        tv_obj_t module_fun = tv_make_function_from_raw_code(rc, context, TV_OBJ_ABSENT, TV_OBJ_ABSENT);
        if (input_kind == TV_PARSE_FILE_INPUT) {
            gc_collect();
        }
        if (!(exec_flags & EXEC_OPT_NO_CTRL_C)) {
            tv_hal_set_interrupt_char(CHAR_CTRL_C);
        }
        tv_call_function_0(module_fun);
        tv_hal_set_interrupt_char(-1);
        tv_handle_pending(true);
        nlr_pop();
        write_eof_marker(exec_flags);
    } else {
        exc = tv_obj_from_ptr(nlr.ret_val);
        tv_hal_set_interrupt_char(-1);
        tv_handle_pending(false);
        // A reader belongs to the lexer once it exists, and the lexer
        // closes it when it is freed (the parser frees it on success and
        // on error), so nothing is closed here: the raw-paste reader has
        // drained an abandoned upload by now.
        write_eof_marker(exec_flags);
        ret = handle_uncaught(exc);
    }
    if (result != nullptr) {
        fill_result(result, ret, exc);
    }
    write_eof_marker(exec_flags);
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, TV_PARSE_FILE_INPUT, EXEC_OPT_FROM_FILE, result);
}
