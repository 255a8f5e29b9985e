// Helpers for tests of the object layer: print an object into a std::string
// and run code that is expected to raise, reporting the exception's type and
// message text.
#pragma once

#include <string>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/vstr.h"
#include "tests/unit/vm_fixture.h"

// A heap, Python stack and state, with the interned-string pools reset for
// a fresh run.
class TvObjFixture : public TvVmFixture {
protected:
    void SetUp() override {
        TvVmFixture::SetUp();
        qstr_init();
    }
    void TearDown() override {
        qstr_reset();
        TvVmFixture::TearDown();
    }
};

inline std::string tv_test_print(tv_obj_t o, tv_print_kind_t kind) {
    vstr_t vstr;
    tv_print_t print;
    vstr_init_print(&vstr, 16, &print);
    tv_obj_print_helper(&print, o, kind);
    std::string out(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return out;
}

// Takes every free block of the heap (and stops it growing), keeping the
// blocks alive through a chain rooted in the state record. Returns the
// number of blocks taken. tv_test_release_heap gives them back.
TV_NOINLINE inline size_t tv_test_fill_heap() {
    tv_test_outer_heap_largest = 0;
    size_t n = 0;
    for (;;) {
        void **node = (void **)m_malloc_maybe(16);
        if (node == nullptr) {
            return n;
        }
        node[0] = TV_STATE_ROOT(dict_locals);
        TV_STATE_ROOT(dict_locals) = node;
        n++;
    }
}

inline void tv_test_release_heap() {
    TV_STATE_ROOT(dict_locals) = nullptr;
    tv_test_outer_heap_largest = 64 * 1024;
    tv_test_scrub_stack();
    gc_collect();
}

struct TvRaised {
    bool raised = false;
    const tv_obj_type_t *type = nullptr;
    std::string message; // str() of the exception
};

template <typename F>
TvRaised tv_test_catch(F &&f) {
    TvRaised r;
    void *thrown = nullptr;
    r.raised = tv_test_raises(f, &thrown);
    if (r.raised && thrown != nullptr) {
        tv_obj_t exc = tv_obj_from_ptr(thrown);
        r.type = tv_obj_get_type(exc);
        // Printed into a fixed buffer: the heap may be exhausted here.
        char buf[512];
        vstr_t vstr;
        vstr_init_fixed_buf(&vstr, sizeof(buf), buf);
        tv_print_t print = {&vstr, vstr_print_strn};
        tv_obj_print_helper(&print, exc, PRINT_STR);
        r.message.assign(vstr.buf, vstr.len);
    }
    return r;
}
