// Device readiness and lookup by name over the board's device list.
#include <zephyr/device.h>

#include <cstring>

#include "sim/devices/device_state.h"

namespace {

// Expands the board's device list into a constant table of pointers that lookup searches by exact
// name, while readiness is a separate atomic flag in each device's state.
#define SIM_DEVICE_ENTRY(label) &sim_device_##label,
const struct device *const board_devices[] = {SIM_BOARD_DEVICES(SIM_DEVICE_ENTRY)};
#undef SIM_DEVICE_ENTRY

} // namespace

bool device_is_ready(const struct device *dev) {
    return dev != nullptr && dev->state != nullptr && dev->state->ready.load();
}

const struct device *device_get_binding(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    // Readiness plays no part in the match, so a device that is not ready is found too.
    for (const struct device *dev : board_devices) {
        if (std::strcmp(dev->name, name) == 0) {
            return dev;
        }
    }
    return nullptr;
}

void sim::device_set_ready(const struct device *dev, bool ready) { dev->state->ready.store(ready); }
