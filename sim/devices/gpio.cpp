// Simulated GPIO controllers of 32 pins. A pin's physical level comes from its
// output (when configured as output, and not an open-drain high), else from
// an outside driver (gpio_drive), else from its pull resistor, else 0. Every
// change of a level is appended to a timestamped trace, and an edge that
// matches a pin's interrupt configuration calls the controller's callbacks
// in interrupt context.
#include <zephyr/drivers/gpio.h>

#include <zephyr/kernel.h>
#include <zephyr/sys/errno_values.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "sim/devices/device_state.h"
#include "sim/devices/gpio_sim.h"
#include "sim/kernel/kernel_core.h"

namespace sim {

// Models each pin as a set of inputs (flags, output latch, outside driver) from which its physical
// level is recomputed after a change. Setters go through modify_pin, which edits the pin and
// updates level and trace under one mutex shared by all controllers, then calls the handlers with
// that mutex released. Getters return the stored level, so a change that bypasses modify_pin would
// leave them stale. Logical values exist only at the interface: GPIO_ACTIVE_LOW inverts them
// against the stored physical ones.
struct GpioPin {
    gpio_flags_t flags = GPIO_DISCONNECTED;
    int latch = 0;     // physical output value
    int external = -1; // outside driver, -1 when released
    gpio_flags_t interrupt = 0;
    int level = 0;
};

// The callbacks form a list linked through their own next fields. The structures belong to the
// callers and must stay alive while registered.
struct GpioController {
    GpioPin pins[32];
    gpio_callback *callbacks = nullptr;
};

namespace {

constexpr size_t kTraceLimit = 65536; // oldest changes are dropped beyond this

std::recursive_mutex gpio_mutex; // callbacks may call back into the controller
std::vector<GpioChange> trace;
int trace_fd = -1;

GpioController gpio0_impl, gpio6_impl, gpio9_impl;
// The controllers are ready from the start, with no attach step.
sim_device_state gpio0_state{SimDeviceKind::gpio, {true}, &gpio0_impl};
sim_device_state gpio6_state{SimDeviceKind::gpio, {true}, &gpio6_impl};
sim_device_state gpio9_state{SimDeviceKind::gpio, {true}, &gpio9_impl};
const int gpio_api_tag = 0;

int compute_level(const GpioPin &p) {
    bool output = (p.flags & GPIO_OUTPUT) != 0;
    // An open-drain output pulls low but does not drive high. With latch 1 the line is left to the
    // others: an outside 0 makes it 0, and with no outside driver a pull-up makes it 1. A
    // push-pull output wins over the outside driver.
    if (output && !((p.flags & GPIO_OPEN_DRAIN) && p.latch)) {
        return p.latch;
    }
    if (p.external >= 0) {
        return p.external;
    }
    if (p.flags & GPIO_PULL_UP) {
        return 1;
    }
    // A pull-down and a floating pin both read 0.
    return 0;
}

// Recomputes a pin's level with the controller mutex held; records a change
// and returns whether its edge should interrupt.
bool update_level(const struct device *port, GpioController &c, uint8_t pin) {
    GpioPin &p = c.pins[pin];
    int level = compute_level(p);
    if (level == p.level) {
        return false;
    }
    p.level = level;
    // A tick is 32 µs, so 1000 ticks are recorded as 32000.
    GpioChange change{k_uptime_ticks() * 32, port, pin, static_cast<uint8_t>(level)};
    if (trace.size() >= kTraceLimit) {
        // Dropping half at once keeps the costly shift of the vector rare: at 65536 entries the
        // oldest 32768 go, and not one for each new change.
        trace.erase(trace.begin(), trace.begin() + kTraceLimit / 2);
    }
    trace.push_back(change);
    if (trace_fd >= 0) {
        char line[96];
        int n = std::snprintf(line, sizeof(line), "%lld %s.%u %d\n", static_cast<long long>(change.time_us),
                              port->name, pin, level);
        ssize_t ignored = write(trace_fd, line, static_cast<size_t>(n));
        (void)ignored;
    }
    // Edges are matched by logical level: on an active-low pin, a physical change from 1 to 0
    // gives logical 1 and matches GPIO_INT_EDGE_RISING.
    int logical = level ^ ((p.flags & GPIO_ACTIVE_LOW) ? 1 : 0);
    return (logical && (p.interrupt & GPIO_INT_EDGE_RISING)) || (!logical && (p.interrupt & GPIO_INT_EDGE_FALLING));
}

// Walks the list from the newest registration to the oldest, and gives each handler only those
// changed pins that its mask selects.
void fire_interrupts(const struct device *port, GpioController &c, gpio_port_pins_t pins) {
    if (pins == 0) {
        return;
    }
    IsrScope isr;
    for (gpio_callback *cb = c.callbacks; cb != nullptr;) {
        gpio_callback *next = cb->next; // the handler may remove itself
        if ((cb->pin_mask & pins) != 0 && cb->handler != nullptr) {
            cb->handler(port, cb, cb->pin_mask & pins);
        }
        cb = next;
    }
}

GpioController *controller(const struct device *port) {
    return device_impl<GpioController>(port, SimDeviceKind::gpio);
}

// Applies `change` to one pin, then runs the interrupts its edge causes
// (after the mutex is released, so handlers may use the controller).
template <class Change>
int modify_pin(const struct device *port, gpio_pin_t pin, Change change) {
    GpioController *c = controller(port);
    if (c == nullptr) {
        return -RTOS_ENODEV;
    }
    if (pin >= 32) {
        return -RTOS_EINVAL;
    }
    bool edge;
    {
        std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
        int rc = change(c->pins[pin]);
        // An error from change leaves the level and trace as they were and raises no interrupt.
        if (rc != 0) {
            return rc;
        }
        edge = update_level(port, *c, pin);
    }
    if (edge) {
        fire_interrupts(port, *c, BIT(pin));
    }
    return 0;
}

} // namespace

void gpio_drive(const struct device *port, uint8_t pin, int level) {
    modify_pin(port, pin, [&](GpioPin &p) {
        // Any positive level counts as 1 and any negative one as a release. While an output drives
        // the pin, the value is just remembered, and takes effect once the output lets go.
        p.external = level < 0 ? -1 : (level != 0);
        return 0;
    });
}

// Returns a copy, so the caller can go through it while pins keep changing.
std::vector<GpioChange> gpio_trace() {
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    return trace;
}

void gpio_trace_clear() {
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    trace.clear();
}

void gpio_trace_set_fd(int fd) {
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    trace_fd = fd;
}

// Bypasses update_level, so levels that fall to 0 here are neither traced nor cause interrupts.
// The recorded trace and its descriptor are kept.
void gpio_reset_all() {
    std::lock_guard<std::recursive_mutex> lock(gpio_mutex);
    for (GpioController *c : {&gpio0_impl, &gpio6_impl, &gpio9_impl}) {
        *c = GpioController{};
    }
}

} // namespace sim

