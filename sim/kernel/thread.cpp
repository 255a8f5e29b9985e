// Thread records, priorities, sleeping and the scheduler lock. A thread the
// stand-in did not create (a test's thread) gets a record describing its
// POSIX stack on first use.
#include <zephyr/kernel.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <mutex>

#include "sim/kernel/kernel_core.h"
#include "sim/kernel/thread_sim.h"

namespace sim {
namespace {

// Each thread finds its record through this thread-local pointer, set by thread_set_current or
// filled on demand by k_current_get. Setting a priority only stores the number in the record. The
// scheduler lock and the gate share one recursive mutex, so a thread at the gate waits while
// another holds k_sched_lock, and the other way round.
thread_local k_thread *t_current = nullptr;
thread_local k_thread t_own_record;
std::recursive_mutex *g_sched = new std::recursive_mutex; // leaked: outlives detached threads
// Counts k_sched_lock levels but not gate entries, so a surplus k_sched_unlock cannot release the
// gate's hold.
thread_local unsigned t_sched_depth = 0;

} // namespace

void thread_set_current(k_thread *thread) { t_current = thread; }

void sched_gate_enter() { g_sched->lock(); }

void sched_gate_exit() { g_sched->unlock(); }

} // namespace sim

k_tid_t k_current_get(void) {
    if (sim::t_current == nullptr) {
        k_thread *rec = &sim::t_own_record;
        pthread_attr_t attr;
        void *addr = nullptr;
        size_t size = 0;
        // If this fails, the record describes a stack with start 0 and size 0.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &addr, &size);
            pthread_attr_destroy(&attr);
        }
        rec->stack_info.start = reinterpret_cast<uintptr_t>(addr);
        rec->stack_info.size = size;
        rec->stack_info.delta = 0;
        rec->prio = 0;
        rec->name = "host";
        sim::t_current = rec;
    }
    return sim::t_current;
}

void k_thread_priority_set(k_tid_t thread, int prio) { thread->prio = prio; }

int k_thread_priority_get(k_tid_t thread) { return thread->prio; }

int32_t k_sleep(k_timeout_t timeout) {
    std::unique_lock<std::mutex> lock(sim::kernel_mutex());
    int64_t deadline = sim::deadline_from_timeout(timeout);
    // The condition never holds, so other threads' notifications cannot end the sleep early; with
    // K_FOREVER there is no deadline and the call does not return.
    sim::kernel_wait(lock, deadline, [] { return false; });
    return 0;
}

int32_t k_msleep(int32_t ms) { return k_sleep(K_MSEC(ms)); }

void k_busy_wait(uint32_t usec) {
    auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(usec);
    while (std::chrono::steady_clock::now() < end) {
    }
}

void k_yield(void) { sched_yield(); }

void k_sched_lock(void) {
    sim::g_sched->lock();
    sim::t_sched_depth++;
}

void k_sched_unlock(void) {
    if (sim::t_sched_depth == 0) {
        return; // unbalanced unlock: nothing held
    }
    sim::t_sched_depth--;
    sim::g_sched->unlock();
}
