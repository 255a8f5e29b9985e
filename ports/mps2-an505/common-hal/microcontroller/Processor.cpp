// The processor's unique identifier (shared-bindings/microcontroller/
// Processor.h). The emulated board has no identifier register, so it answers
// with the simulated board's default identifier: the drive's volume serial
// number, made from it, is then the same as in the host build.
#include "shared-bindings/microcontroller/Processor.h"

#include <string.h>

namespace {

constexpr uint8_t kBoardUid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH] = {0xF3, 0x7A, 0x1C, 0x05, 0xE2, 0x40, 0x9B, 0x6D};

} // namespace

void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    memcpy(raw_id, kBoardUid, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
}
