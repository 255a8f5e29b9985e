// Small bit and array helpers of the RTOS API.
#pragma once

#include <stdint.h>

#ifndef BIT
#define BIT(n) (1UL << (n))
#endif
#define BIT_MASK(n) (BIT(n) - 1UL)
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
