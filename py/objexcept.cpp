// Exception objects: the built-in exception types, construction that falls
// back to preallocated records under memory pressure, formatted messages,
// recorded frames, the exception attributes and the print slot. Traceback
// printing is in py/objexcept_print.cpp, the raise functions in
// py/objexcept_raise.cpp.
#include "py/objexcept.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/errno_table.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype_user.h"
#include "py/print.h"
#include "py/state.h"

// ---- Type records ----

static void traceback_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    TV_UNUSED(kind);
    tv_cprintf(print, TV_ERROR_TEXT("<%q object at %p>"), (qstr)TV_QSTR_traceback, (void *)self);
}

TV_DEFINE_CONST_OBJ_TYPE(tv_type_traceback, TV_QSTR_traceback, TV_TYPE_FLAG_NONE, print, traceback_print);

// constinit makes this a compile-time constant, so exceptions can point to it before any startup
// code has run. New exceptions start with this record, and tv_obj_exception_add_traceback replaces
// it instead of writing to it.
constinit const tv_obj_traceback_t tv_const_empty_traceback_obj = {{&tv_type_traceback}, 0, 0, nullptr};

// The types defined this way share three slots and differ in name and parent. The make_new slot
// also serves as the mark of a native exception (see type_is_native_exception), so a type defined
// with another constructor would not be taken for one.
#define TV_DEFINE_EXCEPTION(sym, name, parent_type) \
    TV_DEFINE_CONST_OBJ_TYPE(sym, name, TV_TYPE_FLAG_NONE, make_new, tv_obj_exception_make_new, print, \
                             tv_obj_exception_print, attr, tv_obj_exception_attr, parent, &parent_type)

// The root is written out without the macro because it has no parent slot; that null parent is
// what ends the walk in type_is_subclass.
TV_DEFINE_CONST_OBJ_TYPE(tv_type_BaseException, TV_QSTR_BaseException, TV_TYPE_FLAG_NONE, make_new,
                         tv_obj_exception_make_new, print, tv_obj_exception_print, attr, tv_obj_exception_attr);
TV_DEFINE_EXCEPTION(tv_type_Exception, TV_QSTR_Exception, tv_type_BaseException);
TV_DEFINE_EXCEPTION(tv_type_ArithmeticError, TV_QSTR_ArithmeticError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_OverflowError, TV_QSTR_OverflowError, tv_type_ArithmeticError);
TV_DEFINE_EXCEPTION(tv_type_ZeroDivisionError, TV_QSTR_ZeroDivisionError, tv_type_ArithmeticError);
TV_DEFINE_EXCEPTION(tv_type_AssertionError, TV_QSTR_AssertionError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_AttributeError, TV_QSTR_AttributeError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_EOFError, TV_QSTR_EOFError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_ImportError, TV_QSTR_ImportError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_MemoryError, TV_QSTR_MemoryError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_NameError, TV_QSTR_NameError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_StopAsyncIteration, TV_QSTR_StopAsyncIteration, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_StopIteration, TV_QSTR_StopIteration, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_TypeError, TV_QSTR_TypeError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_LookupError, TV_QSTR_LookupError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_IndexError, TV_QSTR_IndexError, tv_type_LookupError);
TV_DEFINE_EXCEPTION(tv_type_KeyError, TV_QSTR_KeyError, tv_type_LookupError);
TV_DEFINE_EXCEPTION(tv_type_OSError, TV_QSTR_OSError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_ConnectionError, TV_QSTR_ConnectionError, tv_type_OSError);
TV_DEFINE_EXCEPTION(tv_type_BrokenPipeError, TV_QSTR_BrokenPipeError, tv_type_ConnectionError);
TV_DEFINE_EXCEPTION(tv_type_TimeoutError, TV_QSTR_TimeoutError, tv_type_OSError);
TV_DEFINE_EXCEPTION(tv_type_RuntimeError, TV_QSTR_RuntimeError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_NotImplementedError, TV_QSTR_NotImplementedError, tv_type_RuntimeError);
TV_DEFINE_EXCEPTION(tv_type_SyntaxError, TV_QSTR_SyntaxError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_IndentationError, TV_QSTR_IndentationError, tv_type_SyntaxError);
TV_DEFINE_EXCEPTION(tv_type_ValueError, TV_QSTR_ValueError, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_UnicodeError, TV_QSTR_UnicodeError, tv_type_ValueError);
TV_DEFINE_EXCEPTION(tv_type_Warning, TV_QSTR_Warning, tv_type_Exception);
TV_DEFINE_EXCEPTION(tv_type_FutureWarning, TV_QSTR_FutureWarning, tv_type_Warning);
// This type and the three after it derive straight from BaseException, so a match against
// Exception fails for them.
TV_DEFINE_EXCEPTION(tv_type_GeneratorExit, TV_QSTR_GeneratorExit, tv_type_BaseException);
TV_DEFINE_EXCEPTION(tv_type_KeyboardInterrupt, TV_QSTR_KeyboardInterrupt, tv_type_BaseException);
TV_DEFINE_EXCEPTION(tv_type_ReloadException, TV_QSTR_ReloadException, tv_type_BaseException);
TV_DEFINE_EXCEPTION(tv_type_SystemExit, TV_QSTR_SystemExit, tv_type_BaseException);

