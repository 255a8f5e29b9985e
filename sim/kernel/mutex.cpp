// Kernel mutexes: recursive for the owning thread, with a bounded wait.
#include <zephyr/kernel.h>

#include <zephyr/sys/errno_values.h>

#include "sim/kernel/kernel_core.h"

// An owner and a depth make up the lock: nested locks by the owner only raise lock_count, and the
// mutex is free again once as many unlocks bring it back to zero.
int k_mutex_init(struct k_mutex *mutex) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    mutex->owner = nullptr;
    mutex->lock_count = 0;
    return 0;
}

int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout) {
    k_tid_t self = k_current_get();
    std::unique_lock<std::mutex> lock(sim::kernel_mutex());
    // Must come before the wait, or the owner would wait for itself.
    if (mutex->owner == self) {
        mutex->lock_count++;
        return 0;
    }
    if (mutex->owner != nullptr && timeout.ticks == 0) {
        return -RTOS_EBUSY;
    }
    if (!sim::kernel_wait(lock, sim::deadline_from_timeout(timeout), [&] { return mutex->owner == nullptr; })) {
        return -RTOS_EAGAIN;
    }
    mutex->owner = self;
    mutex->lock_count = 1;
    return 0;
}

int k_mutex_unlock(struct k_mutex *mutex) {
    k_tid_t self = k_current_get();
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    if (mutex->lock_count == 0) {
        return -RTOS_EINVAL;
    }
    if (mutex->owner != self) {
        return -RTOS_EPERM;
    }
    // After two locks, the first unlock goes from 2 to 1 and wakes nobody; the second reaches 0
    // and notifies.
    if (--mutex->lock_count == 0) {
        mutex->owner = nullptr;
        sim::kernel_notify();
    }
    return 0;
}
