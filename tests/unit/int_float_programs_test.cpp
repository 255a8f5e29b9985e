// Whole programs on ints, floats, complex numbers and math, compiled and
// run by the interpreter, against the output CPython 3.11 prints
// (tests/unit/number_programs.inc, written by tools/gen_number_programs.py).
#include "tests/unit/vm_run_util.h"

namespace {

struct NumberProgram {
    const char *name;
    const char *src;
    const char *expected;
};

const NumberProgram number_programs[] = {
#include "tests/unit/number_programs.inc"
};

class NumberPrograms : public TvVmRunFixture, public ::testing::WithParamInterface<NumberProgram> {};

TEST_P(NumberPrograms, print_what_python_prints) {
    EXPECT_EQ(run(GetParam().src), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Programs, NumberPrograms, ::testing::ValuesIn(number_programs),
                         [](const ::testing::TestParamInfo<NumberProgram> &info) { return std::string(info.param.name); });

} // namespace