// ---- Classification ----

static inline const tv_obj_tuple_t *empty_tuple() {
    return &tv_const_empty_tuple_obj;
}

static inline tv_obj_traceback_t *empty_traceback() {
    // The cast only fits the constant into the record's non-const field. The target is shared by
    // exceptions without frames and must not be written through this pointer.
    return const_cast<tv_obj_traceback_t *>(&tv_const_empty_traceback_obj);
}

static inline bool type_is_native_exception(const tv_obj_type_t *type) {
    return TV_OBJ_TYPE_GET_SLOT_OR_NULL(type, make_new) == tv_obj_exception_make_new;
}

// Whether `type` is `base` or derives from it, following the parent slot
// (a single type, or a tuple of types for a class with several bases).
static bool type_is_subclass(const tv_obj_type_t *type, const tv_obj_type_t *base) {
    for (;;) {
        if (type == base) {
            return true;
        }
        const void *parent = TV_OBJ_TYPE_GET_SLOT_OR_NULL(type, parent);
        if (parent == nullptr) {
            return false;
        }
        const tv_obj_base_t *p = (const tv_obj_base_t *)parent;
        if (p->type == &tv_type_tuple) {
            const tv_obj_tuple_t *bases = (const tv_obj_tuple_t *)parent;
            // The bases before the last are searched by recursion and the last by the outer loop,
            // so single inheritance never recurses. For bases (A, B), A is searched completely
            // first, then type becomes B. Writing i + 1 < len instead of i < len - 1 keeps an
            // empty tuple from wrapping around.
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (type_is_subclass(tv_obj_to_ptr<const tv_obj_type_t>(bases->items[i]), base)) {
                    return true;
                }
            }
            if (bases->len == 0) {
                return false;
            }
            type = tv_obj_to_ptr<const tv_obj_type_t>(bases->items[bases->len - 1]);
        } else {
            type = (const tv_obj_type_t *)parent;
        }
    }
}

static inline bool is_type_object(tv_obj_t o) {
    // The order matters: the object's type may be read only once the value is known to be a
    // pointer and not the absent marker.
    return tv_obj_is_obj(o) && o != TV_OBJ_ABSENT && tv_obj_type_of_ptr(o) == &tv_type_type;
}

bool tv_obj_is_exception_type(tv_obj_t o) {
    if (!is_type_object(o)) {
        return false;
    }
    const tv_obj_type_t *type = tv_obj_to_ptr<const tv_obj_type_t>(o);
    return type_is_native_exception(type) || type_is_subclass(type, &tv_type_BaseException);
}

bool tv_obj_is_exception_instance(tv_obj_t o) {
    return o != TV_OBJ_ABSENT && tv_obj_is_exception_type(tv_obj_from_ptr(tv_obj_get_type(o)));
}

