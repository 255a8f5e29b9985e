// Kernel counting semaphores.
#include <zephyr/kernel.h>

#include <zephyr/sys/errno_values.h>

#include "sim/kernel/kernel_core.h"

// The count stays between 0 and limit under the kernel mutex: give raises it and wakes waiters,
// take waits until it is above zero and lowers it.
int k_sem_init(struct k_sem *sem, uint32_t initial_count, uint32_t limit) {
    if (limit == 0 || initial_count > limit) {
        return -RTOS_EINVAL;
    }
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    sem->count = initial_count;
    sem->limit = limit;
    return 0;
}

void k_sem_give(struct k_sem *sem) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    // A give at the limit is not remembered: with limit 1, two gives in a row let one take
    // through.
    if (sem->count < sem->limit) {
        sem->count++;
    }
    sim::kernel_notify();
}

int k_sem_take(struct k_sem *sem, k_timeout_t timeout) {
    std::unique_lock<std::mutex> lock(sim::kernel_mutex());
    if (sem->count == 0 && timeout.ticks == 0) {
        return -RTOS_EBUSY;
    }
    if (!sim::kernel_wait(lock, sim::deadline_from_timeout(timeout), [&] { return sem->count > 0; })) {
        return -RTOS_EAGAIN;
    }
    // The mutex is still held from the successful check, so two woken takers cannot use up the
    // same count.
    sem->count--;
    return 0;
}

void k_sem_reset(struct k_sem *sem) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    sem->count = 0;
}

unsigned int k_sem_count_get(struct k_sem *sem) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return sem->count;
}
