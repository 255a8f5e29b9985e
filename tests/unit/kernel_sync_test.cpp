// The stand-in's locks, semaphores, message queues, poll signals, timers and
// interrupt lock, used across threads as the firmware uses them.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>
#include <zephyr/sys/errno.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Two locks by the owner need two unlocks. The refusals are checked from other threads because a
// further lock by the owner would simply succeed.
TEST(KernelMutex, IsRecursiveForItsOwner) {
    struct k_mutex m;
    k_mutex_init(&m);
    EXPECT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
    EXPECT_EQ(k_mutex_lock(&m, K_NO_WAIT), 0);
    std::thread other([&] {
        // The results tell the cases apart: -EBUSY when no waiting was allowed, -EAGAIN when the
        // wait ran out, and -EPERM for an unlock by a thread that is not the owner.
        EXPECT_EQ(k_mutex_lock(&m, K_NO_WAIT), -EBUSY);
        EXPECT_EQ(k_mutex_lock(&m, K_MSEC(20)), -EAGAIN);
        EXPECT_EQ(k_mutex_unlock(&m), -EPERM);
    });
    other.join();
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    // One of the two locks is still in force, so another thread must still be refused.
    std::thread still_held([&] { EXPECT_EQ(k_mutex_lock(&m, K_NO_WAIT), -EBUSY); });
    still_held.join();
    EXPECT_EQ(k_mutex_unlock(&m), 0);
    // Nobody holds the mutex now, which is reported differently from a mutex held by someone else.
    EXPECT_EQ(k_mutex_unlock(&m), -EINVAL);
}

TEST(KernelMutex, AWaiterGetsTheMutexWhenTheOwnerLetsGo) {
    struct k_mutex m;
    k_mutex_init(&m);
    k_mutex_lock(&m, K_FOREVER);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        // The long limit is there so that a lost wakeup fails the test instead of hanging it.
        EXPECT_EQ(k_mutex_lock(&m, K_SECONDS(10)), 0);
        got = true;
        k_mutex_unlock(&m);
    });
    // Gives the waiter time to block. If it starts late, the check below still holds, because the
    // mutex is not free yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());
    k_mutex_unlock(&m);
    waiter.join();
    EXPECT_TRUE(got.load());
}

TEST(KernelSem, CountsUpToItsLimit) {
    struct k_sem s;
    EXPECT_EQ(k_sem_init(&s, 0, 2), 0);
    EXPECT_EQ(k_sem_init(&s, 3, 2), -EINVAL);
    // Initialized again after the refused call, so the rest does not depend on what that call left
    // behind.
    EXPECT_EQ(k_sem_init(&s, 0, 2), 0);
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), -EBUSY);
    EXPECT_EQ(k_sem_take(&s, K_MSEC(10)), -EAGAIN);
    k_sem_give(&s);
    k_sem_give(&s);
    // The third give is dropped, since the count stops at the limit of 2.
    k_sem_give(&s);
    EXPECT_EQ(k_sem_count_get(&s), 2u);
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        k_sem_give(&s);
    });
    // Two takes use up the saved count, so the third can succeed only through the give from the
    // other thread.
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), 0);
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), 0);
    EXPECT_EQ(k_sem_take(&s, K_SECONDS(10)), 0);
    giver.join();
}

TEST(KernelMsgq, KeepsOrderAcrossThreadsAndReportsFullAndEmpty) {
    // The queue stores its messages in this buffer, which must hold message size times capacity
    // and outlive the queue's use.
    char buffer[4 * sizeof(uint32_t)];
    struct k_msgq q;
    k_msgq_init(&q, buffer, sizeof(uint32_t), 4);
    uint32_t v = 0;
    EXPECT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), -ENOMSG);
    EXPECT_EQ(k_msgq_get(&q, &v, K_MSEC(10)), -EAGAIN);
    // Far more messages than the four slots, so the buffer wraps 2500 times and any lost, repeated
    // or reordered message breaks the comparison with i.
    constexpr uint32_t kCount = 10000;
    std::thread producer([&] {
        for (uint32_t i = 0; i < kCount; i++) {
            ASSERT_EQ(k_msgq_put(&q, &i, K_SECONDS(10)), 0);
        }
    });
    for (uint32_t i = 0; i < kCount; i++) {
        ASSERT_EQ(k_msgq_get(&q, &v, K_SECONDS(10)), 0);
        ASSERT_EQ(v, i);
    }
    producer.join();
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(k_msgq_put(&q, &i, K_NO_WAIT), 0);
    }
    // Full and empty queues share their codes: -ENOMSG without waiting, -EAGAIN after a timeout.
    EXPECT_EQ(k_msgq_put(&q, &v, K_NO_WAIT), -ENOMSG);
    EXPECT_EQ(k_msgq_put(&q, &v, K_MSEC(10)), -EAGAIN);
    EXPECT_EQ(k_msgq_num_used_get(&q), 4u);
    // Peek copies the oldest message, 0, and leaves it queued.
    EXPECT_EQ(k_msgq_peek(&q, &v), 0);
    EXPECT_EQ(v, 0u);
    k_msgq_purge(&q);
    EXPECT_EQ(k_msgq_num_free_get(&q), 4u);
}