bool tv_obj_is_native_exception_instance(tv_obj_t o) {
    return o != TV_OBJ_ABSENT && type_is_native_exception(tv_obj_get_type(o));
}


tv_obj_exception_t *tv_obj_exception_get_native(tv_obj_t o) {
    if (tv_obj_is_native_exception_instance(o)) {
        return tv_obj_to_ptr<tv_obj_exception_t>(o);
    }
    TV_ASSERT(tv_obj_is_exception_instance(o) && (tv_obj_get_type(o)->flags & TV_TYPE_FLAG_USER_CLASS));
    // A user class instance carries its built-in part in subobj[0], and args, traceback and chain
    // are kept there, not in the instance. The part is checked before it is cast.
    tv_obj_t native = tv_obj_to_ptr<tv_obj_instance_t>(o)->subobj[0];
    tv_obj_assert_native_inited(native);
    TV_ASSERT(tv_obj_is_native_exception_instance(native));
    return tv_obj_to_ptr<tv_obj_exception_t>(native);
}

bool tv_obj_exception_match(tv_obj_t exc, const tv_obj_type_t *exc_type) {
    if (exc == TV_OBJ_ABSENT) {
        return false;
    }
    // exc may be an instance or a class: an instance is judged by its type, a class by itself. A
    // value that is neither an exception instance nor a type matches nothing.
    if (tv_obj_is_exception_instance(exc)) {
        return type_is_subclass(tv_obj_get_type(exc), exc_type);
    }
    return is_type_object(exc) && type_is_subclass(tv_obj_to_ptr<const tv_obj_type_t>(exc), exc_type);
}

// ---- Construction ----

void tv_obj_exception_initialize0(tv_obj_exception_t *exc, const tv_obj_type_t *type) {
    exc->base.type = type;
    // args is never left null: get_value, printing and attribute access read its length without a
    // check.
    exc->args = empty_tuple();
    exc->traceback = empty_traceback();
    exc->cause = nullptr;
    exc->context = nullptr;
    exc->suppress_context = false;
    exc->marked = false;
}

// The constructor of every exception type. It never raises for lack of
// memory: without room for the record the emergency record is reused
// (only the most recent such exception survives), and without room for
// the arguments they are dropped.
tv_obj_t tv_obj_exception_make_new(const tv_obj_type_t *type, size_t n_args, size_t n_kw, const tv_obj_t *args) {
    tv_arg_check_num_sig(n_args, n_kw, TV_OBJ_FUN_MAKE_SIG(0, 0xffff, false));
    bool heap = gc_alloc_possible();
    tv_obj_exception_t *exc = heap ? (tv_obj_exception_t *)m_malloc_maybe(sizeof(tv_obj_exception_t)) : nullptr;
    if (exc == nullptr) {
        exc = &TV_STATE_ROOT(tv_emergency_exception_obj);
    }
    tv_obj_exception_initialize0(exc, type);
    // The test is on heap, not on which record was used: an exception in the emergency record
    // still gets its arguments if the tuple can be allocated. If it cannot, the empty tuple set by
    // tv_obj_exception_initialize0 stays.
    if (n_args > 0 && heap) {
        tv_obj_tuple_t *tuple = tv_obj_new_tuple_maybe(n_args, args);
        if (tuple != nullptr) {
            exc->args = tuple;
        }
    }
    return tv_obj_from_ptr(exc);
}

tv_obj_t tv_obj_new_exception(const tv_obj_type_t *type) {
    return tv_obj_exception_make_new(type, 0, 0, nullptr);
}

tv_obj_t tv_obj_new_exception_args(const tv_obj_type_t *type, size_t n_args, const tv_obj_t *args) {
    // The call below bypasses a user class's own constructor, so only native types are accepted.
    TV_ASSERT(type_is_native_exception(type));
    return tv_obj_exception_make_new(type, n_args, 0, args);
}

tv_obj_t tv_obj_new_exception_arg1(const tv_obj_type_t *type, tv_obj_t arg) {
    return tv_obj_new_exception_args(type, 1, &arg);
}

