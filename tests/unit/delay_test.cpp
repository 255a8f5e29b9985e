// The sleeping delay under time.sleep: it lasts as long as asked, keeps the
// background queue running, and ends at once when an exception is posted
// from another thread (Ctrl-C), after which time.sleep raises it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "py/runtime.h"
#include "shared-module/time/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "tests/unit/runtime_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class Delay : public TvRuntimeFixture {
protected:
    void SetUp() override {
        TvRuntimeFixture::SetUp();
        port_init();
        background_callback_run_all();
    }
    void TearDown() override {
        tv_handle_pending(false); // drop anything a test left pending
        TvRuntimeFixture::TearDown();
    }
};

TEST_F(Delay, LastsAsLongAsAskedWithoutRunningLate) {
    auto start = Clock::now();
    tv_hal_delay_ms(60);
    long long took = ms_since(start);
    EXPECT_GE(took, 59);
    EXPECT_LT(took, 1000); // generous for a loaded machine
    start = Clock::now();
    tv_hal_delay_ms(0);
    EXPECT_LT(ms_since(start), 50);
}

std::atomic<int> callback_runs;
background_callback_t queued_from_thread;
void count_run(void *) { callback_runs++; }

TEST_F(Delay, RunsBackgroundWorkQueuedWhileSleeping) {
    callback_runs = 0;
    queued_from_thread = background_callback_t{};
    std::thread other([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        background_callback_add(&queued_from_thread, count_run, nullptr);
    });
    tv_hal_delay_ms(150);
    other.join();
    EXPECT_EQ(callback_runs.load(), 1);
}

TEST_F(Delay, EndsAtOnceWhenCtrlCArrives) {
    std::thread other([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        tv_sched_keyboard_interrupt();
        port_wake_main_task(); // what the console's receive interrupt does
    });
    auto start = Clock::now();
    tv_hal_delay_ms(20000);
    long long took = ms_since(start);
    other.join();
    EXPECT_LT(took, 2000);
    EXPECT_NE(TV_STATE_ROOT(tv_pending_exception), (uintptr_t)TV_OBJ_ABSENT);
}

TEST_F(Delay, AnExceptionAlreadyPendingMeansNoSleepAndSleepRaisesIt) {
    tv_sched_keyboard_interrupt();
    auto start = Clock::now();
    void *thrown = nullptr;
    EXPECT_TRUE(tv_test_raises([] { common_hal_time_delay_ms(20000); }, &thrown));
    EXPECT_LT(ms_since(start), 500);
    EXPECT_EQ(tv_obj_from_ptr(thrown), tv_obj_from_ptr(&TV_STATE_ROOT(tv_kbd_exception)));
    EXPECT_EQ(TV_STATE_ROOT(tv_pending_exception), (uintptr_t)TV_OBJ_ABSENT);
}

} // namespace
