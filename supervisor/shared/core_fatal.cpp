// The interpreter core's way out when its own state cannot go on (allocating
// with no heap, raising with no handler): the supervisor's reset into safe
// mode with the core's reason. Kept in its own file so that a host test can
// replace it with a recorder.
#include "py/fatal.h"
#include "supervisor/shared/safe_mode.h"

void tv_core_enter_safe_mode(uint8_t reason) { reset_into_safe_mode((safe_mode_t)reason); }