static tv_obj_t new_exception_msg_varg_helper(const tv_obj_type_t *type, tv_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    tv_obj_t exc = tv_obj_new_exception_msg_vlist(type, fmt, args);
    va_end(args);
    return exc;
}

tv_obj_t tv_obj_new_exception_msg(const tv_obj_type_t *type, tv_rom_error_text_t msg) {
    // The helper is there to supply a va_list with nothing in it; msg is still processed as a
    // format, so a percent sign in it starts a conversion.
    return new_exception_msg_varg_helper(type, msg);
}

tv_obj_t tv_obj_new_exception_msg_varg(const tv_obj_type_t *type, tv_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    tv_obj_t exc = tv_obj_new_exception_msg_vlist(type, fmt, args);
    va_end(args);
    return exc;
}

namespace {
// The text buffer of a message being formatted; see exc_msg_add_strn.
struct exc_msg_buf_t {
    char *buf;
    size_t size;
    size_t used;
    bool may_grow;
};
} // namespace

// The printer's write function for a message: grows the buffer when the
// text does not fit, and once growing has failed copies only what fits,
// keeping one byte for the terminating zero. The message is then cut short,
// never an error.
static void exc_msg_add_strn(void *data, const char *str, size_t len) {
    exc_msg_buf_t *m = (exc_msg_buf_t *)data;
    // With size 10 and used 8, adding 5 bytes gives 13, so the buffer grows to 10 + 5 + 16 = 31.
    // Comparing with >= instead of > reserves the byte for the terminating zero. If growing fails,
    // len becomes 10 - 8 - 1 = 1 and used ends at 9, the last index.
    if (m->used + len >= m->size) {
        if (m->may_grow) {
            size_t new_size = m->size + len + 16;
            char *new_buf = (char *)m_realloc_maybe(m->buf, new_size, true); // may move
            if (new_buf != nullptr) {
                m->buf = new_buf;
                m->size = new_size;
            } else {
                m->may_grow = false;
            }
        }
        if (m->used + len >= m->size) {
            len = m->size - m->used - 1;
        }
    }
    memcpy(m->buf + m->used, str, len);
    m->used += len;
}

tv_obj_t tv_obj_new_exception_msg_vlist(const tv_obj_type_t *type, tv_rom_error_text_t fmt, va_list args) {
    TV_ASSERT(type_is_native_exception(type));
    if (!gc_alloc_possible()) {
        return tv_obj_new_exception(type);
    }
    tv_obj_str_t *str = (tv_obj_str_t *)m_malloc_maybe(sizeof(tv_obj_str_t));
    if (str == nullptr) {
        return tv_obj_new_exception(type);
    }
    // The length taken from the format is just a first guess for the buffer; exc_msg_add_strn
    // enlarges it when inserted values need more.
    exc_msg_buf_t msg = {nullptr, decompress_length(fmt), 0, true};
    msg.buf = (char *)m_malloc_maybe_without_collect(msg.size);
    if (msg.buf == nullptr) {
        // Unlike the two exits above, which give no arguments, this one passes one argument,
        // although the message text is lost.
        tv_obj_t empty = tv_obj_new_qstr(TV_QSTR_);
        return tv_obj_exception_make_new(type, 1, 0, &empty);
    }
    tv_print_t print = {&msg, exc_msg_add_strn};
    tv_vcprintf(&print, fmt, args);
    // This stays in bounds because exc_msg_add_strn leaves used below size on each of its paths.
    msg.buf[msg.used] = '\0';
    str->base.type = &tv_type_str;
    str->len = msg.used;
    // The string takes over the buffer without copying it, so nothing may write to the buffer
    // afterwards. The hash is computed last because it has to cover the final, possibly shortened,
    // text.
    str->data = (const byte *)msg.buf;
    str->hash = qstr_compute_hash((const byte *)msg.buf, msg.used);
    tv_obj_t arg = tv_obj_from_ptr(str);
    return tv_obj_exception_make_new(type, 1, 0, &arg);
}

