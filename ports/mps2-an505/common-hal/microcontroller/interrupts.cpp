// Disabling and enabling interrupts with PRIMASK. The calls nest: the first
// disable remembers whether interrupts were on, and the matching last enable
// restores that.
#include "shared-bindings/microcontroller/__init__.h"

#include <stdint.h>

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
