// Disabling and enabling interrupts over the RTOS's interrupt lock. The calls
// nest; each level keeps the key its irq_lock returned, so the levels are
// released in the opposite order. The counters are only touched while the
// lock is held, so they need no other guard.
#include "shared-bindings/microcontroller/__init__.h"

#include <zephyr/irq.h>

#include "py/misc.h"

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
