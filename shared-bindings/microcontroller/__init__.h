// The microcontroller module's hardware operations, implemented by each port
// under common-hal/microcontroller/.
#pragma once

#include <stdint.h>

// Disables interrupts; nests, and every disable needs its enable.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);

#include "py/obj.h"

// Resets the processor (a warm reboot); never returns.
[[noreturn]] void common_hal_mcu_reset(void);
void common_hal_mcu_delay_us(uint32_t delay);

typedef enum {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
} mcu_runmode_t;

// What the next reset starts in: only RUNMODE_SAFE_MODE changes anything.
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);

extern const tv_obj_dict_t microcontroller_module_globals;
extern const tv_obj_type_t mcu_runmode_type;
