// The board's safe-mode state and the reset into safe mode. This board keeps
// no word across resets, so a request for the next reset is stored through
// the port (where it is lost) and the reset amounts to a plain reboot,
// except when the board is already in a serious safe mode: then it stops
// with a diagnostic instead of rebooting in a loop.
#include "supervisor/shared/safe_mode.h"

#include "py/errtext.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"
#include "supervisor/settings.h"
#include "supervisor/shared/tick.h"
#include "supervisor/status_led.h"

namespace {
volatile safe_mode_t current_safe_mode = SAFE_MODE_NONE;

constexpr uint32_t kSafeModeRequestMask = 0xFF0000FFu;
constexpr uint32_t kSafeModeRequest = 0xAD0000AFu;
constexpr uint32_t kWindowColor = 0x303000;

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

uint32_t safe_mode_delay_ms(float seconds) {
    if (!(seconds >= 0.0f) || static_cast<double>(seconds) * 1000.0 > 4294967295.0) {
        return 1000; // NaN, negative, or beyond what the millisecond count holds
    }
    return static_cast<uint32_t>(static_cast<double>(seconds) * 1000.0);
}

// The window in which a reset would start the board in safe mode: the
// request is stored for the next reset while the LED blinks yellow at 4 Hz,
// and taken back afterwards. The thread sleeps between LED changes.
safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t saved = port_get_saved_word();
    safe_mode_t requested = static_cast<safe_mode_t>(saved >> 8 & 0xFF);
    if ((saved & kSafeModeRequestMask) == kSafeModeRequest && requested != SAFE_MODE_NONE) {
        port_set_saved_word(saved & ~0xFF00u);
        current_safe_mode = requested;
        return requested;
    }
    current_safe_mode = SAFE_MODE_NONE;
    safe_mode_on_next_reset(SAFE_MODE_USER);
    float seconds = 1.0f;
    settings_get_float("FERROLITE_SAFE_MODE_DELAY", &seconds);
    uint32_t window = safe_mode_delay_ms(seconds);
    uint64_t start = supervisor_ticks_ms64();
    if (window > 0) {
        status_led_init();
    }
    for (;;) {
        uint64_t elapsed = supervisor_ticks_ms64() - start;
        if (elapsed >= window) {
            break;
        }
        uint32_t phase = static_cast<uint32_t>(elapsed % 250);
        new_status_color(phase < 125 ? kWindowColor : 0);
        if (port_boot_button_pressed()) {
            new_status_color(0);
            status_led_deinit();
            return SAFE_MODE_USER;
        }
        uint32_t next = phase < 125 ? 125 - phase : 250 - phase;
        if (window - elapsed < next) {
            next = static_cast<uint32_t>(window - elapsed);
        }
        background_callback_run_all();
        port_interrupt_after_ticks((next * 1024 + 999) / 1000);
        port_idle_until_interrupt();
    }
    new_status_color(0);
    status_led_deinit();
    port_set_saved_word(saved);
    return SAFE_MODE_NONE;
}

// The explanation of each reason; the crash texts are framed by the "core
// code crashed" lines.
void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write_compressed(TV_ERROR_TEXT("\r\nYou are in safe mode because:\r\n"));
    tv_rom_error_text_t message = nullptr;
    switch (reason) {
    case SAFE_MODE_BROWNOUT:
        message = TV_ERROR_TEXT("Power dipped. Make sure you are providing enough power.");
        break;
    case SAFE_MODE_NO_FERROLITE:
        message = TV_ERROR_TEXT("FERROLITE drive could not be found or created.");
        break;
    case SAFE_MODE_PROGRAMMATIC:
        message = TV_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode.");
        break;
    case SAFE_MODE_STACK_OVERFLOW:
        message = TV_ERROR_TEXT("Stack overflow. Increase stack size.");
        break;
    case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
        message = TV_ERROR_TEXT("Boot device must be first (interface #0).");
        break;
    case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
        message = TV_ERROR_TEXT("USB devices need more endpoints than are available.");
        break;
    case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
        message = TV_ERROR_TEXT("USB devices specify too many interface names.");
        break;
    case SAFE_MODE_USER:
        message = TV_ERROR_TEXT("You pressed the reset button during boot.");
        break;
    case SAFE_MODE_WATCHDOG:
        message = TV_ERROR_TEXT("Internal watchdog timer expired.");
        break;
    default:
        break;
    }
    if (message != nullptr) {
        serial_write_compressed(message);
    } else {
        serial_write_compressed(TV_ERROR_TEXT("Ferrolite core code crashed hard. Whoops!\r\n"));
        switch (reason) {
        case SAFE_MODE_FLASH_WRITE_FAIL:
            message = TV_ERROR_TEXT("Failed to write internal flash.");
            break;
        case SAFE_MODE_GC_ALLOC_OUTSIDE_VM:
            message = TV_ERROR_TEXT("Heap allocation when VM not running.");
            break;
        case SAFE_MODE_HARD_FAULT:
            message = TV_ERROR_TEXT("Hard fault: memory access or instruction error.");
            break;
        case SAFE_MODE_INTERRUPT_ERROR:
            message = TV_ERROR_TEXT("Interrupt error.");
            break;
        case SAFE_MODE_NLR_JUMP_FAIL:
            message = TV_ERROR_TEXT("NLR jump failed. Likely memory corruption.");
            break;
        case SAFE_MODE_NO_HEAP:
            message = TV_ERROR_TEXT("Unable to allocate to the heap.");
            break;
        case SAFE_MODE_SDK_FATAL_ERROR:
            message = TV_ERROR_TEXT("Third-party firmware fatal error.");
            break;
        default:
            message = TV_ERROR_TEXT("Unknown reason.");
            break;
        }
        serial_write_compressed(message);
        serial_write_compressed(
            TV_ERROR_TEXT("\r\nPlease file an issue with your program at https://ferrolite.osterfield.example/issues."));
    }
    serial_write_compressed(TV_ERROR_TEXT("\r\nPress reset to exit safe mode.\r\n"));
}
