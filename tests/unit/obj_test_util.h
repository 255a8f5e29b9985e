// Helpers for tests of the object layer: print an object into a std::string
// and run code that is expected to raise, reporting the exception's type and
// message text.
#pragma once

#include <string>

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
        r.message = tv_test_print(exc, PRINT_STR);
    }
    return r;
}
