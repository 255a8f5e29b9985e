// The microcontroller's core operations on this port: disabling and enabling
// interrupts over the RTOS's interrupt lock (the calls nest; each level
// keeps the key its irq_lock returned, so the levels are released in the
// opposite order, and the counters are only touched while the lock is
// held), the reset, busy delays and the run mode of the next reset.
#include "shared-bindings/microcontroller/__init__.h"

#include <zephyr/irq.h>
#include <zephyr/kernel.h>

#include "py/misc.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

namespace {

constexpr unsigned kMaxNesting = 32;
unsigned int keys[kMaxNesting];
unsigned nesting;

} // namespace

void common_hal_mcu_disable_interrupts(void) {
    unsigned int key = irq_lock();
    TV_ASSERT(nesting < kMaxNesting);
    keys[nesting++] = key;
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting == 0) {
        return; // unbalanced enable: interrupts are already on
    }
    irq_unlock(keys[--nesting]);
}

void common_hal_mcu_reset(void) { reset_cpu(); }

void common_hal_mcu_delay_us(uint32_t delay) { k_busy_wait(delay); }

// The request for safe mode is stored through the port's saved word, which
// this board does not keep across a reset.
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}
