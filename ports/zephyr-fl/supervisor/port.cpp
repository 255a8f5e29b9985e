// The port's supervisor hooks on the RTOS: the time base derived from kernel
// uptime, the supervisor tick on a kernel timer, the main thread's wake-up
// event, the stack bounds, reset and the board's empty hooks.
#include "supervisor/port.h"

#include <zephyr/kernel.h>
#include <zephyr/sys/reboot.h>

#include "supervisor/shared/tick.h"

namespace {

constexpr int kMainThreadPriority = 14;
constexpr int64_t kTickPeriod = 31; // kernel ticks: 0.992 ms

struct k_event main_needed;                      // bit 0: the main thread has work
k_timepoint_t next_timepoint = {UINT64_MAX};     // earliest requested wake-up; never by default
struct k_timer tick_timer;
k_tid_t main_thread;

void tick_timer_expired(struct k_timer *timer) {
    (void)timer;
    supervisor_tick();
}

} // namespace

safe_mode_t port_init(void) {
    main_thread = k_current_get();
    k_thread_priority_set(main_thread, kMainThreadPriority);
    k_timer_init(&tick_timer, tick_timer_expired, nullptr);
    return SAFE_MODE_NONE;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    // 31,250 kernel ticks per second become 32,768 units; 32 units are one raw tick.
    uint64_t units = static_cast<uint64_t>(k_uptime_ticks()) * 32768u / 31250u;
    if (subticks != nullptr) {
        *subticks = static_cast<uint8_t>(units & 0x1f);
    }
    return units >> 5;
}

void port_enable_tick(void) { k_timer_start(&tick_timer, K_TICKS(kTickPeriod), K_TICKS(kTickPeriod)); }

void port_disable_tick(void) { k_timer_stop(&tick_timer); }

void port_interrupt_after_ticks(uint32_t ticks) {
    int64_t kernel_ticks = static_cast<int64_t>(ticks) * 31250 / 1024;
    k_timepoint_t wanted = sys_timepoint_calc(K_TICKS(kernel_ticks));
    if (sys_timepoint_cmp(wanted, next_timepoint) < 0) {
        next_timepoint = wanted;
    }
}

// Waits for any wake-up bit without clearing the bits first: a wake-up posted
// after the caller's last check but before the wait began is still set and
// ends the wait at once. The bits that ended the wait are cleared afterwards;
// a wake-up posted between the return and that clear is not lost either,
// because the caller checks its conditions again after every return.
void port_idle_until_interrupt(void) {
    uint32_t woken = k_event_wait(&main_needed, UINT32_MAX, false, sys_timepoint_timeout(next_timepoint));
    if (woken != 0) {
        k_event_clear(&main_needed, woken);
    }
    next_timepoint = k_timepoint_t{UINT64_MAX};
}

void port_wake_main_task(void) { k_event_post(&main_needed, 1); }

uint32_t *port_stack_get_top(void) {
    k_tid_t thread = main_thread != nullptr ? main_thread : k_current_get();
    uintptr_t top = thread->stack_info.start + thread->stack_info.size - thread->stack_info.delta;
    return reinterpret_cast<uint32_t *>(top);
}

uint32_t *port_stack_get_limit(void) {
    k_tid_t thread = main_thread != nullptr ? main_thread : k_current_get();
    return reinterpret_cast<uint32_t *>(thread->stack_info.start);
}

void reset_cpu(void) { sys_reboot(SYS_REBOOT_WARM); }

// This board keeps no word across a reset.
uint32_t port_get_saved_word(void) { return 0; }

void port_set_saved_word(uint32_t word) { (void)word; }

bool port_boot_button_pressed(void) { return false; }

void reset_port(void) {}

void port_boot_info(void) {}

void port_gc_collect(void) {}

void (*port_background_hook)(void) = nullptr;

void port_background_task(void) {
    if (port_background_hook != nullptr) {
        port_background_hook();
    }
}

void port_background_tick(void) {}

void port_start_background_tick(void) {}

void port_finish_background_tick(void) {}
