// The board's safe-mode state and the reset into safe mode. This board keeps
// no word across resets, so a request for the next reset is stored through
// the port (where it is lost) and the reset amounts to a plain reboot,
// except when the board is already in a serious safe mode: then it stops
// with a diagnostic instead of rebooting in a loop.
#include "supervisor/shared/safe_mode.h"

#include "supervisor/port.h"

namespace {
volatile safe_mode_t current_safe_mode = SAFE_MODE_NONE;

// NONE and BROWNOUT are the reasons under which user code may still run.
bool is_serious(safe_mode_t reason) { return reason != SAFE_MODE_NONE && reason != SAFE_MODE_BROWNOUT; }
} // namespace

safe_mode_t get_safe_mode(void) { return current_safe_mode; }

void set_safe_mode(safe_mode_t reason) { current_safe_mode = reason; }

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(((uint32_t)reason << 8) | 0xAD0000AFu);
}

void reset_into_safe_mode(safe_mode_t reason) {
    if (is_serious(current_safe_mode) && is_serious(reason)) {
        port_debug_printf("Already in safe mode\n");
        port_debug_printf("Reason: %d\n", (int)reason);
        port_debug_printf("Current safe mode: %d\n", (int)current_safe_mode);
        for (;;) {
            port_idle_until_interrupt();
        }
    }
    safe_mode_on_next_reset(reason);
    reset_cpu();
}
