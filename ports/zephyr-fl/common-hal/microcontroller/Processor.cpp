// The processor's unique identifier from the RTOS's hardware-information
// driver (shared-bindings/microcontroller/Processor.h).
#include "shared-bindings/microcontroller/Processor.h"

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/sys/printk.h>

#include <string.h>

// The caller gets no error result: a failed lookup leaves all zeros, a short identifier is padded
// with zeros at the end.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    memset(raw_id, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    ssize_t len = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (len < 0) {
        printk("UID retrieval failed: %d\n", static_cast<int>(len));
        // Zero replaces the negative error code, so the padding below starts at the buffer's first
        // byte, not before it.
        len = 0;
    }
    if (len < static_cast<ssize_t>(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH)) {
        printk("UID shorter %d than defined length %d\n", static_cast<int>(len),
               static_cast<int>(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH));
        // With len 3, bytes 0 to 2 stay.
        memset(raw_id + len, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH - static_cast<size_t>(len));
    }
}
