// Shared machinery of the stand-in's kernel objects (host code only). Every
// object's state is guarded by one kernel mutex, and every blocked thread
// waits on one kernel condition that each state change broadcasts: with the
// few threads of the simulated board this is simple and cannot lose a wake-up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <zephyr/kernel.h>

namespace sim {

std::mutex &kernel_mutex();
void kernel_notify(); // wakes every waiter to re-check its condition; call with the mutex held
uint64_t kernel_generation(); // counts kernel_notify calls; read with the mutex held

// Absolute uptime tick at which a timeout ends; -1 for K_FOREVER.
int64_t deadline_from_timeout(k_timeout_t timeout);
std::chrono::steady_clock::time_point time_of_tick(int64_t tick);
void reset_uptime(); // uptime 0 is now (the firmware's start)

// Waits with the kernel mutex held in `lock` until `ready()` holds or the
// deadline passes; returns whether `ready()` holds. A caller that holds the
// interrupt lock gives it up while it sleeps and takes it back afterwards, as
// a thread that blocks on the board lets interrupts run.
bool kernel_wait_impl(std::unique_lock<std::mutex> &lock, int64_t deadline, bool (*ready)(void *), void *arg);
template <class Ready>
bool kernel_wait(std::unique_lock<std::mutex> &lock, int64_t deadline, Ready ready) {
    return kernel_wait_impl(lock, deadline, [](void *p) { return (*static_cast<Ready *>(p))(); }, &ready);
}

// The interrupt lock as seen by the stand-in itself.
unsigned irq_release_all();          // gives up every level the caller holds; returns how many
void irq_restore(unsigned depth);    // takes them back
unsigned irq_depth();                // levels held by the calling thread

// Runs the enclosing block in interrupt context: the interrupt lock is held
// and k_is_in_isr() answers true.
class IsrScope {
public:
    IsrScope();
    ~IsrScope();
    IsrScope(const IsrScope &) = delete;
    IsrScope &operator=(const IsrScope &) = delete;

private:
    unsigned key_;
    bool was_in_isr_;
};

// Message-queue room, read with the kernel mutex held.
inline uint32_t msgq_free_locked(const k_msgq *q) { return q->max_msgs - q->used; }

// A hook the console device sets while its interrupt handler runs, so that it
// learns which message queue the handler fills (see uart_console.cpp).
extern thread_local void (*msgq_put_observer)(k_msgq *q, void *arg);
extern thread_local void *msgq_put_observer_arg;

} // namespace sim
