// Long big-integer multiplications let the rest of the system through:
// queued background work runs, and a keyboard interrupt posted before or
// during the product is raised from inside it instead of after it.
#include <atomic>
#include <string>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "tests/unit/vm_run_util.h"

namespace {

using MpzPending = TvVmRunFixture;

// A 2000-digit (decimal) integer: its square takes hundreds of rows.
tv_obj_t big_operand() {
    std::string digits(2000, '7');
    return tv_parse_num_integer(digits.data(), digits.size(), 10, nullptr);
}

std::atomic<int> callbacks_run{0};
background_callback_t queued_callback;

void count_callback(void *) {
    callbacks_run++;
}

TEST_F(MpzPending, AKeyboardInterruptLandsInsideALongMultiplication) {
    tv_obj_t a = big_operand();
    ASSERT_TRUE(tv_obj_is_int_object(a));
    tv_sched_keyboard_interrupt();
    void *thrown = nullptr;
    volatile tv_obj_t product = TV_OBJ_ABSENT;
    bool raised = tv_test_raises([&] { product = tv_binary_op(TV_BINARY_OP_MULTIPLY, a, a); }, &thrown);
    ASSERT_TRUE(raised) << "the product was finished before the interrupt was seen";
    EXPECT_EQ(product, TV_OBJ_ABSENT);
    EXPECT_TRUE(tv_obj_exception_match(tv_obj_from_ptr(thrown), &tv_type_KeyboardInterrupt));
    // Nothing is pending afterwards: the same product now completes.
    tv_obj_t again = tv_binary_op(TV_BINARY_OP_MULTIPLY, a, a);
    EXPECT_TRUE(tv_obj_is_int_object(again));
}

TEST_F(MpzPending, QueuedBackgroundWorkRunsDuringALongMultiplication) {
    tv_obj_t a = big_operand();
    callbacks_run = 0;
    background_callback_add(&queued_callback, count_callback, nullptr);
    tv_obj_t product = tv_binary_op(TV_BINARY_OP_MULTIPLY, a, a);
    EXPECT_TRUE(tv_obj_is_int_object(product));
    EXPECT_EQ(callbacks_run.load(), 1);
    EXPECT_FALSE(background_callback_pending());
}

} // namespace
