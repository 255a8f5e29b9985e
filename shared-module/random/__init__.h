// The random module's generator: a small 32-bit generator whose state lives
// in static memory and so survives between runs. The binding layer in
// shared-bindings/random/ checks arguments and calls these.
#pragma once

#include <stdint.h>

#include "py/obj.h"

// The next 32-bit output; seeds itself from the millisecond clock on first use.
uint32_t yasmarang(void);

void shared_modules_random_seed(tv_uint_t seed);
// The low n bits of one output, 1 <= n <= 32.
tv_uint_t shared_modules_random_getrandbits(uint8_t n);
// start + step * k for a uniformly chosen k below the number of values the
// range holds; the caller has checked that it holds at least one.
tv_int_t shared_modules_random_randrange(tv_int_t start, tv_int_t stop, tv_int_t step);
// Uniform in [0, 1).
tv_float_t shared_modules_random_random(void);
tv_float_t shared_modules_random_uniform(tv_float_t a, tv_float_t b);
