// The processor's hardware facts that the firmware reads, implemented by the
// port under common-hal/microcontroller/Processor.cpp.
#pragma once

#include <stdint.h>

constexpr unsigned COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 8;

// The processor's unique identifier; bytes the hardware cannot supply are zero.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
