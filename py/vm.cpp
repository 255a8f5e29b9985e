// The interpreter loop: runs a frame (py/bc_frame.h) over the fixed bytecode
// of py/bc.h until it returns, yields or raises, dispatching through a
// table of handler addresses built from py/bc_ops.def. Here too: the
// handler stack of try/finally/with blocks, unwinding jumps, returns
// through finally blocks, delegation for `yield from`, the check points
// for background work and the pending exception, and the builtins cache.
#include "py/bc_frame.h"
#include "py/builtinimport.h"
#include "py/compile.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"

static_assert(sizeof(void *) == 4, "the value stack keeps code addresses in object words");

// ---- Builtins cache ----

// A global that misses the module's globals (and the override dict) is
// looked up in the read-only builtins table, which is searched linearly.
// That table never changes, so what it holds for a name can be remembered:
// this small direct-mapped cache keeps (name, value) pairs of hits. The
// globals and the override dict are still consulted first on every load,
// so shadowing a builtin takes effect at once.
struct builtin_cache_entry_t {
    qstr_short_t name;
    tv_obj_t value;
};
static constinit builtin_cache_entry_t builtin_cache[64];

// Globals are cached too: an entry remembers where a name was found in a
// globals table (the table, and the slot index in it). It is used only
// while the map still has that very table and the slot still holds the
// name; since a key occurs once in a map, the slot is then exactly what a
// lookup would find. Growth, removal or another module's globals all fail
// the check and fall back to the lookup, which refills the entry.
struct global_cache_entry_t {
    const tv_map_elem_t *table;
    tv_obj_t key;
    size_t index;
};
static constinit global_cache_entry_t global_cache[64];

// The slot of an exact list's item at a small-int index in range (negative
// from the end), or null for anything else: the loop's own subscript path;
// every other case goes through the subscript slot, which raises.
TV_ALWAYS_INLINE static tv_obj_t *list_item_at(tv_obj_t base, tv_obj_t index) {
    if (!tv_obj_is_small_int(index) || !tv_obj_is_exact_type(base, &tv_type_list)) {
        return nullptr;
    }
    tv_obj_list_t *list = tv_obj_to_ptr<tv_obj_list_t>(base);
    tv_int_t i = tv_obj_small_int_value(index);
    if (i < 0) {
        i += (tv_int_t)list->len;
    }
    return i >= 0 && (size_t)i < list->len ? &list->items[i] : nullptr;
}

// Whether subscripting base with a slice only reads the slice object: the
// exact built-in sequences, whose slice loads copy what they select.
TV_ALWAYS_INLINE static bool slice_needs_no_object(tv_obj_t base) {
    if (tv_obj_is_qstr(base)) {
        return true;
    }
    if (!tv_obj_is_obj(base) || base == TV_OBJ_ABSENT) {
        return false;
    }
    const tv_obj_type_t *type = tv_obj_type_of_ptr(base);
    return type == &tv_type_str || type == &tv_type_list || type == &tv_type_tuple || type == &tv_type_bytes;
}

// base[start:stop:step] with the slice object in this frame; out of line,
// so that the loop's own frame does not grow by it.
TV_NOINLINE static tv_obj_t subscr_by_slice(tv_obj_t base, tv_obj_t start, tv_obj_t stop, tv_obj_t step) {
    tv_obj_slice_t slice = {{&tv_type_slice}, start, stop, step};
    return tv_obj_subscr(base, tv_obj_from_ptr(&slice), TV_OBJ_MARKER);
}

static tv_obj_t load_global(qstr qst) {
    tv_map_t *map = &tv_globals_get()->map;
    tv_obj_t key = tv_obj_new_qstr(qst);
    global_cache_entry_t *g = &global_cache[qst & (TV_ARRAY_SIZE(global_cache) - 1)];
    if (TV_LIKELY(g->table == map->table && g->key == key && g->index < map->alloc &&
                  map->table[g->index].key == key)) {
        return map->table[g->index].value;
    }
    tv_map_elem_t *elem = tv_map_lookup(map, key, TV_MAP_LOOKUP);
    if (TV_LIKELY(elem != nullptr)) {
        g->table = map->table;
        g->key = key;
        g->index = (size_t)(elem - map->table);
        return elem->value;
    }
    if (TV_STATE_ROOT(tv_module_builtins_override_dict) != nullptr) {
        return tv_load_global(qst);
    }
    builtin_cache_entry_t *e = &builtin_cache[qst & (TV_ARRAY_SIZE(builtin_cache) - 1)];
    if (e->name == qst && qst != 0) {
        return e->value;
    }
    tv_obj_t value = tv_load_global(qst); // raises NameError on a miss
    elem = tv_map_lookup(const_cast<tv_map_t *>(&tv_module_builtins_globals.map), key, TV_MAP_LOOKUP);
    if (elem != nullptr && elem->value == value) {
        e->name = (qstr_short_t)qst;
        e->value = value;
    }
    return value;
}

// ---- Exceptions ----

// The exception being handled in this frame: the one recorded by the
// innermost handler entry that was entered because of an exception.
static tv_obj_t active_exception(tv_code_state_t *cs) {
    tv_exc_stack_t *es = tv_code_state_exc_stack(cs);
    for (size_t i = cs->exc_sp_idx; i > 0; i--) {
        if (es[i - 1].prev_exc != TV_OBJ_ABSENT && !(es[i - 1].val_sp & TV_EXC_SP_PARKED)) {
            return es[i - 1].prev_exc;
        }
    }
    return TV_OBJ_ABSENT;
}

// Records `active` as the context of exc unless that would close a loop of
// contexts (exc is already in active's chain). When only_if_unset, an
// existing context is kept: the exception was raised in a frame further in,
// which recorded what it was handling.
static void set_context(tv_obj_t exc, tv_obj_t active, bool only_if_unset) {
    if (active == TV_OBJ_ABSENT || active == exc || !tv_obj_is_exception_instance(exc)) {
        return;
    }
    tv_obj_exception_t *e = tv_obj_exception_get_native(exc);
    if (only_if_unset && e->context != nullptr) {
        return;
    }
    size_t steps = 0;
    for (tv_obj_exception_t *c = tv_obj_to_ptr<tv_obj_exception_t>(active); c != nullptr && steps < 100; steps++) {
        if (tv_obj_from_ptr(c) == exc || c == e) {
            return;
        }
        c = tv_obj_is_exception_instance(tv_obj_from_ptr(c)) ? tv_obj_exception_get_native(tv_obj_from_ptr(c))->context
                                                             : nullptr;
    }
    e->context = tv_obj_to_ptr<tv_obj_exception_t>(active);
}

