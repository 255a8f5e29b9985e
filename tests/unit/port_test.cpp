// The port's supervisor hooks: the time base, requested wake-ups and idling
// (a wake-up is never lost), the supervisor tick, stack bounds and the
// nested interrupt disable.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class Port : public ::testing::Test {
protected:
    void SetUp() override {
        port_init();
        // Start from a quiet event: consume any earlier wake-up.
        port_interrupt_after_ticks(0);
        port_idle_until_interrupt();
    }
};

TEST_F(Port, RawTicksAndMillisecondsFollowUptime) {
    auto raw_of = [](int64_t uptime) { return static_cast<uint64_t>(uptime) * 32768 / 31250 / 32; };
    // Readings bracketed by uptime readings, so scheduling cannot skew them.
    int64_t before = k_uptime_ticks();
    uint8_t sub = 0xFF;
    uint64_t raw = port_get_raw_ticks(&sub);
    uint64_t ms = supervisor_ticks_ms64();
    int64_t after = k_uptime_ticks();
    EXPECT_LT(sub, 32);
    EXPECT_GE(raw, raw_of(before));
    EXPECT_LE(raw, raw_of(after));
    EXPECT_GE(ms, raw_of(before) * 1000 / 1024);
    EXPECT_LE(ms, raw_of(after) * 1000 / 1024);
    EXPECT_EQ(supervisor_ticks_ms32(), static_cast<uint32_t>(supervisor_ticks_ms64()));
    EXPECT_GE(port_get_raw_ticks(nullptr), raw);
}

TEST_F(Port, IdleEndsAtTheRequestedWakeUp) {
    auto start = Clock::now();
    port_interrupt_after_ticks(102); // ~100 ms
    port_idle_until_interrupt();
    long long waited = ms_since(start);
    EXPECT_GE(waited, 95);
    EXPECT_LT(waited, 2000);
}

TEST_F(Port, TheEarliestRequestWinsAndIsForgottenAfterTheWait) {
    auto start = Clock::now();
    port_interrupt_after_ticks(10240); // 10 s
    port_interrupt_after_ticks(51);    // 50 ms: earlier, kept
    port_interrupt_after_ticks(5120);  // later: ignored
    port_idle_until_interrupt();
    EXPECT_LT(ms_since(start), 5000);
    // The request is forgotten: the next idle needs a new one (or a wake-up).
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port_wake_main_task();
    });
    start = Clock::now();
    port_idle_until_interrupt();
    EXPECT_GE(ms_since(start), 90);
    waker.join();
}

TEST_F(Port, AWakeUpFromAnotherThreadEndsTheIdle) {
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        port_wake_main_task();
    });
    auto start = Clock::now();
    port_interrupt_after_ticks(30720); // 30 s: the wake-up must come first
    port_idle_until_interrupt();
    EXPECT_LT(ms_since(start), 10000);
    waker.join();
}

TEST_F(Port, AWakeUpPostedAfterTheLastCheckButBeforeTheWaitIsNotLost) {
    // The main thread's pattern: look for work, find none, then idle. A
    // wake-up that arrives in between (here: before idle is even called) must
    // end the wait at once rather than be absorbed.
    port_wake_main_task();
    auto start = Clock::now();
    port_interrupt_after_ticks(5120); // 5 s if the wake-up were lost
    port_idle_until_interrupt();
    EXPECT_LT(ms_since(start), 1000);
    // It ended exactly one wait: the next one sleeps until its own wake-up.
    start = Clock::now();
    port_interrupt_after_ticks(51);
    port_idle_until_interrupt();
    EXPECT_GE(ms_since(start), 45);
}

TEST_F(Port, QueuingABackgroundCallbackWakesTheMainThread) {
    static background_callback_t cb;
    cb = background_callback_t{};
    std::thread isr([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        background_callback_add(&cb, [](void *) {}, nullptr);
    });
    auto start = Clock::now();
    port_interrupt_after_ticks(30720);
    port_idle_until_interrupt();
    EXPECT_LT(ms_since(start), 10000);
    isr.join();
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
}

TEST_F(Port, TheSupervisorTickRunsOnlyWhileEnabledAndQueuesTheBackgroundTick) {
    uint64_t before = supervisor_last_finished_tick();
    supervisor_enable_tick();
    supervisor_enable_tick(); // two users
    supervisor_disable_tick();
    // Still one user: the tick keeps queuing the background tick, which
    // wakes the idle thread.
    auto start = Clock::now();
    port_interrupt_after_ticks(30720);
    port_idle_until_interrupt();
    EXPECT_LT(ms_since(start), 10000);
    background_callback_run_all();
    EXPECT_GT(supervisor_last_finished_tick(), before);
    supervisor_disable_tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); // a tick already due may still land
    background_callback_run_all();
    port_interrupt_after_ticks(0);
    port_idle_until_interrupt();
    // Stopped: nothing wakes the thread before its own request.
    start = Clock::now();
    port_interrupt_after_ticks(51);
    port_idle_until_interrupt();
    EXPECT_GE(ms_since(start), 45);
    EXPECT_FALSE(background_callback_pending());
    supervisor_disable_tick(); // an extra disable is harmless
}

TEST_F(Port, StackBoundsEncloseTheMainThreadsFrames) {
    int local = 0;
    auto here = reinterpret_cast<uint32_t *>(&local);
    EXPECT_LT(port_stack_get_limit(), here);
    EXPECT_GT(port_stack_get_top(), here);
}

TEST_F(Port, BoardFactsAreFixed) {
    EXPECT_EQ(k_thread_priority_get(k_current_get()), 14);
    port_set_saved_word(0xAD0011AF);
    EXPECT_EQ(port_get_saved_word(), 0u);
    EXPECT_FALSE(port_boot_button_pressed());
}

TEST(McuInterrupts, DisableNestsAndOnlyTheLastEnableLetsHandlersIn) {
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_disable_interrupts();
    std::atomic<bool> handled{false};
    std::thread handler([&] {
        unsigned key = irq_lock();
        handled = true;
        irq_unlock(key);
    });
    common_hal_mcu_enable_interrupts();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(handled.load());
    common_hal_mcu_enable_interrupts();
    handler.join();
    EXPECT_TRUE(handled.load());
    common_hal_mcu_enable_interrupts(); // unbalanced: ignored
}

} // namespace
