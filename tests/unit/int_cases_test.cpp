// Every binary operator on ints across the small-integer and big-integer
// boundaries, against results CPython computed (tests/unit/int_cases.inc,
// written by tools/gen_number_cases.py).
#include "tests/unit/number_test_util.h"

static const TvNumberCase int_cases[] = {
#include "tests/unit/int_cases.inc"
};

using IntCases = TvRuntimeFixture;

TEST_F(IntCases, every_operator_matches_python_across_the_small_int_boundary) {
    for (const TvNumberCase &c : int_cases) {
        tv_test_check_number_case(c);
        if (HasFailure()) {
            break; // one wrong case is enough to read
        }
    }
}
