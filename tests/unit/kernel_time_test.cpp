// The stand-in's time base and events: uptime at 31,250 ticks per second,
// timeout conversions, and event waits with deadlines.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(KernelTime, UptimeRunsAt31250TicksPerSecond) {
    // Each uptime reading is bracketed by two clock readings, so the bounds
    // hold however the test thread is scheduled.
    auto before0 = Clock::now();
    int64_t t0 = k_uptime_ticks();
    auto after0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto before1 = Clock::now();
    int64_t t1 = k_uptime_ticks();
    auto after1 = Clock::now();
    auto ticks_in = [](Clock::duration d) { return std::chrono::duration<double>(d).count() * 31250.0; };
    EXPECT_GE(static_cast<double>(t1 - t0), ticks_in(before1 - after0) - 1.0);
    EXPECT_LE(static_cast<double>(t1 - t0), ticks_in(after1 - before0) + 1.0);
    EXPECT_GE(t1 - t0, 6250 - 1); // at least the 200 ms slept
    int64_t ms = k_uptime_get();
    int64_t ticks = k_uptime_ticks();
    EXPECT_LE(ms, ticks * 1000 / 31250);
    EXPECT_GE(ms + 2, ticks * 1000 / 31250);
}

TEST(KernelTime, TimeoutsRoundUpToWholeTicks) {
    struct Case {
        k_timeout_t timeout;
        int64_t ticks;
    } cases[] = {
        {K_USEC(1), 1}, {K_USEC(32), 1}, {K_USEC(33), 2}, {K_MSEC(1), 32}, {K_MSEC(1000), 31250},
        {K_SECONDS(2), 62500}, {K_TICKS(31), 31}, {K_NO_WAIT, 0}, {K_FOREVER, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.timeout.ticks, c.ticks);
    }
}

TEST(KernelTime, TimepointsMeasureTheRemainingTime) {
    k_timepoint_t never = sys_timepoint_calc(K_FOREVER);
    EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout(never), K_FOREVER));
    EXPECT_TRUE(sys_timepoint_expired(sys_timepoint_calc(K_NO_WAIT)));
    k_timepoint_t soon = sys_timepoint_calc(K_MSEC(100));
    k_timeout_t left = sys_timepoint_timeout(soon);
    EXPECT_GT(left.ticks, 0);
    EXPECT_LE(left.ticks, 3125);
    EXPECT_LT(sys_timepoint_cmp(soon, never), 0);
    EXPECT_FALSE(sys_timepoint_expired(soon));
}

TEST(KernelEvent, WaitWithoutBitsHonoursTheTimeout) {
    struct k_event ev;
    k_event_init(&ev);
    auto start = Clock::now();
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_MSEC(100)), 0u);
    long long waited = ms_since(start);
    EXPECT_GE(waited, 99);
    EXPECT_LT(waited, 1000);
}

TEST(KernelEvent, AnAbsoluteDeadlineEndsTheWait) {
    struct k_event ev;
    k_event_init(&ev);
    auto start = Clock::now();
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + 3125)), 0u);
    EXPECT_GE(ms_since(start), 99);
}

TEST(KernelEvent, APostedBitEndsTheWaitEarly) {
    struct k_event ev;
    k_event_init(&ev);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        k_event_post(&ev, 4);
    });
    auto start = Clock::now();
    EXPECT_EQ(k_event_wait(&ev, 0xFF, false, K_SECONDS(10)), 4u);
    EXPECT_LT(ms_since(start), 5000);
    poster.join();
}

TEST(KernelEvent, BitsSetBeforeTheWaitEndItAtOnceUnlessReset) {
    struct k_event ev;
    k_event_init(&ev);
    k_event_post(&ev, 1);
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_NO_WAIT), 1u);
    // reset clears the bit before waiting, so the earlier post is gone
    EXPECT_EQ(k_event_wait(&ev, 1, true, K_MSEC(20)), 0u);
}

TEST(KernelEvent, PostAddsSetReplacesClearRemoves) {
    struct k_event ev;
    k_event_init(&ev);
    EXPECT_EQ(k_event_post(&ev, 1), 0u);
    EXPECT_EQ(k_event_post(&ev, 2), 1u);
    EXPECT_EQ(k_event_test(&ev, 0xFF), 3u);
    EXPECT_EQ(k_event_set(&ev, 8), 3u);
    EXPECT_EQ(k_event_test(&ev, 0xFF), 8u);
    EXPECT_EQ(k_event_clear(&ev, 8), 8u);
    EXPECT_EQ(k_event_test(&ev, 0xFF), 0u);
}

TEST(KernelEvent, WaitAllNeedsEveryBit) {
    struct k_event ev;
    k_event_init(&ev);
    k_event_post(&ev, 1);
    EXPECT_EQ(k_event_wait_all(&ev, 3, false, K_MSEC(20)), 0u);
    k_event_post(&ev, 2);
    EXPECT_EQ(k_event_wait_all(&ev, 3, false, K_NO_WAIT), 3u);
}

TEST(KernelEvent, AWaiterHoldingTheInterruptLockLetsInterruptsRun) {
    // On the board a thread that blocks lets interrupts in; here the waiter
    // must give up the interrupt lock while it sleeps, or the poster (which
    // takes the lock as a handler would) could never post.
    struct k_event ev;
    k_event_init(&ev);
    unsigned key = irq_lock();
    std::thread handler([&] {
        unsigned k = irq_lock();
        k_event_post(&ev, 1);
        irq_unlock(k);
    });
    EXPECT_EQ(k_event_wait(&ev, 1, false, K_SECONDS(10)), 1u);
    irq_unlock(key);
    handler.join();
}

} // namespace