const struct device sim_device_gpio0 = {"gpio0", &sim::gpio_api_tag, &sim::gpio0_state};
const struct device sim_device_gpio6 = {"gpio6", &sim::gpio_api_tag, &sim::gpio6_state};
const struct device sim_device_gpio9 = {"gpio9", &sim::gpio_api_tag, &sim::gpio9_state};

int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) {
        return -RTOS_EINVAL;
    }
    return sim::modify_pin(port, pin, [&](sim::GpioPin &p) {
        // The flags are replaced as a whole, while the interrupt setting and outside driver stay.
        p.flags = flags;
        if (flags & GPIO_OUTPUT) {
            // Without an initial level the latch keeps its earlier value, even one set while the
            // pin was not an output.
            int init = -1;
            if (flags & GPIO_OUTPUT_INIT_HIGH) {
                init = 1;
            } else if (flags & GPIO_OUTPUT_INIT_LOW) {
                init = 0;
            }
            if (init >= 0) {
                bool logical = (flags & GPIO_OUTPUT_INIT_LOGICAL) != 0;
                // A logical initial high on an active-low pin gives latch 0; without the logical
                // flag it gives 1.
                p.latch = (logical && (flags & GPIO_ACTIVE_LOW)) ? !init : init;
            }
        }
        return 0;
    });
}

