// What the stand-in keeps behind every `struct device`: its kind, whether it
// is ready, and the simulated hardware. Host code only.
#pragma once

#include <atomic>

#include <zephyr/device.h>

enum class SimDeviceKind { gpio, uart, flash };

struct sim_device_state {
    SimDeviceKind kind;
    std::atomic<bool> ready;
    void *impl; // the device model: sim::GpioController, sim::UartDevice, sim::FlashDevice
};

namespace sim {

// The device's model when `dev` is a ready device of `kind`, else null.
template <class T>
T *device_impl(const struct device *dev, SimDeviceKind kind) {
    if (dev == nullptr || dev->state == nullptr || dev->state->kind != kind || !dev->state->ready.load()) {
        return nullptr;
    }
    return static_cast<T *>(dev->state->impl);
}

// Tests use this to model a controller that failed to start.
void device_set_ready(const struct device *dev, bool ready);

} // namespace sim
