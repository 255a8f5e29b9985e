// Devices: every driver instance is a `struct device` with a name, its driver
// interface and its state. The board's devices are reachable by devicetree
// label (DEVICE_DT_GET(DT_NODELABEL(gpio0))) or by name (device_get_binding).
#pragma once

#include <stdbool.h>
#include <stddef.h>

struct sim_device_state;

struct device {
    const char *name;
    const void *api; // the driver's operations; null for a device without a driver
    struct sim_device_state *state;
};

bool device_is_ready(const struct device *dev);
const struct device *device_get_binding(const char *name);

// The board's devices, by devicetree label.
#define SIM_BOARD_DEVICES(X) \
    X(gpio0)                 \
    X(gpio6)                 \
    X(gpio9)                 \
    X(cdc_acm_0)             \
    X(uart136)               \
    X(mram10)                \
    X(mx25uw63)

#define SIM_DECLARE_DEVICE(label) extern const struct device sim_device_##label;
SIM_BOARD_DEVICES(SIM_DECLARE_DEVICE)
#undef SIM_DECLARE_DEVICE

#define DT_NODELABEL(label) label
#define SIM_DEVICE_REF(label) (&sim_device_##label)
#define DEVICE_DT_GET(node) SIM_DEVICE_REF(node)
