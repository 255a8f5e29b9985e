// The status LED: 24-bit colours (0xRRGGBB) shown on the board's one
// single-colour LED (pin P9_00), lit exactly when the colour scaled by the
// brightness is not black. The run cycle's colour codes sit on top.
#pragma once

#include <stdint.h>

// Brightness 0-255 applied at the next colour change (supervisor.runtime.rgb_status_brightness).
extern uint8_t rgb_status_brightness;

// Claims the LED's pin as a push-pull output and shows the current colour.
void status_led_init(void);
// Shows rgb (nothing happens when it is the current colour).
void new_status_color(uint32_t rgb);
// Releases the pin.
void status_led_deinit(void);
// Each 8-bit channel scaled by brightness / 255.
uint32_t color_brightness(uint32_t color, uint8_t brightness);
