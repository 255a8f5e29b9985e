// Exceptions: the exception and traceback records, the built-in exception
// types, creating exceptions (which never fails for lack of memory), the
// raise functions every part of the core calls, and traceback printing.
// Unwinding itself is py/nlr.h; the errno table is py/errno_table.h.
#pragma once

#include <stdarg.h>

#include "py/errtext.h"
#include "py/obj.h"

// This header must not include py/state.h (directly or not): the state
// record embeds the exception records defined here.

struct tv_print_t;
struct tv_obj_tuple_t;

// Recorded frames: `data` holds `len` words (of `alloc`), one triple
// (source file qstr, line number, block name qstr or 0) per frame, in the
// order the exception passed through them: the raising frame first.
struct tv_obj_traceback_t {
    tv_obj_base_t base;
    uint16_t alloc;
    uint16_t len;
    size_t *data;
};
static_assert(sizeof(tv_obj_traceback_t) == 12);

struct tv_obj_exception_t {
    tv_obj_base_t base;
    const tv_obj_tuple_t *args;
    tv_obj_traceback_t *traceback;
    tv_obj_exception_t *cause;   // the chained exception objects as stored (a user
    tv_obj_exception_t *context; // subclass instance is kept, not its native part)
    bool suppress_context;
    bool marked; // set while printed as part of a chain
};
static_assert(sizeof(tv_obj_exception_t) == 24, "the exception record is 24 bytes");

// The exception types, in the order of their hierarchy.
extern const tv_obj_type_t tv_type_BaseException;
extern const tv_obj_type_t tv_type_Exception;
extern const tv_obj_type_t tv_type_ArithmeticError;
extern const tv_obj_type_t tv_type_OverflowError;
extern const tv_obj_type_t tv_type_ZeroDivisionError;
extern const tv_obj_type_t tv_type_AssertionError;
extern const tv_obj_type_t tv_type_AttributeError;
extern const tv_obj_type_t tv_type_EOFError;
extern const tv_obj_type_t tv_type_ImportError;
extern const tv_obj_type_t tv_type_MemoryError;
extern const tv_obj_type_t tv_type_NameError;
extern const tv_obj_type_t tv_type_StopAsyncIteration;
extern const tv_obj_type_t tv_type_StopIteration;
extern const tv_obj_type_t tv_type_TypeError;
extern const tv_obj_type_t tv_type_LookupError;
extern const tv_obj_type_t tv_type_IndexError;
extern const tv_obj_type_t tv_type_KeyError;
extern const tv_obj_type_t tv_type_OSError;
extern const tv_obj_type_t tv_type_ConnectionError;
extern const tv_obj_type_t tv_type_BrokenPipeError;
extern const tv_obj_type_t tv_type_TimeoutError;
extern const tv_obj_type_t tv_type_RuntimeError;
extern const tv_obj_type_t tv_type_NotImplementedError;
extern const tv_obj_type_t tv_type_SyntaxError;
extern const tv_obj_type_t tv_type_IndentationError;
extern const tv_obj_type_t tv_type_ValueError;
extern const tv_obj_type_t tv_type_UnicodeError;
extern const tv_obj_type_t tv_type_Warning;
extern const tv_obj_type_t tv_type_FutureWarning;
extern const tv_obj_type_t tv_type_GeneratorExit;
extern const tv_obj_type_t tv_type_KeyboardInterrupt;
extern const tv_obj_type_t tv_type_ReloadException;
extern const tv_obj_type_t tv_type_SystemExit;

extern const tv_obj_type_t tv_type_traceback;
extern const tv_obj_traceback_t tv_const_empty_traceback_obj;

// The three slots every exception type shares.
tv_obj_t tv_obj_exception_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args);
void tv_obj_exception_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind);
void tv_obj_exception_attr(tv_obj_t self, qstr attr, tv_obj_t *dest);

