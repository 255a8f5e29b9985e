// The colour wheel behind rainbowio.colorwheel; shared-bindings/rainbowio/
// converts the argument.
#pragma once

#include <stdint.h>

// 0xRRGGBB for a position on the wheel (256 positions per turn).
int32_t colorwheel(float pos);