TEST(KernelMsgq, AnInterruptHandlerCanPutWhileTheThreadWaits) {
    char buffer[8];
    struct k_msgq q;
    k_msgq_init(&q, buffer, 1, 8);
    struct k_timer t;
    // The handler must be a plain function pointer, so the lambda captures nothing and finds the
    // queue through the timer's user data. It puts with K_NO_WAIT because an interrupt handler
    // must not block.
    k_timer_init(&t, [](struct k_timer *timer) {
        auto *queue = static_cast<struct k_msgq *>(k_timer_user_data_get(timer));
        char byte = k_is_in_isr() ? 'i' : 't';
        k_msgq_put(queue, &byte, K_NO_WAIT);
    }, nullptr);
    // Set before the start, as the handler reads it on expiry.
    k_timer_user_data_set(&t, &q);
    k_timer_start(&t, K_MSEC(10), K_NO_WAIT);
    char got = 0;
    EXPECT_EQ(k_msgq_get(&q, &got, K_SECONDS(10)), 0);
    EXPECT_EQ(got, 'i');
    k_timer_stop(&t);
}

TEST(KernelPollSignal, RaiseIsSeenByCheckUntilReset) {
    struct k_poll_signal sig;
    k_poll_signal_init(&sig);
    // Both start nonzero, so the first check passes only if the call really writes 0 to signaled.
    unsigned signaled = 1;
    int result = 1;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
    std::thread driver([&] { k_poll_signal_raise(&sig, -EIO); });
    driver.join();
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, -EIO);
    k_poll_signal_reset(&sig);
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 0u);
}

// Counters shared between the test thread and the timer handlers, hence atomic. in_isr starts true
// and a handler can only clear it, so a single expiry outside interrupt context is remembered.
struct TimerProbe {
    struct k_timer timer;
    std::atomic<int> calls{0};
    std::atomic<bool> in_isr{true};
    std::atomic<int> stops{0};
    void clear() {
        calls = 0;
        in_isr = true;
        stops = 0;
    }
};

TEST(KernelTimer, PeriodicExpiryRunsInInterruptContextUntilStopped) {
    // Static so that lambdas without captures can reach it; it then survives a repeated run, which
    // is why clear() comes first.
    static TimerProbe probe;
    probe.clear();
    k_timer_init(&probe.timer, [](struct k_timer *) {
        probe.calls++;
        if (!k_is_in_isr()) {
            probe.in_isr = false;
        }
    }, [](struct k_timer *) { probe.stops++; });
    auto start = std::chrono::steady_clock::now();
    // 31 ticks at 31,250 per second are 0.992 ms.
    k_timer_start(&probe.timer, K_TICKS(31), K_TICKS(31));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    k_timer_stop(&probe.timer);
    // Read after the stop, so the time covers the whole active period and the upper bound on calls
    // holds even on a slow machine.
    double elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int calls = probe.calls.load();
    // One expiry per 0.992 ms at most; a loaded machine may deliver fewer.
    EXPECT_GE(calls, 20);
    EXPECT_LE(calls, static_cast<int>(elapsed_ms / 0.992) + 1);
    EXPECT_TRUE(probe.in_isr.load());
    EXPECT_EQ(probe.stops.load(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.calls.load(), calls); // nothing after stop returned
    EXPECT_FALSE(k_is_in_isr());
}

TEST(KernelTimer, HoldingTheInterruptLockHoldsOffTheExpiry) {
    static TimerProbe probe;
    probe.clear();
    k_timer_init(&probe.timer, [](struct k_timer *) { probe.calls++; }, nullptr);
    unsigned key = irq_lock();
    k_timer_start(&probe.timer, K_MSEC(5), K_NO_WAIT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.calls.load(), 0);
    // The timer ran out long ago, and its expiry may only be delivered from here on.
    irq_unlock(key);
    // Polls for up to 5 seconds instead of trusting one fixed sleep. The check after it wants
    // exactly 1: the delayed expiry is neither lost nor repeated.
    for (int i = 0; i < 1000 && probe.calls.load() == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(probe.calls.load(), 1);
}

TEST(IrqLock, NestsAndExcludesOtherThreadsUntilTheOutermostUnlock) {
    unsigned outer = irq_lock();
    unsigned inner = irq_lock();
    // The key reflects the nesting depth, so keys must be given back in reverse order. Releasing
    // the inner one leaves the lock held, and the handler thread stays out until the outer one is
    // returned.
    EXPECT_EQ(inner, outer + 1);
    std::atomic<bool> entered{false};
    std::thread handler([&] {
        unsigned k = irq_lock();
        entered = true;
        irq_unlock(k);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    irq_unlock(inner);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    irq_unlock(outer);
    handler.join();
    EXPECT_TRUE(entered.load());
}

TEST(SchedLock, NestsAndKeepsOtherLockersOut) {
    k_sched_lock();
    k_sched_lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        k_sched_lock();
        entered = true;
        k_sched_unlock();
    });
    // Undoes one of the two locks, so the other thread must still be waiting after the sleep.
    k_sched_unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    k_sched_unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(KernelThread, PriorityIsKeptAndTheStackIsDescribed) {
    k_tid_t self = k_current_get();
    k_thread_priority_set(self, 14);
    EXPECT_EQ(k_thread_priority_get(self), 14);
    int local = 0;
    // The address of a local variable must lie within the current thread's described stack, whose
    // end is exclusive.
    auto here = reinterpret_cast<uintptr_t>(&local);
    EXPECT_GE(here, self->stack_info.start);
    EXPECT_LT(here, self->stack_info.start + self->stack_info.size);
}

} // namespace
