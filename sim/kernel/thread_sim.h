// Host-side control of stand-in threads: the current thread's record, the
// scheduler gate cooperative threads pass through, and the firmware's main
// thread with its fixed stack.
#pragma once

#include <cstddef>

#include <zephyr/kernel.h>

namespace sim {

void thread_set_current(k_thread *thread);

// A cooperative stand-in thread (not an interrupt thread) wraps each unit of
// its work in these, so it never runs while another thread holds k_sched_lock.
void sched_gate_enter();
void sched_gate_exit();

// The main thread's stack: 1 MiB, with an inaccessible guard page below it
// so that an overflow faults instead of corrupting memory. The sanitizer
// build's larger frames get 4 MiB.
#ifdef FL_SANITIZE
constexpr size_t kMainStackSize = 4u << 20;
#else
constexpr size_t kMainStackSize = 1u << 20;
#endif

// Runs entry() on a new thread with the main stack and its guard page, as
// the RTOS's main thread; returns entry's result once it returns.
int run_main_thread(int (*entry)(void), size_t stack_size = kMainStackSize);

} // namespace sim
