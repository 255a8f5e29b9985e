// The raise functions: each builds an exception (which cannot fail for lack
// of memory, see py/objexcept.cpp) and throws it to the innermost handler.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objtuple.h"

// Throws exceptions by a non-local jump: tv_raise hands the object word, as a pointer, to
// nlr_jump, and control does not come back to the caller. The other functions differ in how they
// build the exception, from a message, a format with its arguments or ready argument objects, and
// they all end in tv_raise, directly or through one another. Callers therefore need no return
// after a raise, and statements after one do not run.
void tv_raise(tv_obj_t exc) {
    nlr_jump((void *)exc);
}

void tv_raise_msg(const tv_obj_type_t *type, tv_rom_error_text_t msg) {
    // A null msg gives an exception without a message; no else is needed because the first
    // tv_raise does not return.
    if (msg == nullptr) {
        tv_raise(tv_obj_new_exception(type));
    }
    tv_raise(tv_obj_new_exception_msg(type, msg));
}

void tv_raise_msg_vlist(const tv_obj_type_t *type, tv_rom_error_text_t fmt, va_list args) {
    tv_raise(tv_obj_new_exception_msg_vlist(type, fmt, args));
}

void tv_raise_msg_varg(const tv_obj_type_t *type, tv_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    tv_raise_msg_vlist(type, fmt, args);
}

void tv_raise_msg_str(const tv_obj_type_t *type, const char *msg) {
    // Passing msg as the argument of "%s" keeps its own percent signs literal: "50%d" stays as it
    // is.
    tv_raise_msg_varg(type, TV_ERROR_TEXT("%s"), msg);
}

void tv_raise_type_arg(const tv_obj_type_t *type, tv_obj_t arg) {
    tv_raise(tv_obj_new_exception_arg1(type, arg));
}

// Shorthands with a fixed type. The _varg forms cannot forward "..." to
// another variadic function, so each takes its va_list itself.
#define TV_RAISE_FIXED(fun, type) \
    void fun(tv_rom_error_text_t msg) { \
        tv_raise_msg(&type, msg); \
    }
#define TV_RAISE_FIXED_VARG(fun, type) \
    void fun(tv_rom_error_text_t fmt, ...) { \
        va_list args; \
        va_start(args, fmt); \
        tv_raise_msg_vlist(&type, fmt, args); \
    }

TV_RAISE_FIXED(tv_raise_ValueError, tv_type_ValueError)
TV_RAISE_FIXED_VARG(tv_raise_ValueError_varg, tv_type_ValueError)
TV_RAISE_FIXED(tv_raise_TypeError, tv_type_TypeError)
TV_RAISE_FIXED_VARG(tv_raise_TypeError_varg, tv_type_TypeError)
TV_RAISE_FIXED(tv_raise_AttributeError, tv_type_AttributeError)
TV_RAISE_FIXED(tv_raise_RuntimeError, tv_type_RuntimeError)
TV_RAISE_FIXED_VARG(tv_raise_RuntimeError_varg, tv_type_RuntimeError)
TV_RAISE_FIXED(tv_raise_IndexError, tv_type_IndexError)
TV_RAISE_FIXED_VARG(tv_raise_IndexError_varg, tv_type_IndexError)
TV_RAISE_FIXED(tv_raise_NotImplementedError, tv_type_NotImplementedError)
TV_RAISE_FIXED_VARG(tv_raise_NotImplementedError_varg, tv_type_NotImplementedError)
TV_RAISE_FIXED_VARG(tv_raise_OverflowError_varg, tv_type_OverflowError)
TV_RAISE_FIXED(tv_raise_OSError_msg, tv_type_OSError)

void tv_raise_OSError(int errno_) {
    tv_raise_type_arg(&tv_type_OSError, tv_obj_new_small_int(errno_));
}

void tv_raise_OSError_errno_str(int errno_, tv_obj_t str) {
    // The order matters: errno 2 with a name gives the arguments (2, name).
    tv_obj_t args[2] = {tv_obj_new_small_int(errno_), str};
    tv_raise(tv_obj_new_exception_args(&tv_type_OSError, 2, args));
}

void tv_raise_ZeroDivisionError() {
    tv_raise_msg(&tv_type_ZeroDivisionError, TV_ERROR_TEXT("division by zero"));
}

void tv_raise_StopIteration(tv_obj_t arg) {
    // None is not absent: it becomes the exception's argument, while TV_OBJ_ABSENT leaves the
    // exception without one.
    if (arg == TV_OBJ_ABSENT) {
        tv_raise(tv_obj_new_exception(&tv_type_StopIteration));
    }
    tv_raise_type_arg(&tv_type_StopIteration, arg);
}

void tv_raise_recursion_depth() {
    tv_raise_msg(&tv_type_RuntimeError, TV_ERROR_TEXT("maximum recursion depth exceeded"));
}
