// Host-side control of the simulated processor identifier.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr size_t kDeviceIdSize = 8;
void hwinfo_set_device_id(const uint8_t id[kDeviceIdSize]);

} // namespace sim
