// The core's way out when its own state cannot go on: allocating with no
// heap, or raising with no handler. The supervisor provides the function and
// turns it into its safe-mode reset; the numbers are its safe-mode reasons.
#pragma once

#include <stdint.h>

#include "py/misc.h"

#define TV_SAFE_MODE_GC_ALLOC_OUTSIDE_VM 3
#define TV_SAFE_MODE_NLR_JUMP_FAIL 7

TV_NORETURN void tv_core_enter_safe_mode(uint8_t reason);