tv_obj_t tv_make_raise_obj(tv_obj_t o) {
    if (tv_obj_is_exception_type(o)) {
        const tv_obj_type_t *type = tv_obj_to_ptr<const tv_obj_type_t>(o);
        // A class is instantiated through its own make_new slot, so a user class is built by its
        // own constructor, not by the native one. Raising the bare class ValueError thus acts like
        // raising ValueError().
        return TV_OBJ_TYPE_GET_SLOT(type, make_new)(type, 0, 0, nullptr);
    }
    if (tv_obj_is_exception_instance(o)) {
        return o;
    }
    // The TypeError is returned, not raised: the caller throws whatever it gets back.
    return tv_obj_new_exception_msg(&tv_type_TypeError, TV_ERROR_TEXT("exceptions must derive from BaseException"));
}

// ---- Arguments and frames ----

tv_obj_t tv_obj_exception_get_value(tv_obj_t exc) {
    const tv_obj_exception_t *e = tv_obj_exception_get_native(exc);
    return e->args->len > 0 ? e->args->items[0] : tv_const_none;
}

// Appends one (file, line, block) triple, growing the array one triple at a
// time. Without memory the frame is dropped, so under pressure the frames
// recorded first (the innermost) survive.
void tv_obj_exception_add_traceback(tv_obj_t exc, qstr file, size_t line, qstr block) {
    tv_obj_exception_t *e = tv_obj_exception_get_native(exc);
    if (e->traceback == nullptr || e->traceback == empty_traceback()) {
        tv_obj_traceback_t *tb = gc_alloc_possible() ? (tv_obj_traceback_t *)m_malloc_maybe(sizeof(tv_obj_traceback_t)) : nullptr;
        if (tb == nullptr) {
            // There is one such record for all exceptions. Taking it again resets it below, and an
            // exception already using it then shows the new frames.
            tb = &TV_STATE_ROOT(tv_emergency_traceback_obj);
        }
        tb->base.type = &tv_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        e->traceback = tb;
    }
    tv_obj_traceback_t *tb = e->traceback;
    // This is also reached when an earlier call found no memory for the array, so each new frame
    // tries again.
    if (tb->data == nullptr) {
        tb->data = gc_alloc_possible() ? (size_t *)m_malloc_maybe_without_collect(3 * sizeof(size_t)) : nullptr;
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 3 > tb->alloc) {
        // alloc moves in steps of 3, so 65532 may still grow to 65535, which is 21845 frames. From
        // there another step would wrap the 16-bit count, so the frame is dropped instead.
        if (tb->alloc > UINT16_MAX - 3) {
            return; // the counts are 16 bits wide
        }
        size_t *data = (size_t *)m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true);
        if (data == nullptr) {
            return;
        }
        tb->data = data;
        tb->alloc = (uint16_t)(tb->alloc + 3);
    }
    // A third frame finds len and alloc at 6, has alloc raised to 9, fills words 6 to 8 and leaves
    // len at 9.
    size_t *entry = &tb->data[tb->len];
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len = (uint16_t)(tb->len + 3);
}

void tv_obj_exception_get_traceback(tv_obj_t exc, size_t *n, size_t **values) {
    // The count returned is in words, not frames: two frames give 6. The pointer leads into the
    // live array, which a later tv_obj_exception_add_traceback may move.
    const tv_obj_exception_t *e = tv_obj_exception_get_native(exc);
    if (e->traceback == nullptr || e->traceback->len == 0) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = e->traceback->len;
    *values = e->traceback->data;
}

void tv_obj_exception_clear_traceback(tv_obj_t exc) {
    tv_obj_exception_t *e = tv_obj_exception_get_native(exc);
    // Only the links are dropped. The type and args stay, and the traceback record itself is not
    // changed, so another holder of it keeps its frames.
    e->traceback = empty_traceback();
    e->cause = nullptr;
    e->context = nullptr;
    e->suppress_context = false;
    e->marked = false;
}

// ---- The print slot ----

