// Kernel timers. One timer thread, the simulated system clock interrupt,
// sleeps until the earliest running timer is due and calls its expiry
// function in interrupt context (holding the interrupt lock). Periodic timers
// keep their phase; periods missed while the process was held up are skipped.
#include <zephyr/kernel.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/kernel/kernel_core.h"

namespace sim {
namespace {

struct TimerState {
    std::mutex m;
    std::condition_variable cv;
    k_timer *head = nullptr;
    k_timer *firing = nullptr; // the timer whose expiry function is being called
    bool thread_started = false;
    std::thread::id thread_id;
};

TimerState &state() {
    static TimerState *s = new TimerState; // leaked: the timer thread is detached
    return *s;
}

void unlink(TimerState &s, k_timer *timer) {
    for (k_timer **p = &s.head; *p != nullptr; p = &(*p)->sim_next) {
        if (*p == timer) {
            *p = timer->sim_next;
            timer->sim_next = nullptr;
            return;
        }
    }
}

void timer_thread_body() {
    TimerState &s = state();
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        k_timer *due = s.head;
        for (k_timer *t = s.head; t != nullptr; t = t->sim_next) {
            if (t->next_tick < due->next_tick) {
                due = t;
            }
        }
        if (due == nullptr) {
            s.cv.wait(lock);
            continue;
        }
        if (k_uptime_ticks() < due->next_tick) {
            s.cv.wait_until(lock, time_of_tick(due->next_tick));
            continue;
        }
        uint32_t generation = due->generation;
        s.firing = due;
        lock.unlock();
        {
            IsrScope isr;
            lock.lock();
            // The timer may have been stopped or restarted while we took the
            // interrupt lock; then this expiry no longer exists.
            bool fire = due->running && due->generation == generation;
            if (fire) {
                due->status++;
                if (due->period > 0) {
                    int64_t now = k_uptime_ticks();
                    due->next_tick += due->period;
                    if (due->next_tick <= now) {
                        due->next_tick += ((now - due->next_tick) / due->period + 1) * due->period;
                    }
                } else {
                    due->running = false;
                    unlink(s, due);
                }
            }
            lock.unlock();
            if (fire && due->expiry_fn != nullptr) {
                due->expiry_fn(due);
            }
        }
        lock.lock();
        s.firing = nullptr;
        s.cv.notify_all();
    }
}

} // namespace
} // namespace sim

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
    timer->user_data = nullptr;
    timer->next_tick = 0;
    timer->period = 0;
    timer->status = 0;
    timer->generation = 0;
    timer->running = false;
    timer->sim_next = nullptr;
}

void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    sim::TimerState &s = sim::state();
    std::lock_guard<std::mutex> lock(s.m);
    if (timer->running) {
        sim::unlink(s, timer);
    }
    int64_t first = duration.ticks == K_TICKS_FOREVER ? -1 : sim::deadline_from_timeout(duration);
    timer->generation++;
    timer->status = 0;
    if (first < 0) {
        timer->running = false; // a start that never expires
        return;
    }
    timer->next_tick = first;
    timer->period = (period.ticks > 0) ? period.ticks : 0;
    timer->running = true;
    timer->sim_next = s.head;
    s.head = timer;
    if (!s.thread_started) {
        s.thread_started = true;
        std::thread t(sim::timer_thread_body);
        s.thread_id = t.get_id();
        t.detach();
    }
    s.cv.notify_all();
}

void k_timer_stop(struct k_timer *timer) {
    sim::TimerState &s = sim::state();
    bool was_running;
    {
        std::unique_lock<std::mutex> lock(s.m);
        was_running = timer->running;
        if (was_running) {
            sim::unlink(s, timer);
            timer->running = false;
        }
        timer->generation++;
        // Once stop returns the expiry function is not running, unless the
        // caller is that function itself or holds the interrupt lock (then
        // the timer thread is waiting for the lock and will skip the expiry).
        if (std::this_thread::get_id() != s.thread_id && sim::irq_depth() == 0) {
            s.cv.wait(lock, [&] { return s.firing != timer; });
        }
    }
    if (was_running && timer->stop_fn != nullptr) {
        timer->stop_fn(timer);
    }
}

uint32_t k_timer_status_get(struct k_timer *timer) {
    sim::TimerState &s = sim::state();
    std::lock_guard<std::mutex> lock(s.m);
    uint32_t status = timer->status;
    timer->status = 0;
    return status;
}
