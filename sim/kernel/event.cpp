// Kernel events: a 32-bit set that any context may post to and threads wait
// on with a deadline.
#include <zephyr/kernel.h>

#include "sim/kernel/kernel_core.h"

namespace {

// Builds the new set as (previous & keep_mask) | add under the kernel mutex, then wakes waiters to
// test it again. Clearing 0b0010 from 0b0110 keeps ~0b0010 and adds nothing, leaving 0b0100.
uint32_t change(k_event *event, uint32_t keep_mask, uint32_t add) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    uint32_t previous = event->events;
    // Atomic although the mutex is held, because k_event_test reads the set without taking it.
    __atomic_store_n(&event->events, (previous & keep_mask) | add, __ATOMIC_SEQ_CST);
    sim::kernel_notify();
    return previous;
}

uint32_t wait_for(k_event *event, uint32_t events, bool all, bool reset, k_timeout_t timeout) {
    std::unique_lock<std::mutex> lock(sim::kernel_mutex());
    if (reset) {
        __atomic_store_n(&event->events, 0u, __ATOMIC_SEQ_CST);
    }
    // With `events` zero, the all form matches at once, while the any form can never match and
    // runs to its deadline.
    auto matched = [&] {
        uint32_t m = event->events & events;
        return all ? m == events : m != 0;
    };
    if (!sim::kernel_wait(lock, sim::deadline_from_timeout(timeout), matched)) {
        return 0;
    }
    // Matched bits stay set; a caller that wants to consume them must clear them itself.
    return event->events & events;
}

} // namespace

void k_event_init(struct k_event *event) { __atomic_store_n(&event->events, 0u, __ATOMIC_SEQ_CST); }

uint32_t k_event_post(struct k_event *event, uint32_t events) { return change(event, ~0u, events); }

uint32_t k_event_set(struct k_event *event, uint32_t events) { return change(event, 0u, events); }

uint32_t k_event_clear(struct k_event *event, uint32_t events) { return change(event, ~events, 0u); }

uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait_for(event, events, false, reset, timeout);
}

uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait_for(event, events, true, reset, timeout);
}
