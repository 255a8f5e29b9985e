// The colour wheel: red to green to blue and back over 256 positions, in
// three sections of 85 in which one channel falls as the next rises.
#include "shared-module/rainbowio/__init__.h"

#include <math.h>

int32_t colorwheel(float pos) {
    pos = pos - 256.0f * floorf(pos / 256.0f); // into [0, 256), negative positions too
    if (!(pos >= 0.0f && pos < 256.0f)) {
        pos = 0.0f; // NaN or infinity: the start of the wheel
    }
    auto level = [](float p) -> int32_t {
        int32_t v = (int32_t)(p * 3.0f);
        return v > 255 ? 255 : v;
    };
    if (pos < 85.0f) {
        int32_t p = level(pos);
        return (255 - p) << 16 | p << 8;
    }
    if (pos < 170.0f) {
        int32_t p = level(pos - 85.0f);
        return (255 - p) << 8 | p;
    }
    int32_t p = level(pos - 170.0f);
    return p << 16 | (255 - p);
}
