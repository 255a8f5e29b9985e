// The status LED on this board: a single-colour LED on gpio9 pin 0 (P9_00),
// lit for any colour that is not black at the current brightness. The pin
// is claimed only while the run cycle shows a colour.
#include "supervisor/status_led.h"

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>

namespace {

const struct device *const led_port = DEVICE_DT_GET(DT_NODELABEL(gpio9));
constexpr gpio_pin_t kLedPin = 0;
bool led_claimed = false;
uint32_t current_color = 0;

void apply(void) {
    if (led_claimed) {
        gpio_pin_set(led_port, kLedPin, color_brightness(current_color, rgb_status_brightness) != 0 ? 1 : 0);
    }
}

} // namespace

uint8_t rgb_status_brightness = 255;

uint32_t color_brightness(uint32_t color, uint8_t brightness) {
    uint32_t r = (color >> 16 & 0xFF) * brightness / 255;
    uint32_t g = (color >> 8 & 0xFF) * brightness / 255;
    uint32_t b = (color & 0xFF) * brightness / 255;
    return r << 16 | g << 8 | b;
}

void status_led_init(void) {
    if (led_claimed) {
        return;
    }
    if (gpio_pin_configure(led_port, kLedPin, GPIO_OUTPUT_INACTIVE) == 0) {
        led_claimed = true;
        apply();
    }
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_color) {
        return;
    }
    current_color = rgb;
    apply();
}

void status_led_deinit(void) {
    if (!led_claimed) {
        return;
    }
    gpio_pin_set(led_port, kLedPin, 0);
    gpio_pin_configure(led_port, kLedPin, GPIO_DISCONNECTED);
    led_claimed = false;
}
