// The microcontroller's core operations on the emulated board: disabling
// and enabling interrupts with PRIMASK (the calls nest: the first disable
// remembers whether interrupts were on, and the matching last enable
// restores that), the reset, busy delays on the SysTick counter and the run
// mode of the next reset.
#include "shared-bindings/microcontroller/__init__.h"

#include <stdint.h>

#include "ports/mps2-an505/board.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

namespace {

unsigned nesting;
bool were_enabled;

} // namespace

void common_hal_mcu_disable_interrupts(void) {
    uint32_t primask;
    asm volatile("mrs %0, primask\n cpsid i" : "=r"(primask) : : "memory");
    if (nesting++ == 0) {
        were_enabled = (primask & 1u) == 0;
    }
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting == 0) {
        return;  // unbalanced enable: interrupts are already on
    }
    if (--nesting == 0 && were_enabled) {
        asm volatile("cpsie i" ::: "memory");
    }
}

void common_hal_mcu_reset(void) { reset_cpu(); }

// SysTick counts the processor clock down from its reload value and wraps;
// the cycles that passed are summed over the wraps until the delay is over.
void common_hal_mcu_delay_us(uint32_t delay) {
    volatile uint32_t &reload = *reinterpret_cast<volatile uint32_t *>(BOARD_SYSTICK_LOAD);
    volatile uint32_t &value = *reinterpret_cast<volatile uint32_t *>(BOARD_SYSTICK_VALUE);
    const uint32_t period = reload + 1;
    uint64_t left = uint64_t{delay} * (BOARD_CPU_HZ / 1000000);
    uint32_t last = value;
    while (left > 0) {
        uint32_t now = value;
        uint32_t passed = last >= now ? last - now : last + period - now;
        last = now;
        left = passed >= left ? 0 : left - passed;
    }
}

// A request for safe mode goes through the port's saved word, which this
// board does not keep across a reset.
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}
