// The reasons the board may be in safe mode, the current safe mode, and the
// reset into safe mode (supervisor/shared/safe_mode.cpp). The start-up
// decision and the messages build on this; the port's start-up reports one
// of the reasons.
#pragma once

#include <stdint.h>

typedef enum : uint8_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_FERROLITE = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
} safe_mode_t;

safe_mode_t get_safe_mode(void);
void set_safe_mode(safe_mode_t reason);
// Stores the request for the next reset (lost on this board, which keeps no
// word across resets).
void safe_mode_on_next_reset(safe_mode_t reason);
// Reboots towards safe mode, or stops with a diagnostic on the debug console
// when the board is already in a serious safe mode. Never returns.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);

// Decides at start-up whether to enter safe mode: a request stored in the
// saved word wins; otherwise the status LED blinks for the window the
// setting FERROLITE_SAFE_MODE_DELAY gives (default 1 s). Returns the reason.
safe_mode_t wait_for_safe_mode_reset(void);
// The window's length in milliseconds for a setting of `seconds`: the
// default 1000 for a value that is not a number, negative or too large.
uint32_t safe_mode_delay_ms(float seconds);
// "You are in safe mode because:" and the reason's explanation (nothing for NONE).
void print_safe_mode_message(safe_mode_t reason);
