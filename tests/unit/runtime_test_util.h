// Helpers for the runtime's tests: a fixture with a fresh run (heap, Python
// stack, qstr pools and tv_init), building int objects from text-free C
// values, and the repr of any result as a std::string.
#pragma once

#include <string>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/unit/obj_test_util.h"

class TvRuntimeFixture : public TvObjFixture {
protected:
    void SetUp() override {
        TvObjFixture::SetUp();
        tv_init();
    }
    void TearDown() override {
        tv_deinit();
        TvObjFixture::TearDown();
    }
};

inline std::string tv_test_repr(tv_obj_t o) {
    return tv_test_print(o, PRINT_REPR);
}

inline tv_obj_t tv_test_int(tv_int_t v) {
    return tv_obj_new_small_int(v);
}

// "TypeError: message" for an exception raised by f, "" when none was.
template <typename F>
std::string tv_test_error(F &&f) {
    TvRaised r = tv_test_catch(f);
    if (!r.raised) {
        return "";
    }
    return std::string(qstr_str(r.type->name)) + ": " + r.message;
}
