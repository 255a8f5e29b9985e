// Programs run through the compiler and the interpreter, compared with the
// output CPython gives for them (tests/unit/vm_cases.inc, written by
// tools/gen_vm_cases.py): control flow, handler blocks, unwinding,
// exception chaining, generators, closures and argument passing.
#include "tests/unit/vm_run_util.h"

namespace {

struct VmCase {
    const char *name;
    const char *source;
    const char *expected;
};

constexpr VmCase kVmCases[] = {
#include "tests/unit/vm_cases.inc"
};

class VmCases : public TvVmRunFixture, public ::testing::WithParamInterface<VmCase> {};

TEST_P(VmCases, PrintsWhatCPythonPrints) {
    const VmCase &c = GetParam();
    EXPECT_EQ(run(c.source), c.expected) << c.source;
}

INSTANTIATE_TEST_SUITE_P(Programs, VmCases, ::testing::ValuesIn(kVmCases),
                         [](const ::testing::TestParamInfo<VmCase> &info) { return std::string(info.param.name); });

} // namespace
