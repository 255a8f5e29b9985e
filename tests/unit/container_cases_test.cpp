// The container types against CPython 3.11: a generated table of statements
// (tools/gen_container_cases.py) run through the small evaluator of
// tests/unit/container_eval.h, covering list, tuple, range, slice, dict,
// OrderedDict, set, frozenset, deque and the iterator types.
#include <gtest/gtest.h>

#include "tests/unit/container_eval.h"

namespace {

struct ContainerCase {
    const char *code;
    const char *expected;
};

#include "tests/unit/container_cases.inc"

class ContainerCases : public TvRuntimeFixture {};

TEST_F(ContainerCases, ContainersBehaveAsCPythonOnTheCaseTable) {
    for (const ContainerCase &c : CONTAINER_CASES) {
        std::string message;
        std::string got = tv_test_eval(c.code, &message);
        EXPECT_EQ(got, c.expected) << c.code << (got[0] == '!' ? " raised: " + message : "");
    }
}

} // namespace
