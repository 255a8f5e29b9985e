// The interpreter's global state record tv_state_ctx: the thread part (C and
// Python stacks, heap lock), the collector's root record (every word the
// collector must treat as a root, as named fields), the VM part and the
// memory part owned by the collected heap (py/gc.cpp). Only the run cycle
// resets it; every subsystem reaches it through the TV_STATE_* macros.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/map.h"
#include "py/objlist.h"

struct nlr_buf_t;
struct nlr_jump_callback_node_t;
struct qstr_pool_t;
struct qstr_pool_t;
struct tv_vfs_mount_t;

// One area of the collected heap: its tables and its pool of 16-byte blocks.
// The first area is embedded in the memory state; added areas keep this
// record in the first bytes of the outer-heap block they were built in.
struct tv_state_mem_area_t {
    tv_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;    // 2 bits per block
    size_t gc_alloc_table_byte_len;   // A bytes: the area has 4*A blocks
    uint8_t *gc_finaliser_table_start; // 1 bit per block
    uint8_t *gc_collect_table_start;   // 1 bit per block: trace this allocation
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;     // no free block lies before this table byte
    size_t gc_last_used_block;         // upper bound of the highest block in use
};
static_assert(sizeof(void *) == 4, "the heap's layout assumes a 32-bit word");
static_assert(sizeof(tv_state_mem_area_t) == 36, "an added area's record is 36 bytes");

#define TV_GC_MARK_STACK_SIZE 64
#define TV_GC_RUN_HINT_AREAS 8   // areas (from the first) that keep run-length hints
#define TV_GC_RUN_HINT_CLASSES 16 // run-length classes of those hints (py/gc.cpp)

// Where multi-block searches of one area may start (py/gc.cpp keeps them
// true): for each run-length class, no free run of at least len[c] blocks
// starts before block start[c].
struct tv_gc_run_hints_t {
    size_t start[TV_GC_RUN_HINT_CLASSES];
    size_t len[TV_GC_RUN_HINT_CLASSES];
    uint32_t raised; // bit c set: start[c] may be above 0
};
static_assert(TV_GC_RUN_HINT_CLASSES <= 32, "one bit of `raised` per class");

struct tv_state_mem_t {
    tv_state_mem_area_t area; // the first area
    int gc_stack_overflow;
    size_t gc_block_stack[TV_GC_MARK_STACK_SIZE];
    tv_state_mem_area_t *gc_area_stack[TV_GC_MARK_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    tv_state_mem_area_t *gc_last_free_area;
    tv_gc_run_hints_t gc_run_hint[TV_GC_RUN_HINT_AREAS]; // for the first areas
    tv_gc_run_hints_t gc_area_run_hint; // the same facts about whole areas: start is a position in the list
    uintptr_t gc_pools_low;  // while marking: lowest pool address of all areas
    uintptr_t gc_pools_span; // and the bytes from it to the highest pool end
};

struct tv_state_thread_t {
    char *stack_top;    // highest address of the C stack, scanned as a root
    size_t stack_limit; // usable C-stack bytes
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth; // bit 0: collecting; the bits above count heap locks
    uint8_t warnings_action;
};

// Every word the collector marks from before it looks at the stacks. The
// record is scanned word by word from its first to its last byte, so a field
// added here is a root without any further registration; a field that holds
// no heap pointer belongs in the thread or VM part instead. Embedded objects
// (the emergency exception records) are scanned with all their words.
struct tv_state_roots_t {
    void *dict_locals;
    void *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    // Interned strings (py/qstr.cpp): the newest pool, whose prev links keep
    // the older runtime pools alive, and the text chunk being filled, whose
    // not yet referenced tail only this word keeps.
    const qstr_pool_t *last_pool;
    char *qstr_last_chunk;
    // The lookup index of the runtime names (py/qstr.cpp), an untraced
    // block of numbers beside the pools; null while there is none.
    uint32_t *qstr_index;
    // Exception records that exist without heap (py/objexcept.cpp): the
    // fall-backs used when a new exception or traceback cannot be
    // allocated, and the two exceptions raised on behalf of other contexts
    // (the interrupt character, a reload request).
    tv_obj_exception_t tv_emergency_exception_obj;
    tv_obj_traceback_t tv_emergency_traceback_obj;
    tv_obj_exception_t tv_kbd_exception;
    tv_obj_exception_t tv_reload_exception;
    // The runtime (py/runtime.cpp): the exception another context asks the
    // interpreter to raise at its next check (read and swapped atomically),
    // the value of the StopIteration that ended the last iteration, the
    // optional builtins overrides, sys.modules and the __main__ namespace.
    volatile uintptr_t tv_pending_exception;
    uintptr_t stop_iteration_arg;
    tv_obj_dict_t *tv_module_builtins_override_dict;
    tv_obj_dict_t tv_loaded_modules_dict;
    tv_obj_dict_t dict_main;
    // sys.argv, and the sys attributes that may be replaced (index
    // TV_SYS_MUTABLE_PATH holds sys.path).
    tv_obj_list_t tv_sys_argv_obj;
    uintptr_t sys_mutable[1];
    // The line editor's history (shared/readline/readline.cpp): heap copies
    // of the last entered lines, newest first.
    const char *readline_hist[8];
    // The virtual file system (extmod/vfs.cpp): the mount table's head, the
    // volume of the current directory and the current directory's path
    // (null: "/"). Records made by storage.mount live on the heap.
    tv_vfs_mount_t *vfs_mount_table;
    tv_vfs_mount_t *vfs_cur;
    char *cwd_path;
};
static_assert(sizeof(tv_state_roots_t) % sizeof(void *) == 0 && alignof(tv_state_roots_t) >= 4,
              "the root record is scanned as whole aligned words");

struct tv_state_vm_t {
    // MemoryError's message when the heap cannot hold it (py/malloc.cpp):
    // the text, a str record over it and a one-item args tuple, all outside
    // the heap. Nothing here points into the heap.
    char memory_error_text[64];
    uintptr_t memory_error_str[4];
    uintptr_t memory_error_args[3];
    size_t qstr_last_alloc; // bytes in qstr_last_chunk
    size_t qstr_last_used;  // bytes of it already used
    size_t qstr_index_bits;     // qstr_index has 2**bits slots
    size_t qstr_index_retry_at; // runtime names before an index is tried again
    unsigned tv_optimise_value;
    // Hash bytes of recently hashed run-time qstrs, so that attribute and
    // keyword lookups need not walk the pool chain: (q << 8) | hash at
    // index q % 64, 0 when empty (py/qstr.cpp).
    uint32_t qstr_hash_cache[64];
};

struct tv_state_ctx_t {
    tv_state_thread_t thread;
    tv_state_roots_t roots;
    tv_state_vm_t vm;
    tv_state_mem_t mem;
};

extern tv_state_ctx_t tv_state_ctx;

#define TV_STATE_THREAD(x) (tv_state_ctx.thread.x)
#define TV_STATE_ROOT(x) (tv_state_ctx.roots.x)
#define TV_STATE_VM(x) (tv_state_ctx.vm.x)
#define TV_STATE_MEM(x) (tv_state_ctx.mem.x)
