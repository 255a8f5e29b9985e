// Poll signals: a flag and a result that a driver raises on completion.
#include <zephyr/kernel.h>

#include "sim/kernel/kernel_core.h"

// Raise stores result and flag under one hold of the kernel mutex, so check reads a matching pair;
// the flag stays up until reset or init clears it.
void k_poll_signal_init(struct k_poll_signal *sig) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    sig->signaled = 0;
    sig->result = 0;
}

// Leaves result as it was, so check still reports the last value beside a cleared flag.
void k_poll_signal_reset(struct k_poll_signal *sig) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    sig->signaled = 0;
}

void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    *signaled = sig->signaled;
    *result = sig->result;
}

int k_poll_signal_raise(struct k_poll_signal *sig, int result) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    sig->result = result;
    sig->signaled = 1;
    sim::kernel_notify();
    return 0;
}
