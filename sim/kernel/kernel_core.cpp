// The kernel mutex and condition, uptime and timeout arithmetic, and the
// waiting helper shared by all kernel objects.
#include "sim/kernel/kernel_core.h"

#include <atomic>

namespace sim {
namespace {

// Leaked on purpose: detached stand-in threads may still use them while the
// process exits.
std::mutex *g_mutex = new std::mutex;
std::condition_variable *g_cv = new std::condition_variable;
// A plain integer, so kernel_notify must be called with the kernel mutex held, as change() in
// event.cpp does.
uint64_t g_generation = 0;
std::atomic<int64_t> g_boot_ns{std::chrono::steady_clock::now().time_since_epoch().count()};

constexpr int64_t kNsPerTick = 32000; // 31,250 ticks per second

} // namespace

thread_local void (*msgq_put_observer)(k_msgq *q, void *arg) = nullptr;
thread_local void *msgq_put_observer_arg = nullptr;

std::mutex &kernel_mutex() { return *g_mutex; }

void kernel_notify() {
    g_generation++;
    g_cv->notify_all();
}

uint64_t kernel_generation() { return g_generation; }

void reset_uptime() { g_boot_ns.store(std::chrono::steady_clock::now().time_since_epoch().count()); }

// Inverse of k_uptime_ticks: tick 31250 lies 31250 * 32000 ns, one second, after boot.
std::chrono::steady_clock::time_point time_of_tick(int64_t tick) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(g_boot_ns.load() + tick * kNsPerTick));
}

int64_t deadline_from_timeout(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        return -1;
    }
    if (timeout.ticks < -1) {
        // For example, -102 encodes absolute tick 100.
        return -2 - timeout.ticks; // absolute
    }
    return k_uptime_ticks() + timeout.ticks;
}

// Enter with `lock` held; it is held again on return. The condition is tested before the deadline,
// so a no-wait call still succeeds when it is already true.
bool kernel_wait_impl(std::unique_lock<std::mutex> &lock, int64_t deadline, bool (*ready)(void *), void *arg) {
    while (!ready(arg)) {
        if (deadline >= 0 && k_uptime_ticks() >= deadline) {
            return false;
        }
        unsigned held = 0;
        // Sleeping with the interrupt lock held would shut out the very handler that may have to
        // make the condition true.
        if (irq_depth() != 0) {
            // Lock order is interrupt lock before kernel mutex: drop the mutex
            // to release the interrupt lock, then check again.
            lock.unlock();
            held = irq_release_all();
            lock.lock();
        }
        // A notification may have arrived while the mutex was dropped; sleeping without this
        // second test would miss it.
        if (!ready(arg)) {
            if (deadline < 0) {
                g_cv->wait(lock);
            } else {
                g_cv->wait_until(lock, time_of_tick(deadline));
            }
        }
        // The mutex is dropped again to keep the lock order, so the state can change here and the
        // loop must retest it.
        if (held != 0) {
            lock.unlock();
            irq_restore(held);
            lock.lock();
        }
    }
    return true;
}

} // namespace sim

int64_t k_uptime_ticks(void) {
    int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    return (now - sim::g_boot_ns.load()) / sim::kNsPerTick;
}

// Multiplies first to keep precision, then rounds down: 100 ticks give 3 ms.
int64_t k_uptime_get(void) { return k_uptime_ticks() * 1000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC; }

uint32_t k_uptime_get_32(void) { return static_cast<uint32_t>(k_uptime_get()); }

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        return k_timepoint_t{UINT64_MAX};
    }
    // Tick 0 marks "no wait", which sys_timepoint_timeout maps back without reading the clock.
    if (timeout.ticks == 0) {
        return k_timepoint_t{0};
    }
    return k_timepoint_t{static_cast<uint64_t>(sim::deadline_from_timeout(timeout))};
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
    if (timepoint.tick == UINT64_MAX) {
        return K_FOREVER;
    }
    if (timepoint.tick == 0) {
        return K_NO_WAIT;
    }
    int64_t remaining = static_cast<int64_t>(timepoint.tick) - k_uptime_ticks();
    // A passed deadline must become zero, since a remainder of -1 would mean "for ever" and lower
    // values an absolute tick.
    return remaining > 0 ? K_TICKS(remaining) : K_NO_WAIT;
}
