// Test support for everything that needs the interpreter's memory: a fixture
// that gives each test a fresh collected heap, Python stack and state, and
// helpers to run code under a non-local-return handler and to scrub stale
// pointers off the C stack. Heap growth takes areas from the port's outer
// heap, which tests can cap (tests/unit/outer_heap_knobs.h).
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/state.h"
#include "tests/unit/outer_heap_knobs.h"

extern int tv_test_safe_mode_reason;      // last reason passed to tv_core_enter_safe_mode

// Sets up a heap of heap_bytes (taken from the C heap, as the run cycle takes
// it from the outer heap) and a Python stack, with the C stack's top found
// from the thread's attributes so that gc_collect scans the whole stack.
inline void tv_test_vm_init(void **heap_out, void **pystack_out, size_t heap_bytes, size_t pystack_bytes) {
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
    pthread_attr_t attr;
    void *stack_addr = nullptr;
    size_t stack_size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &stack_addr, &stack_size);
    pthread_attr_destroy(&attr);
    TV_STATE_THREAD(stack_top) = (char *)(((uintptr_t)stack_addr + stack_size) & ~(uintptr_t)3);
    *heap_out = malloc(heap_bytes);
    *pystack_out = malloc(pystack_bytes);
    gc_init(*heap_out, (char *)*heap_out + heap_bytes);
    tv_pystack_init(*pystack_out, (char *)*pystack_out + pystack_bytes);
    qstr_init();
}

inline void tv_test_vm_deinit(void *heap, void *pystack) {
    qstr_reset();
    gc_deinit();
    free(heap);
    free(pystack);
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
}

// A fixture with a heap of HeapBytes. Tests that need another size derive
// from TvHeapFixture<N>.
template <size_t HeapBytes = 64 * 1024, size_t PystackBytes = 2048>
class TvHeapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tv_test_outer_heap_largest = 64 * 1024;
        tv_test_vm_init(&heap_, &pystack_, HeapBytes, PystackBytes);
    }
    void TearDown() override {
        tv_test_vm_deinit(heap_, pystack_);
        EXPECT_EQ(tv_test_outer_heap_blocks, 0u) << "an added area was not given back";
    }
    void *heap_ = nullptr;
    void *pystack_ = nullptr;
};
using TvVmFixture = TvHeapFixture<>;

// Runs f under a handler. Returns true when it raised (the thrown value is
// stored in *thrown), false when it returned normally; either way the
// handler is gone afterwards. A failed ASSERT_* inside f just returns from
// f, so it is safe there. f must not keep objects with destructors alive
// across a call that can raise (the jump skips destructors).
template <typename F>
bool tv_test_raises(F &&f, void **thrown = nullptr) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return false;
    }
    if (thrown != nullptr) {
        *thrown = nlr.ret_val;
    }
    return true;
}

// Overwrites the unused C stack below the caller with zeros, so that stale
// copies of pointers left by earlier calls cannot keep objects alive in a
// following collection. Call it right before gc_collect in tests that check
// that something is reclaimed. It is not instrumented: the sanitizer's red
// zones around the buffer would leave words of the frame unscrubbed, where
// the collection's own frame later lies.
__attribute__((no_sanitize_address)) TV_NOINLINE inline void tv_test_scrub_stack() {
    volatile char scratch[32 * 1024];
    for (size_t i = 0; i < sizeof(scratch); i++) {
        scratch[i] = 0;
    }
}

// A printer that appends to *out. The string is host memory: keep it
// outside regions that can raise, since a jump skips destructors.
inline tv_print_t tv_test_string_printer(std::string *out) {
    return {out, [](void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }};
}
