// Whole programs on classes, compiled and run by the interpreter, against
// the output CPython 3.11 prints (tests/unit/class_programs.inc, written by
// tools/gen_class_programs.py).
#include "tests/unit/vm_run_util.h"

namespace {

struct ClassProgram {
    const char *name;
    const char *src;
    const char *expected;
};

const ClassProgram class_programs[] = {
#include "tests/unit/class_programs.inc"
};

class ClassPrograms : public TvVmRunFixture, public ::testing::WithParamInterface<ClassProgram> {};

TEST_P(ClassPrograms, print_what_python_prints) {
    EXPECT_EQ(run(GetParam().src), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Programs, ClassPrograms, ::testing::ValuesIn(class_programs),
                         [](const ::testing::TestParamInfo<ClassProgram> &info) { return std::string(info.param.name); });

} // namespace