// Creation. All need a native exception type; none raises for lack of
// memory (they fall back to the emergency record, fewer arguments or a
// truncated message).
tv_obj_t tv_obj_new_exception(const tv_obj_type_t *type);
tv_obj_t tv_obj_new_exception_args(const tv_obj_type_t *type, size_t n_args, const tv_obj_t *args);
tv_obj_t tv_obj_new_exception_arg1(const tv_obj_type_t *type, tv_obj_t arg);
tv_obj_t tv_obj_new_exception_msg(const tv_obj_type_t *type, tv_rom_error_text_t msg);
tv_obj_t tv_obj_new_exception_msg_varg(const tv_obj_type_t *type, tv_rom_error_text_t fmt, ...);
tv_obj_t tv_obj_new_exception_msg_vlist(const tv_obj_type_t *type, tv_rom_error_text_t fmt, va_list args);
// Turns caller-provided memory into an exception with empty args and no
// traceback or chain.
void tv_obj_exception_initialize0(tv_obj_exception_t *exc, const tv_obj_type_t *type);

// Inspection.
bool tv_obj_is_exception_type(tv_obj_t o);
bool tv_obj_is_exception_instance(tv_obj_t o);
bool tv_obj_is_native_exception_instance(tv_obj_t o);
tv_obj_exception_t *tv_obj_exception_get_native(tv_obj_t o);
bool tv_obj_exception_match(tv_obj_t exc, const tv_obj_type_t *exc_type);
tv_obj_t tv_obj_exception_get_value(tv_obj_t exc);
void tv_obj_exception_add_traceback(tv_obj_t exc, qstr file, size_t line, qstr block);
void tv_obj_exception_get_traceback(tv_obj_t exc, size_t *n, size_t **values);
void tv_obj_exception_clear_traceback(tv_obj_t exc);

// What a raise statement with operand o throws.
tv_obj_t tv_make_raise_obj(tv_obj_t o);

// Printing: chained exceptions, the traceback (limit 0: all frames, > 0:
// the outermost, < 0: the innermost) and the exception line.
void tv_obj_print_exception(const tv_print_t *print, tv_obj_t exc);
void tv_obj_print_exception_with_limit(const tv_print_t *print, tv_obj_t exc, tv_int_t limit);

// Throws an exception object to the innermost handler.
TV_NORETURN void tv_raise(tv_obj_t exc);

// The raise functions. A null msg raises the type with no arguments.
TV_NORETURN void tv_raise_msg(const tv_obj_type_t *type, tv_rom_error_text_t msg);
TV_NORETURN void tv_raise_msg_varg(const tv_obj_type_t *type, tv_rom_error_text_t fmt, ...);
TV_NORETURN void tv_raise_msg_vlist(const tv_obj_type_t *type, tv_rom_error_text_t fmt, va_list args);
TV_NORETURN void tv_raise_msg_str(const tv_obj_type_t *type, const char *msg);
TV_NORETURN void tv_raise_type_arg(const tv_obj_type_t *type, tv_obj_t arg);
TV_NORETURN void tv_raise_ValueError(tv_rom_error_text_t msg);
TV_NORETURN void tv_raise_ValueError_varg(tv_rom_error_text_t fmt, ...);
TV_NORETURN void tv_raise_TypeError(tv_rom_error_text_t msg);
TV_NORETURN void tv_raise_TypeError_varg(tv_rom_error_text_t fmt, ...);
TV_NORETURN void tv_raise_AttributeError(tv_rom_error_text_t msg);
TV_NORETURN void tv_raise_RuntimeError(tv_rom_error_text_t msg);
TV_NORETURN void tv_raise_RuntimeError_varg(tv_rom_error_text_t fmt, ...);
TV_NORETURN void tv_raise_IndexError(tv_rom_error_text_t msg);
TV_NORETURN void tv_raise_IndexError_varg(tv_rom_error_text_t fmt, ...);
TV_NORETURN void tv_raise_NotImplementedError(tv_rom_error_text_t msg);
TV_NORETURN void tv_raise_NotImplementedError_varg(tv_rom_error_text_t fmt, ...);
TV_NORETURN void tv_raise_OverflowError_varg(tv_rom_error_text_t fmt, ...);
TV_NORETURN void tv_raise_OSError_msg(tv_rom_error_text_t msg);
TV_NORETURN void tv_raise_OSError(int errno_);
TV_NORETURN void tv_raise_OSError_errno_str(int errno_, tv_obj_t str);
TV_NORETURN void tv_raise_ZeroDivisionError();
TV_NORETURN void tv_raise_StopIteration(tv_obj_t arg);
TV_NORETURN void tv_raise_recursion_depth();