int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value) {
    return sim::modify_pin(port, pin, [&](sim::GpioPin &p) {
        p.latch = value != 0;
        return 0;
    });
}

int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value) {
    return sim::modify_pin(port, pin, [&](sim::GpioPin &p) {
        // The polarity comes from the last gpio_pin_configure: value 1 on an active-low pin stores
        // latch 0.
        p.latch = (value != 0) ^ ((p.flags & GPIO_ACTIVE_LOW) != 0);
        return 0;
    });
}

int gpio_pin_toggle(const struct device *port, gpio_pin_t pin) {
    return sim::modify_pin(port, pin, [&](sim::GpioPin &p) {
        // Flips the latch, not the level read back, which may differ when something else holds an
        // open-drain line low.
        p.latch = !p.latch;
        return 0;
    });
}

int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin) {
    sim::GpioController *c = sim::controller(port);
    if (c == nullptr) {
        return -RTOS_ENODEV;
    }
    if (pin >= 32) {
        return -RTOS_EINVAL;
    }
    std::lock_guard<std::recursive_mutex> lock(sim::gpio_mutex);
    return c->pins[pin].level;
}

int gpio_pin_get(const struct device *port, gpio_pin_t pin) {
    int raw = gpio_pin_get_raw(port, pin);
    // Errors must leave before the XOR below, which would turn them into other numbers.
    if (raw < 0) {
        return raw;
    }
    std::lock_guard<std::recursive_mutex> lock(sim::gpio_mutex);
    return raw ^ ((sim::controller(port)->pins[pin].flags & GPIO_ACTIVE_LOW) ? 1 : 0);
}

int gpio_port_get_raw(const struct device *port, gpio_port_value_t *value) {
    sim::GpioController *c = sim::controller(port);
    if (c == nullptr) {
        return -RTOS_ENODEV;
    }
    // One lock around the whole loop makes the 32 bits a snapshot of a single moment. Pin 5 high
    // alone gives 0x20.
    std::lock_guard<std::recursive_mutex> lock(sim::gpio_mutex);
    gpio_port_value_t v = 0;
    for (unsigned i = 0; i < 32; i++) {
        v |= static_cast<gpio_port_value_t>(c->pins[i].level) << i;
    }
    *value = v;
    return 0;
}

int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    if (flags & (GPIO_INT_LEVEL_HIGH | GPIO_INT_LEVEL_LOW)) {
        return -RTOS_ENOTSUP;
    }
    return sim::modify_pin(port, pin, [&](sim::GpioPin &p) {
        // The interrupt setting does not enter compute_level, so enabling an edge does not itself
        // fire one; the next change of level does.
        p.interrupt = (flags & GPIO_INT_DISABLE) ? 0 : (flags & GPIO_INT_EDGE_BOTH);
        return 0;
    });
}

int gpio_add_callback(const struct device *port, struct gpio_callback *callback) {
    sim::GpioController *c = sim::controller(port);
    if (c == nullptr) {
        return -RTOS_ENODEV;
    }
    std::lock_guard<std::recursive_mutex> lock(sim::gpio_mutex);
    // Linking a callback twice would make the list loop: re-adding the head would set its next to
    // itself.
    for (gpio_callback *cb = c->callbacks; cb != nullptr; cb = cb->next) {
        if (cb == callback) {
            return 0; // already registered
        }
    }
    callback->next = c->callbacks;
    c->callbacks = callback;
    return 0;
}

int gpio_remove_callback(const struct device *port, struct gpio_callback *callback) {
    sim::GpioController *c = sim::controller(port);
    if (c == nullptr) {
        return -RTOS_ENODEV;
    }
    std::lock_guard<std::recursive_mutex> lock(sim::gpio_mutex);
    // p points at the link that leads to the current entry, so the head is unlinked in the same
    // way as a later one. Removal inside a handler works because fire_interrupts has already saved
    // next.
    for (gpio_callback **p = &c->callbacks; *p != nullptr; p = &(*p)->next) {
        if (*p == callback) {
            *p = callback->next;
            callback->next = nullptr;
            return 0;
        }
    }
    return -RTOS_EINVAL;
}
