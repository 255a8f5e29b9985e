// A whole interpreter instance for benchmarks that run runtime operations:
// a 1 MiB heap, a 4 KiB Python stack and the runtime state, set up for the
// lifetime of one Run object.
#pragma once

#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

class Run {
public:
    Run() {
        tv_test_vm_init(&heap_, &pystack_, 1 << 20, 4096);
        tv_init();
    }
    ~Run() {
        tv_deinit();
        qstr_reset();
        tv_test_vm_deinit(heap_, pystack_);
    }

private:
    void *heap_;
    void *pystack_;
};