// raise exc from cause: the cause and suppressing the context go together,
// so the traceback shows the cause and not the exception being handled.
static tv_obj_t make_raise_from(tv_obj_t exc_in, tv_obj_t cause) {
    tv_obj_t exc = tv_make_raise_obj(exc_in);
    tv_obj_exception_t *e = tv_obj_exception_get_native(exc);
    if (cause == tv_const_none) {
        e->cause = nullptr;
    } else {
        if (tv_obj_is_exception_type(cause)) {
            cause = tv_call_function_0(cause);
        }
        if (!tv_obj_is_exception_instance(cause)) {
            tv_raise_TypeError(TV_ERROR_TEXT("exceptions must derive from BaseException"));
        }
        e->cause = tv_obj_to_ptr<tv_obj_exception_t>(cause);
    }
    e->suppress_context = true;
    return exc;
}

// Adds this frame's entry to the traceback of exc: the module's file, the
// code's name and the line of the instruction at ip.
static void add_traceback(tv_code_state_t *cs, tv_obj_t exc) {
    if (!tv_obj_is_exception_instance(exc)) {
        return;
    }
    const tv_obj_fun_bc_t *fun = cs->fun_bc;
    const qstr_short_t *qt = fun->context->constants.qstr_table;
    tv_bc_prelude_t prelude;
    tv_bc_decode_prelude(fun->bytecode, &prelude);
    size_t offset = (size_t)(cs->ip - prelude.opcodes);
    size_t line = tv_bc_get_line(prelude.line_info, prelude.line_info_top, offset);
    tv_obj_exception_add_traceback(exc, qt[0], line, qt[prelude.simple_name]);
}

// The __exit__ call of WITH_CLEANUP: exit_pair holds the method and self.
static bool call_exit(const tv_obj_t *exit_pair, tv_obj_t exc) {
    tv_obj_t args[5] = {exit_pair[0], exit_pair[1], tv_const_none, tv_const_none, tv_const_none};
    if (exc != TV_OBJ_ABSENT) {
        args[2] = tv_obj_from_ptr(tv_obj_get_type(exc));
        args[3] = exc;
    }
    return tv_obj_is_true(tv_call_method_n_kw(3, 0, args));
}

TV_NOINLINE static void run_pending() {
    if (background_callback_pending()) {
        background_callback_run_all();
    }
    tv_handle_pending(true);
}

TV_NOINLINE TV_NORETURN static void raise_unbound_local() {
    tv_raise_msg(&tv_type_NameError, TV_ERROR_TEXT("local variable referenced before assignment"));
}

// One instruction's worth of stack iterator: the four slots hold the
// iterator built in place (its first word is a type pointer, never 0), or 0
// and the heap iterator.
TV_ALWAYS_INLINE static tv_obj_t stack_iter(tv_obj_t *slots) {
    return slots[0] == TV_OBJ_ABSENT ? slots[1] : tv_obj_from_ptr(slots);
}

// ---- The loop ----

// The handler table: one address per opcode, built from py/bc_ops.def on
// the first run (label addresses are fixed, but a table of them cannot be
// written as constant data with gaps in it).
static const void *dispatch_table[256];

// Runs instructions until the frame returns or yields; what it raises
// goes to the handler in tv_execute_bytecode. Keeping setjmp out of this
// function lets the compiler keep ip and sp in registers across calls.
TV_NOINLINE static tv_vm_return_kind_t vm_run(tv_code_state_t *cs, volatile tv_obj_t *inject_exc) {
    if (TV_UNLIKELY(dispatch_table[0] == nullptr)) {
        for (size_t i = 0; i < 256; i++) {
            dispatch_table[i] = &&entry_invalid;
        }
#define TV_BC_OP(num, name, fmt, st) dispatch_table[num] = &&entry_##name;
#define TV_BC_OP_RANGE(first, last, name, st) \
    for (int i = first; i <= last; i++) { \
        dispatch_table[i] = &&entry_##name; \
    }
#include "py/bc_ops.def"
#undef TV_BC_OP
#undef TV_BC_OP_RANGE
        // The commonest operators have handlers of their own, so that two
        // small integers never go through the operator switch.
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_ADD] = &&entry_binary_add;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_INPLACE_ADD] = &&entry_binary_add;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_SUBTRACT] = &&entry_binary_subtract;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_INPLACE_SUBTRACT] = &&entry_binary_subtract;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_MULTIPLY] = &&entry_binary_multiply;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_INPLACE_MULTIPLY] = &&entry_binary_multiply;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_TRUE_DIVIDE] = &&entry_binary_true_divide;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_INPLACE_TRUE_DIVIDE] = &&entry_binary_true_divide;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_LESS] = &&entry_binary_less;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_MORE] = &&entry_binary_more;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_LESS_EQUAL] = &&entry_binary_less_equal;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_MORE_EQUAL] = &&entry_binary_more_equal;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_EQUAL] = &&entry_binary_equal;
        dispatch_table[(int)TV_BC_BINARY_OP_MULTI + (int)TV_BINARY_OP_NOT_EQUAL] = &&entry_binary_not_equal;
        // The one-byte local loads and stores get one handler per slot, so
        // the slot's offset is a constant of the handler.
#define FAST_LABELS(kind) \
    &&entry_##kind##_0, &&entry_##kind##_1, &&entry_##kind##_2, &&entry_##kind##_3, &&entry_##kind##_4, \
        &&entry_##kind##_5, &&entry_##kind##_6, &&entry_##kind##_7, &&entry_##kind##_8, &&entry_##kind##_9, \
        &&entry_##kind##_10, &&entry_##kind##_11, &&entry_##kind##_12, &&entry_##kind##_13, &&entry_##kind##_14, \
        &&entry_##kind##_15
        static const void *const load_fast[TV_BC_FAST_MULTI_NUM] = {FAST_LABELS(load_fast)};
        static const void *const store_fast[TV_BC_FAST_MULTI_NUM] = {FAST_LABELS(store_fast)};
