// The microcontroller module's hardware operations, implemented by each port
// under common-hal/microcontroller/.
#pragma once

// Disables interrupts; nests, and every disable needs its enable.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
