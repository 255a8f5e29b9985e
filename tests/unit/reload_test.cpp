// Auto-reload's rules: a trigger interrupts the program once and restarts
// the quiet period; suspend reasons and a disabled auto-reload ignore
// triggers; the quiet period is 750 ms. And the start-up window's length
// from its setting, with the default for values it cannot use.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "py/state.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"

namespace {

// Drives the auto-reload state through its public calls and watches two outputs: whether a restart
// is pending or ready, and whether the reload exception sits in the interpreter's pending slot.
// This state is global, so the fixture sets it before each test and undoes it afterwards. The
// quiet period runs in real time, and two tests sleep 800 ms to outlast its 750 ms. The safe-mode
// delay at the end is a plain conversion and needs no fixture.
class Reload : public ::testing::Test {
protected:
    void SetUp() override {
        autoreload_enable();
        TV_STATE_ROOT(tv_pending_exception) = 0;
    }
    void TearDown() override {
        // Lifts both suspend reasons used here, so a test that stopped early cannot leave the next
        // one suspended.
        autoreload_resume(AUTORELOAD_SUSPEND_REPL | AUTORELOAD_SUSPEND_USB);
        autoreload_disable();
        TV_STATE_ROOT(tv_pending_exception) = 0;
        supervisor_set_run_reason(RUN_REASON_STARTUP);
    }
    bool reload_requested() {
        // Compares identity: the slot must hold the address of the one reload exception object.
        return TV_STATE_ROOT(tv_pending_exception) == tv_obj_from_ptr(&TV_STATE_ROOT(tv_reload_exception));
    }
};

TEST_F(Reload, TheFirstTriggerInterruptsAndLaterOnesOnlyRestartTheQuietPeriod) {
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
    EXPECT_TRUE(reload_requested());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    EXPECT_FALSE(autoreload_ready());
    // Leaves 50 ms of slack for the time since the trigger.
    EXPECT_GT(autoreload_ms_left(), 700u);
    // Empties the slot so that a second interruption would be visible.
    TV_STATE_ROOT(tv_pending_exception) = 0;
    autoreload_trigger();
    EXPECT_FALSE(reload_requested()) << "a pending trigger does not interrupt again";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(autoreload_ready());
    EXPECT_EQ(autoreload_ms_left(), 0u);
    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
    // The quiet period has run out, yet without a pending trigger there is nothing to be ready
    // for.
    EXPECT_FALSE(autoreload_ready());
}

TEST_F(Reload, SuspendedOrDisabledAutoReloadIgnoresTriggers) {
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    // Resumed before disabling, so the next trigger is stopped by the disabled state alone.
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    autoreload_disable();
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(reload_requested());
    EXPECT_FALSE(autoreload_is_enabled());
}

TEST_F(Reload, ASuspendReasonHoldsOffAPendingRestart) {
    autoreload_trigger();
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_FALSE(autoreload_ready()) << "the host is still writing";
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    // Ready at once: the quiet period went on running during the suspension and does not start
    // over.
    EXPECT_TRUE(autoreload_ready());
}

TEST_F(Reload, EnablingForgetsAPendingTrigger) {
    autoreload_trigger();
    autoreload_enable();
    EXPECT_FALSE(autoreload_pending());
}

TEST_F(Reload, ReloadInitiateSetsTheReasonAndPostsTheReloadException) {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_SUPERVISOR_RELOAD);
    EXPECT_TRUE(reload_requested());
}

TEST(SafeModeWindow, TheDelaySettingBecomesMillisecondsOrTheDefault) {
    const struct {
        float seconds;
        uint32_t ms;
    } cases[] = {
        {1.0f, 1000},     {0.0f, 0},         {2.5f, 2500},      {0.25f, 250},  {-1.0f, 1000},
        {NAN, 1000},      {INFINITY, 1000},  {-INFINITY, 1000}, {5e6f, 1000},  {4294967.0f, 4294967000u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(safe_mode_delay_ms(c.seconds), c.ms) << c.seconds;
    }
}

} // namespace
