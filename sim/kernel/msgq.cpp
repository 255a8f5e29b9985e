// Kernel message queues: a ring of fixed-size messages over the caller's
// buffer. Interrupt handlers put with K_NO_WAIT; threads may wait for room or
// for a message.
#include <zephyr/kernel.h>

#include <zephyr/sys/errno_values.h>

#include <cstring>

#include "sim/kernel/kernel_core.h"

// The ring keeps only read_index, the oldest slot, and used, the number filled; the write slot
// follows from both. Put and get work alike under the kernel mutex: with a zero timeout they
// refuse at once, otherwise they wait, then copy one message and notify. Init must come first, as
// it sets the slot size and capacity that the others index with.
void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    msgq->buffer = buffer;
    msgq->msg_size = msg_size;
    msgq->max_msgs = max_msgs;
    msgq->read_index = 0;
    msgq->used = 0;
}

int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout) {
    std::unique_lock<std::mutex> lock(sim::kernel_mutex());
    // Runs before the full check, so the hook learns of the queue even when this put then fails.
    // The kernel mutex is already held here, so a hook must not lock it again.
    if (sim::msgq_put_observer != nullptr) {
        sim::msgq_put_observer(msgq, sim::msgq_put_observer_arg);
    }
    if (msgq->used == msgq->max_msgs && timeout.ticks == 0) {
        return -RTOS_ENOMSG;
    }
    if (!sim::kernel_wait(lock, sim::deadline_from_timeout(timeout),
                          [&] { return msgq->used < msgq->max_msgs; })) {
        return -RTOS_EAGAIN;
    }
    // With max_msgs 4, read_index 3 and used 2, slots 3 and 0 are filled and the new message goes
    // to (3 + 2) % 4 = 1.
    uint32_t slot = (msgq->read_index + msgq->used) % msgq->max_msgs;
    std::memcpy(msgq->buffer + slot * msgq->msg_size, data, msgq->msg_size);
    msgq->used++;
    sim::kernel_notify();
    return 0;
}

int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout) {
    std::unique_lock<std::mutex> lock(sim::kernel_mutex());
    if (msgq->used == 0 && timeout.ticks == 0) {
        return -RTOS_ENOMSG;
    }
    if (!sim::kernel_wait(lock, sim::deadline_from_timeout(timeout), [&] { return msgq->used > 0; })) {
        return -RTOS_EAGAIN;
    }
    std::memcpy(data, msgq->buffer + msgq->read_index * msgq->msg_size, msgq->msg_size);
    msgq->read_index = (msgq->read_index + 1) % msgq->max_msgs;
    msgq->used--;
    sim::kernel_notify(); // room for a waiting sender, or for the console device
    return 0;
}

int k_msgq_peek(struct k_msgq *msgq, void *data) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    if (msgq->used == 0) {
        return -RTOS_ENOMSG;
    }
    std::memcpy(data, msgq->buffer + msgq->read_index * msgq->msg_size, msgq->msg_size);
    return 0;
}

// Dropped messages are not wiped from the buffer; the notify lets senders waiting for room go on.
void k_msgq_purge(struct k_msgq *msgq) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    msgq->read_index = 0;
    msgq->used = 0;
    sim::kernel_notify();
}

uint32_t k_msgq_num_used_get(struct k_msgq *msgq) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return msgq->used;
}

uint32_t k_msgq_num_free_get(struct k_msgq *msgq) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return msgq->max_msgs - msgq->used;
}
