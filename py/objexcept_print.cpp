// Printing an exception the way the console shows an uncaught one: the
// chain of earlier exceptions with their separators, the recorded frames
// ("Traceback (most recent call last):" and one line per frame) and the
// exception line itself.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"

// The exception printed before `exc` and the text that separates the two:
// the context, unless suppressed, else the cause.
static tv_obj_t chained_of(tv_obj_t exc, tv_rom_error_text_t *separator) {
    const tv_obj_exception_t *e = tv_obj_exception_get_native(exc);
    if (!e->suppress_context && e->context != nullptr) {
        *separator = TV_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        return tv_obj_from_ptr(e->context);
    }
    *separator = TV_ERROR_TEXT("The above exception was the direct cause of the following exception:");
    return e->cause != nullptr ? tv_obj_from_ptr(e->cause) : TV_OBJ_ABSENT;
}

static void print_frame(const tv_print_t *print, const size_t *entry) {
    tv_cprintf(print, TV_ERROR_TEXT("  File \"%q\", line %d"), (qstr)entry[0], (int)entry[1]);
    if (entry[2] != 0) {
        tv_cprintf(print, TV_ERROR_TEXT(", in %q\r\n"), (qstr)entry[2]);
    } else {
        tv_print_str(print, "\n");
    }
}

// One exception without its chain: the chosen frames, then the line.
static void print_one(const tv_print_t *print, tv_obj_t exc, tv_int_t limit) {
    size_t n;
    size_t *values;
    tv_obj_exception_get_traceback(exc, &n, &values);
    size_t count = n / 3; // entry 0 is the raising frame, entry count-1 the outermost
    if (count > 0) {
        tv_cprintf(print, TV_ERROR_TEXT("Traceback (most recent call last):\r\n"));
        if (limit >= 0) {
            size_t chosen = (limit == 0 || (size_t)limit > count) ? count : (size_t)limit;
            for (size_t i = 0; i < chosen; i++) {
                print_frame(print, &values[(count - 1 - i) * 3]);
            }
        } else {
            size_t magnitude = (size_t)0 - (size_t)limit;
            size_t chosen = magnitude > count ? count : magnitude;
            for (size_t i = 0; i < chosen; i++) {
                print_frame(print, &values[i * 3]);
            }
        }
    }
    tv_obj_print_helper(print, exc, PRINT_EXC);
    tv_print_str(print, "\n");
}

static void clear_marks(tv_obj_t exc, size_t length) {
    tv_obj_t node = exc;
    for (size_t i = 0; i < length; i++) {
        tv_obj_exception_get_native(node)->marked = false;
        tv_rom_error_text_t separator;
        node = chained_of(node, &separator);
    }
}

// Clears the marks when printing is cut short by an exception (a failing
// __str__, an interrupt), so that the chain prints in full next time.
struct mark_guard_t {
    nlr_jump_callback_node_t node; // first: the callback receives its address
    tv_obj_t exc;
    size_t length;
};

static void clear_marks_on_jump(void *ctx) {
    mark_guard_t *guard = (mark_guard_t *)ctx;
    clear_marks(guard->exc, guard->length);
}

// The chain is walked without recursion: every exception on it is marked
// first (a chain that loops back to a marked exception ends there), then
// the exceptions are printed oldest first, each followed by the separator
// of the link to the next newer one, and finally the marks are cleared.
// Marking the newest exception too means that an exception whose context
// is itself prints once.
void tv_obj_print_exception_with_limit(const tv_print_t *print, tv_obj_t exc, tv_int_t limit) {
    if (!tv_obj_is_exception_instance(exc)) {
        tv_obj_print_helper(print, exc, PRINT_EXC);
        tv_print_str(print, "\n");
        return;
    }
    size_t length = 0; // exceptions on the chain, exc included
    tv_obj_t node = exc;
    while (node != TV_OBJ_ABSENT && tv_obj_is_exception_instance(node) &&
           !tv_obj_exception_get_native(node)->marked) {
        tv_obj_exception_get_native(node)->marked = true;
        length++;
        tv_rom_error_text_t separator;
        node = chained_of(node, &separator);
    }
    mark_guard_t guard;
    guard.exc = exc;
    guard.length = length;
    nlr_push_jump_callback(&guard.node, clear_marks_on_jump);
    for (size_t depth = length; depth-- > 0;) {
        node = exc;
        tv_rom_error_text_t separator = nullptr;
        for (size_t i = 0; i < depth; i++) {
            node = chained_of(node, &separator);
        }
        print_one(print, node, limit);
        if (depth > 0) {
            tv_obj_t newer = exc;
            for (size_t i = 0; i + 1 < depth; i++) {
                newer = chained_of(newer, &separator);
            }
            chained_of(newer, &separator);
            tv_print_str(print, "\n");
            tv_cprintf(print, separator);
            tv_print_str(print, "\n\n");
        }
    }
    nlr_pop_jump_callback(true); // clears the marks
}

void tv_obj_print_exception(const tv_print_t *print, tv_obj_t exc) {
    tv_obj_print_exception_with_limit(print, exc, 0);
}
