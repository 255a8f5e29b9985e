// GPIO controllers: configure, drive and read pins, and edge interrupts with
// callbacks. A controller has 32 pins; `value` arguments are logical levels
// (GPIO_ACTIVE_LOW inverts them), the _raw forms physical levels.
#pragma once

#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/util.h>

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;

#define GPIO_ACTIVE_HIGH 0u
#define GPIO_ACTIVE_LOW (1u << 0)
#define GPIO_OPEN_DRAIN (1u << 1) // drives low only; a high output releases the line
#define GPIO_PULL_UP (1u << 4)
#define GPIO_PULL_DOWN (1u << 5)
#define GPIO_INPUT (1u << 16)
#define GPIO_OUTPUT (1u << 17)
#define GPIO_OUTPUT_INIT_LOW (1u << 18)
#define GPIO_OUTPUT_INIT_HIGH (1u << 19)
#define GPIO_OUTPUT_INIT_LOGICAL (1u << 20)
#define GPIO_DISCONNECTED 0u
#define GPIO_OUTPUT_LOW (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW)
#define GPIO_OUTPUT_HIGH (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH)
#define GPIO_OUTPUT_INACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_LOGICAL)
#define GPIO_OUTPUT_ACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL)

// Interrupt configuration (logical edges, after GPIO_ACTIVE_LOW).
#define GPIO_INT_DISABLE (1u << 21)
#define GPIO_INT_EDGE_RISING (1u << 22)
#define GPIO_INT_EDGE_FALLING (1u << 23)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_EDGE_RISING | GPIO_INT_EDGE_FALLING)
#define GPIO_INT_LEVEL_HIGH (1u << 24) // not offered by the simulated controller
#define GPIO_INT_LEVEL_LOW (1u << 25)

struct gpio_callback;
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb,
                                        gpio_port_pins_t pins);
struct gpio_callback {
    struct gpio_callback *next;
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

static inline void gpio_init_callback(struct gpio_callback *cb, gpio_callback_handler_t handler,
                                      gpio_port_pins_t pin_mask) {
    cb->next = nullptr;
    cb->handler = handler;
    cb->pin_mask = pin_mask;
}

int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_toggle(const struct device *port, gpio_pin_t pin);
int gpio_pin_get(const struct device *port, gpio_pin_t pin);     // 0, 1 or a negative errno
int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin); // physical level
int gpio_port_get_raw(const struct device *port, gpio_port_value_t *value);
int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
int gpio_add_callback(const struct device *port, struct gpio_callback *callback);
int gpio_remove_callback(const struct device *port, struct gpio_callback *callback); // -EINVAL if absent
