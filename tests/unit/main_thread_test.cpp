// The firmware's main thread: a fixed stack with the port's view of its
// bounds, and a guard page that turns an overflow into a fault.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>

#include "sim/kernel/thread_sim.h"
#include "supervisor/port.h"

namespace {

uintptr_t seen_limit, seen_top, seen_local;
size_t seen_size;

int probe_entry() {
    port_init();
    int local = 0;
    seen_local = reinterpret_cast<uintptr_t>(&local);
    seen_limit = reinterpret_cast<uintptr_t>(port_stack_get_limit());
    seen_top = reinterpret_cast<uintptr_t>(port_stack_get_top());
    seen_size = k_current_get()->stack_info.size;
    return 42;
}

TEST(MainThread, RunsTheEntryOnAFixedStackWhoseBoundsThePortReports) {
    EXPECT_EQ(sim::run_main_thread(probe_entry), 42);
    EXPECT_EQ(seen_size, sim::kMainStackSize);
    EXPECT_GE(seen_size, 1u << 20);
    EXPECT_LT(seen_limit, seen_local);
    EXPECT_GT(seen_top, seen_local);
    EXPECT_LE(seen_top - seen_limit, seen_size);
    EXPECT_GT(seen_top - seen_limit, seen_size - 64 * 1024) << "little is reserved at the top";
}

volatile int depth_limit = 1 << 30; // far beyond what the stack holds

int __attribute__((noinline)) recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth > depth_limit) {
        return 0;
    }
    return recurse(depth + 1) + frame[0];
}

int overflow_entry() { return recurse(0); }

TEST(MainThreadDeathTest, AnOverflowHitsTheGuardPage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(sim::run_main_thread(overflow_entry, 64 * 1024), "");
}

} // namespace