// The message: nothing for no arguments, the one argument as str, or the
// whole args tuple. OSError with an errno that has a text or a name shows
// "[Errno n] text" and, with a second argument, ": " and that argument.
static void exc_print_message(const tv_print_t *print, const tv_obj_exception_t *e, tv_print_kind_t kind) {
    const tv_obj_tuple_t *args = e->args;
    // The type must be exactly OSError: a built-in subtype such as TimeoutError falls through and
    // prints its arguments plainly. The length is tested first, so items[0] is read only when it
    // exists.
    if (e->base.type == &tv_type_OSError && (args->len == 1 || args->len == 2) &&
        tv_obj_is_small_int(args->items[0])) {
        char buf[50];
        const char *text = tv_common_errno_to_str(args->items[0], buf, sizeof(buf));
        if (text != nullptr) {
            // text may point into buf, so it is printed within this block. If 5 has a text,
            // OSError(5, "disk") prints "[Errno 5] ", that text and ": disk".
            tv_cprintf(print, TV_ERROR_TEXT("[Errno %d] %s"), (int)tv_obj_small_int_value(args->items[0]), text);
            if (args->len == 2) {
                tv_print_str(print, ": ");
                tv_obj_print_helper(print, args->items[1], PRINT_STR);
            }
            return;
        }
    }
    if (args->len == 0) {
        return;
    }
    if (args->len == 1) {
        tv_obj_print_helper(print, args->items[0], PRINT_STR);
        return;
    }
    tv_obj_tuple_print(print, tv_obj_from_ptr(args), kind);
}

void tv_obj_exception_print(const tv_print_t *print, tv_obj_t self, tv_print_kind_t kind) {
    const tv_obj_exception_t *e = tv_obj_exception_get_native(self);
    // The flag is combined with the print kind and must be masked off before the comparisons
    // below. When it is set the type name is left out, since e is the native part and would give
    // the built-in type's name, not the subclass's.
    bool subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    tv_print_kind_t base_kind = (tv_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    if (base_kind == PRINT_REPR && !subclass) {
        tv_printf(print, "%q", (qstr)e->base.type->name);
        tv_obj_tuple_print(print, tv_obj_from_ptr(e->args), PRINT_REPR);
    } else if (base_kind == PRINT_EXC) {
        if (!subclass) {
            tv_printf(print, "%q", (qstr)e->base.type->name);
        }
        tv_print_str(print, ": ");
        exc_print_message(print, e, PRINT_EXC);
    } else if (base_kind == PRINT_STR) {
        exc_print_message(print, e, PRINT_STR);
    } else {
        // A repr with the subclass flag ends up here and prints the args tuple alone, without a
        // name.
        tv_obj_tuple_print(print, tv_obj_from_ptr(e->args), base_kind);
    }
}

// ---- The attr slot ----

static inline tv_obj_t arg_or_none(const tv_obj_tuple_t *args, size_t i) {
    return args->len > i ? args->items[i] : tv_const_none;
}

// The text of an errno as a new str, or None without one.
static tv_obj_t errno_text_obj(tv_obj_t errno_obj) {
    char buf[50];
    const char *text = tv_obj_is_small_int(errno_obj) ? tv_common_errno_to_str(errno_obj, buf, sizeof(buf)) : nullptr;
    if (text == nullptr) {
        return tv_const_none;
    }
    // The text may sit in buf on the stack, so the str has to be built from a copy.
    return tv_obj_new_str_copy(&tv_type_str, (const byte *)text, strlen(text));
}

// Stores into __cause__, __context__ or __traceback__: None or a value of
// the one accepted type, else TypeError naming both.
static bool exc_store_checked(qstr attr, tv_obj_t value, bool (*accept)(tv_obj_t), qstr type_name) {
    if (value == tv_const_none) {
        // Nothing is stored by this function. False tells the caller to store its own empty value
        // for None, true that the value may be cast; with a value of the wrong type the call does
        // not return at all.
        return false;
    }
    if (!accept(value)) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr, type_name,
                                (qstr)TV_QSTR_None, (qstr)tv_obj_get_type(value)->name);
    }
    return true;
}

static bool is_traceback_obj(tv_obj_t o) {
    return tv_obj_is_exact_type(o, &tv_type_traceback);
}

