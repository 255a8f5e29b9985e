// Float arithmetic and comparisons with floats, ints and big ints, against
// CPython's results rounded as a 30-bit word holds them
// (tests/unit/float_cases.inc, written by tools/gen_number_cases.py).
#include "tests/unit/number_test_util.h"

static const TvNumberCase float_cases[] = {
#include "tests/unit/float_cases.inc"
};

using FloatCases = TvRuntimeFixture;

TEST_F(FloatCases, arithmetic_with_floats_and_ints_matches_python_in_single_precision) {
    for (const TvNumberCase &c : float_cases) {
        tv_test_check_number_case(c);
        if (HasFailure()) {
            break;
        }
    }
}
