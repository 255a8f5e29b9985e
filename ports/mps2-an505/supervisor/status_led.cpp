// The emulated board has no status LED; the brightness that
// supervisor.runtime.rgb_status_brightness reads and sets is kept all the same.
#include "supervisor/status_led.h"

uint8_t rgb_status_brightness = 255;