void tv_obj_exception_attr(tv_obj_t self, qstr attr, tv_obj_t *dest) {
    tv_obj_exception_t *e = tv_obj_exception_get_native(self);
    // An absent dest[0] on entry means a load, anything else a store or delete. A completed store
    // reports back by setting dest[0] to absent; returning with it unchanged means not handled.
    if (dest[0] != TV_OBJ_ABSENT) {
        // Store (dest[1] is the value; absent would be a delete, not supported).
        tv_obj_t value = dest[1];
        if (value == TV_OBJ_ABSENT) {
            return;
        }
        if (attr == TV_QSTR___cause__ || attr == TV_QSTR___context__) {
            // The chain keeps the exception object itself (a user subclass
            // instance stays one), so it prints as what was stored.
            bool set = exc_store_checked(attr, value, tv_obj_is_exception_instance, TV_QSTR_BaseException);
            // For a user subclass instance the pointer's type is only nominal: it addresses the
            // instance, not an exception record. Go through tv_obj_exception_get_native before
            // reading its fields.
            tv_obj_exception_t *target = set ? tv_obj_to_ptr<tv_obj_exception_t>(value) : nullptr;
            if (attr == TV_QSTR___cause__) {
                e->cause = target;
                // Storing None counts too: it clears the cause and still hides the context when
                // the chain is printed.
                e->suppress_context = true;
            } else {
                e->context = target;
            }
        } else if (attr == TV_QSTR___suppress_context__) {
            e->suppress_context = tv_obj_is_true(value);
        } else if (attr == TV_QSTR___traceback__) {
            bool set = exc_store_checked(attr, value, is_traceback_obj, TV_QSTR_traceback);
            // None maps to the shared empty record, not to null, and the load below maps that
            // record back to None.
            e->traceback = set ? tv_obj_to_ptr<tv_obj_traceback_t>(value) : empty_traceback();
        } else {
            return; // not ours: the generic "can't set attribute" follows
        }
        dest[0] = TV_OBJ_ABSENT;
        return;
    }
    // e is the native part, so for user classes, too, a built-in type is tested here. A name that
    // no branch below matches leaves dest[0] absent, so the caller can tell that nothing was
    // found.
    bool is_os_error = type_is_subclass(e->base.type, &tv_type_OSError);
    const tv_obj_tuple_t *args = e->args;
    if (attr == TV_QSTR_args) {
        dest[0] = tv_obj_from_ptr(args);
    } else if (attr == TV_QSTR_value && e->base.type == &tv_type_StopIteration) {
        dest[0] = arg_or_none(args, 0);
    } else if (attr == TV_QSTR_errno && is_os_error) {
        dest[0] = arg_or_none(args, 0);
    } else if (attr == TV_QSTR_strerror && is_os_error) {
        // OSError(5) has no second argument, so the text is looked up from the number on each
        // access. OSError(5, "disk") gives "disk", and OSError() gives None.
        if (args->len == 1) {
            dest[0] = errno_text_obj(args->items[0]);
        } else {
            dest[0] = arg_or_none(args, 1);
        }
    } else if (attr == TV_QSTR_filename && is_os_error) {
        dest[0] = arg_or_none(args, 2);
    } else if (attr == TV_QSTR_filename2 && is_os_error) {
        // Index 3 is skipped because Python's argument order has winerror there, before the second
        // file name.
        dest[0] = arg_or_none(args, 4);
    } else if (attr == TV_QSTR___cause__) {
        dest[0] = e->cause != nullptr ? tv_obj_from_ptr(e->cause) : tv_const_none;
    } else if (attr == TV_QSTR___context__) {
        dest[0] = e->context != nullptr ? tv_obj_from_ptr(e->context) : tv_const_none;
    } else if (attr == TV_QSTR___suppress_context__) {
        dest[0] = tv_obj_new_bool(e->suppress_context);
    } else if (attr == TV_QSTR___traceback__) {
        bool none = e->traceback == nullptr || e->traceback == empty_traceback();
        dest[0] = none ? tv_const_none : tv_obj_from_ptr(e->traceback);
    }
}