#undef FAST_LABELS
        for (size_t i = 0; i < TV_BC_FAST_MULTI_NUM; i++) {
            dispatch_table[TV_BC_LOAD_FAST_MULTI + i] = load_fast[i];
            dispatch_table[TV_BC_STORE_FAST_MULTI + i] = store_fast[i];
        }
    }

    const tv_obj_fun_bc_t *fun = cs->fun_bc;
    const qstr_short_t *const qstr_table = fun->context->constants.qstr_table;
    const tv_obj_t *const obj_table = fun->context->constants.obj_table;
    tv_obj_t *const fastn = &cs->state[cs->n_state - 1];
    tv_exc_stack_t *const exc_stack = tv_code_state_exc_stack(cs);
    {
        {
            const uint8_t *ip = cs->ip;
            tv_obj_t *sp = cs->sp;
            size_t unwind; // handler blocks an unwinding jump has yet to leave

#define DISPATCH() goto *dispatch_table[*ip++]
// Records the start of the current instruction (ip is just past its
// opcode) where errors, handler searches and returns look for it.
// Handlers that cannot raise skip it, or do it only on their slow path.
#define MARK() (cs->ip = ip - 1)
#define DECODE_UINT size_t arg = tv_decode_uint(&ip)
#define DECODE_QSTR qstr qst = qstr_table[tv_decode_uint(&ip)]
#define DECODE_SLABEL int off = tv_decode_label(&ip, true)
#define DECODE_ULABEL int off = tv_decode_label(&ip, false)
#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))
// A check point: queued background work and a pending exception, raised
// at the instruction that contains the check.
#define PENDING_CHECK() \
    do { \
        if (TV_UNLIKELY(__atomic_load_n(&TV_STATE_ROOT(tv_pending_exception), __ATOMIC_RELAXED) != TV_OBJ_ABSENT || \
                        background_callback_pending())) { \
            cs->sp = sp; \
            run_pending(); \
        } \
    } while (0)

            if (*inject_exc != TV_OBJ_ABSENT && *ip != TV_BC_YIELD_FROM) {
                tv_obj_t exc = *inject_exc;
                *inject_exc = TV_OBJ_ABSENT;
                tv_raise(tv_make_raise_obj(exc));
            }

            DISPATCH();

        entry_invalid:
            tv_raise_NotImplementedError(TV_ERROR_TEXT("opcode"));

        entry_LOAD_CONST_STRING: {
            DECODE_QSTR;
            PUSH(tv_obj_new_qstr(qst));
            DISPATCH();
        }
        entry_LOAD_NAME: {
            MARK();
            DECODE_QSTR;
            cs->sp = sp;
            PUSH(tv_load_name(qst));
            DISPATCH();
        }
        entry_LOAD_GLOBAL: {
            MARK();
            DECODE_QSTR;
            PUSH(load_global(qst));
            DISPATCH();
        }
        entry_LOAD_ATTR: {
            MARK();
            DECODE_QSTR;
            SET_TOP(tv_load_attr(TOP(), qst));
            DISPATCH();
        }
        entry_LOAD_METHOD: {
            MARK();
            DECODE_QSTR;
            tv_load_method(*sp, qst, sp);
            sp++;
            DISPATCH();
        }
        entry_LOAD_SUPER_METHOD: {
            MARK();
            DECODE_QSTR;
            // [super, __class__, self] -> [method, self]
            sp -= 2;
            tv_obj_t obj = tv_call_function_2(sp[0], sp[1], sp[2]);
            tv_load_method(obj, qst, sp);
            sp++;
            DISPATCH();
        }
        entry_STORE_NAME: {
            MARK();
            DECODE_QSTR;
            tv_store_name(qst, sp[0]);
            sp--;
            DISPATCH();
        }
        entry_STORE_GLOBAL: {
            MARK();
            DECODE_QSTR;
            tv_store_global(qst, sp[0]);
            sp--;
            DISPATCH();
        }
        entry_STORE_ATTR: {
            MARK();
            DECODE_QSTR;
            tv_store_attr(sp[0], qst, sp[-1]);
            sp -= 2;
            DISPATCH();
        }
        entry_DELETE_NAME: {
            MARK();
            DECODE_QSTR;
            tv_delete_name(qst);
            DISPATCH();
        }
        entry_DELETE_GLOBAL: {
            MARK();
            DECODE_QSTR;
            tv_delete_global(qst);
            DISPATCH();
        }
        entry_IMPORT_NAME: {
            MARK();
            DECODE_QSTR;
            tv_obj_t fromlist = POP();
            SET_TOP(tv_import_name(qst, fromlist, TOP()));
            DISPATCH();
        }
        entry_IMPORT_FROM: {
            MARK();
            DECODE_QSTR;
            tv_obj_t v = tv_import_from(TOP(), qst);
            PUSH(v);
            DISPATCH();
        }
        entry_MAKE_CLOSURE:
        entry_MAKE_CLOSURE_DEFARGS: {
            MARK();
            bool defargs = ip[-1] == TV_BC_MAKE_CLOSURE_DEFARGS;
            DECODE_UINT;
            size_t n_closed = *ip++;
            sp -= n_closed - 1;
            tv_obj_t def_args = TV_OBJ_ABSENT, def_kw = TV_OBJ_ABSENT;
            if (defargs) {
                def_args = sp[-2];
                def_kw = sp[-1];
            }
            cs->sp = sp + n_closed - 1; // the cells stay visible to the collector
            tv_obj_t f = tv_make_function_from_raw_code(fun->child_table[arg], fun->context, def_args, def_kw);
            tv_obj_t c = tv_obj_new_closure(f, n_closed, sp);
            if (defargs) {
                sp -= 2;
            }
            SET_TOP(c);
            DISPATCH();
        }
        entry_LOAD_CONST_SMALL_INT: {
            tv_int_t v = tv_decode_sint(&ip);
            PUSH(tv_obj_new_small_int(v));
            DISPATCH();
        }
        entry_LOAD_CONST_OBJ: {
            DECODE_UINT;
            PUSH(obj_table[arg]);
            DISPATCH();
        }
        entry_LOAD_FAST_N: {
            MARK();
            DECODE_UINT;
            tv_obj_t v = fastn[-(tv_int_t)arg];
            if (TV_UNLIKELY(v == TV_OBJ_ABSENT)) {
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        entry_LOAD_DEREF: {
            MARK();
            DECODE_UINT;
            tv_obj_t v = tv_obj_cell_get(fastn[-(tv_int_t)arg]);
            if (TV_UNLIKELY(v == TV_OBJ_ABSENT)) {
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        entry_STORE_FAST_N: {
            MARK();
            DECODE_UINT;
            fastn[-(tv_int_t)arg] = POP();
            DISPATCH();
        }
        entry_STORE_DEREF: {
            MARK();
            DECODE_UINT;
            tv_obj_cell_set(fastn[-(tv_int_t)arg], POP());
            DISPATCH();
        }
        entry_DELETE_FAST: {
            MARK();
            DECODE_UINT;
            if (fastn[-(tv_int_t)arg] == TV_OBJ_ABSENT) {
                raise_unbound_local();
            }
            fastn[-(tv_int_t)arg] = TV_OBJ_ABSENT;
            DISPATCH();
        }
        entry_DELETE_DEREF: {
            MARK();
            DECODE_UINT;
            tv_obj_t cell = fastn[-(tv_int_t)arg];
            if (tv_obj_cell_get(cell) == TV_OBJ_ABSENT) {
                raise_unbound_local();
            }
            tv_obj_cell_set(cell, TV_OBJ_ABSENT);
            DISPATCH();
        }
        entry_BUILD_TUPLE: {
            MARK();
            DECODE_UINT;
            sp -= (tv_int_t)arg - 1;
            SET_TOP(tv_obj_new_tuple(arg, sp));
            DISPATCH();
        }
        entry_BUILD_LIST: {
            MARK();
            DECODE_UINT;
            sp -= (tv_int_t)arg - 1;
            SET_TOP(tv_obj_new_list(arg, sp));
            DISPATCH();
        }
        entry_BUILD_MAP: {
            MARK();
            DECODE_UINT;
            PUSH(tv_obj_new_dict(arg));
            DISPATCH();
        }
        entry_BUILD_SET: {
            MARK();
            DECODE_UINT;
            sp -= (tv_int_t)arg - 1;
            SET_TOP(tv_obj_new_set(arg, sp));
            DISPATCH();
        }
        entry_BUILD_SLICE: {
            MARK();
            DECODE_UINT;
            tv_obj_t step = tv_const_none;
            if (arg == 3) {
                step = POP();
            }
            tv_obj_t stop = POP();
            if (*ip == TV_BC_LOAD_SUBSCR && slice_needs_no_object(sp[-1])) {
                // base[start:stop:step] on a built-in sequence, which reads
                // the slice and keeps nothing of it: the slice lives here
                // rather than on the heap, and the subscript is done now,
                // marked as its own instruction.
                ip++;
                MARK();
                tv_obj_t start = TOP();
                sp--;
                SET_TOP(subscr_by_slice(TOP(), start, stop, step));
                DISPATCH();
            }
            SET_TOP(tv_obj_new_slice(TOP(), stop, step));
            DISPATCH();
        }
        entry_STORE_COMP: {
            MARK();
            DECODE_UINT;
            tv_obj_t coll = sp[-(tv_int_t)(arg >> 2)];
            switch (arg & 3) {
                case 0:
                    tv_obj_list_append(coll, sp[0]);
                    sp--;
                    break;
                case 1:
                    tv_obj_dict_store(coll, sp[0], sp[-1]); // key above value
                    sp -= 2;
                    break;
                default:
                    tv_obj_set_store(coll, sp[0]);
                    sp--;
                    break;
            }
            DISPATCH();
        }
        entry_UNPACK_SEQUENCE: {
            MARK();
            DECODE_UINT;
            tv_unpack_sequence(sp[0], arg, sp);
            sp += (tv_int_t)arg - 1;
            DISPATCH();
        }
        entry_UNPACK_EX: {
            MARK();
            DECODE_UINT;
            size_t total = (arg & 0xff) + (arg >> 8) + 1;
            tv_unpack_ex(sp[0], arg, sp);
            sp += total - 1;
            DISPATCH();
        }
        entry_MAKE_FUNCTION: {
            MARK();
            DECODE_UINT;
            PUSH(tv_make_function_from_raw_code(fun->child_table[arg], fun->context, TV_OBJ_ABSENT, TV_OBJ_ABSENT));
            DISPATCH();
        }
        entry_MAKE_FUNCTION_DEFARGS: {
            MARK();
            DECODE_UINT;
            tv_obj_t def_kw = POP();
            SET_TOP(tv_make_function_from_raw_code(fun->child_table[arg], fun->context, TOP(), def_kw));
            DISPATCH();
        }
        entry_CALL_FUNCTION: {
            MARK();
            DECODE_UINT;
            size_t n_pos = arg & 0xff, n_kw = (arg >> 8) & 0xff;
            sp -= n_pos + 2 * n_kw;
            cs->sp = sp + n_pos + 2 * n_kw;
            SET_TOP(tv_call_function_n_kw(sp[0], n_pos, n_kw, sp + 1));
            DISPATCH();
        }
        entry_CALL_FUNCTION_VAR_KW: {
            MARK();
            DECODE_UINT;
            size_t n_pos = arg & 0xff, n_kw = (arg >> 8) & 0xff;
            sp -= n_pos + 2 * n_kw + 1;
            SET_TOP(tv_call_method_n_kw_var(false, arg, sp));
            DISPATCH();
        }
        entry_CALL_METHOD: {
            MARK();
            DECODE_UINT;
            size_t n_pos = arg & 0xff, n_kw = (arg >> 8) & 0xff;
            sp -= n_pos + 2 * n_kw + 1;
            SET_TOP(tv_call_method_n_kw(n_pos, n_kw, sp));
            PENDING_CHECK();
            DISPATCH();
        }
        entry_CALL_METHOD_VAR_KW: {
            MARK();
            DECODE_UINT;
            size_t n_pos = arg & 0xff, n_kw = (arg >> 8) & 0xff;
            sp -= n_pos + 2 * n_kw + 2;
            SET_TOP(tv_call_method_n_kw_var(true, arg, sp));
            PENDING_CHECK();
            DISPATCH();
        }

        // ---- Jumps and blocks ----

        entry_JUMP: {
            MARK();
            DECODE_SLABEL;
            ip += off;
            PENDING_CHECK();
            DISPATCH();
        }
        entry_POP_JUMP_IF_TRUE: {
            MARK();
            DECODE_SLABEL;
            tv_obj_t v = POP();
            if (v == tv_const_true || (v != tv_const_false && tv_obj_is_true(v))) {
                ip += off;
            }
            PENDING_CHECK();
            DISPATCH();
        }
        entry_POP_JUMP_IF_FALSE: {
            MARK();
            DECODE_SLABEL;
            tv_obj_t v = POP();
            if (v == tv_const_false || (v != tv_const_true && !tv_obj_is_true(v))) {
                ip += off;
            }
            PENDING_CHECK();
            DISPATCH();
        }
        entry_JUMP_IF_TRUE_OR_POP: {
            MARK();
            DECODE_ULABEL;
            if (tv_obj_is_true(TOP())) {
                ip += off;
            } else {
                sp--;
            }
            PENDING_CHECK();
            DISPATCH();
        }
        entry_JUMP_IF_FALSE_OR_POP: {
            MARK();
            DECODE_ULABEL;
            if (!tv_obj_is_true(TOP())) {
                ip += off;
            } else {
                sp--;
            }
            PENDING_CHECK();
            DISPATCH();
        }
        entry_SETUP_WITH: {
            MARK();
            DECODE_ULABEL;
            // manager -> __exit__, self, __enter__()
            tv_obj_t mgr = TOP();
            tv_load_method(mgr, TV_QSTR___exit__, sp);
            tv_obj_t enter[2];
            tv_load_method(mgr, TV_QSTR___enter__, enter);
            sp++;
            cs->sp = sp;
            tv_obj_t v = tv_call_method_n_kw(0, 0, enter);
            tv_exc_stack_t *e = &exc_stack[cs->exc_sp_idx++];
            e->handler = ip + off;
            e->val_sp = (uintptr_t)sp | TV_EXC_SP_FINALLY;
            e->prev_exc = TV_OBJ_ABSENT;
            PUSH(v);
            DISPATCH();
        }
        entry_SETUP_EXCEPT:
        entry_SETUP_FINALLY: {
            bool is_finally = ip[-1] == TV_BC_SETUP_FINALLY;
            DECODE_ULABEL;
            tv_exc_stack_t *e = &exc_stack[cs->exc_sp_idx++];
            e->handler = ip + off;
            e->val_sp = (uintptr_t)sp | (is_finally ? TV_EXC_SP_FINALLY : 0);
            e->prev_exc = TV_OBJ_ABSENT;
            DISPATCH();
        }
        entry_POP_EXCEPT_JUMP: {
            DECODE_ULABEL;
            TV_ASSERT(cs->exc_sp_idx > 0);
            cs->exc_sp_idx--;
            ip += off;
            DISPATCH();
        }
        entry_WITH_CLEANUP: {
            MARK();
            // [exit, self, X]: X is None, an exception, or the small
            // integer of a pending unwind or return.
            tv_obj_t top = TOP();
            tv_obj_t exc = (top != tv_const_none && !tv_obj_is_small_int(top)) ? top : TV_OBJ_ABSENT;
            cs->sp = sp;
            bool suppress = call_exit(sp - 2, exc);
            if (exc != TV_OBJ_ABSENT && suppress) {
                top = tv_const_none;
            }
            sp -= 2;
            SET_TOP(top);
            DISPATCH();
        }
        entry_END_FINALLY: {
            MARK();
            TV_ASSERT(cs->exc_sp_idx > 0);
            tv_exc_stack_t *e = &exc_stack[--cs->exc_sp_idx];
            tv_obj_t top = POP();
            if (top == tv_const_none) {
                DISPATCH();
            }
            // A small int is an unwinding record only when the block was
            // entered by an unwinding jump or a return (parked); code loaded
            // from a file could leave any small int here, which is then
            // raised like any other non-exception value.
            if (tv_obj_is_small_int(top) && (e->val_sp & TV_EXC_SP_PARKED)) {
                tv_int_t v = tv_obj_small_int_value(top);
                if (v == -1) {
                    PUSH(e->prev_exc); // the parked return value
                    goto return_value;
                }
                ip = (const uint8_t *)e->prev_exc;
                unwind = (size_t)v;
                goto unwind_jump;
            }
            tv_raise(tv_make_raise_obj(top)); // an exception: raised again as it is
        }
        entry_UNWIND_JUMP: {
            MARK();
            DECODE_SLABEL;
            unwind = *ip++;
            ip += off;
        }
        unwind_jump:
            // Leaves (unwind & 0x7f) handler blocks for ip: an except block
            // is dropped, a finally block runs first and its END_FINALLY
            // comes back here with the count that is left.
            while ((unwind & 0x7f) > 0) {
                unwind--;
                tv_exc_stack_t *e = &exc_stack[cs->exc_sp_idx - 1];
                sp = (tv_obj_t *)(e->val_sp & ~(uintptr_t)3);
                if ((e->val_sp & TV_EXC_SP_FINALLY) && e->handler > cs->ip) {
                    e->val_sp |= TV_EXC_SP_PARKED;
                    e->prev_exc = tv_obj_from_ptr(ip); // where the jump goes on
                    PUSH(tv_obj_new_small_int((tv_int_t)unwind));
                    ip = e->handler;
                    DISPATCH();
                }
                cs->exc_sp_idx--;
            }
            if (unwind & 0x80) {
                sp -= 4; // the loop's iterator slots
            }
            PENDING_CHECK();
            DISPATCH();

        entry_GET_ITER: {
            MARK();
            SET_TOP(tv_getiter(TOP(), nullptr));
            DISPATCH();
        }
        entry_GET_ITER_STACK: {
            MARK();
            tv_obj_t obj = TOP();
            tv_obj_iter_buf_t *buf = (tv_obj_iter_buf_t *)sp;
            sp += 3;
            cs->sp = sp;
            sp[-3] = TV_OBJ_ABSENT; // until the iterator exists, no slot is a type pointer
            sp[-2] = obj;
            sp[-1] = TV_OBJ_ABSENT;
            sp[0] = TV_OBJ_ABSENT;
            tv_obj_t it = tv_getiter(sp[-2], buf);
            if (it != tv_obj_from_ptr(buf)) {
                sp[-3] = TV_OBJ_ABSENT;
                sp[-2] = it;
            }
            DISPATCH();
        }
        entry_FOR_ITER: {
            MARK();
            DECODE_ULABEL;
            tv_obj_t it = stack_iter(sp - 3);
            cs->sp = sp;
            tv_obj_t next;
            const tv_obj_type_t *type = tv_obj_get_type(it);
            if ((type->flags & TV_TYPE_FLAG_ITER_MASK) == TV_TYPE_FLAG_ITER_NEXT) {
                next = TV_OBJ_TYPE_GET_SLOT(type, iternext)(it);
            } else {
                next = tv_iternext(it);
            }
            if (next == TV_OBJ_ABSENT) {
                sp -= 4;
                ip += off;
            } else {
                PUSH(next);
            }
            DISPATCH();
        }

        // ---- Constants and the stack ----

        entry_LOAD_CONST_FALSE:
            PUSH(tv_const_false);
            DISPATCH();
        entry_LOAD_CONST_NONE:
            PUSH(tv_const_none);
            DISPATCH();
        entry_LOAD_CONST_TRUE:
            PUSH(tv_const_true);
            DISPATCH();
        entry_LOAD_NULL:
            PUSH(TV_OBJ_ABSENT);
            DISPATCH();
        entry_LOAD_BUILD_CLASS:
            MARK();
            PUSH(tv_load_build_class());
            DISPATCH();
        entry_LOAD_SUBSCR: {
            tv_obj_t index = POP();
            tv_obj_t base = TOP();
            if (tv_obj_t *item = list_item_at(base, index)) {
                SET_TOP(*item);
                DISPATCH();
            }
            MARK();
            SET_TOP(tv_obj_subscr(base, index, TV_OBJ_MARKER));
            DISPATCH();
        }
        entry_STORE_SUBSCR: {
            // sp[0] index, sp[-1] base, sp[-2] value (absent: delete, as
            // the compiler emits del x[i]).
            tv_obj_t *item = sp[-2] != TV_OBJ_ABSENT ? list_item_at(sp[-1], sp[0]) : nullptr;
            if (item != nullptr) {
                *item = sp[-2];
                sp -= 3;
                DISPATCH();
            }
            MARK();
            tv_obj_subscr(sp[-1], sp[0], sp[-2]);
            sp -= 3;
            DISPATCH();
        }
        entry_DUP_TOP: {
            tv_obj_t v = TOP();
            PUSH(v);
            DISPATCH();
        }
        entry_DUP_TOP_TWO: {
            sp += 2;
            sp[0] = sp[-2];
            sp[-1] = sp[-3];
            DISPATCH();
        }
        entry_POP_TOP:
            sp--;
            DISPATCH();
        entry_ROT_TWO: {
            tv_obj_t v = sp[0];
            sp[0] = sp[-1];
            sp[-1] = v;
            DISPATCH();
        }
        entry_ROT_THREE: {
            tv_obj_t top = sp[0];
            sp[0] = sp[-1];
            sp[-1] = sp[-2];
            sp[-2] = top;
            DISPATCH();
        }
        entry_STORE_MAP: {
            MARK();
            sp -= 2;
            tv_obj_dict_store(sp[0], sp[2], sp[1]);
            DISPATCH();
        }

        // ---- Leaving the frame ----

        entry_RETURN_VALUE:
            MARK();
        return_value: {
            // Finally blocks whose protected region holds this position
            // run first, with the value parked and -1 above it.
            tv_obj_t value = TOP();
            while (cs->exc_sp_idx > 0) {
                tv_exc_stack_t *e = &exc_stack[cs->exc_sp_idx - 1];
                if ((e->val_sp & TV_EXC_SP_FINALLY) && e->handler > cs->ip) {
                    sp = (tv_obj_t *)(e->val_sp & ~(uintptr_t)3);
                    e->val_sp |= TV_EXC_SP_PARKED;
                    e->prev_exc = value;
                    PUSH(tv_obj_new_small_int(-1));
                    ip = e->handler;
                    DISPATCH();
                }
                cs->exc_sp_idx--;
            }
            *sp = value;
            cs->sp = sp;
            background_callback_run_all();
            return TV_VM_RETURN_NORMAL;
        }
        entry_RAISE_LAST: {
            MARK();
            tv_obj_t active = active_exception(cs);
            if (active == TV_OBJ_ABSENT) {
                tv_raise_RuntimeError(TV_ERROR_TEXT("no active exception to reraise"));
            }
            tv_raise(active);
        }
        entry_RAISE_OBJ: {
            MARK();
            tv_obj_t exc = tv_make_raise_obj(TOP());
            tv_raise(exc);
        }
        entry_RAISE_FROM: {
            MARK();
            tv_obj_t exc = make_raise_from(sp[-1], sp[0]);
            tv_raise(exc);
        }
        entry_YIELD_VALUE: {
            cs->ip = ip;
            cs->sp = sp;
            return TV_VM_RETURN_YIELD;
        }
        entry_YIELD_FROM: {
            MARK();
            // [delegate, value]: a throw goes to the delegate instead
            tv_obj_t t_exc = *inject_exc;
            *inject_exc = TV_OBJ_ABSENT;
            tv_obj_t send = t_exc != TV_OBJ_ABSENT ? TV_OBJ_ABSENT : sp[0];
            tv_obj_t ret;
            cs->sp = sp;
            tv_vm_return_kind_t kind = tv_obj_is_gen_instance(sp[-1])
                                           ? tv_obj_gen_resume(sp[-1], send, t_exc, &ret)
                                           : tv_resume(sp[-1], send, t_exc, &ret);
            if (kind == TV_VM_RETURN_YIELD) {
                sp[0] = ret;
                // cs->ip still holds this YIELD_FROM: it resumes here
                cs->sp = sp;
                    return TV_VM_RETURN_YIELD;
            }
            if (kind == TV_VM_RETURN_NORMAL) {
                if (t_exc != TV_OBJ_ABSENT && tv_obj_exception_match(t_exc, &tv_type_GeneratorExit)) {
                    tv_raise(t_exc);
                }
                sp--;
                SET_TOP(ret);
                DISPATCH();
            }
            if (tv_obj_exception_match(ret, &tv_type_StopIteration)) {
                sp--;
                SET_TOP(tv_obj_exception_get_value(ret));
                DISPATCH();
            }
            tv_raise(ret);
        }
        entry_IMPORT_STAR: {
            MARK();
            tv_import_all(POP());
            DISPATCH();
        }

        // ---- One-byte families ----

        entry_LOAD_CONST_SMALL_INT_MULTI:
            PUSH(tv_obj_new_small_int((tv_int_t)ip[-1] - TV_BC_LOAD_CONST_SMALL_INT_MULTI_ZERO));
            DISPATCH();
        entry_LOAD_FAST_MULTI: {
            tv_obj_t v = fastn[-(tv_int_t)(ip[-1] - TV_BC_LOAD_FAST_MULTI)];
            if (TV_UNLIKELY(v == TV_OBJ_ABSENT)) {
                MARK();
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        entry_STORE_FAST_MULTI:
            fastn[-(tv_int_t)(ip[-1] - TV_BC_STORE_FAST_MULTI)] = POP();
            DISPATCH();
        entry_UNARY_OP_MULTI: {
            MARK();
            tv_unary_op_t op = (tv_unary_op_t)(ip[-1] - TV_BC_UNARY_OP_MULTI);
            tv_obj_t v = TOP();
            if (op == TV_UNARY_OP_NOT && tv_obj_is_bool(v)) {
                SET_TOP(v == tv_const_true ? tv_const_false : tv_const_true);
            } else {
                SET_TOP(tv_unary_op(op, v));
            }
            DISPATCH();
        }
        entry_BINARY_OP_MULTI: {
            MARK();
            tv_binary_op_t op = (tv_binary_op_t)(ip[-1] - TV_BC_BINARY_OP_MULTI);
            tv_obj_t rhs = POP();
            tv_obj_t lhs = TOP();
            if (op == TV_BINARY_OP_IS) {
                SET_TOP(tv_obj_new_bool(lhs == rhs));
                DISPATCH();
            }
            SET_TOP(tv_binary_op(op, lhs, rhs));
            DISPATCH();
        }

// Two small integers are added or subtracted on their words when the
// result fits: (2a+1) + (2b+1) - 1 = 2(a+b)+1 and (2a+1) - 2b = 2(a-b)+1,
// and the word overflows exactly when a+b (a-b) leaves the small range.
#define SMALL_INT_ARITH(label, builtin, fop) \
    label : { \
        tv_obj_t rhs = POP(); \
        tv_obj_t lhs = TOP(); \
        tv_int_t r; \
        if (TV_LIKELY(tv_obj_is_small_int(lhs & rhs)) && \
            TV_LIKELY(!builtin((tv_int_t)lhs, (tv_int_t)rhs - 1, &r))) { \
            SET_TOP((tv_obj_t)r); \
            DISPATCH(); \
        } \
        if (tv_obj_is_float(lhs) && tv_obj_is_float(rhs)) { \
            SET_TOP(tv_obj_new_float(tv_obj_float_get(lhs) fop tv_obj_float_get(rhs))); \
            DISPATCH(); \
        } \
        MARK(); \
        SET_TOP(tv_binary_op((tv_binary_op_t)(ip[-1] - TV_BC_BINARY_OP_MULTI), lhs, rhs)); \
        DISPATCH(); \
    }
// Comparing two small integers compares their words, two floats their
// values (as the float type does). When the next instruction is a
// conditional jump (a loop's test, an if), it is carried out here on the
// comparison's outcome, with the jump's own check point; no bool is pushed
// and popped.
#define SMALL_INT_COMPARE(label, cmp, op) \
    label : { \
        tv_obj_t rhs = POP(); \
        tv_obj_t lhs = TOP(); \
        bool outcome; \
        if (TV_LIKELY(tv_obj_is_small_int(lhs & rhs))) { \
            outcome = (tv_int_t)lhs cmp (tv_int_t)rhs; \
        } else if (tv_obj_is_float(lhs) && tv_obj_is_float(rhs)) { \
            outcome = tv_obj_float_get(lhs) cmp tv_obj_float_get(rhs); \
        } else { \
            MARK(); \
            SET_TOP(tv_binary_op(op, lhs, rhs)); \
            DISPATCH(); \
        } \
        if (*ip == TV_BC_POP_JUMP_IF_TRUE || *ip == TV_BC_POP_JUMP_IF_FALSE) { \
            cs->ip = ip; /* the jump's MARK */ \
            bool jump_on = *ip++ == TV_BC_POP_JUMP_IF_TRUE; \
            DECODE_SLABEL; \
            sp--; \
            if (outcome == jump_on) { \
                ip += off; \
            } \
            PENDING_CHECK(); \
            DISPATCH(); \
        } \
        SET_TOP(tv_obj_new_bool(outcome)); \
        DISPATCH(); \
    }

        SMALL_INT_ARITH(entry_binary_add, __builtin_add_overflow, +)
        SMALL_INT_ARITH(entry_binary_subtract, __builtin_sub_overflow, -)
        // Products of two small ints (untagged, checked for overflow and
        // for the small-int range) and of two floats.
        entry_binary_multiply: {
            tv_obj_t rhs = POP();
            tv_obj_t lhs = TOP();
            tv_int_t r;
            if (tv_obj_is_small_int(lhs & rhs) &&
                !__builtin_mul_overflow(tv_obj_small_int_value(lhs), tv_obj_small_int_value(rhs), &r) &&
                tv_small_int_fits(r)) {
                SET_TOP(tv_obj_new_small_int(r));
                DISPATCH();
            }
            if (tv_obj_is_float(lhs) && tv_obj_is_float(rhs)) {
                SET_TOP(tv_obj_new_float(tv_obj_float_get(lhs) * tv_obj_float_get(rhs)));
                DISPATCH();
            }
            MARK();
            SET_TOP(tv_binary_op((tv_binary_op_t)(ip[-1] - TV_BC_BINARY_OP_MULTI), lhs, rhs));
            DISPATCH();
        }
        // A quotient of two floats when the divisor is not zero (which
        // raises, in the float type).
        entry_binary_true_divide: {
            tv_obj_t rhs = POP();
            tv_obj_t lhs = TOP();
            if (tv_obj_is_float(lhs) && tv_obj_is_float(rhs) && tv_obj_float_get(rhs) != 0.0f) {
                SET_TOP(tv_obj_new_float(tv_obj_float_get(lhs) / tv_obj_float_get(rhs)));
                DISPATCH();
            }
            MARK();
            SET_TOP(tv_binary_op((tv_binary_op_t)(ip[-1] - TV_BC_BINARY_OP_MULTI), lhs, rhs));
            DISPATCH();
        }
        SMALL_INT_COMPARE(entry_binary_less, <, TV_BINARY_OP_LESS)
        SMALL_INT_COMPARE(entry_binary_more, >, TV_BINARY_OP_MORE)
        SMALL_INT_COMPARE(entry_binary_less_equal, <=, TV_BINARY_OP_LESS_EQUAL)
        SMALL_INT_COMPARE(entry_binary_more_equal, >=, TV_BINARY_OP_MORE_EQUAL)
        SMALL_INT_COMPARE(entry_binary_equal, ==, TV_BINARY_OP_EQUAL)
        SMALL_INT_COMPARE(entry_binary_not_equal, !=, TV_BINARY_OP_NOT_EQUAL)
#undef SMALL_INT_ARITH
#undef SMALL_INT_COMPARE

#define FAST_HANDLERS(k) \
    entry_load_fast_##k : { \
        tv_obj_t v = fastn[-(k)]; \
        if (TV_UNLIKELY(v == TV_OBJ_ABSENT)) { \
            MARK(); \
            raise_unbound_local(); \
        } \
        PUSH(v); \
        DISPATCH(); \
    } \
    entry_store_fast_##k : { \
        fastn[-(k)] = POP(); \
        DISPATCH(); \
    }
        FAST_HANDLERS(0)
        FAST_HANDLERS(1)
        FAST_HANDLERS(2)
        FAST_HANDLERS(3)
        FAST_HANDLERS(4)
        FAST_HANDLERS(5)
        FAST_HANDLERS(6)
        FAST_HANDLERS(7)
        FAST_HANDLERS(8)
        FAST_HANDLERS(9)
        FAST_HANDLERS(10)
        FAST_HANDLERS(11)
        FAST_HANDLERS(12)
        FAST_HANDLERS(13)
        FAST_HANDLERS(14)
        FAST_HANDLERS(15)
#undef FAST_HANDLERS

#undef DISPATCH
        }
    }
}

// The handler for the whole frame: an exception from the loop gets this
// frame's traceback entry and context, then goes to the innermost handler
// block that can take it, or leaves the frame.
tv_vm_return_kind_t tv_execute_bytecode(tv_code_state_t *cs, tv_obj_t inject_exc_in) {
    volatile tv_obj_t inject_exc = inject_exc_in; // cleared once delivered
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            tv_vm_return_kind_t kind = vm_run(cs, &inject_exc);
            nlr_pop();
            return kind;
        } else {
            // An exception reached this frame.
            tv_exc_stack_t *exc_stack = tv_code_state_exc_stack(cs);
            tv_obj_t exc = tv_obj_from_ptr(nlr.ret_val);
            const uint8_t *at = cs->ip;
            uint8_t op = at != nullptr ? *at : 0;
            // A StopIteration out of FOR_ITER ends the loop, out of
            // YIELD_FROM it gives the delegation's value; both saved sp.
            if ((op == TV_BC_FOR_ITER || op == TV_BC_YIELD_FROM) && tv_obj_exception_match(exc, &tv_type_StopIteration)) {
                const uint8_t *ip = at + 1;
                tv_obj_t *sp = cs->sp;
                if (op == TV_BC_FOR_ITER) {
                    int off = tv_decode_label(&ip, false);
                    ip += off;
                    sp -= 4;
                } else {
                    sp--;
                    *sp = tv_obj_exception_get_value(exc);
                }
                cs->sp = sp;
                cs->ip = ip;
                continue;
            }
            bool reraise = op == TV_BC_END_FINALLY || op == TV_BC_RAISE_LAST;
            if (reraise && op == TV_BC_RAISE_LAST && active_exception(cs) != exc) {
                reraise = false; // "no active exception to reraise" is a new one
            }
            if (!reraise) {
                add_traceback(cs, exc);
                bool here = op == TV_BC_RAISE_OBJ || op == TV_BC_RAISE_FROM;
                set_context(exc, active_exception(cs), !here);
            }
            // Handlers whose own code raised are done with.
            while (cs->exc_sp_idx > 0 && exc_stack[cs->exc_sp_idx - 1].handler <= at) {
                cs->exc_sp_idx--;
            }
            if (cs->exc_sp_idx == 0) {
                cs->state[0] = exc;
                return TV_VM_RETURN_EXCEPTION;
            }
            tv_exc_stack_t *e = &exc_stack[cs->exc_sp_idx - 1];
            tv_obj_t *sp = (tv_obj_t *)(e->val_sp & ~(uintptr_t)3);
            e->prev_exc = exc;
            *++sp = exc;
            cs->sp = sp;
            cs->ip = e->handler;
            inject_exc = TV_OBJ_ABSENT;
        }
    }
}
