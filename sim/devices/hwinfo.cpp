// The processor's unique identifier: 8 bytes, set by the launcher from --uid.
#include <zephyr/drivers/hwinfo.h>

#include <zephyr/sys/errno_values.h>

#include <cstring>
#include <mutex>

#include "sim/devices/hwinfo_sim.h"

namespace {

std::mutex uid_mutex;
uint8_t uid[sim::kDeviceIdSize] = {0xF3, 0x7A, 0x1C, 0x05, 0xE2, 0x40, 0x9B, 0x6D}; // the default identifier

} // namespace

void sim::hwinfo_set_device_id(const uint8_t id[kDeviceIdSize]) {
    std::lock_guard<std::mutex> lock(uid_mutex);
    std::memcpy(uid, id, kDeviceIdSize);
}

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    std::lock_guard<std::mutex> lock(uid_mutex);
    size_t n = length < sim::kDeviceIdSize ? length : sim::kDeviceIdSize;
    std::memcpy(buffer, uid, n);
    return static_cast<ssize_t>(n);
}
