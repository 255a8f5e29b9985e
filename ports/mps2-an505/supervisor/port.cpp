// The port's supervisor hooks on the bare Cortex-M33: the time base and the
// supervisor tick from SysTick, idling with WFI, the main stack's bounds
// from the linker script, reset through the system control block and the
// board's empty hooks. The debug console is the host's standard error.
#include "supervisor/port.h"

#include <stdarg.h>
#include <stdio.h>

#include "ports/mps2-an505/board.h"
#include "ports/mps2-an505/semihosting.h"
#include "supervisor/shared/tick.h"

extern "C" {
extern uint32_t __stack_top[];
extern uint32_t __stack_limit[];
void SysTick_Handler(void);
}

namespace {

volatile uint32_t &reg(uintptr_t address) { return *reinterpret_cast<volatile uint32_t *>(address); }

constexpr uintptr_t kSysTickCtrl = 0xE000E010;
constexpr uintptr_t kSysTickLoad = BOARD_SYSTICK_LOAD;
constexpr uintptr_t kSysTickValue = BOARD_SYSTICK_VALUE;
constexpr uintptr_t kAircr = 0xE000ED0C;

// SysTick counts the processor clock; one period is one raw tick (1/1024 s).
constexpr uint32_t kCpuHz = BOARD_CPU_HZ;
constexpr uint32_t kTickReload = kCpuHz / 1024 - 1;

// Raw ticks so far. Written only by the SysTick handler; readers retry until
// the counter did not move under them.
volatile uint64_t raw_ticks;
volatile bool supervisor_tick_on;
volatile bool wake_pending;
volatile uint64_t wake_at = UINT64_MAX;  // raw tick of the requested wake-up

uint64_t read_ticks(uint32_t *countdown) {
    uint64_t before;
    uint32_t value;
    do {
        before = raw_ticks;
        value = reg(kSysTickValue);
    } while (before != raw_ticks);
    *countdown = value;
    return before;
}

} // namespace

void SysTick_Handler(void) {
    raw_ticks = raw_ticks + 1;
    if (supervisor_tick_on) {
        supervisor_tick();
    }
}

safe_mode_t port_init(void) {
    reg(kSysTickLoad) = kTickReload;
    reg(kSysTickValue) = 0;
    reg(kSysTickCtrl) = 0x7;  // processor clock, interrupt, enabled
    return SAFE_MODE_NONE;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint32_t countdown;
    uint64_t ticks = read_ticks(&countdown);
    if (subticks != nullptr) {
        uint32_t elapsed = kTickReload - (countdown > kTickReload ? kTickReload : countdown);
        *subticks = static_cast<uint8_t>(elapsed * 32u / (kTickReload + 1));
    }
    return ticks;
}

// The supervisor tick runs on every raw tick (0.977 ms) while enabled.
void port_enable_tick(void) { supervisor_tick_on = true; }

void port_disable_tick(void) { supervisor_tick_on = false; }

void port_interrupt_after_ticks(uint32_t ticks) {
    uint32_t countdown;
    uint64_t wanted = read_ticks(&countdown) + ticks;
    if (wanted < wake_at) {
        wake_at = wanted;
    }
}

// SysTick wakes the processor every raw tick, so WFI never sleeps past the
// requested time by more than one tick. Interrupts are masked between the
// check and WFI (which still wakes on a pending interrupt), so a wake-up
// posted by a handler after the check cannot be slept through.
void port_idle_until_interrupt(void) {
    for (;;) {
        asm volatile("cpsid i" ::: "memory");
        uint32_t countdown;
        if (wake_pending || read_ticks(&countdown) >= wake_at) {
            asm volatile("cpsie i" ::: "memory");
            break;
        }
        asm volatile("wfi\n cpsie i\n isb" ::: "memory");
    }
    wake_pending = false;
    wake_at = UINT64_MAX;
}

void port_wake_main_task(void) { wake_pending = true; }

uint32_t *port_stack_get_top(void) { return __stack_top; }

uint32_t *port_stack_get_limit(void) { return __stack_limit; }

void reset_cpu(void) {
    asm volatile("dsb" ::: "memory");
    reg(kAircr) = (0x05FAu << 16) | (1u << 2);  // SYSRESETREQ
    asm volatile("dsb" ::: "memory");
    for (;;) {
    }
}

// This board keeps no word across a reset.
uint32_t port_get_saved_word(void) { return 0; }

void port_set_saved_word(uint32_t word) { (void)word; }

bool port_boot_button_pressed(void) { return false; }

void port_debug_printf(const char *fmt, ...) {
    char line[160];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    if (n > 0) {
        semihosting_write_stderr(line, static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1);
    }
}

void reset_port(void) {}

void port_boot_info(void) {}

void port_gc_collect(void) {}

void port_background_task(void) {}

void port_background_tick(void) {}

void port_start_background_tick(void) {}

void port_finish_background_tick(void) {}
