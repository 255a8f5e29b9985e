// Interpreter instance set-up and teardown: the state record is cleared, the
// C-stack check is armed from the thread's stack, the Python stack and the
// first heap area come from the outer heap, and tv_init builds the runtime.
#include "supervisor/interp_instance.h"

#include <string.h>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"

namespace {

// Depth kept free below the check's limit: it must hold the deepest stretch
// of C frames between two checks (a class instantiated from Python code
// passes the call, the type's call slot and __init__'s lookup before the
// next check) plus raising the RuntimeError. The board's Thumb-2 frames fit
// in 1024 bytes. The host's x86 frames are larger (about 560 bytes for one
// plain Python call against the board's ~250), and the sanitizer build's
// frames and non-local return larger still, so they keep more out of their
// larger main-thread stacks.
#if defined(FL_SANITIZE)
constexpr size_t kStackMargin = 64 * 1024;
#elif defined(__arm__)
constexpr size_t kStackMargin = 1024;
#else
constexpr size_t kStackMargin = 16 * 1024;
#endif

void *heap_block = nullptr;
void *pystack_block = nullptr;

// A block of `size` bytes, or of `dflt` bytes when that fails; *got says
// which.
void *allocate_memory(size_t size, size_t dflt, size_t *got) {
    void *block = port_malloc(size, false);
    *got = size;
    if (block == nullptr && size != dflt) {
        block = port_malloc(dflt, false);
        *got = dflt;
    }
    return block;
}

} // namespace

bool interp_instance_start(size_t heap_bytes, size_t pystack_bytes) {
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
    char *top = reinterpret_cast<char *>(port_stack_get_top());
    char *limit = reinterpret_cast<char *>(port_stack_get_limit());
    TV_STATE_THREAD(stack_top) = top;
    TV_STATE_THREAD(stack_limit) = static_cast<size_t>(top - limit) - kStackMargin;

    size_t pystack_size;
    pystack_block = allocate_memory(pystack_bytes ? pystack_bytes : INTERP_DEFAULT_PYSTACK_BYTES,
                                    INTERP_DEFAULT_PYSTACK_BYTES, &pystack_size);
    size_t heap_size;
    heap_block = allocate_memory(heap_bytes ? heap_bytes : INTERP_DEFAULT_HEAP_BYTES, INTERP_DEFAULT_HEAP_BYTES,
                                 &heap_size);
    if (pystack_block == nullptr || heap_block == nullptr) {
        port_free(pystack_block);
        port_free(heap_block);
        pystack_block = heap_block = nullptr;
        return false;
    }
    tv_pystack_init(pystack_block, static_cast<char *>(pystack_block) + pystack_size);
    gc_init(heap_block, static_cast<char *>(heap_block) + heap_size);
    tv_init();
    filesystem_install_mount_table(); // the drive, when there is one, is "/"
    return true;
}

void interp_instance_stop() {
    tv_deinit();
    qstr_reset();
    gc_deinit();
    port_free(heap_block);
    port_free(pystack_block);
    heap_block = pystack_block = nullptr;
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
}
