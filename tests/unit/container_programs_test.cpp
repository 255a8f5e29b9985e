// Whole programs on the containers, compiled and run by the interpreter,
// against the output CPython 3.11 prints (tests/unit/container_programs.inc,
// written by tools/gen_container_programs.py).
#include "tests/unit/vm_run_util.h"

namespace {

struct ContainerProgram {
    const char *name;
    const char *src;
    const char *expected;
};

const ContainerProgram container_programs[] = {
#include "tests/unit/container_programs.inc"
};

class ContainerPrograms : public TvVmRunFixture, public ::testing::WithParamInterface<ContainerProgram> {};

TEST_P(ContainerPrograms, print_what_python_prints) {
    EXPECT_EQ(run(GetParam().src), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ContainerPrograms, ::testing::ValuesIn(container_programs),
                         [](const ::testing::TestParamInfo<ContainerProgram> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
